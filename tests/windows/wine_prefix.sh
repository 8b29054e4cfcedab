#!/usr/bin/env bash
# Makes the Wine prefix given as $1 (64-bit, without Mono and Gecko) unless it is there already.
set -euo pipefail
prefix=$1
[ -f "$prefix/system.reg" ] && exit 0
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
