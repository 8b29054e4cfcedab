#!/usr/bin/env bash
# A register on a file server reached over a slow link, as two machines see it: each "machine" is
# a process with a host name, a boot ID, mounts and PIDs of its own, mounting the server's folder
# over SSH (sshfs) from an SSH server of the script's own on the loopback. The slow machine's link
# goes through bench/delay_relay.py, which holds every piece of data DELAY ms each way.
#
#   bash bench/slow_share.sh BUILD_DIR alone DELAY...      two registrations into 899 records, one
#                                                          after the other in one run, per delay,
#                                                          alone: their times (the first of a run
#                                                          also tells whether a sync client keeps
#                                                          the folder)
#   bash bench/slow_share.sh BUILD_DIR contended DELAY RUNS
#                                                          the slow machine registers once into 800
#                                                          records while the other registers once a
#                                                          second: every record reported saved must
#                                                          be kept
#   bash bench/slow_share.sh BUILD_DIR two-slow DELAY RUNS
#                                                          two slow machines register once each into
#                                                          800 records while a third, local one
#                                                          registers once a second
#   bash bench/slow_share.sh BUILD_DIR many DELAY MACHINES EACH
#                                                          MACHINES machines, each behind a link of
#                                                          DELAY, register EACH records back to back
#                                                          into 800 at once: the median, 90th
#                                                          percentile and longest registration
# Each slow machine's SSH server counts the SFTP requests it is sent (bench/sftp_counter.py); each
# of its registrations is printed with the requests it made until it was reported saved
# ("registered") and, where the lock is let go of after that, until then too ("let-go").
# Needs the superuser (namespaces, the SSH server), sshfs and openssh-server.
set -euo pipefail
build=$(cd "$1" && pwd)
mode=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
register="$build/bench/register_once"
if [ "$(id -u)" -ne 0 ]; then
  echo "needs the superuser" >&2
  exit 77
fi
work=$(mktemp -d /tmp/meibo-slow-share-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

port=$((20000 + RANDOM % 20000))
mkdir -p "$work/server" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/host"
ssh-keygen -q -t ed25519 -N '' -f "$work/user"
# An SSH server on the loopback at port $1; with a name $2, its SFTP requests are counted into
# $work/requests-$2.
sshd_at() {
  local at=$1 counted=${2:-}
  local subsystem="internal-sftp"
  [ -n "$counted" ] && subsystem="/usr/bin/python3 $here/sftp_counter.py $work/requests-$counted"
  cat > "$work/sshd_config-$at" <<CONFIG
Port $at
ListenAddress 127.0.0.1
HostKey $work/host
AuthorizedKeysFile $work/user.pub
PermitRootLogin prohibit-password
PasswordAuthentication no
StrictModes no
UsePAM no
PidFile $work/sshd.pid-$at
Subsystem sftp $subsystem
CONFIG
  /usr/sbin/sshd -f "$work/sshd_config-$at"
  for _ in $(seq 50); do [ -s "$work/sshd.pid-$at" ] && break; sleep 0.1; done
  pids+=("$(cat "$work/sshd.pid-$at")")
}
sshd_at "$port"

# A relay with `delay` ms each way in front of an SSH server of its own that counts the SFTP
# requests of the machine $2; sets `link` to the relay's port.
relays=0
relay() {
  local delay=$1 name=$2
  local server_port=$((port + 100 + relays * 2)) relay_port=$((port + 101 + relays * 2))
  relays=$((relays + 1))
  sshd_at "$server_port" "$name"
  python3 "$here/delay_relay.py" "$relay_port" "$server_port" "$(awk "BEGIN { print $delay / 1000 }")" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    (: > "/dev/tcp/127.0.0.1/$relay_port") 2>/dev/null && break
    sleep 0.1
  done
  link=$relay_port
}

# Registers $2 records one after the other on the machine $1 (in its mounted folder), printing for
# each "registered ID MS END" (END: when it was reported, seconds since 1970), and "let-go ID MS
# END" once its lock was let go of.
registering() {
  echo "'$register' $2 | while read -r word id ms; do echo \"\$word \$id \$ms \$(date +%s.%N)\"; done"
}

# The SFTP requests that the machine $1 sent during each registration in the file $2, appended to
# each line as "N requests".
with_requests() {
  local name=$1 file=$2
  awk -v requests="$work/requests-$name" '
    BEGIN { while ((getline line < requests) > 0) { split(line, f, " "); t[++n] = f[1] } }
    $1 == "registered" || $1 == "let-go" { start = $4 - $3 / 1000; c = 0
      for (i = 1; i <= n; i++) if (t[i] >= start && t[i] <= $4 + 0.05) c++
      print $0, c, "requests"; next }
    { print }' "$file"
}

# Runs the shell commands $3 in the mounted folder on a machine called $1 whose link is the port $2.
machine() {
  local name=$1 link=$2 commands=$3
  cat /proc/sys/kernel/random/uuid > "$work/boot-$name"
  mkdir -p "$work/mnt-$name"
  unshare --uts --mount --pid --fork --mount-proc bash -c "
    set -e
    hostname '$name'
    mount --bind '$work/boot-$name' /proc/sys/kernel/random/boot_id
    sshfs -p $link -o IdentityFile='$work/user',StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes \
      root@127.0.0.1:'$work/server' '$work/mnt-$name'
    cd '$work/mnt-$name'
    $commands
    cd /
    fusermount -u '$work/mnt-$name'
  "
}

# A register of $1 records (IDs from 100 on) and nothing else in the folder.
fresh_register() {
  rm -f "$work/server/"* "$work/server/".[!.]* 2>/dev/null || true
  (cd "$work/server" && "$register" make "$1")
}

# Registers once a second on a local machine until $work/slow-done is there.
fast_machine() {
  machine fast-pc "$port" "
    while [ ! -e '$work/slow-done' ]; do
      '$register' >> '$work/reported-fast' || echo refused >> '$work/reported-fast'; sleep 1
    done"
}

# What a contended run came to: the records reported saved, missing and refused.
run_outcome() {
  kept=$(cd "$work/server" && "$register" ids | sort)
  reported=$(cat "$work"/reported-* | awk '$1 == "registered" { print $2 }' | sort)
  missing=$(comm -23 <(echo "$reported") <(echo "$kept") | grep -c . || true)
  refused=$(cat "$work"/reported-* | grep -c refused || true)
  echo "$(echo "$reported" | grep -c .) reported saved, $missing of them missing, $refused refused"
}

case "$mode" in
alone)
  for delay in "$@"; do
    fresh_register 898
    if [ "$delay" -eq 0 ]; then
      machine "pc-$delay" "$port" "'$register' 2 | sed 's/^/$delay ms each way: /'"
    else
      relay "$delay" "pc-$delay"
      machine "pc-$delay" "$link" "$(registering "pc-$delay" 2) > '$work/reported-pc-$delay'"
      with_requests "pc-$delay" "$work/reported-pc-$delay" | sed "s/^/$delay ms each way: /"
      # With REQUESTS=1, the requests themselves, with when the server had them.
      if [ -n "${REQUESTS:-}" ]; then cat "$work/requests-pc-$delay"; fi
    fi
  done
  ;;
