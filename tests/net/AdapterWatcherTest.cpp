// The adapter watcher of the application on a veth wire in the test's private
// namespace: status reports once a second, re-opens only when the adapter
// list changes, none while the network is stopped, and a prompt stop.

#include "app/App.h"
#include "platform/NetlinkWatch.h"
#include "platform/PostMessage.h"
#include "platform/UserMessages.h"
#include "tests/net/EngineWire.h"
#include "tests/net/QtWire.h"
#include "tests/net/VethPair.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using nettest::RawSocket;
using nettest::VethPair;
using testsupport::kMustComeMs;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The watcher's wait between two checks.
constexpr milliseconds kCheckInterval(1000);

struct STATUSREPORT {
    uintptr_t status;
    intptr_t lParam;
    Clock::time_point at;           // delivered
    Clock::time_point postedAfter;  // the start of the delivery before
};

// Stands in for the application's message target: keeps every
// UM_ADAPTER_STATUS that reaches the user-interface thread. A report that one
// delivery hands over was not there at the start of the delivery before, so
// the watcher's check that posted it ended between the two.
class StatusRecorder : public QObject {
public:
    void Deliver()
    {
        const Clock::time_point now = Clock::now();
        QCoreApplication::sendPostedEvents(this);
        previousDelivery = now;
    }

    bool event(QEvent* e) override
    {
        if (platform::MessageOfEventType(e->type()) != UM_ADAPTER_STATUS)
            return QObject::event(e);
        const auto* m = static_cast<platform::MessageEvent*>(e);
        reports.push_back({m->wParam, m->lParam, Clock::now(), previousDelivery});
        return true;
    }

    std::vector<STATUSREPORT> reports;
    Clock::time_point previousDelivery = Clock::now();
};

class AdapterWatcherWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        nettest::UseOffscreenApplication();
        pair = std::make_unique<VethPair>("qvrwatch0", "qvrwatch1");
        ASSERT_TRUE(pair->IsValid()) << pair->Error();
        const std::string failed = enginetest::OpenToolOn(theApp, pair->Name());
        ASSERT_TRUE(failed.empty()) << failed;
        theApp.networkStopping = 0;
        theApp.adapterReopenCount = 0;
        theApp.messageTarget = &recorder;
        ASSERT_EQ(theApp.StartAdapterWatcher(), 1);
        started = Clock::now();
        recorder.previousDelivery = started;
    }

    void TearDown() override
    {
        theApp.StopAdapterWatcher();
        theApp.messageTarget = nullptr;
        theApp.networkStopping = 0;
        enginetest::CloseTool(theApp);
        extra.reset();
        pair.reset();
    }

    // One round of the pump: the posted reports delivered, and the moment
    // noted at which a change notice, the one that restarts the watcher's
    // wait, was read beside it (the same notices, read no sooner than the
    // watcher reads them).
    void PumpOnce()
    {
        recorder.Deliver();
        if (changes.IsValid() && changes.Drain() > 0)
            changeSeen.push_back(Clock::now());
    }

    // Delivers the posted reports for ms milliseconds.
    void Pump(int ms)
    {
        const auto until = Clock::now() + milliseconds(ms);
        while (Clock::now() < until) {
            PumpOnce();
            std::this_thread::sleep_for(milliseconds(5));
        }
        PumpOnce();
    }

    // Pumps until pred holds, or timeoutMs pass; true when it held.
    template <class Pred>
    bool PumpUntil(Pred pred, int timeoutMs = kMustComeMs)
    {
        const auto until = Clock::now() + milliseconds(timeoutMs);
        for (;;) {
            PumpOnce();
            if (pred())
                return true;
            if (Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    // Pumps until a report beyond the first `seen` arrives that satisfies
    // pred, or timeoutMs pass; true when one came.
    bool WaitForReport(size_t seen, const std::function<bool(uintptr_t)>& pred,
                       int timeoutMs = kMustComeMs)
    {
        return PumpUntil(
            [&] {
                for (size_t i = seen; i < recorder.reports.size(); ++i)
                    if (pred(recorder.reports[i].status))
                        return true;
                return false;
            },
            timeoutMs);
    }

    // Waits for the next report, so that a change made right after it lands
    // within one wait of the watcher.
    bool SyncToReport()
    {
        return WaitForReport(recorder.reports.size(), [](uintptr_t) { return true; });
    }

    // The latest change notice read before at; the epoch when none was.
    Clock::time_point LastChangeBefore(Clock::time_point at) const
    {
        Clock::time_point last{};
        for (const Clock::time_point seen : changeSeen)
            if (seen < at)
                last = seen;
        return last;
    }

    std::unique_ptr<VethPair> pair;
    std::unique_ptr<VethPair> extra;
    StatusRecorder recorder;
    Clock::time_point started;
    platform::NetlinkWatch changes;
    std::vector<Clock::time_point> changeSeen;
};

TEST_F(AdapterWatcherWire, ReportsUpAboutOnceASecondAndNeverReopensWhileNothingChanges)
{
    // Three reports, however slowly a busy machine delivers them. Their pace
    // is judged against the watcher's own schedule: a check a second after
    // the later of the check before and the last change notice (the new
    // pair's addresses settling, say), late by what this machine gives a
    // sleeping thread, measured beside it.
    const testsupport::WakeLateness lateness;
    while (recorder.reports.size() < 3)
        ASSERT_TRUE(SyncToReport()) << recorder.reports.size() << " reports";
    const auto& reports = recorder.reports;
    const milliseconds allowed = kCheckInterval + 3 * lateness.Worst() + milliseconds(400);
    // The first check comes after a full quiet second.
    EXPECT_GE(reports[0].at - started, milliseconds(900));
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].status, 1u);
        EXPECT_EQ(reports[i].lParam, 0);
        if (i > 0) {
            // Each check ended between its report's delivery and the start
            // of the delivery before.
            const Clock::time_point previousCheck = reports[i - 1].postedAfter;
            EXPECT_GE(reports[i].at - previousCheck, milliseconds(900)) << "checks too close";
            const Clock::time_point due = std::max(previousCheck, LastChangeBefore(reports[i].at));
            EXPECT_LE(reports[i].at - due, allowed)
                << "a check overdue: "
                << std::chrono::duration_cast<milliseconds>(reports[i].at - due).count()
                << " ms after its wait began";
        }
    }
    EXPECT_EQ(theApp.adapterReopenCount.load(), 0u);
    EXPECT_TRUE(theApp.network.IsCapturing());
}

