#!/usr/bin/env bash
# Builds the ThreadSanitizer build (build/tsan), runs every test there with
# each process's reports in a log of its own, and sorts the reports.
#
# Qt is not instrumented: its queue, its locks and its thread pool hand data
# from one thread to another without ThreadSanitizer seeing the order, so
# such a hand-over shows as a race too (the program's own posted messages
# and repaint requests are marked for it; see platform/QueueHandOver.h). The
# summary puts each report in one of these classes:
#   hand-over   one side posts an event or a queued call (PostMessage,
#               RequestRepaint, QMetaObject::invokeMethod, postEvent): the
#               other side is the thread it was posted to reading or
#               freeing it after Qt's queue delivered it
#   qt          neither side is this program's code (Qt's own threads,
#               Qt's queue freeing a delivered event, the system libraries)
#   mixed       one side this program's code, the other Qt's, and no
#               posting on either side: read each one
#   program     both sides this program's code and no posting: a fault
#   other       any other kind of report (lock order, use after free,
#               signal handler, thread leak): read each one
# and lists the groups (class, the first program frame of each side, how
# many, a log that holds one). It fails when a program, mixed or other
# report is left.
#
# Usage: bash scripts/tsan.sh [ctest arguments, e.g. -R 'ProgramStop']
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=ThreadSanitize
cmake --build "$build" -j"$(nproc)"

logs=$PWD/$build/tsan-logs
rm -rf -- "$logs"
mkdir -p -- "$logs"
# The demo's tool runs as another user (nobody, or the one sudo came from)
# and writes its reports here too.
chmod 1777 -- "$logs"
export QT_QPA_PLATFORM=offscreen
# Every process writes its reports to a log of its own and goes on; a
# report alone does not fail the test.
export TSAN_OPTIONS="halt_on_error=0 exitcode=0 log_path=$logs/report"
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@" || status=$?

bash scripts/tsan-sort.sh "$logs" "$PWD/" || status=1
exit "$status"
