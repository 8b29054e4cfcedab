#!/usr/bin/env bash
# Installs what is missing, builds meibo, starts it under Xvfb in an empty folder and saves a
# picture of its main window as docs/main-window.png.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" packages-build.txt packages-screenshot.txt
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DMEIBO_TESTS=OFF -DMEIBO_BENCH=OFF >/dev/null
cmake --build "$src/build" --target meibo -j"$(nproc)"

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 2>/dev/null &
pids+=($!)
exec 3>&-
timeout 30 bash -c "until [ -s '$work/display' ]; do sleep 0.1; done"
export DISPLAY=":$(cat "$work/display")"
(cd "$work" && exec env -u QT_QPA_PLATFORM "$src/build/meibo") &
pids+=($!)
title="データ登録・検索アプリ"
timeout 30 bash -c "until xwininfo -name '$title' 2>/dev/null | grep -q IsViewable; do sleep 0.1; done"
window=$(xwininfo -name "$title" | awk '/Window id:/ {print $4}')
mkdir -p "$src/docs"
# No timestamps in the file, so an unchanged window gives the same bytes.
import -window "$window" -define png:exclude-chunks=date,time "$src/docs/main-window.png"
echo "$src/docs/main-window.png"
