#!/usr/bin/env bash
# The menu's launcher: meibo starts in 名簿 in the documents folder xdg-user-dir reports, or in
# the home folder without one; the folder is made on first start, the same at every start, and
# whatever folder the menu itself runs in plays no part.
# Usage: menu_folder_test.sh LAUNCHER
set -euo pipefail
launcher=$1
fail() { echo "FAILED: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A stand-in for meibo that tells where it was started.
mkdir "$work/bin"
printf '#!/bin/sh\npwd -P > "$MEIBO_TEST_WHERE"\n' >"$work/bin/meibo"
chmod +x "$work/bin/meibo"

# Runs the launcher from / with HOME set to $1; prints the folder meibo started in.
start() {
  (cd / && env HOME="$1" XDG_CONFIG_HOME="$1/.config" PATH="$work/bin:$PATH" MEIBO_TEST_WHERE="$work/where" \
     sh "$launcher")
  cat "$work/where"
}

# A documents folder named in user-dirs.dirs, as a Japanese desktop names it.
home="$work/ja"
mkdir -p "$home/.config" "$home/ドキュメント"
echo 'XDG_DOCUMENTS_DIR="$HOME/ドキュメント"' >"$home/.config/user-dirs.dirs"
[ "$(start "$home")" = "$(cd "$home" && pwd -P)/ドキュメント/名簿" ] || fail "documents: $(cat "$work/where")"
echo 'data' >"$home/ドキュメント/名簿/data.xlsx"
[ "$(start "$home")" = "$(cd "$home" && pwd -P)/ドキュメント/名簿" ] || fail "second start"
[ "$(cat "$home/ドキュメント/名簿/data.xlsx")" = data ] || fail "the folder was made afresh"

# No documents folder configured, or one that does not exist: 名簿 in the home folder.
home="$work/plain"
mkdir -p "$home"
[ "$(start "$home")" = "$(cd "$home" && pwd -P)/名簿" ] || fail "no user-dirs.dirs: $(cat "$work/where")"
home="$work/gone"
mkdir -p "$home/.config"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$home/.config/user-dirs.dirs"
[ "$(start "$home")" = "$(cd "$home" && pwd -P)/名簿" ] || fail "missing documents folder: $(cat "$work/where")"
[ ! -e "$home/Documents" ] || fail "a documents folder was made"

# 名簿 cannot be made in the documents folder (a file of that name is there): the home folder's.
home="$work/blocked"
mkdir -p "$home/.config" "$home/Documents"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$home/.config/user-dirs.dirs"
echo 'not a folder' >"$home/Documents/名簿"
[ "$(start "$home")" = "$(cd "$home" && pwd -P)/名簿" ] || fail "blocked: $(cat "$work/where")"
echo "the menu starts meibo in its own folder"
