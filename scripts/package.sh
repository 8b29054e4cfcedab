#!/usr/bin/env bash
# Installs what is missing, builds meibo for release and makes the Debian package
# build-package/meibo_<version>_<arch>.deb.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" packages-build.txt
cmake -S "$src" -B "$src/build-package" -DCMAKE_BUILD_TYPE=Release -DMEIBO_TESTS=OFF -DMEIBO_BENCH=OFF >/dev/null
cmake --build "$src/build-package" --target package -j"$(nproc)"
ls "$src"/build-package/meibo_*.deb
