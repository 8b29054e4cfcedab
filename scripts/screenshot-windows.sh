#!/usr/bin/env bash
# Cross-builds meibo for Windows, starts it under Wine on Xvfb over a register of one record,
# searches that record by its ID, opens the list and saves the screen as docs/meibo-windows.png.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" packages-build.txt packages-screenshot.txt
build="$src/build-win"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=/opt/mw/mingw64-toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release -DMEIBO_BENCH=OFF >/dev/null
cmake --build "$build" --target meibo make_register -j2

source "$src/tests/windows/wine_env.sh"
wine_prefix "$build/wine-prefix"
work=$(mktemp -d)
WINE_ENV_XVFB_PID=""
trap 'wineserver -k 2>/dev/null || true; [ -z "$WINE_ENV_XVFB_PID" ] || kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
wine_start_xvfb
cd "$work"
id=$(wine_run "$build/tests/make_register.exe" "山田 花子" | tr -d '\r')

# Waits until the X server shows a window of this title, and prints its X window ID.
window_named() {
  timeout 60 bash -c "until xwininfo -name '$1' 2>/dev/null | grep -q IsViewable; do sleep 0.2; done"
  xwininfo -name "$1" | awk '/Window id:/ {print $4}'
}

QT_QPA_PLATFORM=windows wine_run "$build/meibo.exe" &
main=$(window_named "データ登録・検索アプリ")
# The ID is typed into its entry (the second stop of the form), then 検索 and 一覧 are clicked
# where the window places them (x, y in the window, a little inside the buttons).
xdotool windowmove "$main" 40 40 windowfocus --sync "$main"
xdotool key --window "$main" Tab
xdotool type --window "$main" --delay 50 "$id"
xdotool mousemove --window "$main" 170 290 click 1
timeout 30 bash -c "until [ \"\$(xwininfo -name 'データ登録・検索アプリ' >/dev/null && echo)\" ]; do sleep 0.2; done"
xdotool mousemove --window "$main" 370 290 click 1
list=$(window_named "データ一覧")
xdotool windowmove "$list" 520 40
sleep 1
mkdir -p "$src/docs"
# No timestamps in the file, so an unchanged screen gives the same bytes.
import -window root -define png:exclude-chunks=date,time "$src/docs/meibo-windows.png"
echo "$src/docs/meibo-windows.png"
