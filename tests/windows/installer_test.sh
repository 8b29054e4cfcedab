#!/usr/bin/env bash
# Installs meibo with its Windows installer under Wine, in a Windows and a home folder of the
# test's own, as a user would: silently, for every user, into a folder of the user's choosing, then
# updates it as a user would, with the setup's directory page as offered and silently with defaults,
# which go into that folder. Checks the program folder (and that Program Files has no copy), the
# Start-menu entry and the one Apps and Features entry; starts meibo as the Start-menu entry does
# and waits for its data.xlsx in Documents\名簿 (in the profile folder where a file takes that
# name), and once more without meibo.exe for the launcher's message; runs setup and the uninstaller
# silently while meibo runs, and setup with its pages, cancelled at its question to close 名簿,
# which must end with exit code 3 and change no file; uninstalls it as
# Apps and Features would, silently; and checks that the program and the folders made for it are
# gone, the records kept, byte for byte, and nothing of the uninstaller left in %TEMP% once Windows
# (Wine) has restarted.
#   installer_test.sh <meibo-<version>-setup.exe> <version>
# Exits 77 (skipped) where the Windows toolchain at /opt/mw is absent.
set -euo pipefail

setup=${1:?usage: installer_test.sh SETUP_EXE VERSION}
version=${2:?usage: installer_test.sh SETUP_EXE VERSION}
if [ ! -d /opt/mw ]; then
  echo "skipped: the Windows toolchain at /opt/mw is absent, so there is no Windows build to install"
  exit 77
fi
for tool in wine wineboot wineserver winepath xvfb-run xwininfo xdotool x86_64-w64-mingw32-objdump; do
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
  local export=$work/key.reg attempt
  rm -f "$export"
  # Tried again where it fails, as Wine's reg now and then does on a busy machine; a key that is
  # not there fails every time.
  for attempt in 1 2 3; do
    wine reg export "$1" "$(winepath -w "$export")" /y /reg:64 >/dev/null 2>&1 && break
    rm -f "$export"
    sleep 1
  done
  [ -f "$export" ] || return 0
  iconv -f UTF-16 -t UTF-8 "$export" | tr -d '\r' |
    awk -v prefix="\"$2\"=\"" '!found && index($0, prefix) == 1 {
      found = 1
      value = substr($0, length(prefix) + 1, length($0) - length(prefix) - 1)
      gsub(/\\\\/, "\\", value); gsub(/\\"/, "\"", value); print value }'
}

wineboot -i
wineserver -w

# Setup's own command line, as is: NSIS takes /D= unquoted, spaces and all, where Wine would quote
# an argument with spaces; cmd /c hands the line on, waits, and exits with setup's exit code.
cp "$setup" "$WINEPREFIX/drive_c/meibo-setup.exe"
run_setup() {
  wine cmd /c "C:\\meibo-setup.exe $*"
}
# The uninstaller run in place, as setup runs it over an installation (_?= takes the rest of the
# line, so unquoted too), waited for, with its exit code.
run_uninstaller_in_place() {
  wine cmd /c "cd /d $folder_windows && uninstall.exe $* _?=$folder_windows"
}
# What the uninstaller leaves in %TEMP%.
uninstaller_copies() {
  find "$WINEPREFIX/drive_c/users" -maxdepth 3 -path '*/Temp/~nsu*' -printf '%P '
}

# A folder of the user's choosing, made by setup, with Japanese and spaces in both of its names.
folder_windows='C:\業務 ツール\名簿 アプリ'
folder=$(winepath -u "$folder_windows")
folder=${folder%/}
made_by_setup='C:\業務 ツール'
echo "installing $setup into $folder_windows"
run_setup "/S /D=$folder_windows" || fail "the installer exited with $? installing into $folder_windows"
wineserver -w

