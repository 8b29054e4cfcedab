#!/usr/bin/env bash
# Two copies of meibo's store in two Wine prefixes register at once into one folder of this Linux
# machine, which both see through drive Z:, as two PCs sharing a folder do. Each prefix has a
# wineserver of its own, so a process table of its own, in which the same process numbers name
# other processes; both report this machine's host name, and the second prefix, a copy of the
# first, its MachineGuid too. Every record must be kept under an ID of its own, none refused as
# busy, and neither copy may take over a lock file of the other's while that one is alive.
#   two_prefixes_test.sh <register_driver.exe> <folder of the two prefixes> [records per copy]
# The prefixes are made and booted the first time (a minute or so), then kept.
set -euo pipefail

driver=$(realpath "${1:?usage: two_prefixes_test.sh REGISTER_DRIVER_EXE PREFIXES_FOLDER [RECORDS]}")
prefixes=$(realpath -m "${2:?usage: two_prefixes_test.sh REGISTER_DRIVER_EXE PREFIXES_FOLDER [RECORDS]}")
count=${3:-50}
source "$(dirname "$0")/wine_env.sh"

work=$(mktemp -d)
shared=$work/shared
mkdir -p "$shared"
trap 'for copy in a b; do WINEPREFIX=$prefixes/$copy wineserver -k 2>/dev/null || true; done; rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the driver in the shared folder under prefix $1 (made the first time), with the arguments after it.
in_prefix() {
  local copy=$1
  shift
  (wine_prefix "$prefixes/$copy" && cd "$shared" && wine "$driver" "$@")
}

# Prefix b is a copy of prefix a, as a PC cloned from another's disk is: the same host name and the
# same MachineGuid, but a process table of its own. Both are made (the first time) before either
# copy starts.
(wine_prefix "$prefixes/a")
if [ ! -f "$prefixes/b/system.reg" ]; then
  WINEPREFIX=$prefixes/a wineserver -w
  rm -rf "$prefixes/b"
  cp -a "$prefixes/a" "$prefixes/b"
fi
(wine_prefix "$prefixes/b")
in_prefix a create

# Both copies start, wait for the start file, and register at the same moment.
start=$work/start
in_prefix a register "$count" copy-a "$(wine_path_of "$start")" >"$work/a.out" 2>&1 &
driver_a=$!
in_prefix b register "$count" copy-b "$(wine_path_of "$start")" >"$work/b.out" 2>&1 &
driver_b=$!
timeout 120 bash -c "until grep -qs waiting '$work/a.out' && grep -qs waiting '$work/b.out'; do sleep 0.1; done" ||
  fail "the copies did not start"
touch "$start"
status_a=0 status_b=0
wait "$driver_a" || status_a=$?
wait "$driver_b" || status_b=$?

for copy in a b; do
  tr -d '\r' <"$work/$copy.out" >"$work/$copy.txt"
  echo "copy $copy: $(grep '^holder ' "$work/$copy.txt" || echo 'no holder line')"
  grep '^refused ' "$work/$copy.txt" | sed "s/^/copy $copy: /" || true
  registered=$(grep -c '^registered ' "$work/$copy.txt" || true)
  refused=$(grep -c '^refused ' "$work/$copy.txt" || true)
  taken_over=$(awk '/^taken_over / {print $2}' "$work/$copy.txt")
  awk -v copy="$copy" '/^registered / {n++; sum += $3; if ($3 > max) max = $3}
    END {if (n) printf "copy %s: %d registered, %d refused, %.0f ms each on average, %d ms at most\n", copy, n, refused, sum / n, max}' \
    refused="$refused" "$work/$copy.txt"
  [ "$registered" -eq "$count" ] || fail "copy $copy registered $registered of $count records"
  [ "$refused" -eq 0 ] || fail "copy $copy was refused $refused times"
  [ "${taken_over:-x}" == 0 ] || fail "copy $copy took over a live copy's lock ${taken_over:-?} times"
  grep '^registered ' "$work/$copy.txt" | awk '{print $2}' >"$work/$copy.ids"
done
[ "$status_a" -eq 0 ] && [ "$status_b" -eq 0 ] || fail "the copies exited with $status_a and $status_b"
read -r _ first_a last_a < <(grep '^span ' "$work/a.txt" || echo "span 0 0")
read -r _ first_b last_b < <(grep '^span ' "$work/b.txt" || echo "span 0 0")
echo "copy a: ${first_a} to ${last_a}, copy b: ${first_b} to ${last_b} (ms since 1970), $(((last_a > last_b ? last_a : last_b) - (first_a < first_b ? first_a : first_b))) ms in all"
[ "$first_a" -lt "$last_b" ] && [ "$first_b" -lt "$last_a" ] || fail "the copies did not register at the same time"

# The register as a copy reads it afterwards: every record, each under an ID of its own, and the
# two copies' records interleaved.
in_prefix a ids | tr -d '\r' >"$work/kept.ids"
kept=$(wc -l <"$work/kept.ids")
distinct=$(sort -u "$work/kept.ids" | wc -l)
echo "kept: $kept rows, $distinct IDs of their own"
[ "$kept" -eq $((2 * count)) ] || fail "the register holds $kept rows, not $((2 * count))"
[ "$distinct" -eq "$kept" ] || fail "$((kept - distinct)) IDs are given twice"
[ "$(sort "$work/a.ids" "$work/b.ids")" == "$(sort "$work/kept.ids")" ] ||
  fail "the register's IDs are not those the copies were given"
{ sed 's/$/ a/' "$work/a.ids"; sed 's/$/ b/' "$work/b.ids"; } >"$work/copies.map"
turns=$(awk 'FILENAME ~ /copies.map$/ {copy[$1] = $2; next}
  {if (FNR > 1 && copy[$1] != last) turns++; last = copy[$1]} END {print turns + 0}' "$work/copies.map" "$work/kept.ids")
echo "the rows change from one copy's records to the other's $turns times"
[ "$turns" -ge 2 ] || fail "the copies did not take turns ($turns times): they did not register at once"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "two prefixes: $((2 * count)) of $((2 * count)) records kept, none refused"
