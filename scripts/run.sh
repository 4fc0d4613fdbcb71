#!/usr/bin/env bash
# Sets up a fresh machine, builds the tool (Release, build/release) and shows
# it on simulated switches: scripts/demo.sh makes two network namespaces of
# its own with a veth pair, starts qvr-switch-sim on one end and the tool on
# the other. The namespaces need root; when this runs as another user, only
# the demo step runs through sudo, and the tool's window runs as that user.
#
# Usage: run.sh [--headless SECONDS] [--keep-data DIR]   (run.sh --help)
# With QVR_BIN_DIR set, nothing is installed or built: the demo runs the
# binaries of that build folder (the CI test does this).
set -euo pipefail

usage()
{
    cat <<'EOF'
Usage: run.sh [--headless SECONDS] [--keep-data DIR]

Builds the tool (Release, in build/release) and shows it on two simulated
switches, in network namespaces of its own joined by a veth pair; nothing is
sent on a real interface. The namespaces need root: when not run as root,
the script asks sudo for that step. The tool never runs as root: it runs as
you (as nobody when root started the script).

  --headless SECONDS  no window (offscreen platform): run the tool that long,
                      then end it and clean up
  --keep-data DIR     copy the run's data folder (config_qvr.txt,
                      error_log.txt) to DIR before it is removed
  -h, --help          this text

Without a display (DISPLAY or WAYLAND_DISPLAY), use --headless.

Environment: QVR_BIN_DIR (optional) names a build folder holding the three
programs the script otherwise builds: qvr-config-tool (the tool),
qvr-switch-sim (the simulator) and qvr-wire-helper (the wire helper); with
it set, nothing is installed or built.
EOF
}

# A folder given relative to the caller's directory stays that folder after
# the change to the repository below.
arguments=()
while [ $# -gt 0 ]; do
    case "$1" in
        -h|--help) usage; exit 0 ;;
        --keep-data)
            if [ $# -ge 2 ] && [ -n "$2" ] && [ "${2#/}" = "$2" ]; then
                arguments+=("$1" "$PWD/$2")
                shift 2
                continue
            fi ;;
    esac
    arguments+=("$1")
    shift
done
set -- "${arguments[@]+"${arguments[@]}"}"
if [ -n "${QVR_BIN_DIR:-}" ]; then
    QVR_BIN_DIR=$(cd "$QVR_BIN_DIR" && pwd)
fi
cd "$(dirname "$0")/.."

if [ -z "${QVR_BIN_DIR:-}" ]; then
    bash scripts/install-deps.sh
    build=build/release
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" -j"$(nproc)" --target qvr-config-tool qvr-wire-helper qvr-switch-sim
    QVR_BIN_DIR="$PWD/$build"
fi
export QVR_BIN_DIR

if [ "$(id -u)" -eq 0 ]; then
    exec bash scripts/demo.sh "$@"
fi

# sudo keeps little of the environment: hand over what the window needs.
pass=("QVR_BIN_DIR=$QVR_BIN_DIR")
for variable in DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_RUNTIME_DIR QT_QPA_PLATFORM \
                LANG LC_ALL LANGUAGE ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    [ -n "${!variable:-}" ] && pass+=("$variable=${!variable}")
done
# An X server reached through ~/.Xauthority needs its path under sudo.
if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    pass+=("XAUTHORITY=$HOME/.Xauthority")
fi
echo "qvr-demo: the network namespaces need root; asking sudo" >&2
exec sudo env "${pass[@]}" bash scripts/demo.sh "$@"
