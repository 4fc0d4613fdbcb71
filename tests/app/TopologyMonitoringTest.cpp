// The monitoring cycle around the tree: the search request of a cycle, the
// counting of searches, the lost-switch check, the adapter-status handler,
// the forget request after a restart, and the guard that keeps the tree
// handlers from running inside a removal's nested message loop.

#include "TopologyTestSupport.h"

#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "platform/Tick.h"
#include "tests/support/QtProbes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <optional>

namespace {

using testsupport::MessageRecorder;

class MonitoringTest : public TopologyTest {
protected:
    void SetUp() override
    {
        TopologyTest::SetUp();
        qapp = std::make_unique<QCoreApplication>(argc, argv);
        theApp.view = &view;
        theApp.messageTarget = &target;
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        theApp.view = nullptr;
        theApp.messageTarget = nullptr;
        qapp.reset();
        TopologyTest::TearDown();
    }
    static void Missed(FakeSwitch& sw, int32_t searches)
    {
        sw.node.pollsAnswered = 0;
        sw.node.pollsSent = searches;
    }

    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> qapp;
    MessageRecorder view, target;
};

struct LostCase {
    const char* name;
    int32_t sent;
    int32_t answered;
    bool changePending;
    int32_t ownGrace;
    bool removed;
};

class LostRootSwitch : public MonitoringTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostRootSwitch, GoesAtTheConfiguredCountUnlessBeingChanged)
{
    const LostCase& c = GetParam();
    Feed({Root(1, {{2, Mac(2)}}), Child(2, 1)});
    FakeSwitch root, child;
    root.Register(NodeOf(Mac(1)));
    child.Register(NodeOf(Mac(2)));
    root.node.pollsSent = c.sent;
    root.node.pollsAnswered = c.answered;
    root.node.graceCount = c.ownGrace;
    if (c.changePending) {
        platform::Lock lock(root.node.csPending);
        root.node.settingChangePending = 1;
        root.node.settingChangeTick = platform::GetTickCount();
    }