# An update as a user runs it: setup's directory page (offering the folder installed), Return for
# インストール, and Return again for 閉じる once it is done.
echo "updating with setup's pages, as they are"
wine 'C:\meibo-setup.exe' &
setup_process=$!
if wait_for 60 "xdotool search --onlyvisible --name '^名簿 セットアップ' >/dev/null"; then
  setup_window=$(xdotool search --onlyvisible --name '^名簿 セットアップ' | head -n 1)
  timeout 120 bash -c "while kill -0 $setup_process 2>/dev/null; do
    xdotool windowfocus --sync $setup_window key Return >/dev/null 2>&1 || true; sleep 1; done" ||
    fail "setup's pages did not end with Return"
else
  fail "setup showed no window"
fi
# A setup left waiting on a page is ended with Wine.
kill -0 "$setup_process" 2>/dev/null && wineserver -k
wait "$setup_process" || fail "setup with its pages exited with $?"
wineserver -w

echo "updating silently with defaults"
run_setup /S || fail "the installer exited with $? updating with defaults"
wineserver -w

program_files=$(winepath -u 'C:\Program Files\meibo')
program_files=${program_files%/}
[ ! -e "$program_files" ] || fail "an update installed a second copy into Program Files\\meibo"
[ -z "$(uninstaller_copies)" ] || fail "setup left the uninstaller's copies in %TEMP%: $(uninstaller_copies)"
for file in meibo.exe meibo-menu.exe uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
    platforms/qwindows.dll styles/qwindowsvistastyle.dll \
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll; do
  [ -f "$folder/$file" ] || fail "$folder_windows\\$file was not installed"
done

# Every DLL a program or DLL there loads is installed beside meibo.exe or is part of Windows.
declare -A installed=() in_windows=()
while IFS= read -r -d '' dll; do installed[${dll,,}]=1; done < <(find "$folder" -maxdepth 1 -printf '%f\0')
while IFS= read -r -d '' dll; do in_windows[${dll,,}]=1; done < <(find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -printf '%f\0')
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower=${dll,,}
    [[ "$lower" == api-ms-win-* || "$lower" == ext-ms-* || -n "${installed[$lower]:-}" ]] && continue
    # Windows has none of the libraries' DLLs, though Wine brings a zlib1.dll of its own.
    if [[ "$lower" == lib* || "$lower" == zlib* || "$lower" == qt* || -z "${in_windows[$lower]:-}" ]]; then
      fail "${binary#"$folder"/} needs $dll, which is neither installed nor part of Windows"
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ { print $3 }')
done < <(find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)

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
expect_value InstallLocation "$folder_windows"
expect_value DisplayIcon "$folder_windows\\meibo.exe,0"
expect_value UninstallString "\"$folder_windows\\uninstall.exe\""
expect_value QuietUninstallString "\"$folder_windows\\uninstall.exe\" /S"
# One entry in Apps and Features, whatever its key.
entries=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2>/dev/null |
  grep -ic 'uninstall\.exe" /S' || true)
[ "$entries" = 1 ] || fail "Apps and Features lists meibo $entries times"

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
  wine "$folder_windows\\meibo-menu.exe" &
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
mv "$folder/meibo.exe" "$work/meibo.exe"
wine "$folder_windows\\meibo-menu.exe" &
launcher=$!
wait_for 60 "xwininfo -root -tree | grep -qF '\"名簿\": (\"meibo-menu.exe\"'" ||
  fail "meibo-menu.exe showed no message when meibo.exe was missing"
wineserver -k
wait "$launcher" || true
wineserver -w
mv "$work/meibo.exe" "$folder/meibo.exe"
cmp -s "$work/data.xlsx.before" "$records/data.xlsx" || fail "the failed start changed $records/data.xlsx"

