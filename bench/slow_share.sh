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
  [ -f "$work/sshd.pid" ] && kill "$(cat "$work/sshd.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$((20000 + RANDOM % 20000))
mkdir -p "$work/server" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/host"
ssh-keygen -q -t ed25519 -N '' -f "$work/user"
cat > "$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host
AuthorizedKeysFile $work/user.pub
PermitRootLogin prohibit-password
PasswordAuthentication no
StrictModes no
UsePAM no
PidFile $work/sshd.pid
Subsystem sftp internal-sftp
CONFIG
/usr/sbin/sshd -f "$work/sshd_config"

# A relay with `delay` ms each way; prints its port.
relay() {
  local delay=$1 relay_port=$((port + 1 + $1))
  python3 "$here/delay_relay.py" "$relay_port" "$port" "$(awk "BEGIN { print $1 / 1000 }")" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    (: > "/dev/tcp/127.0.0.1/$relay_port") 2>/dev/null && break
    sleep 0.1
  done
  echo "$relay_port"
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

case "$mode" in
alone)
  for delay in "$@"; do
    fresh_register 898
    if [ "$delay" -eq 0 ]; then link=$port; else link=$(relay "$delay"); fi
    machine "pc-$delay" "$link" "'$register' 2 | sed 's/^/$delay ms each way: /'"
  done
  ;;
contended)
  delay=$1 runs=$2
  link=$(relay "$delay")
  for run in $(seq "$runs"); do
    fresh_register 800
    : > "$work/reported"
    machine slow-pc "$link" "'$register' | sed 's/^/slow /' >> '$work/reported'" &
    slow=$!
    machine fast-pc "$port" "
      while [ ! -e '$work/slow-done' ]; do
        '$register' | sed 's/^/fast /' >> '$work/reported' || echo refused >> '$work/reported'; sleep 1
      done" &
    fast=$!
    wait "$slow"
    touch "$work/slow-done"
    wait "$fast"
    rm -f "$work/slow-done"
    kept=$(cd "$work/server" && "$register" ids | sort)
    reported=$(awk '$2 == "registered" { print $3 }' "$work/reported" | sort)
    missing=$(comm -23 <(echo "$reported") <(echo "$kept") | grep -c . || true)
    refused=$(grep -c refused "$work/reported" || true)
    slow_ms=$(awk '$1 == "slow" && $2 == "registered" { print $4 }' "$work/reported")
    echo "run $run: $(echo "$reported" | grep -c .) reported saved, $missing of them missing, $refused refused;" \
      "the slow registration took ${slow_ms:-(none)} ms"
  done
  ;;
esac
