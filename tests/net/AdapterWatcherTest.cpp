// The adapter watcher of the application on a veth wire in the test's private
// namespace: status reports once a second, re-opens only when the adapter
// list changes, none while the network is stopped, and a prompt stop.

#include "app/App.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "tests/net/EngineWire.h"
#include "tests/net/VethPair.h"
#include "tests/net/QtWire.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using nettest::RawSocket;
using nettest::VethPair;
using Clock = std::chrono::steady_clock;

namespace {

struct STATUSREPORT {
    uintptr_t status;
    intptr_t lParam;
    Clock::time_point at;
};

// Stands in for the application's message target: keeps every
// UM_ADAPTER_STATUS that reaches the user-interface thread.
class StatusRecorder : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (platform::MessageOfEventType(e->type()) != UM_ADAPTER_STATUS)
            return QObject::event(e);
        const auto* m = static_cast<platform::MessageEvent*>(e);
        reports.push_back({m->wParam, m->lParam, Clock::now()});
        return true;
    }

    std::vector<STATUSREPORT> reports;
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

    // Delivers the posted reports for ms milliseconds.
    void Pump(int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            QCoreApplication::sendPostedEvents(&recorder);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QCoreApplication::sendPostedEvents(&recorder);
    }

    // Pumps until a report beyond the first `seen` arrives that satisfies
    // pred, or timeoutMs pass; true when one came.
    bool WaitForReport(size_t seen, const std::function<bool(uintptr_t)>& pred, int timeoutMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            QCoreApplication::sendPostedEvents(&recorder);
            for (size_t i = seen; i < recorder.reports.size(); ++i)
                if (pred(recorder.reports[i].status))
                    return true;
            if (Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Waits for the next report, so that a change made right after it lands
    // within one wait of the watcher.
    bool SyncToReport(int timeoutMs = 2500)
    {
        return WaitForReport(
            recorder.reports.size(), [](uintptr_t) { return true; }, timeoutMs);
    }

    std::unique_ptr<VethPair> pair;
    std::unique_ptr<VethPair> extra;
    StatusRecorder recorder;
    Clock::time_point started;
};

TEST_F(AdapterWatcherWire, ReportsUpAboutOnceASecondAndNeverReopensWhileNothingChanges)
{
    // Three reports, however slowly a busy machine delivers them; their pace
    // is judged from their gaps.
    while (recorder.reports.size() < 3)
        ASSERT_TRUE(SyncToReport(5000)) << recorder.reports.size() << " reports";
    const auto& reports = recorder.reports;
    // The first check comes after a full quiet second.
    EXPECT_GE(reports[0].at - started, std::chrono::milliseconds(900));
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].status, 1u);
        EXPECT_EQ(reports[i].lParam, 0);
        if (i > 0) {
            const auto gap = reports[i].at - reports[i - 1].at;
            EXPECT_GE(gap, std::chrono::milliseconds(900));
            EXPECT_LE(gap, std::chrono::milliseconds(1500));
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
        EXPECT_TRUE(WaitForReport(
            seen, [&](uintptr_t s) { return s == step.status; }, 3000));
        EXPECT_GT(theApp.adapterReopenCount.load(), reopensBefore);
    }

    // Capture runs again after the last re-open: frames from the far end
    // reach a capture thread.
    Pump(1200);
    ASSERT_TRUE(theApp.network.IsOpen());
    ASSERT_TRUE(theApp.network.IsCapturing());
    RawSocket far(pair->PeerName());
    ASSERT_TRUE(far.IsValid()) << far.Error();
    const uint64_t before = theApp.network.GetDeliveredFrameCount();
    const auto frame = nettest::BuildFrame(kResponseMulticast, pair->PeerMac(), kProtocolEtherType,
                                           std::vector<uint8_t>(46, 0x30));
    bool delivered = false;
    for (int i = 0; i < 50 && !delivered; ++i) {
        far.Send(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        delivered = theApp.network.GetDeliveredFrameCount() > before;
    }
    EXPECT_TRUE(delivered);
}

TEST_F(AdapterWatcherWire, NewInterfaceReopensOnceThenReportsGoOn)
{
    ASSERT_TRUE(SyncToReport());
    extra = std::make_unique<VethPair>("qvrnew0", "qvrnew1");
    ASSERT_TRUE(extra->IsValid()) << extra->Error();

    const auto until = Clock::now() + std::chrono::milliseconds(3000);
    while (theApp.adapterReopenCount.load() == 0 && Clock::now() < until)
        Pump(20);
    ASSERT_EQ(theApp.adapterReopenCount.load(), 1u);
    // Two reports more, however slowly a busy machine delivers them.
    const size_t seen = recorder.reports.size();
    while (recorder.reports.size() < seen + 2)
        ASSERT_TRUE(SyncToReport(5000)) << recorder.reports.size() - seen << " reports";
    EXPECT_EQ(theApp.adapterReopenCount.load(), 1u);
    for (size_t i = seen; i < recorder.reports.size(); ++i)
        EXPECT_EQ(recorder.reports[i].status, 1u);
    EXPECT_TRUE(theApp.network.IsCapturing());
}

TEST_F(AdapterWatcherWire, VanishedAdapterIsNotReported)
{
    ASSERT_TRUE(SyncToReport());
    // Same names, new MACs: the chosen adapter is gone from the list.
    ASSERT_TRUE(pair->Recreate()) << pair->Error();
    Pump(1500);
    const size_t seen = recorder.reports.size();
    Pump(2500);
    EXPECT_EQ(recorder.reports.size(), seen);
    EXPECT_GE(theApp.adapterReopenCount.load(), 1u);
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
    const size_t seen = recorder.reports.size();
    // Reports go on while the network is stopped: two more checks, the
    // later one past the new interface.
    EXPECT_TRUE(WaitForReport(
        seen + 1, [](uintptr_t) { return true; }, 5000));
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

    // Stopped in the middle of a wait, and again right after a start.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 0)
            Pump(1500);
        const auto before = Clock::now();
        theApp.StopAdapterWatcher();
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
        EXPECT_FALSE(theApp.IsAdapterWatcherRunning());
        theApp.StopAdapterWatcher();  // nothing to stop: returns at once
        ASSERT_EQ(theApp.StartAdapterWatcher(), 1);
        EXPECT_TRUE(theApp.IsAdapterWatcherRunning());
    }
    // The restarted watcher reports again.
    EXPECT_TRUE(SyncToReport());
}

}  // namespace
