#!/usr/bin/env bash
# Times meibo's four actions beside the same actions done with openpyxl, SheetJS and ExcelJS, on
# the benchmark workbooks of 900 and 10,000 records, all in one run, and prints a table of
# medians with each peer's ratio to meibo (peer time / meibo time). Only ratios from one run are
# comparable: the machine's speed drifts.
#   bench/peers.sh [repetitions]          (default 5; build directory: $MEIBO_BUILD or build-rel)
# The peers are measured, never shipped: this installs them here (python3-openpyxl from Debian,
# the npm packages pinned in bench/peers/package-lock.json) and nothing else uses them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
build=$(realpath -m "${MEIBO_BUILD:-$root/build-rel}")
python=/usr/bin/python3   # Debian's openpyxl is installed for the system Python
peers=$root/bench/peers

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMEIBO_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target peer_driver -j2 >/dev/null
driver=$build/bench/peer_driver

if ! "$python" -c "import openpyxl" 2>/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends python3-openpyxl
fi
if [ ! "$peers/node_modules/.package-lock.json" -nt "$peers/package-lock.json" ]; then
  (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A ms
# Runs a timing program and keeps its "action milliseconds" lines in ms[tool,N,action].
measure() {
  local tool=$1 n=$2 out action value
  shift 2
  out=$("$@") || { echo "$tool failed at N = $n" >&2; exit 1; }
  while read -r action value; do ms[$tool,$n,$action]=$value; done <<<"$out"
}

sizes=(900 10000)
for n in "${sizes[@]}"; do
  workbook=$work/records-$n.xlsx
  "$driver" make "$n" "$workbook"
  last_id=$((100 + (n - 1) % 899))   # the IDs cycle through 100-998, as in store_bench
  echo "N = $n: meibo, openpyxl, SheetJS, ExcelJS, $reps repetitions each" >&2
  measure meibo "$n" "$driver" time "$workbook" "$last_id" "$reps"
  measure openpyxl "$n" "$python" "$peers/openpyxl_actions.py" "$workbook" "$n" "$last_id" "$reps"
  measure sheetjs "$n" node "$peers/sheetjs_actions.js" "$workbook" "$n" "$last_id" "$reps"
  measure exceljs "$n" node "$peers/exceljs_actions.js" "$workbook" "$n" "$last_id" "$reps"
done

echo "| action | N | meibo ms | openpyxl ms (×) | SheetJS ms (×) | ExcelJS ms (×) |"
echo "|---|---|---|---|---|---|"
for action in register search update list; do
  for n in "${sizes[@]}"; do
    meibo=${ms[meibo,$n,$action]}
    row="| $action | $n | $(printf '%.1f' "$meibo") |"
    for tool in openpyxl sheetjs exceljs; do
      peer=${ms[$tool,$n,$action]}
      row+=" $(awk -v p="$peer" -v m="$meibo" 'BEGIN { printf "%.0f (%.1f ×)", p, p / m }') |"
    done
    echo "$row"
  done
done
