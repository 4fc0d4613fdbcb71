#!/usr/bin/env bash
# Runs a test program against an X server of its own: Xvfb on a display
# number it picks itself (-displayfd), so that tests running side by side
# never share one, and stopped when the program ends.
set -u
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
server=$!
for _ in $(seq 100); do
  [ -s "$folder/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$folder/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$folder/display" ]; then
  echo "Xvfb did not start within 5 s" >&2
  kill "$server"
  exit 1
fi
DISPLAY=":$(head -n1 "$folder/display")" QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$server"
wait "$server" 2>/dev/null
exit "$status"
