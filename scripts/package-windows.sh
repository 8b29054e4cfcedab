#!/usr/bin/env bash
# Installs what is missing, cross-builds meibo for 64-bit Windows against the libraries unpacked at
# /opt/mw, and makes its installer build-win-package/meibo-<version>-setup.exe.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" packages-build.txt packages-windows.txt
cmake -S "$src" -B "$src/build-win-package" -G Ninja -DCMAKE_TOOLCHAIN_FILE=/opt/mw/mingw64-toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release -DMEIBO_TESTS=OFF -DMEIBO_BENCH=OFF >/dev/null
cmake --build "$src/build-win-package" --target installer -j"$(nproc)"
ls "$src"/build-win-package/meibo-*-setup.exe
