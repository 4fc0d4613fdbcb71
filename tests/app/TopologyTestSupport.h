#pragma once
// Shared pieces of the topology and monitoring tests: MACs by number, search
// reports built in the test and fed through the application's queue, switch
// nodes that stand in for registered switches, and the checker of the
// tree's invariants that every test runs after its steps.

#include "app/App.h"
#include "app/Topology.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using MacAddr = std::array<uint8_t, MAC_ADDRESS_SIZE>;

// Switch n has MAC 02:00:00:00:00:n; the PC is 02:00:00:00:00:FE.
inline MacAddr Mac(uint8_t n)
{
    return MacAddr{0x02, 0x00, 0x00, 0x00, 0x00, n};
}
inline const MacAddr kPc = Mac(0xFE);
inline const MacAddr kZero{};

inline std::string MacText(const uint8_t* mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// One search response as a switch sends it.
struct Report {
    MacAddr sender;
    MacAddr reference;  // the sender's own MAC marks a switch directly below the PC
    std::vector<MacAddr> ports;
    int32_t checksum = 0;
};

// n ports, all empty but the given ones (index, MAC).
inline std::vector<MacAddr> Ports(int n, std::initializer_list<std::pair<int, MacAddr>> set)
{
    std::vector<MacAddr> ports(static_cast<size_t>(n), kZero);
    for (const auto& [index, mac] : set)
        ports[static_cast<size_t>(index)] = mac;
    return ports;
}

inline SWITCHPACKET PacketOf(const Report& report)
{
    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_SEARCH_RESPONSE;
    std::memcpy(packet.sourceMac, report.sender.data(), MAC_ADDRESS_SIZE);
    SEARCHRESPONSE& body = packet.body.searchResponse;
    std::memcpy(body.referenceMac, report.reference.data(), MAC_ADDRESS_SIZE);
    body.settingsChecksum = report.checksum;
    body.portMacCount = static_cast<int32_t>(report.ports.size());
    for (size_t k = 0; k < report.ports.size(); ++k)
        std::memcpy(body.portMacs[k], report.ports[k].data(), MAC_ADDRESS_SIZE);
    return packet;
}

// Queues the reports as the receive-dispatch thread does and processes them.
inline void Feed(std::initializer_list<Report> reports)
{
    {
        platform::Lock lock(theApp.searchResponseLock);
        for (const Report& report : reports)
            theApp.searchResponses.push_back(PacketOf(report));
    }
    theApp.ProcessSearchResponses();
}

inline TOPOLOGYNODE* NodeOf(const MacAddr& mac)
{
    return FindTopologyNode(mac.data());
}

// The MACs of a port list, in list order.
inline std::vector<MacAddr> MacsOn(const TOPOLOGYLIST& list)
{
    std::vector<MacAddr> macs;
    for (const TOPOLOGYENTRY* e = list.first; e; e = e->next) {
        MacAddr mac;
        std::memcpy(mac.data(), e->kind == ENTRY_SWITCH ? e->node->macAddress : e->macAddress,
                    MAC_ADDRESS_SIZE);
        macs.push_back(mac);
    }
    return macs;
}

// A switch node standing in for a registered switch: its own record, linked
// with its tree node and listed in theApp.switchNodes as registration would.
struct FakeSwitch {
    FakeSwitch()
    {
        record.SetDefaults();
        record.modelCode = 1;
        node.data = &record;
        node.infoComplete = 1;
    }
    ~FakeSwitch()
    {
        platform::Lock lock(theApp.switchListLock);
        auto& list = theApp.switchNodes;
        list.erase(std::remove(list.begin(), list.end(), &node), list.end());
        if (IsTopologyNode(node.treeNode) && node.treeNode->switchNode == &node)
            node.treeNode->switchNode = nullptr;
    }
    FakeSwitch(const FakeSwitch&) = delete;
    FakeSwitch& operator=(const FakeSwitch&) = delete;
    void Register(TOPOLOGYNODE* tree)
    {
        tree->switchNode = &node;
        node.treeNode = tree;
        node.active = 1;
        platform::Lock lock(theApp.switchListLock);
        theApp.switchNodes.push_back(&node);
    }
    bool Listed() const
    {
        const auto& list = theApp.switchNodes;
        return std::find(list.begin(), list.end(), &node) != list.end();
    }
    SWITCHDATA record;
    L2SWITCHNODE node;
};

// Checks every invariant of the tree; the failure names the first broken one.
inline ::testing::AssertionResult TopologyIsConsistent()
{
    auto fail = [&](const std::string& what) { return ::testing::AssertionFailure() << what; };

    // The node list: links both ways, count, at most eight.
    std::vector<const TOPOLOGYNODE*> nodes;
    const TOPOLOGYNODE* previous = nullptr;
    for (const TOPOLOGYNODE* n = topologyNodes.first; n; n = n->next) {
        if (n->prev != previous)
            return fail("node list: broken prev link at " + MacText(n->macAddress));
        nodes.push_back(n);
        previous = n;
        if (nodes.size() > TOPOLOGY_NODE_MAX)
            return fail("node list: more than eight nodes");
    }
    if (topologyNodes.last != previous)
        return fail("node list: last does not end the list");
    if (static_cast<size_t>(topologyNodeCount) != nodes.size())
        return fail("topologyNodeCount " + std::to_string(topologyNodeCount) + " but " +
                    std::to_string(nodes.size()) + " nodes");
    auto isNode = [&](const TOPOLOGYNODE* n) {
        return std::find(nodes.begin(), nodes.end(), n) != nodes.end();
    };

    // One list: links both ways, no non-zero MAC twice, switch entries point
    // at live nodes that point back. Counts the switch entries it meets.
    size_t switchEntries = 0;
    auto checkList = [&](const TOPOLOGYLIST& list, const std::string& where) -> std::string {
        const TOPOLOGYENTRY* before = nullptr;
        for (const TOPOLOGYENTRY* e = list.first; e; e = e->next) {
            if (e->prev != before)
                return where + ": broken prev link";
            before = e;
            if (e->kind == ENTRY_SWITCH) {
                ++switchEntries;
                if (!isNode(e->node))
                    return where + ": switch entry points at a freed node";
                if (e->node->parentEntry != e || e->node->parentList != &list)
                    return where + ": switch entry of " + MacText(e->node->macAddress) +
                           " is not the node's parent entry";
            } else if (e->kind != ENTRY_STATION) {
                return where + ": entry of unknown kind";
            }
        }
        if (list.last != before)
            return where + ": last does not end the list";
        return {};
    };
    // No non-zero MAC twice within one group of lists.
    auto checkUnique = [&](const TOPOLOGYLIST* lists, int32_t count,
                           const std::string& where) -> std::string {
        std::set<MacAddr> seen;
        for (int32_t p = 0; p < count; ++p)
            for (const MacAddr& mac : MacsOn(lists[p])) {
                if (mac == kZero)
                    return where + ": zero MAC stored";
                if (!seen.insert(mac).second)
                    return where + ": " + MacText(mac.data()) + " stands twice";
            }
        return {};
    };

    if (auto e = checkList(rootPortList, "root list"); !e.empty())
        return fail(e);
    if (auto e = checkUnique(&rootPortList, 1, "root list"); !e.empty())
        return fail(e);

    for (const TOPOLOGYNODE* n : nodes) {
        const std::string name = MacText(n->macAddress);
        if (n->portCount <= 0 || !n->ports)
            return fail(name + ": no port lists");
        if (n->upstreamPort < 0 || n->upstreamPort >= n->portCount)
            return fail(name + ": upstream port out of range");
        if (n->ports[n->upstreamPort].first)
            return fail(name + ": upstream port list is not empty");
        if (!n->parentEntry || n->parentEntry->kind != ENTRY_SWITCH || n->parentEntry->node != n)
            return fail(name + ": parent entry does not point back");
        if (!n->parent) {
            if (n->parentList != &rootPortList)
                return fail(name + ": root node not in the root list");
        } else {
            if (!isNode(n->parent))
                return fail(name + ": outlives its parent");
            if (n->parentList < n->parent->ports ||
                n->parentList >= n->parent->ports + n->parent->portCount)
                return fail(name + ": entry not in a port list of its parent");
        }
        bool inList = false;
        for (const TOPOLOGYENTRY* e = n->parentList->first; e; e = e->next)
            inList = inList || e == n->parentEntry;
        if (!inList)
            return fail(name + ": parent entry is not in its parent list");
        for (int32_t p = 0; p < n->portCount; ++p)
            if (auto e = checkList(n->ports[p], name + " port " + std::to_string(p)); !e.empty())
                return fail(e);
        if (auto e = checkUnique(n->ports, n->portCount, name); !e.empty())
            return fail(e);
        if (n->switchNode && n->switchNode->treeNode != n)
            return fail(name + ": switch node does not point back");
    }
    // Every node hangs in exactly one list, so every node is reachable.
    if (switchEntries != nodes.size())
        return fail(std::to_string(switchEntries) + " switch entries for " +
                    std::to_string(nodes.size()) + " nodes");

    // The switch list: every listed switch is active and its tree node alive.
    for (const L2SWITCHNODE* sw : theApp.switchNodes) {
        if (sw->active.load() != 1)
            return fail("inactive switch node still listed");
        if (!isNode(sw->treeNode) || sw->treeNode->switchNode != sw)
            return fail("listed switch node without its tree node");
    }
    return ::testing::AssertionSuccess();
}

// A clean tree, queues and switch list around every test, PC MAC kPc.
class TopologyTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        EXPECT_TRUE(TopologyIsConsistent());
        Reset();
    }
    static void Reset()
    {
        theApp.ResetTopology();
        {
            platform::Lock lock(theApp.searchResponseLock);
            theApp.searchResponses.clear();
        }
        {
            platform::Lock lock(theApp.addSwitchLock);
            theApp.addSwitchQueue.clear();
        }
        {
            platform::Lock lock(theApp.switchListLock);
            for (L2SWITCHNODE* sw : theApp.switchNodes)
                sw->active = 0;
            theApp.switchNodes.clear();
        }
        theApp.networkStopping = 0;
        {
            platform::Lock lock(theApp.configLock);
            theApp.configData.watchDownCount = 3;
        }
        std::memcpy(pcMacAddress, kPc.data(), MAC_ADDRESS_SIZE);
    }
};

// A switch directly below the PC: its own reference MAC, the PC on port 0.
inline Report Root(uint8_t n, std::initializer_list<std::pair<int, MacAddr>> more = {},
                   int portCount = 8)
{
    std::vector<MacAddr> ports = Ports(portCount, more);
    ports[0] = kPc;
    return Report{Mac(n), Mac(n), ports};
}

// A switch whose port 0 faces parent.
inline Report Child(uint8_t n, uint8_t parent,
                    std::initializer_list<std::pair<int, MacAddr>> more = {}, int portCount = 8)
{
    std::vector<MacAddr> ports = Ports(portCount, more);
    ports[0] = Mac(parent);
    return Report{Mac(n), kZero, ports};
}
