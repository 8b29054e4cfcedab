#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds (default 60),
# seeded with the real workbooks. Crashes land in fuzz/findings/.
set -euo pipefail
seconds=${1:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
build="$src/build-fuzz"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEIBO_FUZZ=ON \
  -DMEIBO_TESTS=OFF -DMEIBO_BENCH=OFF >/dev/null
cmake --build "$build" --target read_fuzz round_trip_fuzz -j"$(nproc)"
mkdir -p "$src/fuzz/findings"
for target in read_fuzz round_trip_fuzz; do
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  cp -n "$src"/tests/fixtures/real/*.xlsx "$corpus"/ 2>/dev/null || true
  "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=2000000 \
    -artifact_prefix="$src/fuzz/findings/$target-" -print_final_stats=1
done
