// Placement of switches in the topology tree from their search reports: who
// is placed where, the reports that are ignored whole, the cap of eight
// switches, and what the processing of a response does to a registered
// switch (queueing, answering, neighbours, checksum comparison).

#include "TopologyTestSupport.h"

#include "platform/Tick.h"

#include <optional>

namespace {

// Expected place of one switch after the last pass. The numbers are arguments for Mac(): {3, 2, 6,
// 0} means switch 3 hangs in ports[6] of switch 2 and faces it with its own port 0.
struct Placed {
    uint8_t mac;
    std::optional<uint8_t> parent;  // none: directly below the PC
    // Zero-based, and not looked at when parent is empty; the rows for switches below the PC just
    // carry 0 here.
    int32_t parentPort;             // index of the parent's port list holding it
    // Index of the switch's own port on which its report shows the PC or the parent, so a PC seen
    // on port index 5 gives 5.
    int32_t upstream;
};

struct PlacementCase {
    const char* name;
    std::vector<Report> passes;  // one report per pass, in order
    std::vector<Placed> placed;
    // Must be named here to be checked: the test does not compare the node count, so a switch in
    // neither list goes unnoticed.
    std::vector<uint8_t> notPlaced;
};

// Port numbers in the rows are indexes from 0, which is why the child at port three is expected in
// list 2. Reports within a row depend on their order: a child is placed only if an earlier pass
// has entered it in its parent's list.
std::vector<PlacementCase> PlacementCases()
{
    return {
        {"BelowThePcInOnePass", {Root(1)}, {{1, std::nullopt, 0, 0}}, {}},
        {"PcOnALaterPort",
         {Report{Mac(1), Mac(1), Ports(8, {{5, kPc}})}},
         {{1, std::nullopt, 0, 5}},
         {}},
        {"WithoutItsOwnReferenceMacNever",
         {Report{Mac(1), Mac(9), Ports(8, {{0, kPc}})},
          Report{Mac(1), kZero, Ports(8, {{0, kPc}})}},
         {},
         {1}},
        {"PcAndAPlacedSwitchAreTwoCandidates",
         {Root(1, {{2, Mac(2)}}), Report{Mac(2), Mac(2), Ports(8, {{0, kPc}, {3, Mac(1)}})}},
         {{1, std::nullopt, 0, 0}},
         {2}},
        {"TwoPlacedSwitchesAreTwoCandidates",
         {Root(1, {{1, Mac(3)}}), Root(2, {{1, Mac(3)}}),
          Report{Mac(3), kZero, Ports(8, {{0, Mac(1)}, {4, Mac(2)}})}},
         {{1, std::nullopt, 0, 0}, {2, std::nullopt, 0, 0}},
         {3}},
        {"ChildAtItsParentsPortThree",
         {Root(1, {{2, Mac(2)}}), Child(2, 1)},
         {{1, std::nullopt, 0, 0}, {2, 1, 2, 0}},
         {}},
        {"ChildFacingItsParentOnALaterPort",
         {Root(1, {{6, Mac(2)}}), Report{Mac(2), kZero, Ports(8, {{4, Mac(1)}})}},
         {{2, 1, 6, 4}},
         {}},
        {"ChildNotYetSeenByItsParent", {Root(1), Child(2, 1)}, {{1, std::nullopt, 0, 0}}, {2}},
        {"ChildPlacedOnceItsParentSeesIt",
         {Root(1), Child(2, 1), Root(1, {{4, Mac(2)}}), Child(2, 1)},
         {{2, 1, 4, 0}},
         {}},
        {"ThreeLevelsDeep",
         {Root(1, {{1, Mac(2)}}), Child(2, 1, {{6, Mac(3)}}), Child(3, 2)},
         {{1, std::nullopt, 0, 0}, {2, 1, 1, 0}, {3, 2, 6, 0}},
         {}},
        {"SameMacOnTwoPortsIgnoresANewSwitch",
         {Report{Mac(1), Mac(1), Ports(8, {{0, kPc}, {3, Mac(7)}, {5, Mac(7)}})}},
         {},
         {1}},
        {"PcMacOnTwoPorts", {Report{Mac(1), Mac(1), Ports(8, {{0, kPc}, {1, kPc}})}}, {}, {1}},
        {"ReportWithoutPorts", {Report{Mac(1), Mac(1), {}}}, {}, {1}},
        {"NoUpstreamCandidate", {Report{Mac(1), Mac(1), Ports(8, {{2, Mac(7)}})}}, {}, {1}},
    };
}

class TopologyPlacement : public TopologyTest,
                          public ::testing::WithParamInterface<PlacementCase> {};

// Replays the reports of a case, then compares the final tree with the expectation by pointer, so
// a node in the right switch but the wrong port list fails.
TEST_P(TopologyPlacement, PlacesExactlyTheSwitchesThatFit)
{
    // Each report gets its own Feed so that the passes stay separate, and the consistency check
    // after each one stops at the pass that broke the tree.
    for (const Report& report : GetParam().passes) {
        Feed({report});
        ASSERT_TRUE(TopologyIsConsistent());
    }
    for (const Placed& want : GetParam().placed) {
        SCOPED_TRACE(MacText(Mac(want.mac).data()));
        TOPOLOGYNODE* node = NodeOf(Mac(want.mac));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->upstreamPort, want.upstream);
        if (!want.parent) {
            EXPECT_EQ(node->parent, nullptr);
            EXPECT_EQ(node->parentList, &rootPortList);
        } else {
            TOPOLOGYNODE* parent = NodeOf(Mac(*want.parent));
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(node->parent, parent);
            EXPECT_EQ(node->parentList, &parent->ports[want.parentPort]);
        }
        // Placement alone creates no switch node; that is left to registration, for which the node
        // is merely queued.
        EXPECT_EQ(node->switchNode, nullptr);
        EXPECT_EQ(node->busy, 0);
    }
    for (uint8_t mac : GetParam().notPlaced)
        EXPECT_EQ(NodeOf(Mac(mac)), nullptr) << MacText(Mac(mac).data());
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Reports, TopologyPlacement, ::testing::ValuesIn(PlacementCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TopologyTest, RootListKeepsOnlySwitchesNamingThemselves)
{
    Feed({Report{Mac(1), Mac(9), Ports(8, {{0, kPc}})}, Root(2)});
    EXPECT_EQ(MacsOn(rootPortList), std::vector<MacAddr>{Mac(2)});
    // A switch reporting itself again is not entered twice.
    Feed({Root(2), Root(2)});
    EXPECT_EQ(MacsOn(rootPortList), std::vector<MacAddr>{Mac(2)});
}

TEST_F(TopologyTest, ResponseFromAZeroSenderChangesNothing)
{
    Feed({Root(1), Root(2)});
    // Its zero reference MAC equals its zero sender MAC: taken as a report
    // of the PC's list it would empty that list.
    Feed({Report{kZero, kZero, Ports(8, {{0, kPc}})}});
    EXPECT_EQ(MacsOn(rootPortList), (std::vector<MacAddr>{Mac(1), Mac(2)}));
    EXPECT_EQ(topologyNodeCount, 2);
    EXPECT_EQ(theApp.addSwitchQueue.size(), 2u);
}

TEST_F(TopologyTest, NodesGetTheirPortCountAndNeverFillTheUpstreamList)
{
    // Mac(0x40) never reports itself, so it remains a mere station in the list of port 3 and gets
    // no node.
    Feed({Root(1, {{3, Mac(0x40)}}, 24)});
    TOPOLOGYNODE* node = NodeOf(Mac(1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->portCount, 24);
    // The PC stands on the upstream port in every report, and other MACs
    // pile up on port 3.
    for (uint8_t station = 0x41; station < 0x45; ++station)
        Feed({Root(1, {{3, Mac(station)}}, 24)});
    EXPECT_EQ(node->ports[0].first, nullptr);
    // Each report names just one station on port 3, yet the earlier ones stay: a port that still
    // reports somebody gathers entries.
    EXPECT_EQ(MacsOn(node->ports[3]),
              (std::vector<MacAddr>{Mac(0x40), Mac(0x41), Mac(0x42), Mac(0x43), Mac(0x44)}));
}

TEST_F(TopologyTest, NinthSwitchWaitsUntilOneOfTheEightHasGone)
{
    for (uint8_t n = 1; n <= 8; ++n)
        Feed({Root(n)});
    ASSERT_EQ(topologyNodeCount, 8);
    Feed({Root(9)});
    EXPECT_EQ(NodeOf(Mac(9)), nullptr);
    EXPECT_EQ(topologyNodeCount, 8);
    // Still a station in the PC's list, so it is placed in the first pass
    // after a place is free.
    TOPOLOGYNODE* first = NodeOf(Mac(1));
    ASSERT_NE(first, nullptr);
    // The node's own parentEntry leads back to its entry in the PC's list, so the entry need not
    // be searched for by MAC.
    ASSERT_EQ(RemoveTopologyEntry(&rootPortList, first->parentEntry, 1), 1);
    EXPECT_EQ(topologyNodeCount, 7);
    Feed({Root(9)});
    EXPECT_NE(NodeOf(Mac(9)), nullptr);
    EXPECT_EQ(topologyNodeCount, 8);
    // Creation order: the newest is last.
    EXPECT_EQ(topologyNodes.last, NodeOf(Mac(9)));
}

TEST_F(TopologyTest, PlacedSwitchesWithoutSwitchNodeAreQueuedForRegistration)
{
    // Switch 1 does not report switch 3, so 3 is not placed and must not appear in the queue
    // either.
    Feed({Root(1, {{2, Mac(2)}}), Child(2, 1), Child(3, 1)});
    std::vector<TOPOLOGYNODE*> queued;
    for (const ADDSWITCHINFO& info : theApp.addSwitchQueue) {
        queued.push_back(info.node);
        // The queued packet has to be the report of the very node it is queued with.
        EXPECT_EQ(std::memcmp(info.packet.sourceMac, info.node->macAddress, MAC_ADDRESS_SIZE), 0);
    }
    EXPECT_EQ(queued, (std::vector<TOPOLOGYNODE*>{NodeOf(Mac(1)), NodeOf(Mac(2))}));
}

// A registered switch, set up once: placed below the PC with neighbour 5 on
// port 2, checksums agreed at 5.
class RegisteredSwitchTest : public TopologyTest {
protected:
    void SetUp() override
    {
        TopologyTest::SetUp();
        Feed({Root(1, {{2, Mac(5)}})});
        node = NodeOf(Mac(1));
        ASSERT_NE(node, nullptr);
        // The Feed above queued the node because it had no switch node yet. That entry is dropped
        // so that a later one can only come from the test itself.
        theApp.addSwitchQueue.clear();
        sw.Register(node);
        // Without this flag a differing checksum is not compared at all, and the tests that send 6
        // against the agreed 5 would prove nothing.
        sw.record.configChecked = 1;
        sw.record.settingsChecksum = 5;
        sw.record.syncedChecksum = 5;
        // The gap between 4 and 1 shows whether a report was accepted: it then sets the answered
        // count to 4, while an ignored one leaves 1.
        sw.node.pollsSent = 4;
        sw.node.pollsAnswered = 1;
    }
    TOPOLOGYNODE* node = nullptr;
    FakeSwitch sw;
};

TEST_F(RegisteredSwitchTest, FittingReportRefreshesTreeNeighboursAndAnswer)
{
    // Port 2 now reports nobody: its station goes.
    Feed({Report{Mac(1), Mac(1), Ports(8, {{0, kPc}, {3, Mac(9)}}), 5}});
    EXPECT_TRUE(MacsOn(node->ports[2]).empty());
    EXPECT_EQ(MacsOn(node->ports[3]), std::vector<MacAddr>{Mac(9)});
    // The record shows this report's neighbours only.
    EXPECT_EQ(sw.record.neighbourCount, 2);
    // The PC on the upstream port counts as a neighbour in the record, although the tree keeps no
    // entry for it; with Mac(9) on port 3 that makes two.
    EXPECT_EQ(sw.record.neighbourPresent[0], 1);
    EXPECT_EQ(sw.record.neighbourPresent[2], 0);
    EXPECT_EQ(sw.record.neighbourPresent[3], 1);
    EXPECT_EQ(std::memcmp(sw.record.neighbourMac[3], Mac(9).data(), MAC_ADDRESS_SIZE), 0);
    // The address of a vanished neighbour is zeroed too, not just its present flag.
    EXPECT_EQ(std::memcmp(sw.record.neighbourMac[2], kZero.data(), MAC_ADDRESS_SIZE), 0);
    // The count jumps to pollsSent instead of rising by one, so a single answer makes up for the
    // earlier missed searches.
    EXPECT_EQ(sw.node.pollsAnswered, 4);
    EXPECT_EQ(sw.record.modelCode, 1);
    EXPECT_TRUE(theApp.addSwitchQueue.empty());
}

TEST_F(RegisteredSwitchTest, DifferentChecksumWhoseReflectionIsRefusedMeansRegisterAgain)
{
    // The record's model is the factory "unknown", for which a reflection is
    // always refused.
    Feed({Report{Mac(1), Mac(1), Ports(8, {{0, kPc}}), 6}});
    EXPECT_EQ(sw.record.modelCode, 0);
    // modelCode 0 queues the switch for registration at its next response.
    Feed({Report{Mac(1), Mac(1), Ports(8, {{0, kPc}}), 6}});
    ASSERT_EQ(theApp.addSwitchQueue.size(), 1u);
    EXPECT_EQ(theApp.addSwitchQueue.front().node, node);
}

TEST_F(RegisteredSwitchTest, NoComparisonWhileChangingOrBeforeAConfigurationCheck)
{
    // The two reasons are tried one at a time: first the missing check alone, then, with the flag
    // back at 1, the pending change alone.
    sw.record.configChecked = 0;
    Feed({Report{Mac(1), Mac(1), Ports(8, {{0, kPc}}), 6}});
    EXPECT_EQ(sw.record.modelCode, 1);
    sw.record.configChecked = 1;
    {
        // The flag and its tick belong together and are written under csPending.
        platform::Lock lock(sw.node.csPending);
        sw.node.settingChangePending = 1;
        sw.node.settingChangeTick = platform::GetTickCount();
    }
    Feed({Report{Mac(1), Mac(1), Ports(8, {{0, kPc}}), 6}});
    EXPECT_EQ(sw.record.modelCode, 1);
}

struct RejectedCase {
    const char* name;
    Report report;
};

// Builds on the registered switch, so each case starts from a fresh tree with station 5 on port 2
// and one answered search.
class RejectedReport : public RegisteredSwitchTest,
                       public ::testing::WithParamInterface<RejectedCase> {};

// Every report in the table carries Mac(9) on port 3, nobody on port 2 and checksum 6. Even
// partial processing would therefore show: as a 9 in some list, a lost 5, a modelCode of 0 or an
// answered count of 4.
TEST_P(RejectedReport, LeavesTreeNeighboursChecksumAndAnswerAlone)
{
    const int32_t neighboursBefore = sw.record.neighbourCount;
    Feed({GetParam().report});
    ASSERT_TRUE(TopologyIsConsistent());
    EXPECT_EQ(NodeOf(Mac(1)), node);
    EXPECT_EQ(MacsOn(node->ports[2]), std::vector<MacAddr>{Mac(5)});
    for (int32_t p = 0; p < node->portCount; ++p)
        for (const MacAddr& mac : MacsOn(node->ports[p]))
            EXPECT_NE(mac, Mac(9)) << "port " << p;
    EXPECT_EQ(sw.record.neighbourCount, neighboursBefore);
    EXPECT_EQ(sw.record.modelCode, 1);
    // An ignored report does not count as an answer, so the switch still has three searches open
    // (4 sent, 1 answered).
    EXPECT_EQ(sw.node.pollsAnswered, 1);
}

// The node was placed with 8 ports and the PC on port 0; a report that differs in either is
// ignored whole, as is one showing a MAC on two ports. Port index 3 exists even in the 4-port
// report, so Mac(9) fits there too.
INSTANTIATE_TEST_SUITE_P(
    Reports, RejectedReport,
    ::testing::Values(
        RejectedCase{"SameMacOnTwoPorts",
                     Report{Mac(1), Mac(1), Ports(8, {{0, kPc}, {3, Mac(9)}, {4, Mac(9)}}), 6}},
        RejectedCase{"SameMacAgainOnTheLastPort",
                     Report{Mac(1), Mac(1), Ports(8, {{0, kPc}, {3, Mac(9)}, {7, Mac(9)}}), 6}},
        RejectedCase{"MorePorts", Report{Mac(1), Mac(1), Ports(24, {{0, kPc}, {3, Mac(9)}}), 6}},
        RejectedCase{"FewerPorts", Report{Mac(1), Mac(1), Ports(4, {{0, kPc}, {3, Mac(9)}}), 6}},
        RejectedCase{"UpstreamShowsAnotherMac",
                     Report{Mac(1), Mac(1), Ports(8, {{0, Mac(8)}, {3, Mac(9)}}), 6}},
        RejectedCase{"UpstreamEmpty", Report{Mac(1), Mac(1), Ports(8, {{3, Mac(9)}}), 6}},
        RejectedCase{"PcOnAnotherPort",
                     Report{Mac(1), Mac(1), Ports(8, {{1, kPc}, {3, Mac(9)}}), 6}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