# While meibo runs, setup and the uninstaller stop before they change anything, with exit code 3.
echo "updating and uninstalling silently while meibo runs"
folder_sums() {
  (cd "$folder" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}
sums_before=$(folder_sums)
wine "$folder_windows\\meibo-menu.exe" &
launcher=$!
if wait_for 60 "xwininfo -root -tree | grep -qF '(\"meibo.exe\"'"; then
  status=0
  run_setup /S || status=$?
  [ "$status" = 3 ] || fail "setup exited with $status while meibo ran, not 3"
  status=0
  run_uninstaller_in_place /S || status=$?
  [ "$status" = 3 ] || fail "the uninstaller exited with $status while meibo ran, not 3"
  # With its pages, setup asks (a second window of its own), and ［キャンセル］ (Escape) ends it.
  wine 'C:\meibo-setup.exe' &
  setup_process=$!
  setup_windows="xdotool search --onlyvisible --class '^meibo-setup\.exe$'"
  if wait_for 60 "[ \$($setup_windows | wc -l) -ge 1 ]"; then
    setup_window=$(eval "$setup_windows" | head -n 1)
    xdotool windowfocus --sync "$setup_window" key Return
    if wait_for 60 "[ \$($setup_windows | wc -l) -ge 2 ]"; then
      question=$(eval "$setup_windows" | grep -vx "$setup_window" | head -n 1)
      xdotool windowfocus --sync "$question" key Escape
    else
      fail "setup with its pages did not ask to close 名簿 while meibo ran"
    fi
  else
    fail "setup showed no window"
  fi
  wait_for 60 "! kill -0 $setup_process 2>/dev/null" || fail "setup did not end at ［キャンセル］"
  status=0
  wait "$setup_process" || status=$?
  [ "$status" = 3 ] || fail "setup cancelled while meibo ran exited with $status, not 3"
  [ "$(folder_sums)" = "$sums_before" ] || fail "setup or the uninstaller changed $folder_windows while meibo ran"
  expect_value DisplayVersion "$version"
  [ -f "$shortcut" ] || fail "the uninstaller removed the Start-menu entry while meibo ran"
else
  fail "meibo showed no window"
fi
wineserver -k
wait "$launcher" || true
wineserver -w
cmp -s "$work/data.xlsx.before" "$records/data.xlsx" || fail "$records/data.xlsx changed while setup was refused"

echo "uninstalling as Apps and Features does"
uninstall=$(reg_value "$key" QuietUninstallString)
# "program" arguments: the program between the quotes, its arguments after them.
uninstaller=${uninstall#\"}
uninstaller=${uninstaller%%\"*}
read -r -a arguments <<<"${uninstall##*\"}"
# The uninstaller copies itself away and returns at once; waiting for Wine waits for the copy.
wine "$uninstaller" "${arguments[@]}" || fail "the uninstaller exited with $?"
wineserver -w

[ ! -e "$folder" ] || fail "$folder_windows is still there: $(cd "$folder" && find . -mindepth 1 | tr '\n' ' ')"
[ ! -e "$(winepath -u "$made_by_setup")" ] || fail "$made_by_setup, made by setup, is still there"
[ ! -e "$program_files" ] || fail "Program Files\\meibo is there after uninstalling"
[ ! -e "$shortcut" ] || fail "the Start-menu entry 名簿 is still there"
[ -z "$(reg_value "$key" DisplayName)" ] || fail "Apps and Features still lists meibo"
cmp -s "$work/data.xlsx.before" "$records/data.xlsx" || fail "$records/data.xlsx was not kept as it was"
# The copy the uninstaller ran as goes with its folder when Windows restarts.
wineboot -r
wineserver -w
[ -z "$(uninstaller_copies)" ] || fail "the uninstaller left in %TEMP% after a restart: $(uninstaller_copies)"

# With no installation left, setup's defaults are Program Files\meibo again.
echo "installing silently with defaults once more"
run_setup /S || fail "the installer exited with $? installing with defaults"
wineserver -w
[ -f "$program_files/meibo.exe" ] || fail "setup with defaults did not install into Program Files\\meibo"
[ ! -e "$folder" ] || fail "setup with defaults installed into $folder_windows, which was uninstalled"
expect_value InstallLocation 'C:\Program Files\meibo'

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed, updated in place, refused while meibo ran, started from the Start menu and uninstalled; data.xlsx kept"
