#!/usr/bin/env bash
# Runs a test program on a private X server of its own (Xvfb), so that it
# gets real X11 input: keys with the text X11 gives them, pointer buttons,
# the primary selection. The server picks a free display number itself, so
# programs run side by side.
set -uo pipefail
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "run-in-xvfb: Xvfb did not start" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
export QT_QPA_PLATFORM=xcb
# No session bus here: without this, libdbus would try to start one for Qt.
export DBUS_SESSION_BUS_ADDRESS=disabled:
"$@"
