# Runs meibo's Windows programs under Wine. Source it from bash:
#   source tests/windows/wine_env.sh
#   wine_prefix /some/folder     # makes and boots a 64-bit prefix there once, and uses it
#   wine_run prog.exe args...    # runs prog.exe with Qt's DLLs, its plugins and the runtime found,
#                                # in a real window
# or run it as a command, which is how CTest uses it:
#   bash tests/windows/wine_env.sh /some/folder prog.exe args...   (under an X server of its own)
# WINE_ENV_QT (default /opt/mw/qt6-win64) is the Windows build of Qt, WINE_ENV_SCREEN the size of
# the X server's screen, WINE_ENV_MANAGED whether windows are left to a window manager.

: "${WINE_ENV_QT:=/opt/mw/qt6-win64}"
# The X server's screen: width x height x depth.
: "${WINE_ENV_SCREEN:=1024x768x24}"
# Whether Wine leaves its windows to a window manager (Y) or frames and places them itself (N).
# No window manager runs on the X server, and Wine waits 2 s for one whenever it hides a window it
# left to one (every message box); its own frames draw their buttons with a font Debian's Wine
# does not find (Marlett), as digits and boxes.
: "${WINE_ENV_MANAGED:=N}"
# Where mingw-w64's runtime DLLs are: libstdc++, libgcc_s, libwinpthread and zlib.
WINE_ENV_RUNTIME_DIRS=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
# The fonts a Windows program asks for by name, among them the dialog and UI fonts of English and
# Japanese Windows; Wine draws them with these installed Japanese fonts (fonts-ipafont-gothic):
# the proportional ones, Windows' own UI fonts among them, with a proportional font, and the
# monospaced ones with a monospaced font, as Windows draws them.
WINE_ENV_FONT=IPAPGothic
WINE_ENV_REPLACED_FONTS=("Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"
  "MS UI Gothic" "MS PGothic" "ＭＳ Ｐゴシック"
  "Meiryo" "Meiryo UI" "メイリオ" "Yu Gothic" "Yu Gothic UI" "游ゴシック")
WINE_ENV_FIXED_FONT=IPAGothic
WINE_ENV_REPLACED_FIXED_FONTS=("MS Gothic" "ＭＳ ゴシック" "BIZ UDGothic" "BIZ UDゴシック")

# A Unix path as Wine's Z: drive names it.
wine_path_of() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# Makes a 64-bit Wine prefix in folder $1 the first time (booted, fonts replaced, windows left to
# a window manager or not, Qt's settings given) and exports what Wine needs to use it and to find the DLLs.
# Wine hands Windows programs no QT_* variable of the Unix environment (nor DISPLAY, HOME, XDG_*),
# so Qt's settings live in the prefix's user environment, HKCU\Environment, which every program
# started in the prefix gets: QT_QPA_PLATFORM=windows (a real window; "-platform NAME" after a
# Qt program chooses another for one run) and QT_PLUGIN_PATH as the Z: drive names it.
wine_prefix() {
  export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX=$(realpath -m "$1")
  local dirs=("$WINE_ENV_QT/bin" "${WINE_ENV_RUNTIME_DIRS[@]}") winepath="" dir font
  for dir in "${dirs[@]}"; do winepath+="${winepath:+;}$(wine_path_of "$dir")"; done
  export WINEPATH="$winepath"
  # Registry values, three words each: key, name, text.
  local settings=()
  for font in "${WINE_ENV_REPLACED_FONTS[@]}"; do
    settings+=('HKCU\Software\Wine\Fonts\Replacements' "$font" "$WINE_ENV_FONT")
  done
  for font in "${WINE_ENV_REPLACED_FIXED_FONTS[@]}"; do
    settings+=('HKCU\Software\Wine\Fonts\Replacements' "$font" "$WINE_ENV_FIXED_FONT")
  done
  settings+=('HKCU\Software\Wine\X11 Driver' Managed "$WINE_ENV_MANAGED")
  settings+=('HKCU\Environment' QT_QPA_PLATFORM windows)
  settings+=('HKCU\Environment' QT_PLUGIN_PATH "$(wine_path_of "$WINE_ENV_QT/plugins")")
  mkdir -p "$WINEPREFIX"
  # Tests run side by side: one of them makes the prefix, the others wait for it. The settings
  # last given are kept beside the prefix, and given again once they change.
  (
    flock 9
    local given="$WINEPREFIX/.meibo-settings" wanted i
    wanted=$(printf '%s\n' "${settings[@]}")
    [ -f "$given" ] && [ "$(cat "$given")" == "$wanted" ] && exit 0
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || { echo "wineboot failed in $WINEPREFIX" >&2; exit 1; }
      # wineboot returns while the programs it started still set the prefix up.
      wineserver -w
    fi
    local attempt
    for ((i = 0; i < ${#settings[@]}; i += 3)); do
      # Once, on a fresh prefix beside other Wine programs, one of these failed: tried again after
      # the prefix's server has ended.
      for attempt in 1 2 3; do
        wine reg add "${settings[i]}" /v "${settings[i + 1]}" /t REG_SZ /d "${settings[i + 2]}" /f \
          >"$WINEPREFIX/.meibo-reg.log" 2>&1 && break
        echo "could not set ${settings[i]}\\${settings[i + 1]} in $WINEPREFIX (attempt $attempt):" >&2
        cat "$WINEPREFIX/.meibo-reg.log" >&2
        [ "$attempt" -lt 3 ] || exit 1
        wineserver -k 2>/dev/null || true
        wineserver -w
      done
    done
    # The registry reaches the disk when the server ends.
    wineserver -w
    printf '%s\n' "$wanted" >"$given"
  ) 9>"$WINEPREFIX/.meibo-lock"
}

# Runs a Windows program in the prefix wine_prefix chose.
wine_run() {
  wine "$@"
}

# Starts an X server of its own for Wine's windows, on a free display, and exports DISPLAY;
# WINE_ENV_XVFB_PID is its process, for the caller to end.
wine_start_xvfb() {
  local display_file
  display_file=$(mktemp)
  # Without -noreset the server resets whenever its last client leaves.
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$WINE_ENV_SCREEN" 3>"$display_file" 2>/dev/null &
  WINE_ENV_XVFB_PID=$!
  timeout 30 bash -c "until [ -s '$display_file' ]; do sleep 0.1; done" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
  unset WAYLAND_DISPLAY
}

# As a command: makes and boots the prefix in folder $1 if needed, and runs the Windows program
# $2 with the arguments after it in a real window (Qt's "windows" platform) on an X server of its
# own; exits with the program's status.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX-FOLDER PROGRAM.exe [ARGUMENTS...]" >&2
    exit 2
  fi
  wine_prefix "$1"
  shift
  wine_start_xvfb
  trap 'wineserver -k 2>/dev/null || true; kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true' EXIT
  status=0
  wine_run "$@" || status=$?
  exit "$status"
fi
