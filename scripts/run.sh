#!/usr/bin/env bash
# Installs what is missing, builds meibo and starts it in the current directory.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" packages-build.txt
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DMEIBO_TESTS=OFF -DMEIBO_BENCH=OFF >/dev/null
cmake --build "$src/build" --target meibo -j"$(nproc)"
exec "$src/build/meibo"
