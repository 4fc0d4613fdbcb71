#!/usr/bin/env bash
# Runs a test program against an X server of its own: Xvfb on a display
# number it picks itself (-displayfd), so that tests running side by side
# never share one, and stopped when the program ends. The number is read
# from a named pipe: the read returns when the server is ready and has
# written it, or empty when the server ended first, however long its start
# takes on a busy machine.
set -u
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
server=$!
display=""
read -r display <"$folder/display"
if [ -z "$display" ]; then
  echo "Xvfb ended before it named its display" >&2
  cat "$folder/xvfb.log" >&2
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$server"
wait "$server" 2>/dev/null
exit "$status"
