#!/usr/bin/env bash
# Installs meibo with its Windows installer under Wine, in a Windows and a home folder of the
# test's own, as a user would: silently, for every user, twice. Checks the program folder, the
# Start-menu entry and the Apps and Features entry; starts meibo as the Start-menu entry does and
# waits for its data.xlsx in Documents\名簿 (in the profile folder where a file takes that name),
# and once more without meibo.exe for the launcher's message; uninstalls it as Apps and Features
# would, silently; and checks that the program is gone and the records are kept, byte for byte.
#   installer_test.sh <meibo-<version>-setup.exe> <version>
# Exits 77 (skipped) where the Windows toolchain at /opt/mw is absent.
set -euo pipefail

setup=${1:?usage: installer_test.sh SETUP_EXE VERSION}
version=${2:?usage: installer_test.sh SETUP_EXE VERSION}
if [ ! -d /opt/mw ]; then
  echo "skipped: the Windows toolchain at /opt/mw is absent, so there is no Windows build to install"
  exit 77
fi
for tool in wine wineboot wineserver winepath xvfb-run xwininfo x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/packages-windows.txt lists it)"; exit 1; }
done
[ -f "$setup" ] || { echo "FAIL: no installer at $setup"; exit 1; }
setup=$(realpath "$setup")

# Wine's windows need an X display: one of the test's own, so none shows on the user's screen.
if [ -z "${MEIBO_INSTALLER_TEST_DISPLAY:-}" ]; then
  exec env MEIBO_INSTALLER_TEST_DISPLAY=1 xvfb-run -a bash "$0" "$@"
fi

work=$(mktemp -d)
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all
# No Mono or Gecko prompts, and no Linux menu entries made from the Start menu.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Japanese file names reach the Linux side as UTF-8.
export LC_ALL=C.UTF-8
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR
mkdir -p "$HOME"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Waits until the condition (a shell command) holds, for at most the given seconds.
wait_for() {
  local seconds=$1 condition=$2
  timeout "$seconds" bash -c "until $condition; do sleep 0.2; done"
}
# The value of a registry entry, read from an export of its key (UTF-16, so the Japanese of it is
# kept, as a console's code page would not), in the 64-bit view; nothing where there is none.
reg_value() {
  local export=$work/key.reg
  rm -f "$export"
  wine reg export "$1" "$(winepath -w "$export")" /y /reg:64 >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$export" | tr -d '\r' |
    awk -v prefix="\"$2\"=\"" '!found && index($0, prefix) == 1 {
      found = 1
      value = substr($0, length(prefix) + 1, length($0) - length(prefix) - 1)
      gsub(/\\\\/, "\\", value); gsub(/\\"/, "\"", value); print value }'
}

wineboot -i
wineserver -w

# Twice: the second time over the first, as an update is installed.
for time in first second; do
  echo "installing $setup, the $time time"
  wine "$setup" /S || fail "the installer exited with $? the $time time"
  wineserver -w
done

program_files=$(winepath -u 'C:\Program Files\meibo')
program_files=${program_files%/}
for file in meibo.exe meibo-menu.exe uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
    platforms/qwindows.dll styles/qwindowsvistastyle.dll \
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll; do
  [ -f "$program_files/$file" ] || fail "Program Files\\meibo\\$file was not installed"
done

# Every DLL a program or DLL there loads is installed beside meibo.exe or is part of Windows.
declare -A installed=() in_windows=()
while IFS= read -r -d '' dll; do installed[${dll,,}]=1; done < <(find "$program_files" -maxdepth 1 -printf '%f\0')
while IFS= read -r -d '' dll; do in_windows[${dll,,}]=1; done < <(find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -printf '%f\0')
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower=${dll,,}
    [[ "$lower" == api-ms-win-* || "$lower" == ext-ms-* || -n "${installed[$lower]:-}" ]] && continue
    # Windows has none of the libraries' DLLs, though Wine brings a zlib1.dll of its own.
    if [[ "$lower" == lib* || "$lower" == zlib* || "$lower" == qt* || -z "${in_windows[$lower]:-}" ]]; then
      fail "${binary#"$program_files"/} needs $dll, which is neither installed nor part of Windows"
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ { print $3 }')
done < <(find "$program_files" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)

shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/名簿.lnk"
if [ -f "$shortcut" ]; then
  strings -e l "$shortcut" | grep -qi 'meibo-menu\.exe' || fail "the Start-menu entry 名簿 does not start meibo-menu.exe"