    EXPECT_EQ(theApp.CheckLostSwitches(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(NodeOf(Mac(1)) == nullptr, c.removed);
    EXPECT_EQ(NodeOf(Mac(2)) == nullptr, c.removed);
    EXPECT_EQ(root.Listed(), !c.removed);
    EXPECT_EQ(child.Listed(), !c.removed);
    EXPECT_EQ(view.Count(UM_RELAYOUT), c.removed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LostRootSwitch,
    ::testing::Values(LostCase{"TwoMissedStays", 5, 3, false, 0, false},
                      LostCase{"ThreeMissedGoes", 5, 2, false, 0, true},
                      LostCase{"ManyMissedGoes", 100, 0, false, 0, true},
                      LostCase{"AnsweredStays", 7, 7, false, 0, false},
                      LostCase{"ChangedWithinTwoSecondsStays", 9, 0, true, 0, false},
                      LostCase{"OwnGraceDoesNotKeepIt", 5, 2, false, 3, true},
                      // The counters are 32-bit and wrap: three searches since the answer
                      // are three, whatever the numbers.
                      LostCase{"ThreeMissedAcrossTheWrap", 2, -1, false, 0, true},
                      LostCase{"TwoMissedAcrossTheSignChange", INT32_MIN + 1, INT32_MAX, false, 0,
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitoringTest, TheConfiguredCountDecides)
{
    Feed({Root(1)});
    FakeSwitch root;
    root.Register(NodeOf(Mac(1)));
    theApp.configData.watchDownCount = 5;
    Missed(root, 4);
    theApp.CheckLostSwitches();
    EXPECT_TRUE(root.Listed());
    Missed(root, 5);
    theApp.CheckLostSwitches();
    EXPECT_FALSE(root.Listed());
}

TEST_F(MonitoringTest, OneAnswerInBetweenStartsTheCountAgain)
{
    Feed({Root(1)});
    FakeSwitch root;
    root.Register(NodeOf(Mac(1)));
    Missed(root, 2);
    theApp.CheckLostSwitches();
    Feed({Root(1)});  // its answer to the latest search
    EXPECT_EQ(root.node.pollsAnswered, 2);
    root.node.pollsSent += 2;
    theApp.CheckLostSwitches();
    EXPECT_TRUE(root.Listed());
    root.node.pollsSent += 1;
    theApp.CheckLostSwitches();
    EXPECT_FALSE(root.Listed());
}

TEST_F(MonitoringTest, LostSwitchBelowAnotherStaysWhileItsParentReportsIt)
{
    Feed({Root(1, {{2, Mac(2)}}), Child(2, 1)});
    FakeSwitch root, child;
    root.Register(NodeOf(Mac(1)));
    child.Register(NodeOf(Mac(2)));
    Missed(child, 50);
    for (int cycle = 0; cycle < 3; ++cycle) {
        Feed({Root(1, {{2, Mac(2)}})});
        theApp.CheckLostSwitches();
    }
    EXPECT_TRUE(child.Listed());
    EXPECT_NE(NodeOf(Mac(2)), nullptr);
    // It goes when its parent reports the port empty.
    Feed({Root(1)});
    EXPECT_FALSE(child.Listed());
}

TEST_F(MonitoringTest, ChildGraceKeepsALostRootOneCheckAtATime)
{
    Feed({Root(1, {{2, Mac(2)}}), Child(2, 1)});
    FakeSwitch root, child;
    root.Register(NodeOf(Mac(1)));
    child.Register(NodeOf(Mac(2)));
    child.node.graceCount = 2;
    Missed(root, 10);
    for (int32_t left = 1; left >= 0; --left) {
        theApp.CheckLostSwitches();
        ASSERT_TRUE(root.Listed()) << left;
        EXPECT_EQ(child.node.graceCount.load(), left);
    }
    theApp.CheckLostSwitches();
    EXPECT_FALSE(root.Listed());
    EXPECT_FALSE(child.Listed());
}

TEST_F(MonitoringTest, AReflectingChildKeepsALostRoot)
{
    Feed({Root(1, {{2, Mac(2)}}), Child(2, 1)});
    FakeSwitch root, child;
    root.Register(NodeOf(Mac(1)));
    child.Register(NodeOf(Mac(2)));
    child.node.reflecting = 1;
    Missed(root, 10);
    for (int i = 0; i < 4; ++i)
        theApp.CheckLostSwitches();
    EXPECT_TRUE(root.Listed());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Count(UM_RELAYOUT), 0u);
}

TEST_F(MonitoringTest, NeighbouringLostRootsGoInOneCheck)
{
    Feed({Root(1), Root(2), Root(3)});
    FakeSwitch a, b, c;
    a.Register(NodeOf(Mac(1)));
    b.Register(NodeOf(Mac(2)));
    c.Register(NodeOf(Mac(3)));
    Missed(a, 3);
    Missed(b, 3);
    theApp.CheckLostSwitches();
    EXPECT_FALSE(a.Listed());
    EXPECT_FALSE(b.Listed());
    EXPECT_TRUE(c.Listed());
    EXPECT_EQ(topologyNodeCount, 1);
}

TEST_F(MonitoringTest, EachCycleCountsASearchForEveryActiveSwitch)
{
    Feed({Root(1), Root(2)});
    FakeSwitch a, b;
    a.Register(NodeOf(Mac(1)));
    b.Register(NodeOf(Mac(2)));
    b.node.active = 0;  // its removal has started
    // No adapter is open: the search is not sent, and the cycle goes on.
    theApp.PollSwitches();
    theApp.PollSwitches();
    EXPECT_EQ(a.node.pollsSent, 2);
    EXPECT_EQ(b.node.pollsSent, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(target.Count(UM_CHECK_LOST_SWITCHES), 2u);
    // The counter wraps instead of overflowing.
    a.node.pollsSent = INT32_MAX;
    theApp.PollSwitches();
    EXPECT_EQ(a.node.pollsSent, INT32_MIN);
}

TEST_F(MonitoringTest, SearchRequestNamesTheNodesOnlyWhenTheTreeIsFull)
{
    for (uint8_t n = 1; n <= 7; ++n)
        Feed({Root(n)});
    SEARCHREQUEST request;
    theApp.BuildSearchRequest(request);
    EXPECT_EQ(request.searchParameter, 30);
    EXPECT_EQ(request.knownMacCount, 0);
    Feed({Root(8)});
    theApp.BuildSearchRequest(request);
    ASSERT_EQ(request.knownMacCount, 8);
    for (uint8_t n = 1; n <= 8; ++n)
        EXPECT_EQ(std::memcmp(request.knownMacs[n - 1], Mac(n).data(), MAC_ADDRESS_SIZE), 0)
            << int(n);
}

TEST_F(MonitoringTest, AdapterDownTakesTheOldestBranchPerReport)
{
    Feed({Root(1, {{2, Mac(2)}}), Child(2, 1), Root(3)});
    FakeSwitch a, b, c;
    a.Register(NodeOf(Mac(1)));
    b.Register(NodeOf(Mac(2)));
    c.Register(NodeOf(Mac(3)));
    theApp.OnAdapterStatus(1);
    EXPECT_EQ(topologyNodeCount, 3);
    theApp.OnAdapterStatus(2);
    EXPECT_EQ(topologyNodeCount, 1);
    EXPECT_FALSE(a.Listed());
    EXPECT_FALSE(b.Listed());
    EXPECT_TRUE(c.Listed());
    theApp.OnAdapterStatus(7);
    EXPECT_EQ(topologyNodeCount, 0);
}

TEST_F(MonitoringTest, AdapterDownStopsAtAKeptOrUnregisteredOldestNode)
{
    Feed({Root(1), Root(2)});
    FakeSwitch a, b;
    b.Register(NodeOf(Mac(2)));
    theApp.OnAdapterStatus(2);  // the oldest has no switch node yet
    EXPECT_EQ(topologyNodeCount, 2);
    a.node.reflecting = 1;
    a.Register(NodeOf(Mac(1)));
    theApp.OnAdapterStatus(2);
    EXPECT_EQ(topologyNodeCount, 2);
    a.node.reflecting = 0;
    theApp.OnAdapterStatus(2);
    EXPECT_EQ(NodeOf(Mac(1)), nullptr);
    EXPECT_TRUE(b.Listed());
}

TEST_F(MonitoringTest, ForgetRemovesARootBranchAtOnceAndPausesADeeperTile)
{
    Feed({Root(1, {{2, Mac(2)}}), Child(2, 1)});
    FakeSwitch root, child;
    root.Register(NodeOf(Mac(1)));
    child.Register(NodeOf(Mac(2)));
    MessageRecorder rootTile, childTile;
    root.node.iconWnd = &rootTile;
    child.node.iconWnd = &childTile;
    child.node.reflecting = 1;  // kept, but a forget asks for no keep check

    theApp.OnForgetRootSwitch(&child.node);
    EXPECT_EQ(childTile.Count(UM_REFLECT_BEGIN), 1u);  // sent, not posted
    EXPECT_EQ(topologyNodeCount, 2);

    theApp.OnForgetRootSwitch(&root.node);
    EXPECT_EQ(topologyNodeCount, 0);
    EXPECT_FALSE(root.Listed());
    EXPECT_FALSE(child.Listed());
    EXPECT_EQ(rootTile.Count(UM_REFLECT_BEGIN), 0u);

    // Switches no longer listed, and null, are ignored.
    theApp.OnForgetRootSwitch(&child.node);
    theApp.OnForgetRootSwitch(nullptr);
    EXPECT_EQ(childTile.Count(UM_REFLECT_BEGIN), 1u);
}

TEST_F(MonitoringTest, TreeHandlersWaitForARemovalInProgress)
{
    Feed({Root(1), Root(2), Root(3)});
    FakeSwitch a, b, c;
    a.Register(NodeOf(Mac(1)));
    b.Register(NodeOf(Mac(2)));
    c.Register(NodeOf(Mac(3)));
    Missed(b, 10);
    {
        // As while a removal's message box runs its loop.
        CNorvelApp::TreeChangeScope removal(theApp);
        EXPECT_TRUE(theApp.IsTreeChanging());
        Feed({Root(4), Root(1)});
        theApp.CheckLostSwitches();
        theApp.OnAdapterStatus(2);
        theApp.OnForgetRootSwitch(&c.node);
        EXPECT_EQ(topologyNodeCount, 3);
        EXPECT_EQ(theApp.switchNodes.size(), 3u);
        EXPECT_EQ(theApp.searchResponses.size(), 2u);
    }
    // Once the removal has ended, everything noted meanwhile has run: the
    // oldest branch (1) for the adapter, 3 forgotten, 2 lost, 4 placed.
    EXPECT_FALSE(theApp.IsTreeChanging());
    EXPECT_FALSE(a.Listed());
    EXPECT_FALSE(b.Listed());
    EXPECT_FALSE(c.Listed());
    EXPECT_TRUE(theApp.searchResponses.empty());
    EXPECT_NE(NodeOf(Mac(4)), nullptr);
    EXPECT_EQ(topologyNodeCount, 2);  // 4 and 1, placed again by its report
}

// A forget waits while the tree changes; meanwhile its switch goes and a new
// one is made in the very same place. The waiting forget is not the new
// switch's, nor is a posted one.
TEST_F(MonitoringTest, AWaitingForgetSparesANewSwitchInTheOldOnesPlace)
{
    Feed({Root(1), Root(2)});
    std::optional<FakeSwitch> sw;
    sw.emplace();
    sw->Register(NodeOf(Mac(1)));
    L2SWITCHNODE* const place = &sw->node;
    const uint64_t posted = sw->node.instanceId;  // what UM_FORGET_ROOT_SWITCH carries
    {
        CNorvelApp::TreeChangeScope removal(theApp);
        theApp.OnForgetRootSwitch(place);
        sw.reset();
        sw.emplace();
        ASSERT_EQ(&sw->node, place);
        sw->Register(NodeOf(Mac(2)));
    }
    EXPECT_TRUE(sw->Listed()) << "the waiting forget took the new switch";
    theApp.OnForgetRootSwitchById(posted);
    EXPECT_TRUE(sw->Listed()) << "the posted forget took the new switch";
    EXPECT_EQ(topologyNodeCount, 2);
}

TEST_F(MonitoringTest, TreeEmptiedFromARemovalsMessageBoxWaitsForTheRemoval)
{
    Feed({Root(1), Root(2)});
    FakeSwitch lost, other;
    lost.Register(NodeOf(Mac(1)));
    other.Register(NodeOf(Mac(2)));
    Missed(lost, 10);
    // A page of the lost switch was open, so its removal shows "Lost switch
    // hub."; from that box's loop the program is asked to end, which empties
    // the tree (as Shutdown and a suspend's StopNetwork do).
    theApp.switchTileHooks.closePageOf = [](L2SWITCHNODE*, int32_t) { return 1; };
    int boxes = 0;
    int32_t nodesInTheBox = -1;
    theApp.messageBoxHook = [&](const std::string&, const std::string&, CNorvelApp::BoxButtons,
                                CNorvelApp::BoxIcon) {
        ++boxes;
        theApp.networkStopping = 1;
        theApp.ResetTopology();
        nodesInTheBox = topologyNodeCount;
        return CNorvelApp::BOX_OK;
    };
    theApp.CheckLostSwitches();
    theApp.switchTileHooks = CNorvelApp::SWITCHTILEHOOKS{};
    theApp.messageBoxHook = nullptr;
    theApp.networkStopping = 0;

    EXPECT_EQ(boxes, 1);
    // The box comes once the lost switch's branch has left the tree; the
    // other switch is still placed while it shows.
    EXPECT_EQ(nodesInTheBox, 1) << "the tree was emptied under the removal";
    EXPECT_FALSE(theApp.IsTreeChanging());
    EXPECT_EQ(topologyNodeCount, 0);
    EXPECT_FALSE(lost.Listed());
    EXPECT_FALSE(other.Listed());
    EXPECT_TRUE(TopologyIsConsistent());
}

}  // namespace
