#!/usr/bin/env bash
# Pictures of every question and message the window shows, as a user meets them: for each one a
# folder of its own is set up so that meibo asks it, meibo is started there under Xvfb, driven with
# xdotool, and the whole screen is saved as docs/questions/<question>-<screen>.png, once on a
# 1366×768 screen and once on a 1920×1080 screen scaled ×1.5.
#
# Usage: scripts/screenshot-questions.sh [BUILD_DIR [QUESTION...]]
# BUILD_DIR (default build-test) holds meibo and tests/make_register, built beforehand:
#   cmake --build build-test --target meibo make_register
# KEEP=1 keeps the folders the questions were asked in (their logs beside them); on a failure the
# screen at that moment is saved as docs/questions/failed.png.
set -Eeuo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build-test}" && pwd)
shift $(($# > 0))
only=" $* "  # the questions to take (names as in the pictures' names); all when none
meibo=$build/meibo
make_register=$build/tests/make_register
# The system's Python, where Debian's python3-openpyxl is.
py=/usr/bin/python3
"$src/scripts/install-deps.sh" packages-screenshot.txt
$py -c 'import openpyxl' 2>/dev/null || { echo "python3-openpyxl is needed (scripts/packages-test.txt)" >&2; exit 1; }
out=$src/docs/questions
mkdir -p "$out"

main_title="データ登録・検索アプリ"
long_text=$(printf 'あいうえおかきくけこ%.0s' {1..30})  # 300 characters
tmp=$(mktemp -d)
xvfb_pid="" meibo_pid="" question=""
stop_meibo() {
  [ -n "$meibo_pid" ] && { kill "$meibo_pid" 2>/dev/null; wait "$meibo_pid" 2>/dev/null; } || true
  meibo_pid=""
}
trap 'stop_meibo; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
failed() {
  echo "failed while taking ${question:-?} (${size:-?}) at line $1; the screen then: $out/failed.png" >&2
  [ -z "${DISPLAY:-}" ] || import -window root "$out/failed.png" || true
}
trap 'failed $LINENO' ERR

# xdotool, given at most 10 s.
xdo() { timeout 10 xdotool "$@"; }
# A visible window whose title is exactly $1, waited for at most 20 s.
window() { timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }
# Clicks the main window at the point ($1, $2) of its unscaled layout. The pointer leaves it
# first: a move with --sync to where the pointer already is would wait for ever.
click() {
  xdo mousemove --sync 0 0
  xdo mousemove --sync --window "$main" $(($1 * scale / 100)) $(($2 * scale / 100)) click 1
}
press() { xdo key --delay 60 "$@"; }
typed() { xdo type --delay 40 "$1"; }
# Where the window's buttons are (see MainWindow::create_buttons), a little inside each.
register_at=(70 292) update_at=(270 292) list_at=(370 292)
# Changes data.xlsx in the folder as another program would: one edit a line, words tab-separated.
edit() { $py "$src/tests/support/edit_with_openpyxl.py" "$1"; }
# A workbook that is a price list, not a register.
price_list() {
  $py - "$1" <<'EOF'
import sys, openpyxl
book = openpyxl.Workbook()
book.active.title = "価格表"
for row in [("品名", "単価", "在庫"), ("ボールペン", 120, 40), ("ノート", 180, 25), ("のり", 90, 12), ("はさみ", 450, 6)]:
    book.active.append(row)
book.save(sys.argv[1])
EOF
}
# Asks the window $1 to close, as its close button does (WM_DELETE_WINDOW; Xvfb has no window manager).
close_window() {
  $py - "$1" <<'EOF'
import ctypes, os, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(ClientMessage)]
d = x.XOpenDisplay(os.environ["DISPLAY"].encode())
window = int(sys.argv[1])
event = ClientMessage(type=33, window=window, message_type=x.XInternAtom(d, b"WM_PROTOCOLS", 0), format=32)
event.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, window, 0, 0, ctypes.byref(event))
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XCloseDisplay(d)
EOF
}

