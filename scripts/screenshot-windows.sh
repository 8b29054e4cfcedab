#!/usr/bin/env bash
# Cross-builds meibo for Windows, starts it under Wine on Xvfb over a register of one record,
# searches that record by its ID, opens the list beside the window and saves the screen as
# docs/meibo-windows.png.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh" packages-screenshot.txt
# meibo.exe, and make_register.exe among the tests.
"$src/scripts/build-windows.sh" -DMEIBO_TESTS=ON
build="$src/build-win"

source "$src/tests/windows/wine_env.sh"
# Windows without frames, as on Linux: the frames Wine draws itself show their buttons as digits
# and boxes (a prefix of its own, as the tests want frames of Wine's, which come at once).
WINE_ENV_MANAGED=Y wine_prefix "$build/wine-prefix-screenshot"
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

wine_run "$build/meibo.exe" &
main=$(window_named "データ登録・検索アプリ")
xdotool windowmove --sync "$main" 20 20 windowfocus --sync "$main"
# Driven by the keyboard, which needs no coordinates: the ID typed into its entry (the second stop
# of the form) and Return (検索); from 氏名, where a found record puts the focus, eight stops on to
# 一覧, and Space.
xdotool key Tab
xdotool type --delay 50 "$id"
xdotool key Return
xdotool key --delay 50 Tab Tab Tab Tab Tab Tab Tab Tab space
list=$(window_named "データ一覧")
xdotool windowmove --sync "$list" 500 20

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
