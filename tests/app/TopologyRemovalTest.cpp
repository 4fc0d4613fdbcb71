// Removal from the topology tree: a port reported empty, a switch reported
// on another port, the keep rule (reflection, grace counts, kept entries
// below), the removal of a whole branch with its switch nodes, and emptying
// the tree.

#include "TopologyTestSupport.h"

namespace {

// The tree of these tests: switch 1 below the PC; on its port 1 the child 2
// and the station 0x50; on 2's port 3 the grandchild 3.
class BranchTest : public TopologyTest {
protected:
    // The later checks rely on the pointers this stores. root, child and grandchild are looked up
    // again by MAC, and grandchild stays null when withGrandchild is false. It returns void
    // because the ASSERT macros require that.
    void Build(bool withGrandchild)
    {
        // A report carries one MAC per port, so it takes two reports of switch 1 to get both 2 and
        // 0x50 onto port 1. The second one adds its MAC and leaves the first in place.
        Feed({Root(1, {{1, Mac(2)}}), Root(1, {{1, Mac(0x50)}}),
              Child(2, 1,
                    withGrandchild ? std::initializer_list<std::pair<int, MacAddr>>{{3, Mac(3)}}
                                   : std::initializer_list<std::pair<int, MacAddr>>{})});
        // Sent after 2 has been placed with MAC 3 on its port 3, so that 3 finds its parent and
        // the port it belongs on.
        if (withGrandchild)
            Feed({Child(3, 2)});
        root = NodeOf(Mac(1));
        child = NodeOf(Mac(2));
        grandchild = NodeOf(Mac(3));
        ASSERT_NE(root, nullptr);
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(grandchild != nullptr, withGrandchild);
        ASSERT_EQ(MacsOn(root->ports[1]), (std::vector<MacAddr>{Mac(2), Mac(0x50)}));
        ASSERT_TRUE(TopologyIsConsistent());
        // Drops what building the branch queued, so a test that looks at the queue sees entries
        // from its own steps.
        theApp.addSwitchQueue.clear();
    }
    TOPOLOGYNODE* root = nullptr;
    TOPOLOGYNODE* child = nullptr;
    TOPOLOGYNODE* grandchild = nullptr;
};

// How a switch of the branch is set up; "absent" means no switch node.
struct SwitchSetup {
    // Setups are written as brace lists in this field order: {true, SWSTATE_IDLE, 0, 2} is
    // registered, idle, not reflecting, with two grace counts.
    bool registered = false;
    int32_t state = SWSTATE_IDLE;
    int32_t reflecting = 0;
    int32_t grace = 0;
};

void Apply(FakeSwitch& sw, TOPOLOGYNODE* node, const SwitchSetup& setup)
{
    // An absent switch leaves its tree node without a switch node, so the keep rule has no state
    // or grace count to read there.
    if (!setup.registered)
        return;
    sw.record.state = setup.state;
    sw.node.reflecting = setup.reflecting;
    sw.node.graceCount = setup.grace;
    sw.Register(node);
}

struct KeepCase {
    const char* name;
    SwitchSetup child;
    bool withGrandchild;
    SwitchSetup grandchild;
    // Whether the child, and with it the whole branch, survives one empty report on port 1.
    bool kept;
    // Grace counts expected after that single report; a count drops by one only where it was what
    // kept the branch.
    int32_t childGraceAfter;
    int32_t grandchildGraceAfter;
};

const SwitchSetup kPlain{true};
const SwitchSetup kAbsent{};

// The grace cases trace the order of the check. A child with 2 is kept and left with 1, while a
// reflecting child with 2 keeps both. With 1 on the child and 2 on the grandchild, the child's
// count is used first (1 to 0) and the grandchild's stays at 2.
std::vector<KeepCase> KeepCases()
{
    return {
        {"PlainChildGoes", kPlain, false, kAbsent, false, 0, 0},
        {"ChildWithoutSwitchNodeGoes", kAbsent, false, kAbsent, false, 0, 0},
        {"PreparingAReflectionStays", {true, SWSTATE_REFLECT_PREPARE}, false, kAbsent, true, 0, 0},
        {"ReflectingStateStays", {true, SWSTATE_REFLECTING}, false, kAbsent, true, 0, 0},
        {"ReflectingFlagStays", {true, SWSTATE_IDLE, 1}, false, kAbsent, true, 0, 0},
        {"FinalCheckAfterAReflectionGoes", {true, SWSTATE_REFLECTED}, false, kAbsent, false, 0, 0},
        {"FirstCheckGoes", {true, SWSTATE_FIRST_CHECK}, false, kAbsent, false, 0, 0},
        {"GraceTwoStaysWithOneLeft", {true, SWSTATE_IDLE, 0, 2}, false, kAbsent, true, 1, 0},
        {"ReflectingUsesNoGrace", {true, SWSTATE_REFLECTING, 0, 2}, false, kAbsent, true, 2, 0},
        {"KeptGrandchildKeepsThePlainChild", kPlain, true, {true, SWSTATE_IDLE, 1}, true, 0, 0},
        {"GrandchildGraceKeepsAnUnregisteredChild",
         kAbsent,
         true,
         {true, SWSTATE_IDLE, 0, 2},
         true,
         0,
         1},
        {"OnlyOneGraceCountUsedPerCheck",
         {true, SWSTATE_IDLE, 0, 1},
         true,
         {true, SWSTATE_IDLE, 0, 2},
         true,
         0,
         2},
        {"PlainGrandchildKeepsNothing", kPlain, true, kPlain, false, 0, 0},
    };
}

class ZeroMacOnPort : public BranchTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(ZeroMacOnPort, RemovesStationsAndEveryChildNotKept)
{
    const KeepCase& c = GetParam();
    Build(c.withGrandchild);
    // Owned by the test body, so they unlink themselves from the tree and the switch list before
    // TearDown checks both.
    FakeSwitch childSwitch, grandchildSwitch;
    Apply(childSwitch, child, c.child);
    if (c.withGrandchild)
        Apply(grandchildSwitch, grandchild, c.grandchild);

