#!/usr/bin/env bash
# The real program on Wayland: started under a headless Weston, it connects through Qt's
# Wayland platform plugin, creates its data file and keeps running with its window open.
# Usage: wayland_test.sh MEIBO
set -euo pipefail
meibo=$1
fail() { echo "FAILED: $*" >&2; exit 1; }

work=$(mktemp -d)
weston_pid=
meibo_pid=
cleanup() {
  [ -n "$meibo_pid" ] && kill "$meibo_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR" "$work/run"
weston --backend=headless-backend.so --socket=meibo-test --idle-time=0 --no-config >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 300); do
  [ -S "$XDG_RUNTIME_DIR/meibo-test" ] && break
  kill -0 "$weston_pid" 2>/dev/null || { cat "$work/weston.log"; fail "weston did not start"; }
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/meibo-test" ] || { cat "$work/weston.log"; fail "weston made no socket"; }

(cd "$work/run" && exec env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=meibo-test XDG_SESSION_TYPE=wayland \
   QT_WAYLAND_SHELL_INTEGRATION=xdg-shell "$meibo") >"$work/meibo.log" 2>&1 &
meibo_pid=$!
for _ in $(seq 300); do
  [ "$(head -c 2 "$work/run/data.xlsx" 2>/dev/null)" = PK ] && break
  kill -0 "$meibo_pid" 2>/dev/null || { cat "$work/meibo.log"; fail "meibo ended on Wayland"; }
  sleep 0.1
done
[ "$(head -c 2 "$work/run/data.xlsx" 2>/dev/null)" = PK ] || fail "no data.xlsx"
# Running with its window shown a while later, and not through another platform.
sleep 2
kill -0 "$meibo_pid" 2>/dev/null || { cat "$work/meibo.log"; fail "meibo ended on Wayland"; }
! grep -qi "could not\|failed to create\|xcb" "$work/meibo.log" || { cat "$work/meibo.log"; fail "meibo complained"; }
echo "meibo runs on Wayland under headless Weston"
