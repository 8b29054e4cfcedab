#!/usr/bin/env bash
# Cross-builds meibo for Windows, starts it under Wine on Xvfb over a register of one record,
# searches that record by its ID, opens the list beside the window and saves the screen as
# docs/meibo-windows.png.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" packages-build.txt packages-screenshot.txt
build="$src/build-win"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=/opt/mw/mingw64-toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release -DMEIBO_BENCH=OFF >/dev/null
cmake --build "$build" --target meibo make_register -j2

source "$src/tests/windows/wine_env.sh"
wine_prefix "$build/wine-prefix-ui"
work=$(mktemp -d)
WINE_ENV_XVFB_PID=""
trap 'wineserver -k 2>/dev/null || true; [ -z "$WINE_ENV_XVFB_PID" ] || kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
# Room for the window and the list side by side.
WINE_ENV_SCREEN=1440x900x24 wine_start_xvfb
cd "$work"
id=$(wine_run "$build/tests/make_register.exe" "山田 花子" | tr -d '\r')

# Waits until the X server shows a window of this title, and prints its X window ID.
window_named() {
  timeout 60 bash -c "until xwininfo -name '$1' 2>/dev/null | grep -q IsViewable; do sleep 0.2; done"
  xwininfo -name "$1" | awk '/Window id:/ {print $4}'
}

QT_QPA_PLATFORM=windows wine_run "$build/meibo.exe" &
main=$(window_named "データ登録・検索アプリ")
xdotool windowmove --sync "$main" 20 20 windowfocus --sync "$main"
# The ID is typed into its entry, the second stop of the form, then 検索 and 一覧 are clicked where
# the window places them (a little inside the buttons at x 150 and 350, y 280).
xdotool key Tab
xdotool type --delay 50 "$id"
xdotool mousemove --window "$main" 165 292 click 1
xdotool mousemove --window "$main" 365 292 click 1
list=$(window_named "データ一覧")
xdotool windowmove --sync "$list" 490 20
xdotool mousemove 0 0

mkdir -p "$src/docs"
# The screen once it has stopped changing, cut to the windows, without timestamps in the file.
shot="$src/docs/meibo-windows.png"
import -window root -define png:exclude-chunks=date,time "$work/last.png"
for _ in $(seq 50); do
  import -window root -define png:exclude-chunks=date,time "$work/now.png"
  cmp -s "$work/now.png" "$work/last.png" && break
  mv "$work/now.png" "$work/last.png"
done
convert "$work/last.png" -trim +repage -bordercolor black -border 10 -define png:exclude-chunks=date,time "$shot"
echo "$shot"
