#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds (default 60),
# seeded with the real workbooks and those the tests have other programs make (and, for the
# scanner, their sheet parts and a benchmark workbook's). Crashes land in fuzz/findings/.
set -euo pipefail
seconds=${1:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
build="$src/build-fuzz"
# libFuzzer ships with clang's runtime libraries.
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get install -y -q "libclang-rt-$(clang --version | sed -n 's/.*version \([0-9]*\).*/\1/p')-dev"
fi
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEIBO_FUZZ=ON \
  -DMEIBO_TESTS=OFF -DMEIBO_BENCH=OFF >/dev/null
cmake --build "$build" --target read_fuzz round_trip_fuzz scanner_diff_fuzz -j"$(nproc)"
mkdir -p "$src/fuzz/findings"
for target in read_fuzz round_trip_fuzz; do
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  cp -n "$src"/tests/fixtures/real/*.xlsx "$src"/tests/fixtures/made/*.xlsx "$corpus"/ 2>/dev/null || true
  "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=2000000 \
    -artifact_prefix="$src/fuzz/findings/$target-" -print_final_stats=1
done
# The scanner against expat: seeded with every sheet part of the fixtures and, when a Release
# build of the benchmarks is at hand (build-rel), of the benchmark's workbook of 900 records.
corpus="$build/corpus-scanner_diff_fuzz"
books=("$src"/tests/fixtures/real/*.xlsx "$src"/tests/fixtures/made/*.xlsx)
if [ -x "$src/build-rel/bench/register_once" ]; then
  (mkdir -p "$build/bench-seed" && cd "$build/bench-seed" && "$src/build-rel/bench/register_once" make 900)
  books+=("$build"/bench-seed/*.xlsx)
fi
python3 "$src/fuzz/make_scanner_seeds.py" "$corpus" "${books[@]}"
cp -n "$src"/fuzz/seeds/scanner_diff_fuzz/* "$corpus"/
"$build/fuzz/scanner_diff_fuzz" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=300000 \
  -artifact_prefix="$src/fuzz/findings/scanner_diff_fuzz-" -print_final_stats=1
