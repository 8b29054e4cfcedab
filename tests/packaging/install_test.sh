#!/usr/bin/env bash
# Makes the Debian package from an already built tree, installs it with apt, starts the installed
# program under Xvfb in an empty folder, then purges the package and checks that none of its
# files is left. Installs and removes a package system-wide, so it runs only as root and never
# when a meibo package is already on the machine; it exits 77 (skipped) then.
# Usage: install_test.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$1
version=$2
app_id=$3
title="データ登録・検索アプリ"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg >/dev/null || skip "apt-get and dpkg are needed"
state=$(dpkg-query -W -f='${db:Status-Status}' meibo 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || skip "a meibo package is already on this machine ($state); it is left alone"

work=$(mktemp -d)
installed=no
meibo_pid=
xvfb_pid=
cleanup() {
  [ -n "$meibo_pid" ] && kill "$meibo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 meibo >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package, from the binary already built.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb="$work/package/meibo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/package"; fail "no $(basename "$deb")"; }
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends lacks the Qt libraries: $(dpkg-deb -f "$deb" Depends)"
[ "$(dpkg-deb -f "$deb" Recommends)" = "fcitx5-frontend-qt6 | ibus, fonts-ipafont-gothic, qt6-wayland, xdg-user-dirs" ] \
  || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
# lintian reports no error and no warning but those kept, each for its reason:
#  - no-manual-page: desktop programs started from the menu, taking no options to document.
#  - no-changelog: the package is made by CPack from the source tree, whose history is in git.
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit --suppress-tags no-manual-page,no-changelog "$deb" >"$work/lintian.log" 2>&1 || true
  ! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian: $(grep -E '^[EW]: ' "$work/lintian.log")"
fi

# `cmake --install` puts the same files in place as the package.
cmake --install "$build" --prefix "$work/prefix/usr" >/dev/null
diff <(cd "$work/prefix" && find . -not -type d | sort) <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort) \
  || fail "cmake --install and the package hold different files"

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
installed=yes
dpkg -L meibo >"$work/files"
for wanted in /usr/bin/meibo /usr/bin/meibo-menu /usr/share/doc/meibo/copyright \
              /usr/share/applications/$app_id.desktop \
              /usr/share/metainfo/$app_id.metainfo.xml \
              /usr/share/icons/hicolor/scalable/apps/meibo.svg /usr/share/icons/hicolor/64x64/apps/meibo.png; do
  grep -qx "$wanted" "$work/files" && [ -e "$wanted" ] || fail "$wanted is not installed"
done

# The installed program on a real X server, started as the menu entry says, from "/", by a user
# whose documents folder is ~/ドキュメント: it works in ~/ドキュメント/名簿, made for it.
mkdir -p "$work/home/.config" "$work/home/ドキュメント"
echo 'XDG_DOCUMENTS_DIR="$HOME/ドキュメント"' >"$work/home/.config/user-dirs.dirs"
command=$(sed -n 's/^Exec=//p' "/usr/share/applications/$app_id.desktop")
[ "$command" = meibo-menu ] || fail "the menu entry runs $command"
folder="$work/home/ドキュメント/名簿"
exec 3>"$work/display"
# -noreset: the server must not reset when a polling xwininfo leaves while meibo connects.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 2>"$work/xvfb.log" &
xvfb_pid=$!
exec 3>&-
timeout 30 bash -c "until [ -s '$work/display' ]; do sleep 0.1; done" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
display=":$(cat "$work/display")"
(cd / && exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME HOME="$work/home" DISPLAY="$display" "$command") \
  2>"$work/meibo.log" &
meibo_pid=$!
shown() { xwininfo -display "$display" -name "$title" 2>/dev/null | grep -q IsViewable; }
for _ in $(seq 600); do
  shown && break
  kill -0 "$meibo_pid" 2>/dev/null || break
  sleep 0.1
done
shown || { cat "$work/meibo.log"; fail "the installed meibo showed no window titled $title"; }
[ "$(head -c 2 "$folder/data.xlsx" 2>/dev/null)" = PK ] || fail "no data.xlsx in $folder"
# The window carries the icon from the theme, not Qt's generic one (which sets none on X11).
window=$(xwininfo -display "$display" -name "$title" | awk '/Window id:/ {print $4}')
# grep reads it all: with pipefail, xprop cut short by an early grep -q would count as a failure.
has_icon() { xprop -display "$display" -id "$window" _NET_WM_ICON 2>/dev/null | grep "Icon (" >/dev/null; }
for _ in $(seq 100); do
  has_icon && break
  sleep 0.1
done
has_icon || fail "the window has no icon: $(xprop -display "$display" -id "$window" _NET_WM_ICON 2>&1 | head -c 200)"
kill "$meibo_pid"
wait "$meibo_pid" 2>/dev/null || true
meibo_pid=

# Purged, the package leaves none of its files nor an empty folder of its own.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 meibo >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt-get purge"; }
installed=no
left=()
dirs=()
while read -r path; do
  [ "$path" = /. ] && continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dirs+=("$path")
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$work/files"
# A folder still there is left behind when it is empty and no other package owns it. One query
# for all: each reads the whole package database.
owned=$(dpkg-query -S "${dirs[@]}" 2>/dev/null | sed 's/^.*: //' || true)
for dir in "${dirs[@]}"; do
  [ -z "$(ls -A "$dir")" ] && ! grep -qxF "$dir" <<<"$owned" && left+=("$dir")
done
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
echo "installed, started, created data.xlsx and purged $(basename "$deb")"