    Feed({Root(1)});  // port 1 now empty
    ASSERT_TRUE(TopologyIsConsistent());

    if (c.kept) {
        // Station 0x50 is gone even here: the keep rule covers switches, not stations.
        EXPECT_EQ(MacsOn(root->ports[1]), std::vector<MacAddr>{Mac(2)});
        // The same pointer as before, so the node was really kept and not removed and placed anew.
        EXPECT_EQ(NodeOf(Mac(2)), child);
        EXPECT_EQ(NodeOf(Mac(3)) != nullptr, c.withGrandchild);
    } else {
        EXPECT_TRUE(MacsOn(root->ports[1]).empty());
        // Looked up by MAC, because child and grandchild now point at removed nodes.
        EXPECT_EQ(NodeOf(Mac(2)), nullptr);
        EXPECT_EQ(NodeOf(Mac(3)), nullptr);
        EXPECT_EQ(topologyNodeCount, 1);
    }
    EXPECT_EQ(childSwitch.node.graceCount.load(), c.childGraceAfter);
    EXPECT_EQ(grandchildSwitch.node.graceCount.load(), c.grandchildGraceAfter);
    // A removed branch takes its switch nodes out of the list; kept ones stay.
    EXPECT_EQ(childSwitch.Listed(), c.kept && c.child.registered);
    EXPECT_EQ(grandchildSwitch.Listed(), c.kept && c.grandchild.registered);
    if (!c.kept && c.child.registered) {
        EXPECT_EQ(childSwitch.node.active.load(), 0);
        EXPECT_EQ(childSwitch.node.treeNode, nullptr);
    }
}

// The case names become part of the test names, so they must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(KeepRule, ZeroMacOnPort, ::testing::ValuesIn(KeepCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BranchTest, GraceRunsOutOneEmptyReportAtATime)
{
    Build(false);
    FakeSwitch childSwitch;
    Apply(childSwitch, child, {true, SWSTATE_IDLE, 0, 3});
    // Three counts survive three empty reports, leaving 2, 1 and 0; the fourth report finds none
    // left and removes the child.
    for (int32_t left = 2; left >= 0; --left) {
        Feed({Root(1)});
        ASSERT_EQ(NodeOf(Mac(2)), child) << left;
        EXPECT_EQ(childSwitch.node.graceCount.load(), left);
    }
    Feed({Root(1)});
    EXPECT_EQ(NodeOf(Mac(2)), nullptr);
    EXPECT_FALSE(childSwitch.Listed());
}

TEST_F(BranchTest, ChildReportedOnAnotherPortGoesWithItsBranchAndComesBack)
{
    Build(true);
    FakeSwitch childSwitch, grandchildSwitch;
    // Even a reflecting child goes: a move is removed without the keep check.
    Apply(childSwitch, child, {true, SWSTATE_REFLECTING, 1, 3});
    Apply(grandchildSwitch, grandchild, {true, SWSTATE_REFLECTING, 1, 3});

    Feed({Root(1, {{1, Mac(0x50)}, {4, Mac(2)}})});
    ASSERT_TRUE(TopologyIsConsistent());
    EXPECT_EQ(topologyNodeCount, 1);
    EXPECT_EQ(MacsOn(root->ports[1]), std::vector<MacAddr>{Mac(0x50)});
    EXPECT_EQ(MacsOn(root->ports[4]), std::vector<MacAddr>{Mac(2)});
    // The report of switch 1 gives only a MAC on port 4, so 2 stands there as a station until it
    // reports itself.
    EXPECT_EQ(root->ports[4].first->kind, ENTRY_STATION);
    EXPECT_FALSE(childSwitch.Listed());
    EXPECT_FALSE(grandchildSwitch.Listed());

    // Its own next report places it again, now on port 4, and queues it.
    Feed({Child(2, 1)});
    // Fetched again because child still points at the node removed by the move.
    TOPOLOGYNODE* again = NodeOf(Mac(2));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parentList, &root->ports[4]);
    ASSERT_FALSE(theApp.addSwitchQueue.empty());
    EXPECT_EQ(theApp.addSwitchQueue.back().node, again);
}

