#!/usr/bin/env bash
# Writes to $2 an ICU data package of ICU major version $1 that holds only the items named after
# them, cut from this machine's ICU data (Debian's libicudata of the same version: the data is
# the same on every little-endian system).
set -euo pipefail
major=$1 out=$2
shift 2
lib=$(ls /usr/lib/*/libicudata.so."$major".* 2>/dev/null | head -n 1 || true)
if [ -z "$lib" ]; then
  echo "ICU $major's data (libicudata.so.$major, Debian's libicu-dev) is not installed" >&2
  exit 1
fi
symbol=icudt${major}_dat
# The symbol's address and size, and where its section starts in memory and in the file.
read -r address size section < <(readelf -sW "$lib" | awk -v s="$symbol" '$8 == s { print $2, $3, $7 }')
read -r section_address section_offset < <(readelf -SW "$lib" |
  sed -n "s/^ *\[ *$section\] *[^ ]* *[^ ]* *\([0-9a-f]*\) *\([0-9a-f]*\).*/\1 \2/p")
offset=$(( 0x$address - 0x$section_address + 0x$section_offset ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A package's file name is the prefix of its items' names.
name=icudt${major}l.dat
mkdir "$work/all" "$work/items"
dd if="$lib" of="$work/all/$name" bs=1M iflag=skip_bytes,count_bytes skip="$offset" count=$((size)) status=none
printf '%s\n' "$@" > "$work/items.txt"
icupkg -x "$work/items.txt" -d "$work/items" "$work/all/$name"
icupkg -tl -s "$work/items" -a "$work/items.txt" new "$work/$name"
cp "$work/$name" "$out"
