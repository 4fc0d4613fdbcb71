// The hover popup's monitor against simulated switches on a veth wire in the
// test's private namespace: a port popup shows the counters the switch
// reports and follows them when they move; hiding it stops its requests;
// moving to another port ends the previous fetch at a request boundary; the
// popup of a removed switch is hidden and lets go of the node before the node
// is deleted. The popup is a real window on the offscreen platform, shown and
// hidden through the application's ShowPopup.

#include "app/App.h"
#include "mainwnd/SwitchTileHooks.h"
#include "mainwnd/WindowCoordination.h"
#include "mainwnd/PopupDlg.h"
#include "app/PopupKinds.h"
#include "platform/Lock.h"
#include "tests/net/NodeWire.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nodetest::kSwitch24;
using nodetest::kSwitch8;
using testsupport::kMustComeMs;

namespace {

constexpr uint16_t kFrameRx = 0x0703;
constexpr uint16_t kFrameTx = 0x0704;
constexpr uint16_t kOctetRx = 0x0705;
constexpr uint16_t kOctetTx = 0x0706;

// The widgets need a QApplication; this program's main makes none.
bool EnsureApplication()
{
    if (QCoreApplication::instance())
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_net";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the process ends
    return true;
}

// Runs the event loop (posted refreshes) until pred holds or ms pass.
template <class Pred>
bool WaitFor(Pred pred, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void RunEventsFor(int ms)
{
    WaitFor([] { return false; }, ms);
}

// The number after the last colon of a popup line ("    Octets received:   42").
int64_t NumberOf(const std::string& line)
{
    const size_t colon = line.rfind(':');
    return colon == std::string::npos ? -1 : std::atoll(line.c_str() + colon + 1);
}

class PopupMonitorWireTest : public nodetest::NodeWire {
protected:
    void SetUp() override
    {
        NodeWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!EnsureApplication())
            GTEST_SKIP() << "another test made a core application without widgets";
        savedHooks = theApp.switchTileHooks;
        InstallWindowCoordination();
        popup = std::make_unique<CPopupDlg>();
        theApp.popup = popup.get();
    }

    void TearDown() override
    {
        if (popup) {
            popup->StopMonitor();
            theApp.popup = nullptr;
            theApp.popupShown = 0;
            theApp.popupKind = POPUP_NONE;
            theApp.popupNode = nullptr;
            theApp.popupIndex = -1;
            theApp.popupAnchor = QRect();
            popup.reset();
            theApp.switchNodes.clear();
            theApp.switchTileHooks = savedHooks;
        }
        NodeWire::TearDown();
    }

    void Show(L2SWITCHNODE& node, int32_t port)
    {
        theApp.ShowPopup(1, POPUP_PORT, &node, port, anchor);
    }
    void Hide(L2SWITCHNODE& node, int32_t port)
    {
        theApp.ShowPopup(0, POPUP_PORT, &node, port, anchor);
    }

    // Counter requests the switch logged for a port (0-based).
    int CounterRequests(const SIMMAC& mac, int32_t port) const
    {
        int count = 0;
        for (const SIMREQUESTLOG& entry : FunctionRequests(mac))
            if (entry.functionId >= kFrameRx && entry.functionId <= kOctetTx &&
                entry.index1 == port + 1)
                ++count;
        return count;
    }

    SIMPORTSTATUS SimPort(const SIMMAC& mac, int32_t port) const
    {
        return sim->Snapshot(mac)->Port(port + 1);
    }

    // The shown octet counters of a port popup with slotCount counter slots.
    int64_t ShownOctetsTx() const { return NumberOf(popup->lines.at(3).text); }
    int64_t ShownOctetsRx(int slotCount) const
    {
        return NumberOf(popup->lines.at(5 + static_cast<size_t>(slotCount)).text);
    }

    // Waits (running the event loop) until the popup shows the octet
    // counters the switch holds, read before and after the popup's values.
    bool WaitForShownEqualsSwitch(const SIMMAC& mac, int32_t port, int slotCount,
                                  int ms = kMustComeMs)
    {
        return WaitFor(
            [&] {
                const SIMPORTSTATUS before = SimPort(mac, port);
                const int64_t tx = ShownOctetsTx();
                const int64_t rx = ShownOctetsRx(slotCount);
                const SIMPORTSTATUS after = SimPort(mac, port);
                return before.octetsTx == after.octetsTx && before.octetsRx == after.octetsRx &&
                       tx == after.octetsTx && rx == after.octetsRx && tx > 0;
            },
            ms);
    }

    std::unique_ptr<CPopupDlg> popup;
    CNorvelApp::SWITCHTILEHOOKS savedHooks;
    const QRect anchor{100, 100, 200, 80};
};

TEST_F(PopupMonitorWireTest, PortPopupShowsTheSwitchsCountersAndFollowsThem)
{
    L2SWITCHNODE& node = MakeNode(kSwitch24);
    ASSERT_TRUE(sim->SetLinkStatus(kSwitch24, 3, 6));
    sim->AdvanceTraffic(2000);
    const SIMPORTSTATUS moving = SimPort(kSwitch24, 2);
    ASSERT_GT(moving.octetsTx, 0);

    Show(node, 2);
    ASSERT_TRUE(popup->isVisible());
    ASSERT_EQ(popup->lines.size(), 17u) << "five counters each way on the 24-port model";
    EXPECT_EQ(popup->lines[0].text, "Port 3");
    ASSERT_TRUE(WaitForShownEqualsSwitch(kSwitch24, 2, 5));
    // The first fetch asked for every counter of the port, nothing else.
    EXPECT_GE(CounterRequests(kSwitch24, 2), 12);
    {
        // The monitor thread may be in a later pass: its snapshot is read
        // under its lock.
        platform::Lock guard(popup->lock);
        EXPECT_EQ(popup->octetsTxSnapshot, ShownOctetsTx());
    }

    // The counters move: the next fetch (the 60-second tick, run here at
    // once) shows the new values.
    const int64_t shown = ShownOctetsTx();
    sim->AdvanceTraffic(30000);
    ASSERT_GT(SimPort(kSwitch24, 2).octetsTx, shown);
    popup->StartMonitor();
    ASSERT_TRUE(WaitForShownEqualsSwitch(kSwitch24, 2, 5));
    EXPECT_GT(ShownOctetsTx(), shown);
    EXPECT_EQ(popup->lines[0].text, "Port 3");
}

TEST_F(PopupMonitorWireTest, EightPortPopupShowsThreeCountersEachWay)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    ASSERT_TRUE(sim->SetLinkStatus(kSwitch8, 1, 6));
    sim->AdvanceTraffic(5000);
    Show(node, 0);
    ASSERT_EQ(popup->lines.size(), 13u);
    ASSERT_TRUE(WaitForShownEqualsSwitch(kSwitch8, 0, 3));
    // Only the model's three slots are asked for.
    for (const SIMREQUESTLOG& entry : FunctionRequests(kSwitch8)) {
        if (entry.functionId == kFrameRx || entry.functionId == kFrameTx) {
            EXPECT_LE(entry.index2, 3);
        }
    }
}

