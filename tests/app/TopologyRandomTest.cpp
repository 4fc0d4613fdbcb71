// Long seeded sequences of search reports, registrations, keep-state changes
// and removals; the tree's invariants are checked after every step. The
// sequences are steered so that deep branches, a full tree and removals of
// every kind actually occur, and the test checks that they did.

#include "TopologyTestSupport.h"

#include <random>
#include <string>

namespace {

constexpr uint8_t kSwitchCount = 12;  // more than fit in the tree
constexpr uint8_t kFirstStation = 0x40;
constexpr uint8_t kStationCount = 6;

int32_t DepthOf(const TOPOLOGYNODE* node)
{
    int32_t depth = 0;
    for (; node; node = node->parent)
        ++depth;
    return depth;
}

class TopologyRandomSequence : public TopologyTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    std::mt19937 rng{GetParam()};

    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

    std::vector<TOPOLOGYNODE*> Nodes() const
    {
        std::vector<TOPOLOGYNODE*> nodes;
        for (TOPOLOGYNODE* n = topologyNodes.first; n; n = n->next)
            nodes.push_back(n);
        return nodes;
    }

    MacAddr AnyMac()
    {
        switch (Below(4)) {
        case 0:
            return Mac(static_cast<uint8_t>(kFirstStation + Below(kStationCount)));
        case 1:
            return kPc;
        default:
            return Mac(static_cast<uint8_t>(1 + Below(kSwitchCount)));
        }
    }

    // A report of switch s: mostly one that fits its place (or a place it
    // could take), sometimes one that breaks a rule.
    Report MakeReport(uint8_t s)
    {
        TOPOLOGYNODE* node = NodeOf(Mac(s));
        int portCount = node ? node->portCount : (Chance(15) ? 24 : 8);
        if (Chance(3))
            portCount = portCount == 8 ? 24 : 8;
        std::vector<MacAddr> ports(static_cast<size_t>(portCount), kZero);
        for (MacAddr& mac : ports)
            if (Chance(30))
                mac = AnyMac();

        MacAddr above = kPc;
        size_t upstream = Below(static_cast<uint32_t>(portCount));
        if (node) {
            upstream = static_cast<size_t>(node->upstreamPort);
            if (node->parent)
                std::memcpy(above.data(), node->parent->macAddress, MAC_ADDRESS_SIZE);
            if (upstream >= ports.size())  // a report with another port count
                upstream = Below(static_cast<uint32_t>(portCount));
        } else {
            const std::vector<TOPOLOGYNODE*> nodes = Nodes();
            const uint32_t pick = Below(static_cast<uint32_t>(nodes.size()) + 1);
            if (pick < nodes.size())
                std::memcpy(above.data(), nodes[pick]->macAddress, MAC_ADDRESS_SIZE);
        }
        if (!Chance(8)) {
            // Only one upstream candidate: every other PC or switch MAC out.
            for (MacAddr& mac : ports)
                if (mac == kPc || (mac[5] >= 1 && mac[5] <= kSwitchCount))
                    mac = Chance(50)
                              ? kZero
                              : Mac(static_cast<uint8_t>(kFirstStation + Below(kStationCount)));
            // ...except a few switch MACs on ports below it, which a
            // parent's report needs for its children to be placed.
            for (int i = 0; i < 2; ++i)
                if (Chance(60))
                    ports[Below(static_cast<uint32_t>(portCount))] =
                        Mac(static_cast<uint8_t>(1 + Below(kSwitchCount)));
            if (Chance(95))
                ports[upstream] = above;
        }
        if (Chance(4) && portCount > 1)
            ports[(upstream + 1) % ports.size()] = ports[(upstream + 2) % ports.size()] =
                Mac(static_cast<uint8_t>(kFirstStation + Below(kStationCount)));
        MacAddr reference = above == kPc && Chance(85) ? Mac(s) : kZero;
        return Report{Mac(s), reference, ports, static_cast<int32_t>(Below(3))};
    }

    void SetKeepState(FakeSwitch& sw)
    {
        sw.node.reflecting = Chance(15) ? 1 : 0;
        sw.record.state = Chance(10) ? SWSTATE_REFLECT_PREPARE : SWSTATE_IDLE;
        sw.node.graceCount = Chance(25) ? static_cast<int32_t>(Below(4)) : 0;
    }
};

TEST_P(TopologyRandomSequence, InvariantsHoldAfterEveryStep)
{
    std::array<FakeSwitch, kSwitchCount + 1> switches;  // index = MAC's last octet
    int32_t maxCount = 0, maxDepth = 0, removals = 0, keptChecks = 0;

    for (int step = 0; step < 3000; ++step) {
        const int32_t countBefore = topologyNodeCount;
        const uint32_t action = Below(100);
        if (action < 72) {
            Feed({MakeReport(static_cast<uint8_t>(1 + Below(kSwitchCount)))});
        } else if (action < 84) {
            // Registration of a placed switch that has no switch node yet.
            const std::vector<TOPOLOGYNODE*> nodes = Nodes();
            if (!nodes.empty()) {
                TOPOLOGYNODE* node = nodes[Below(static_cast<uint32_t>(nodes.size()))];
                FakeSwitch& sw = switches[node->macAddress[5]];
                if (!node->switchNode && !sw.Listed()) {
                    SetKeepState(sw);
                    sw.Register(node);
                }
            }
        } else if (action < 90) {
            FakeSwitch& sw = switches[1 + Below(kSwitchCount)];
            if (sw.Listed())
                SetKeepState(sw);
        } else if (action < 96) {
            if (TOPOLOGYENTRY* entry = rootPortList.first) {
                for (uint32_t skip = Below(3); skip > 0 && entry->next; --skip)
                    entry = entry->next;
                const int32_t keepCheck = Chance(60) ? 1 : 0;
                {
                    platform::Lock lock(theApp.topologyLock);
                    if (RemoveTopologyEntry(&rootPortList, entry, keepCheck) == 0)
                        ++keptChecks;
                }
                theApp.FinishSwitchRemovals();
            }
        } else if (action < 98) {
            for (FakeSwitch& sw : switches)
                sw.node.pollsSent = sw.node.pollsAnswered + static_cast<int32_t>(Below(5));
            theApp.CheckLostSwitches();
        } else {
            theApp.OnAdapterStatus(2);
        }
        theApp.addSwitchQueue.clear();
        ASSERT_TRUE(TopologyIsConsistent()) << "seed " << GetParam() << ", step " << step;

        maxCount = std::max(maxCount, topologyNodeCount);
        for (const TOPOLOGYNODE* n : Nodes())
            maxDepth = std::max(maxDepth, DepthOf(n));
        if (topologyNodeCount < countBefore)
            ++removals;
    }
    // The sequence has really filled the tree, built branches and removed them.
    EXPECT_EQ(maxCount, TOPOLOGY_NODE_MAX);
    EXPECT_GE(maxDepth, 3);
    EXPECT_GE(removals, 20);
    EXPECT_GE(keptChecks, 1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TopologyRandomSequence, ::testing::Values(1u, 7u, 42u, 2024u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

}  // namespace
