#!/usr/bin/env bash
# Builds meibo for Windows (scripts/build-windows.sh, which installs what is missing) and makes its
# installer build-win/meibo-<version>-setup.exe. Exits with 77, saying why, when the Windows
# toolchain is not to be had.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/build-windows.sh" "$@"
cmake --build "$src/build-win" --target installer -j"$(nproc)"
ls "$src"/build-win/meibo-*-setup.exe