TEST_F(PopupMonitorWireTest, HidingStopsTheMonitorsRequests)
{
    L2SWITCHNODE& node = MakeNode(kSwitch24);
    ASSERT_TRUE(sim->SetLinkStatus(kSwitch24, 5, 6));
    sim->AdvanceTraffic(2000);
    Show(node, 4);
    ASSERT_TRUE(WaitForShownEqualsSwitch(kSwitch24, 4, 5));

    // While shown, a tick fetches again.
    const int beforeTick = CounterRequests(kSwitch24, 4);
    popup->StartMonitor();
    ASSERT_TRUE(
        WaitFor([&] { return CounterRequests(kSwitch24, 4) >= beforeTick + 12; }, kMustComeMs));

    Hide(node, 4);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(popup->GetKind(), POPUP_EMPTY);
    EXPECT_EQ(popup->monitoring.load(), 0);
    // The numbers of the requests made before the hide ended: the one the
    // pass was waiting for may still be on its way to the switch when the
    // hide's handshake ran out on a busy machine.
    int32_t madeBefore = 0;
    {
        platform::Lock lock(theApp.requestIdLock);
        madeBefore = static_cast<int32_t>(theApp.nextRequestId);
    }
    const size_t logged = sim->GetRequestLog(kSwitch24).size();
    // Neither the moving counters nor a late tick bring requests now.
    sim->AdvanceTraffic(5000);
    popup->StartMonitor();
    RunEventsFor(1500);
    const std::vector<SIMREQUESTLOG> log = sim->GetRequestLog(kSwitch24);
    for (size_t i = logged; i < log.size(); ++i)
        EXPECT_LT(log[i].sequenceId, madeBefore) << "a request made after the hide";
}

