#!/usr/bin/env bash
# Builds meibo and its tests for Windows (scripts/build-windows.sh) and runs the tests under Wine.
# Exits with 77, saying why, when the Windows toolchain is not to be had.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
status=0
"$src/scripts/build-windows.sh" -DMEIBO_TESTS=ON || status=$?
[ "$status" -eq 0 ] || exit "$status"
echo "Windows stage: build took $((SECONDS - start)) s"
start=$SECONDS
# The prefix the store and workbook tests run in (the UI tests make their own).
bash -c 'source "$1" && wine_prefix "$2"' _ "$src/tests/windows/wine_env.sh" "$src/build-win/wine-prefix"
cd "$src/build-win"
ctest --output-on-failure -j"$(nproc)"
echo "Windows stage: tests under Wine took $((SECONDS - start)) s"