// Each step changes one end of the pair; the next reports give the chosen
// end's status in the Windows numbering, and every change re-opens it.
TEST_F(AdapterWatcherWire, LinkChangesReportTheStatusAndReopen)
{
    const struct {
        const char* name;
        bool toolEnd;  // the end the tool opened, else the far end
        bool up;
        uintptr_t status;
    } steps[] = {
        {"tool's end down", true, false, 2},
        {"tool's end up again", true, true, 1},
        {"far end down: lower layer down", false, false, 7},
        {"far end up again", false, true, 1},
    };
    ASSERT_TRUE(SyncToReport());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const uint32_t reopensBefore = theApp.adapterReopenCount.load();
        const size_t seen = recorder.reports.size();
        ASSERT_TRUE(pair->SetUp(step.toolEnd ? pair->Name() : pair->PeerName(), step.up))
            << pair->Error();
        EXPECT_TRUE(WaitForReport(seen, [&](uintptr_t s) { return s == step.status; }));
        EXPECT_GT(theApp.adapterReopenCount.load(), reopensBefore);
    }

    // Capture runs again after the last re-open: frames from the far end
    // reach a capture thread. A frame that arrives while the watcher re-opens
    // the adapter once more (the pair's addresses settling after the link
    // came up) finds no socket, so one is sent every 20 ms until one is
    // delivered.
    RawSocket far(pair->PeerName());
    ASSERT_TRUE(far.IsValid()) << far.Error();
    const uint64_t before = theApp.network.GetDeliveredFrameCount();
    const auto frame = nettest::BuildFrame(kResponseMulticast, pair->PeerMac(), kProtocolEtherType,
                                           std::vector<uint8_t>(46, 0x30));
    const auto until = Clock::now() + milliseconds(kMustComeMs);
    bool delivered = false;
    while (!delivered && Clock::now() < until) {
        far.Send(frame);
        std::this_thread::sleep_for(milliseconds(20));
        delivered = theApp.network.GetDeliveredFrameCount() > before;
    }
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(theApp.network.IsOpen());
    EXPECT_TRUE(theApp.network.IsCapturing());
}

