#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" packages-build.txt packages-test.txt
cmake -S "$src" -B "$src/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEIBO_TESTS=ON -DMEIBO_BENCH=ON >/dev/null
cmake --build "$src/build-test" -j"$(nproc)"
cd "$src/build-test"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