many)
  delay=$1 count=$2 each=$3
  links=()
  for i in $(seq "$count"); do
    relay "$delay" "pc-$i"
    links+=("$link")
  done
  fresh_register 800
  rm -f "$work"/reported-*
  started=()
  for i in $(seq "$count"); do
    machine "pc-$i" "${links[$((i - 1))]}" "$(registering "pc-$i" "$each") > '$work/reported-pc-$i' || echo refused >> '$work/reported-pc-$i'" &
    started+=($!)
  done
  wait "${started[@]}"
  echo "$count machines at $delay ms each way, $each each: $(run_outcome)"
  cat "$work"/reported-* | awk '$1 == "registered" { print $3 }' | sort -n |
    awk '{ t[NR] = $1 } END { if (NR) printf "registrations %d: median %d ms, p90 %d ms, longest %d ms\n", NR, t[int((NR + 1) / 2)], t[int(NR * 0.9 + 0.999)], t[NR] }'
  ;;
contended | two-slow)
  delay=$1 runs=$2
  slow_machines=(slow-pc)
  [ "$mode" = two-slow ] && slow_machines=(slow-pc slow-pc2)
  links=()
  for name in "${slow_machines[@]}"; do
    relay "$delay" "$name"
    links+=("$link")
  done
  for run in $(seq "$runs"); do
    fresh_register 800
    rm -f "$work"/reported-*
    : > "$work/reported-fast"
    slow=()
    for i in "${!slow_machines[@]}"; do
      name=${slow_machines[$i]}
      machine "$name" "${links[$i]}" "$(registering "$name" 1) > '$work/reported-$name' || echo refused >> '$work/reported-$name'" &
      slow+=($!)
    done
    fast_machine &
    fast=$!
    wait "${slow[@]}"
    touch "$work/slow-done"
    wait "$fast"
    rm -f "$work/slow-done"
    echo "run $run: $(run_outcome)"
    for name in "${slow_machines[@]}"; do
      with_requests "$name" "$work/reported-$name" | sed "s/^/  $name: /"
    done
  done
  ;;
esac
