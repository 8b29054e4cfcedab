#!/usr/bin/env bash
# Starts the real meibo under Xvfb ten times in one directory and prints the median time, in
# milliseconds, from launch to its main window being shown (mapped and viewable).
#   bench/startup.sh [path/to/meibo]
set -euo pipefail
meibo=$(realpath "${1:-build-rel/meibo}")
title="データ登録・検索アプリ"
display=":$((90 + RANDOM % 9))"
work=$(mktemp -d)
Xvfb "$display" -screen 0 1024x768x24 -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
until DISPLAY=$display xdpyinfo >/dev/null 2>&1; do :; done
cd "$work"
times=()
for run in $(seq 10); do
  start=$(date +%s%N)
  DISPLAY=$display "$meibo" 2>/dev/null &
  pid=$!
  until DISPLAY=$display xwininfo -name "$title" 2>/dev/null | grep -q "IsViewable"; do :; done
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  times+=($(( (end - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "runs (ms): ${times[*]}"
echo "median (ms): $(( (sorted[4] + sorted[5]) / 2 ))"
