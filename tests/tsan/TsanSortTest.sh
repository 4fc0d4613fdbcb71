#!/usr/bin/env bash
# scripts/tsan-sort.sh puts each ThreadSanitizer report in its class: a race
# between two places of this program's code stays a fault even when one side
# was reached through Qt's event delivery, while an event posted by one
# thread and read or freed on the other is a hand-over, and races inside Qt
# (its own conditions, its queue) are Qt's. Each case is one report, trimmed
# from real ones, in a log of its own; SRC/ stands for the source folder.
# Usage: TsanSortTest.sh <source folder>
set -euo pipefail
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
src=/nowhere/qvr/

# A report: its kind, then the frames of each side, a side being a block
# that starts with its access line.
report() {
    printf '==================\nWARNING: ThreadSanitizer: %s (pid=1)\n' "$1"
    sed "s|SRC/|$src|g"
    printf 'SUMMARY: ThreadSanitizer: %s x\n==================\n' "$1"
}

cat <<'R' | report "data race" >"$scratch/error-through-a-timer"
  Write of size 4 at 0x1 by main thread (mutexes: write M1):
    #0 ERRORINFO::Set(int, char const*) SRC/protocol/ErrorInfo.h:69 (test_gui+0x1)
    #1 CNetInterface::OpenAdapter() SRC/protocol/NetInterface.cpp:176 (test_gui+0x1)
    #2 CMainFrame::timerEvent(QTimerEvent*) SRC/mainwnd/MainFrame.cpp:119 (test_gui+0x1)
    #3 QObject::event(QEvent*) <null> (libQt6Core.so.6+0x1)
    #4 QApplicationPrivate::notify_helper(QObject*, QEvent*) <null> (libQt6Widgets.so.6+0x1)

  Previous write of size 4 at 0x1 by thread T2:
    #0 ERRORINFO::Set(int, char const*) SRC/protocol/ErrorInfo.h:69 (test_gui+0x1)
    #1 CNetInterface::GetMacAddress(unsigned char*, int) SRC/protocol/NetInterface.cpp:166 (test_gui+0x1)

  Thread T2 'qvr-poll' (tid=2, running) created by main thread at:
    #0 pthread_create ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1001 (libtsan.so.2+0x1)
R
cat <<'R' | report "data race" >"$scratch/vector-inlined"
  Write of size 8 at 0x2 by main thread:
    #0 void std::vector<L2SWITCHNODE*>::_M_realloc_insert(L2SWITCHNODE* const&) /usr/include/c++/12/bits/vector.tcc:515 (test_gui+0x2)
    #1 mainwndtest::MainWindowFixture::AddNode(int) SRC/tests/gui/MainWindowTestSupport.h:102 (test_gui+0x2)

  Previous read of size 8 at 0x2 by thread T2 (mutexes: write M2):
    #0 std::vector<L2SWITCHNODE*>::begin() /usr/include/c++/12/bits/stl_vector.h:869 (test_gui+0x2)
    #1 CNorvelApp::PollSwitches() SRC/app/AppMonitoring.cpp:55 (test_gui+0x2)
R
cat <<'R' | report "data race" >"$scratch/posted-event-freed"
  Write of size 8 at 0x3 by main thread:
    #0 operator delete(void*, unsigned long) ../../../../src/libsanitizer/tsan/tsan_new_delete.cpp:150 (libtsan.so.2+0x3)
    #1 platform::MessageEvent::~MessageEvent() SRC/platform/PostMessage.h:26 (test_net+0x3)
    #2 QCoreApplicationPrivate::sendPostedEvents(QObject*, int, QThreadData*) <null> (libQt6Core.so.6+0x3)

  Previous write of size 8 at 0x3 by thread T3:
    #0 operator new(unsigned long) ../../../../src/libsanitizer/tsan/tsan_new_delete.cpp:64 (libtsan.so.2+0x3)
    #1 platform::PostMessage(QObject*, unsigned int, unsigned long, long) SRC/platform/PostMessage.cpp:20 (test_net+0x3)
R
cat <<'R' | report "data race" >"$scratch/posted-event-read"
  Read of size 4 at 0x4 by main thread:
    #0 CAppMessageTarget::event(QEvent*) SRC/app/AppMessageTarget.cpp:30 (test_net+0x4)
    #1 QApplicationPrivate::notify_helper(QObject*, QEvent*) <null> (libQt6Widgets.so.6+0x4)

  Previous write of size 4 at 0x4 by thread T3:
    #0 platform::MessageEvent::MessageEvent(unsigned int, unsigned long, long) SRC/platform/PostMessage.h:20 (test_net+0x4)
    #1 platform::PostMessage(QObject*, unsigned int, unsigned long, long) SRC/platform/PostMessage.cpp:20 (test_net+0x4)