else
  fail "the Start-menu entry 名簿 is missing"
fi

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\meibo'
expect_value() {
  local actual
  actual=$(reg_value "$key" "$1")
  [ "$actual" = "$2" ] || fail "Apps and Features shows $1 '$actual', not '$2'"
}
expect_value DisplayName 名簿
expect_value DisplayVersion "$version"
expect_value Publisher "meibo maintainers"
expect_value DisplayIcon 'C:\Program Files\meibo\meibo.exe,0'
expect_value UninstallString '"C:\Program Files\meibo\uninstall.exe"'
expect_value QuietUninstallString '"C:\Program Files\meibo\uninstall.exe" /S'

# The Start-menu entry's program makes Documents\名簿 and starts meibo there, which makes data.xlsx.
documents_windows=$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' Personal)
documents=$(realpath -m "$(winepath -u "$documents_windows")")
case "$documents" in
  "$work"/*) ;;
  *) echo "FAIL: Wine's Documents folder $documents is outside the test's folder $work"; exit 1 ;;
esac
records=$documents/名簿
[ ! -e "$records" ] || fail "$records was there before the first start"
# Starts the Start-menu entry's program and waits for meibo's data.xlsx in the given folder.
start_from_menu() {
  local folder=$1
  # In the background: a launcher that fails waits on its message box.
  wine 'C:\Program Files\meibo\meibo-menu.exe' &
  local launcher=$!
  wait_for 60 "[ -s '$folder/data.xlsx' ]" || fail "meibo did not make $folder/data.xlsx"
  # meibo waits in its window now; end it as a user closing Wine would.
  wineserver -k
  wait "$launcher" || true
  wineserver -w
}
echo "starting meibo from the Start menu"
start_from_menu "$records"
# The folder is there from now on: the next start uses it as it is.
rm -f "$records/data.xlsx"
echo "starting meibo from the Start menu again"
start_from_menu "$records"
[ "$(head -c 4 "$records/data.xlsx" | od -An -c | tr -d ' ')" = 'PK003004' ] ||
  fail "$records/data.xlsx is not a workbook (no zip package)"
cp "$records/data.xlsx" "$work/data.xlsx.before"

# Where a file takes the folder's name in Documents, meibo starts in 名簿 of the profile folder.
echo "starting meibo from the Start menu with a file named 名簿 in Documents"
profile=$(winepath -u "$(wine cmd /c echo %USERPROFILE% | tr -d '\r')")
profile=${profile%/}
mv "$records" "$work/records"
echo "not a folder" >"$records"
start_from_menu "$profile/名簿"
rm "$records"
mv "$work/records" "$records"

# Where meibo cannot start, the launcher says so in a message box of its own, 名簿.
echo "starting the Start-menu entry without meibo.exe"
mv "$program_files/meibo.exe" "$work/meibo.exe"
wine 'C:\Program Files\meibo\meibo-menu.exe' &
launcher=$!
wait_for 60 "xwininfo -root -tree | grep -qF '\"名簿\": (\"meibo-menu.exe\"'" ||
  fail "meibo-menu.exe showed no message when meibo.exe was missing"
wineserver -k
wait "$launcher" || true
wineserver -w
mv "$work/meibo.exe" "$program_files/meibo.exe"
cmp -s "$work/data.xlsx.before" "$records/data.xlsx" || fail "the failed start changed $records/data.xlsx"

echo "uninstalling as Apps and Features does"
uninstall=$(reg_value "$key" QuietUninstallString)
# "program" arguments: the program between the quotes, its arguments after them.
uninstaller=${uninstall#\"}
uninstaller=${uninstaller%%\"*}
read -r -a arguments <<<"${uninstall##*\"}"
# The uninstaller copies itself away and returns at once; waiting for Wine waits for the copy.
wine "$uninstaller" "${arguments[@]}" || fail "the uninstaller exited with $?"
wineserver -w

[ ! -e "$program_files" ] || fail "Program Files\\meibo is still there: $(cd "$program_files" && find . -mindepth 1 | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu entry 名簿 is still there"
[ -z "$(reg_value "$key" DisplayName)" ] || fail "Apps and Features still lists meibo"
cmp -s "$work/data.xlsx.before" "$records/data.xlsx" || fail "$records/data.xlsx was not kept as it was"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed, started from the Start menu and uninstalled; data.xlsx kept"