// Port 1 still names switch 2, so the station leaves it only because its MAC turned up on port 5.
// The child needs no switch node to stay, as no empty port is reported for it.
TEST_F(BranchTest, StationReportedOnAnotherPortMoves)
{
    Build(false);
    Feed({Root(1, {{1, Mac(2)}, {5, Mac(0x50)}})});
    EXPECT_EQ(MacsOn(root->ports[1]), std::vector<MacAddr>{Mac(2)});
    EXPECT_EQ(MacsOn(root->ports[5]), std::vector<MacAddr>{Mac(0x50)});
    EXPECT_EQ(NodeOf(Mac(2)), child);
}

TEST_F(BranchTest, KeepCheckOnARootWithAKeptChildChangesNothing)
{
    Build(true);
    FakeSwitch rootSwitch, childSwitch, grandchildSwitch;
    Apply(rootSwitch, root, kPlain);
    Apply(childSwitch, child, kPlain);
    Apply(grandchildSwitch, grandchild, {true, SWSTATE_IDLE, 0, 2});

    // The check descends two levels from the root: root and child are plain, so the grandchild's
    // grace count (2 to 1) keeps all three. A return of 0 means nothing was removed.
    EXPECT_EQ(RemoveTopologyEntry(&rootPortList, root->parentEntry, 1), 0);
    EXPECT_EQ(topologyNodeCount, 3);
    EXPECT_EQ(theApp.switchNodes.size(), 3u);
    EXPECT_EQ(grandchildSwitch.node.graceCount.load(), 1);
    ASSERT_TRUE(TopologyIsConsistent());

    // Without the check the whole branch goes.
    EXPECT_EQ(RemoveTopologyEntry(&rootPortList, root->parentEntry, 0), 1);
    // A direct call to RemoveTopologyEntry has to be followed by this before the switch list is
    // checked; Feed and ResetTopology need no such extra call here.
    theApp.FinishSwitchRemovals();
    EXPECT_EQ(topologyNodeCount, 0);
    EXPECT_EQ(topologyNodes.first, nullptr);
    EXPECT_EQ(rootPortList.first, nullptr);
    EXPECT_TRUE(theApp.switchNodes.empty());
    for (FakeSwitch* sw : {&rootSwitch, &childSwitch, &grandchildSwitch}) {
        EXPECT_EQ(sw->node.active.load(), 0);
        EXPECT_EQ(sw->node.treeNode, nullptr);
    }
}

TEST_F(BranchTest, EmptyingTheTreeRemovesEveryNodeAndSwitch)
{
    Build(true);
    // A second switch directly below the PC, so the root list has more than one entry to empty.
    Feed({Root(7, {{2, Mac(0x60)}})});
    FakeSwitch rootSwitch, childSwitch, grandchildSwitch;
    Apply(rootSwitch, root, {true, SWSTATE_REFLECTING, 1, 3});
    Apply(childSwitch, child, {true, SWSTATE_REFLECTING, 1, 3});
    Apply(grandchildSwitch, grandchild, kPlain);
    // No keep check applies here: reflecting switches with grace counts left go as well.
    theApp.ResetTopology();
    EXPECT_EQ(topologyNodeCount, 0);
    EXPECT_EQ(topologyNodes.first, nullptr);
    EXPECT_EQ(topologyNodes.last, nullptr);
    EXPECT_EQ(rootPortList.first, nullptr);
    EXPECT_EQ(rootPortList.last, nullptr);
    EXPECT_TRUE(theApp.switchNodes.empty());
}

}  // namespace
