#!/usr/bin/env bash
# Builds meibo for Windows with Debian's mingw-w64 and the Windows libraries of the mingw64
# toolchain (Qt, ICU, expat, libdeflate, libzip, GoogleTest), unpacked at /opt/mw. Installs what
# is missing, then builds in build-win/ and installs meibo.exe with every DLL it needs into
# build-win/meibo/. Arguments are passed on to CMake's configure step (-DMEIBO_TESTS=ON, say).
# Exits with 77 when the toolchain is not to be had, saying where to get it.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
archive=${MEIBO_MINGW_TOOLCHAIN:-$src/../shared/toolchains/mingw64}/mingw64-libs.tar.zst
if [ ! -f /opt/mw/mingw64-toolchain.cmake ]; then
  if [ ! -f "$archive" ]; then
    cat >&2 <<MSG
The Windows toolchain is not here: neither /opt/mw nor $archive.
It is the mingw64 toolchain folder (mingw64-libs.tar.zst and its README, which gives the recipe
to build it from Debian's sources); point MEIBO_MINGW_TOOLCHAIN at that folder.
MSG
    exit 77
  fi
  "$src/scripts/install-deps.sh" packages-windows.txt
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo mkdir -p /opt
  $sudo tar --zstd -xf "$archive" -C /opt
fi
"$src/scripts/install-deps.sh" packages-build.txt packages-windows.txt
cmake -S "$src" -B "$src/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=/opt/mw/mingw64-toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release -DMEIBO_BENCH=OFF -DMEIBO_TESTS=OFF "$@" >/dev/null
cmake --build "$src/build-win" -j"$(nproc)"
cmake --install "$src/build-win" --prefix "$src/build-win/meibo" >/dev/null
echo "meibo for Windows: $src/build-win/meibo/meibo.exe"