# Starts meibo in the folder and waits for its window; the focus is then in 日付.
start() {
  (cd "$work" && exec env -u QT_QPA_PLATFORM ${qt_scale:+QT_SCALE_FACTOR=$qt_scale} LC_ALL=C.UTF-8 "$meibo") \
    >"$work.log" 2>&1 &
  meibo_pid=$!
  main=$(window "$main_title")
  xdo windowfocus --sync "$main"
  sleep 0.5
}
# Waits for the window titled $1 and saves the screen as the question's picture.
shoot() {
  window "$1" >/dev/null
  sleep 1  # painted
  import -window root -define png:exclude-chunks=date,time "$out/$question-$size.png"
  echo "$out/$question-$size.png"
  stop_meibo
}
# 検索 of the ID $1 from a fresh window: the focus is then in 氏名.
search_for() { press Tab; typed "$1"; press Return; sleep 1; }

# --- The questions: each sets up its folder ($work), makes meibo ask, and shoots. ---
q_slip_other_person() {  # ID retyped after 検索 to another person's; long cells
  a=$(cd "$work" && "$make_register" "佐藤 一郎$long_text")
  b=$(cd "$work" && "$make_register" "鈴木 花子$long_text")
  start; search_for "$a"
  press shift+Tab ctrl+a; typed "$b"; click "${update_at[@]}"
  shoot "確認"
}
q_slip_emptying() {  # 変更 of an ID typed into an empty form
  a=$(cd "$work" && "$make_register" "佐藤 一郎")
  start; press Tab; typed "$a"; click "${update_at[@]}"
  shoot "確認"
}
q_other_person() {  # the row became another person between 検索 and 変更; long cells
  a=$(cd "$work" && "$make_register" "佐藤 一郎")
  start; search_for "$a"
  printf 'set\tC2\t鈴木 花子%s\nset\tD2\t大阪府\nset\tE2\t大阪市北区%s\nset\tF2\t男性\nset\tG2\t06-9876-5432\n' \
    "$long_text" "$long_text" | edit "$work/data.xlsx"
  press shift+Tab shift+Tab ctrl+a; typed "2026/12/25"; click "${update_at[@]}"
  shoot "確認"
}
q_changed_elsewhere() {  # the same field changed elsewhere between 検索 and 変更
  a=$(cd "$work" && "$make_register" "佐藤 一郎")
  start; search_for "$a"
  printf 'set\tA2\t2026/12/20\nset\tG2\t03-1111-2222\n' | edit "$work/data.xlsx"
  press shift+Tab shift+Tab ctrl+a; typed "2026/12/25"; click "${update_at[@]}"
  shoot "確認"
}
q_close_unsaved() {
  start; typed "2026/12/18"; close_window "$main"
  shoot "確認"
}
# A synced folder with data.xlsx and a conflict copy of it made by $1 (edits of the copy).
synced_copy() {
  a=$(cd "$work" && "$make_register" "佐藤 一郎")
  mkdir "$work/.stfolder"
  copy=$work/data.sync-conflict-20260107-101500-ABCDEF7.xlsx
  cp "$work/data.xlsx" "$copy"
  other=$((a == 202 ? 203 : 202))
  printf "$1" "$other" | edit "$copy"
}
q_merge_copies() {
  synced_copy 'append\t2026/01/07\t%s\t田中 次郎\t大阪府\t大阪市\t男性\t06-1234-5678\n'
  start; shoot "確認"
}
q_merge_conflicts() {
  synced_copy 'append\t2026/01/07\t%s\t田中 次郎\t大阪府\t大阪市\t男性\t06-1234-5678\nset\tG2\t03-9999-0000\nset\tE2\t渋谷区\n'
  start; shoot "食い違う変更の確認"
}
q_not_a_copy() {
  (cd "$work" && "$make_register" "佐藤 一郎" >/dev/null)
  mkdir "$work/.stfolder"
  price_list "$work/data.sync-conflict-20260107-101500-ABCDEF7.xlsx"
  start; shoot "確認"
}
q_unmarked_file() {  # data.xlsx put back from a backup: no journal marks, while two PCs' journals hold more
  a=$(cd "$work" && "$make_register" "佐藤 一郎")
  mkdir "$work/.stfolder" "$work/.meibo-journal"
  t=$(date +%s)
  {
    printf '{"pc":"JIMU-PC1-0a1b2c3d4e5f","last":2,"seen":{}}\n'
    printf '{"n":1,"time":%s,"id":%s,"record":["2026/01/07","%s","田中 次郎","大阪府","大阪市","男性","06-1234-5678"],"kind":"registration"}\n' "$t" 731 731
    printf '{"n":2,"time":%s,"id":%s,"record":["2026/12/24","%s","佐藤 一郎","東京都","港区","女性","090-1111-2222"],"base":["2026/12/24","%s","佐藤 一郎","東京都","港区","女性","03-1234-5678"],"columns":[6],"kind":"update"}\n' "$t" "$a" "$a" "$a"
  } >"$work/.meibo-journal/JIMU-PC1-0a1b2c3d4e5f.jsonl"
  {
    printf '{"pc":"UKETSUKE-9f8e7d6c5b4a","last":1,"seen":{}}\n'
    printf '{"n":1,"time":%s,"id":%s,"record":["2026/01/08","%s","鈴木 花子","京都府","京都市","女性","075-111-2222"],"kind":"registration"}\n' "$t" 842 842
  } >"$work/.meibo-journal/UKETSUKE-9f8e7d6c5b4a.jsonl"
  start; shoot "別のパソコンの変更の確認"
}
q_open_elsewhere() {  # a spreadsheet program holds data.xlsx
  (cd "$work" && "$make_register" "佐藤 一郎" >/dev/null)
  printf ',太郎,PC1,18.12.2026 10:00,file:///home/taro/.config/libreoffice/4;' >"$work/.~lock.data.xlsx#"
  start; typed "2026/12/18"; click "${register_at[@]}"
  shoot "確認"
}
q_lock_wait() {  # another PC's meibo holds the register's lock
  (cd "$work" && "$make_register" "佐藤 一郎" >/dev/null)
  printf 'meibo\nPC-SATO\n4242\n%s\nboot\npidns\nstart\ntoken\nlease 30\nrenewal 0000000000\n' "$(date +%s)" \
    >"$work/.data.xlsx.meibo-lock"
  start; typed "2026/12/18"; click "${register_at[@]}"
  window "待機中" >/dev/null; sleep 2
  shoot "待機中"
}
q_not_a_register() {  # data.xlsx is some other workbook
  price_list "$work/data.xlsx"
  start; typed "2026/12/18"; click "${register_at[@]}"
  shoot "確認"
}
q_error() {  # data.xlsx is not a workbook
  echo "これはブックではありません" >"$work/data.xlsx"
  start; click "${list_at[@]}"
  shoot "エラー"
}
q_invalid_id() {
  start; press Tab; typed "abc"; press Return
  shoot "入力エラー"
}
q_registered() {
  start; typed "2026/12/18"; click "${register_at[@]}"
  shoot "登録成功"
}

for screen in 1366x768: 1920x1080:1.5; do
  IFS=: read -r resolution qt_scale <<<"$screen"
  size=$resolution${qt_scale:+x$qt_scale}
  scale=$(awk -v s="${qt_scale:-1}" 'BEGIN { print int(s * 100) }')
  exec 3>"$tmp/display"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${resolution}x24" 2>/dev/null &
  xvfb_pid=$!
  exec 3>&-
  timeout 30 bash -c "until [ -s '$tmp/display' ]; do sleep 0.1; done"
  export DISPLAY=":$(cat "$tmp/display")"
  for fn in $(declare -F | awk '$3 ~ /^q_/ { print $3 }'); do
    question=$(echo "${fn#q_}" | tr _ -)
    [ "$only" = "  " ] || [[ "$only" == *" $question "* ]] || continue
    work=$tmp/$size/$question/名簿
    mkdir -p "$work"
    "$fn"
  done
  kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
  : >"$tmp/display"
done
