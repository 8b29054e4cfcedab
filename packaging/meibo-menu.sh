#!/bin/sh
# What the menu entry runs: meibo in a folder of its own, the same at every start, so that its
# data.xlsx never meets another workbook of that name. The folder is 名簿 in the user's
# documents folder as xdg-user-dir reports it, or in the home folder where there is no
# documents folder; it is made on first start. meibo itself works in the folder it starts in.
home=${HOME:-}
documents=
if command -v xdg-user-dir >/dev/null 2>&1; then
  documents=$(xdg-user-dir DOCUMENTS 2>/dev/null) || documents=
fi
if [ -z "$documents" ] || [ ! -d "$documents" ]; then
  documents=$home
fi
for folder in "$documents/名簿" "$home/名簿"; do
  if mkdir -p -- "$folder" 2>/dev/null && cd -- "$folder" 2>/dev/null; then
    exec meibo "$@"
  fi
done
# Neither can be made: the home folder itself, where meibo says what it cannot do.
cd -- "$home" 2>/dev/null || true
exec meibo "$@"