TEST_F(PopupMonitorWireTest, AnotherPortEndsThePreviousFetchAtARequestBoundary)
{
    L2SWITCHNODE& node = MakeNode(kSwitch24);
    ASSERT_TRUE(sim->SetLinkStatus(kSwitch24, 3, 6));  // port index 2 moves
    sim->AdvanceTraffic(2000);
    ASSERT_TRUE(sim->SetDelay(kSwitch24, 100));  // a whole pass takes over a second

    Show(node, 2);
    ASSERT_TRUE(WaitFor([&] { return CounterRequests(kSwitch24, 2) >= 2; }, kMustComeMs));
    // The cursor moves on; port index 5 is down, all zero. The rebuild waits
    // for the request in flight only, not for the rest of the pass.
    const int beforeMove = CounterRequests(kSwitch24, 2);
    ASSERT_LT(beforeMove, 12) << "the first pass is still running";
    // The request in flight takes some 100 ms; the rest of the pass, or
    // the rebuild's one-second wait, would take a second.
    testsupport::WakeLateness lateness;
    QElapsedTimer clock;
    clock.start();
    Show(node, 5);
    EXPECT_LT(clock.elapsed(), 600 + lateness.Worst().count());
    const int atMove = CounterRequests(kSwitch24, 2);
    EXPECT_LE(atMove, beforeMove + 1);
    EXPECT_EQ(popup->lines.at(0).text, "Port 6");

    ASSERT_TRUE(WaitFor([&] { return CounterRequests(kSwitch24, 5) >= 12; }, kMustComeMs));
    RunEventsFor(300);
    // At most the request in flight at the move went out for the old port.
    EXPECT_LE(CounterRequests(kSwitch24, 2), atMove + 1);
    // The old port's counters were never shown in the new popup.
    EXPECT_EQ(popup->lines.at(0).text, "Port 6");
    EXPECT_EQ(ShownOctetsTx(), 0);
    EXPECT_EQ(ShownOctetsRx(5), 0);
    platform::Lock guard(popup->lock);
    EXPECT_EQ(popup->octetsTxSnapshot, 0);
}

TEST_F(PopupMonitorWireTest, RemovedSwitchsPopupIsHiddenAndLetsGoOfTheNode)
{
    L2SWITCHNODE& node = MakeNode(kSwitch24);
    node.active = 1;
    theApp.switchNodes = {&node};
    InstallSwitchTileHooks();
    ASSERT_TRUE(sim->SetLinkStatus(kSwitch24, 3, 6));
    sim->AdvanceTraffic(2000);
    Show(node, 2);
    ASSERT_TRUE(WaitForShownEqualsSwitch(kSwitch24, 2, 5));

    // The switch stops answering while the monitor fetches: its request
    // would wait five seconds.
    ASSERT_TRUE(sim->SetSilent(kSwitch24, true));
    const int before = CounterRequests(kSwitch24, 2);
    popup->StartMonitor();
    ASSERT_TRUE(WaitFor([&] { return CounterRequests(kSwitch24, 2) > before; }, kMustComeMs));

    testsupport::WakeLateness lateness;
    QElapsedTimer clock;
    clock.start();
    theApp.RemoveSwitchNode(0, 0);
    EXPECT_LT(clock.elapsed(), 1500 + lateness.Worst().count())
        << "the monitor's request was ended, not waited out";
    EXPECT_TRUE(theApp.switchNodes.empty());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(theApp.popupShown, 0);
    EXPECT_EQ(theApp.popupNode, nullptr);
    EXPECT_EQ(popup->GetKind(), POPUP_EMPTY);
    EXPECT_EQ(popup->GetNode(), nullptr);

    // The node goes now; the monitor must not touch it again (the address
    // sanitizer would report a use after free).
    const size_t logged = sim->GetRequestLog(kSwitch24).size();
    nodes.clear();
    popup->StartMonitor();
    RunEventsFor(1200);
    EXPECT_EQ(sim->GetRequestLog(kSwitch24).size(), logged);
}