TEST_F(AdapterWatcherWire, NewInterfaceReopensOnceThenReportsGoOn)
{
    ASSERT_TRUE(SyncToReport());
    extra = std::make_unique<VethPair>("qvrnew0", "qvrnew1");
    ASSERT_TRUE(extra->IsValid()) << extra->Error();

    ASSERT_TRUE(PumpUntil([] { return theApp.adapterReopenCount.load() > 0; }));
    ASSERT_EQ(theApp.adapterReopenCount.load(), 1u);
    // Two reports more, however slowly a busy machine delivers them.
    const size_t seen = recorder.reports.size();
    while (recorder.reports.size() < seen + 2)
        ASSERT_TRUE(SyncToReport()) << recorder.reports.size() - seen << " reports";
    EXPECT_EQ(theApp.adapterReopenCount.load(), 1u);
    for (size_t i = seen; i < recorder.reports.size(); ++i)
        EXPECT_EQ(recorder.reports[i].status, 1u);
    EXPECT_TRUE(theApp.network.IsCapturing());
}

TEST_F(AdapterWatcherWire, VanishedAdapterIsNotReported)
{
    ASSERT_TRUE(SyncToReport());
    // Same names, new MACs: the chosen adapter is gone from the list. The
    // watcher's first check that sees the new list re-opens; the checks
    // before it posted what they found before that one began, so every
    // report that can still be delivered was posted by a check of the new
    // list: none may come.
    ASSERT_TRUE(pair->Recreate()) << pair->Error();
    ASSERT_TRUE(PumpUntil([] { return theApp.adapterReopenCount.load() >= 1; }))
        << "the changed list was never checked";
    PumpOnce();
    const size_t seen = recorder.reports.size();
    Pump(2500);
    EXPECT_EQ(recorder.reports.size(), seen);
}

TEST_F(AdapterWatcherWire, StoppedNetworkIsNotReopened)
{
    ASSERT_TRUE(SyncToReport());
    {
        platform::InterruptibleLockGuard lock(theApp.networkLock);
        theApp.networkStopping = 1;
        theApp.network.Close();
    }
    extra = std::make_unique<VethPair>("qvrnew0", "qvrnew1");
    ASSERT_TRUE(extra->IsValid()) << extra->Error();
    // What was posted before the new interface existed is delivered first.
    PumpOnce();
    const size_t seen = recorder.reports.size();
    // Reports go on while the network is stopped: two more checks, the
    // later one begun after the first had posted, so past the new interface.
    EXPECT_TRUE(WaitForReport(seen + 1, [](uintptr_t) { return true; }));
    EXPECT_EQ(theApp.adapterReopenCount.load(), 0u);
    EXPECT_FALSE(theApp.network.IsOpen());
    EXPECT_GE(recorder.reports.size(), seen + 2);
}

TEST_F(AdapterWatcherWire, StartsOnceAndStopsWithinTheWait)
{
    ASSERT_TRUE(theApp.IsAdapterWatcherRunning());
    const auto id = theApp.adapterWatchThread.get_id();
    EXPECT_EQ(theApp.StartAdapterWatcher(), 1);
    EXPECT_EQ(theApp.adapterWatchThread.get_id(), id);

    // Stopped in the middle of a wait, and again right after a start. A stop
    // that waited the wait out would take up to its second; one that ends
    // the wait takes what this machine gives two threads' wakes, measured
    // beside it.
    const testsupport::WakeLateness lateness;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 0)
            Pump(1500);
        const auto before = Clock::now();
        theApp.StopAdapterWatcher();
        const auto took = Clock::now() - before;
        EXPECT_LT(took, milliseconds(300) + 3 * lateness.Worst())
            << std::chrono::duration_cast<milliseconds>(took).count() << " ms to stop";
        EXPECT_FALSE(theApp.IsAdapterWatcherRunning());
        theApp.StopAdapterWatcher();  // nothing to stop: returns at once
        ASSERT_EQ(theApp.StartAdapterWatcher(), 1);
        EXPECT_TRUE(theApp.IsAdapterWatcherRunning());
    }
    // The restarted watcher reports again.
    EXPECT_TRUE(SyncToReport());
}

}  // namespace