R
cat <<'R' | report "data race" >"$scratch/qt-condition"
  Write of size 8 at 0x5 by main thread:
    #0 pthread_cond_destroy ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1283 (libtsan.so.2+0x5)
    #1 QWaitCondition::~QWaitCondition() <null> (libQt6Core.so.6+0x5)

  Previous read of size 8 at 0x5 by thread T1 (mutexes: write M5):
    #0 pthread_cond_signal ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1269 (libtsan.so.2+0x5)
    #1 QWaitCondition::wakeOne() <null> (libQt6Core.so.6+0x5)
R
cat <<'R' | report "data race" >"$scratch/xcb-wait-on-a-reused-stack"
  Read of size 8 at 0x6 by thread T1 (mutexes: write M6):
    #0 pthread_cond_signal ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1269 (libtsan.so.2+0x6)
    #1 <null> <null> (libxcb.so.1+0x6)

  Previous write of size 8 at 0x6 by main thread:
    #0 QList<QPoint>::QList(QList<QPoint>&&) /usr/include/x86_64-linux-gnu/qt6/QtCore/qlist.h:68 (test_x11+0x6)
    #1 CInlineFrame::UpdateRegion() SRC/screens/InlineFrame.cpp:268 (test_x11+0x6)

  Location is stack of main thread.
R
cat <<'R' | report "data race" >"$scratch/program-against-qt"
  Read of size 8 at 0x7 by thread T2:
    #0 CNorvelApp::PollSwitches() SRC/app/AppMonitoring.cpp:55 (test_gui+0x7)

  Previous write of size 8 at 0x7 by main thread:
    #0 QString::operator=(QString const&) <null> (libQt6Core.so.6+0x7)
R
cat <<'R' | report "lock-order-inversion (potential deadlock)" >"$scratch/lock-order"
  Cycle in lock order graph: M1 => M2 => M1

  Mutex M2 acquired here while holding mutex M1 in main thread:
    #0 pthread_mutex_lock ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:4324 (libtsan.so.2+0x8)
    #1 CNorvelApp::RemoveSwitchNode(L2SWITCHNODE*) SRC/app/AppRegistration.cpp:40 (test_gui+0x8)
R

# Each case: the log, the class its report must fall in, and whether the
# sorter must fail (a fault or a report to read is left).
rows=(
    "error-through-a-timer program fails"
    "vector-inlined program fails"
    "posted-event-freed hand-over passes"
    "posted-event-read hand-over passes"
    "qt-condition qt passes"
    "xcb-wait-on-a-reused-stack qt passes"
    "program-against-qt mixed fails"
    "lock-order other fails"
)
failed=0
for row in "${rows[@]}"; do
    read -r log class outcome <<<"$row"
    mkdir "$scratch/one"
    cp "$scratch/$log" "$scratch/one/"
    status=0
    out=$(bash "$source_dir/scripts/tsan-sort.sh" "$scratch/one" "$src") || status=$?
    rm -rf -- "$scratch/one"
    if ! grep -qE "^  $class +1\$" <<<"$out"; then
        echo "FAIL: $log: not sorted as $class: $out" >&2
        failed=1
    fi
    if [ "$outcome" = fails ] && [ "$status" -eq 0 ]; then
        echo "FAIL: $log: the sorter passed a $class report" >&2
        failed=1
    elif [ "$outcome" = passes ] && [ "$status" -ne 0 ]; then
        echo "FAIL: $log: the sorter failed on a $class report: $out" >&2
        failed=1
    fi
done

# All of them at once: counted once each, in two processes' logs.
mkdir "$scratch/all"
for row in "${rows[@]}"; do read -r log _ <<<"$row"; cat "$scratch/$log"; done >"$scratch/all/report.1"
cp "$scratch/posted-event-freed" "$scratch/all/report.2"
out=$(bash "$source_dir/scripts/tsan-sort.sh" "$scratch/all" "$src") && fail "the sorter passed faults"
grep -q "^ThreadSanitizer: 9 reports in 2 processes$" <<<"$out" || fail "wrong totals: $out"
grep -qE "^  hand-over +3$" <<<"$out" || fail "wrong hand-over count: $out"
grep -qE "^  hand-over +2  platform::MessageEvent::~MessageEvent  <->  platform::PostMessage  " <<<"$out" ||
    fail "the group of freed events is not listed: $out"
[ "$failed" -eq 0 ] || exit 1
echo "tsan-sort.sh sorted every report into its class"
