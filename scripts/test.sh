#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: on Linux, then, where the
# Windows toolchain is to be had, the Windows build under Wine. Prints the time of each stage.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
stage_start=$SECONDS
stage_done() {
  echo "== $1 took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}
"$src/scripts/install-deps.sh" packages-build.txt packages-test.txt
stage_done "Installing the Linux packages"
cmake -S "$src" -B "$src/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEIBO_TESTS=ON -DMEIBO_BENCH=ON >/dev/null
cmake --build "$src/build-test" -j"$(nproc)"
stage_done "Linux build"
(cd "$src/build-test" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
stage_done "Linux tests"
status=0
"$src/scripts/test-windows.sh" || status=$?
if [ "$status" -eq 77 ]; then
  echo "== Windows stage SKIPPED: the Windows toolchain is missing (see above); the Linux tests passed"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
stage_done "Windows stage"