TEST_F(PopupMonitorWireTest, ResetForARemovedNodeEndsTheMonitorsRequestItself)
{
    // Hidden for a node already out of the list, without the removal's own
    // end of the node's requests: the reset ends the monitor's request and
    // returns once the monitor has let go of the node.
    L2SWITCHNODE& node = MakeNode(kSwitch24);
    node.active = 1;
    ASSERT_TRUE(sim->SetLinkStatus(kSwitch24, 3, 6));
    sim->AdvanceTraffic(2000);
    Show(node, 2);
    ASSERT_TRUE(WaitForShownEqualsSwitch(kSwitch24, 2, 5));
    ASSERT_TRUE(sim->SetSilent(kSwitch24, true));
    const int before = CounterRequests(kSwitch24, 2);
    popup->StartMonitor();
    ASSERT_TRUE(WaitFor([&] { return CounterRequests(kSwitch24, 2) > before; }, kMustComeMs));

    node.active = 0;
    testsupport::WakeLateness lateness;
    QElapsedTimer clock;
    clock.start();
    Hide(node, 2);
    EXPECT_LT(clock.elapsed(), 900 + lateness.Worst().count())
        << "no handshake time-out: the pass had ended";
    EXPECT_FALSE(popup->isVisible());

    const size_t logged = sim->GetRequestLog(kSwitch24).size();
    nodes.clear();  // a monitor still in its request would use the freed node
    RunEventsFor(1500);
    EXPECT_EQ(sim->GetRequestLog(kSwitch24).size(), logged);
}

TEST_F(PopupMonitorWireTest, LatePassEndsWhenThePopupHasMovedOn)
{
    // A counter request of the 24-port switch needs a second try (its first
    // answer is lost), so the rebuild's one-second wait runs out while it is
    // in flight. When it completes, the old pass must end there instead of
    // fetching the rest of a port no longer shown.
    L2SWITCHNODE& slow = MakeNode(kSwitch24);
    L2SWITCHNODE& other = MakeNode(kSwitch8);
    ASSERT_TRUE(sim->SetLinkStatus(kSwitch8, 2, 6));
    sim->AdvanceTraffic(2000);
    ASSERT_TRUE(sim->SetDelay(kSwitch24, 200));
    Show(slow, 2);
    ASSERT_TRUE(WaitFor([&] { return CounterRequests(kSwitch24, 2) >= 2; }, kMustComeMs));
    ASSERT_TRUE(sim->SetDropNext(kSwitch24, 1));
    const int seen = CounterRequests(kSwitch24, 2);
    ASSERT_TRUE(WaitFor([&] { return CounterRequests(kSwitch24, 2) > seen; }, kMustComeMs));
    const std::vector<SIMREQUESTLOG> atMove = FunctionRequests(kSwitch24);

    QElapsedTimer clock;
    clock.start();
    Show(other, 1);
    EXPECT_GE(clock.elapsed(), 900) << "the wait ran out with the request in flight";
    EXPECT_EQ(popup->lines.at(0).text, "Port 2");
    ASSERT_TRUE(WaitForShownEqualsSwitch(kSwitch8, 1, 3));
    RunEventsFor(500);

    // After the move only the retry of the request in flight went out.
    const std::vector<SIMREQUESTLOG> log = FunctionRequests(kSwitch24);
    ASSERT_GE(log.size(), atMove.size());
    for (size_t i = atMove.size(); i < log.size(); ++i) {
        EXPECT_EQ(log[i].functionId, atMove.back().functionId);
        EXPECT_EQ(log[i].index2, atMove.back().index2);
    }
    EXPECT_LE(log.size(), atMove.size() + 1);
}

}  // namespace
