#pragma once
// The topology tree of the managed switches below the PC: one TOPOLOGYNODE
// per placed switch, each with one TOPOLOGYLIST per port of its report; the
// entries of a list are the MACs seen on that port (stations) and the placed
// switches reached through it. The PC's own list is rootPortList.
//
// Threads: the tree changes only on the user-interface thread, always under
// theApp.topologyLock; other threads (the poll thread) read it only under
// that lock. TOPOLOGYNODE::switchNode and TOPOLOGYNODE::busy are written on
// the user-interface thread only.

#include "protocol/MessageBodies.h"
#include "protocol/MessageCodec.h"

#include <cstdint>

class L2SWITCHNODE;
struct TOPOLOGYNODE;

// The tree never holds more switches than this.
constexpr int32_t TOPOLOGY_NODE_MAX = 8;

enum TopologyEntryKind : int32_t {
    ENTRY_STATION = 0,  // a MAC seen on the port
    ENTRY_SWITCH = 1,   // a placed switch reached through the port
};

// One entry of a port list, from the heap.
struct TOPOLOGYENTRY {
    int32_t kind;  // TopologyEntryKind
    union {
        uint8_t macAddress[MAC_ADDRESS_SIZE];  // ENTRY_STATION
        TOPOLOGYNODE* node;                    // ENTRY_SWITCH
    };
    TOPOLOGYENTRY* prev;
    TOPOLOGYENTRY* next;
};

// The entries seen on one port; new entries go to the end.
struct TOPOLOGYLIST {
    TOPOLOGYENTRY* first = nullptr;
    TOPOLOGYENTRY* last = nullptr;
};

// One placed switch, from the heap together with its port lists.
struct TOPOLOGYNODE {
    uint8_t macAddress[MAC_ADDRESS_SIZE];
    L2SWITCHNODE* switchNode;  // null until registration creates it
    int32_t busy;              // 1 while registration works on the node
    int32_t upstreamPort;      // report index of the port facing the parent or the PC
    TOPOLOGYNODE* parent;      // null directly below the PC
    int32_t portCount;         // port lists = neighbour MACs of the creating report
    TOPOLOGYLIST* ports;       // portCount lists
    TOPOLOGYLIST* parentList;  // the list holding this node's entry
    TOPOLOGYENTRY* parentEntry;
    TOPOLOGYNODE* prev;  // links of topologyNodes
    TOPOLOGYNODE* next;
};

// All nodes in creation order.
struct TOPOLOGYNODELIST {
    TOPOLOGYNODE* first = nullptr;
    TOPOLOGYNODE* last = nullptr;
};

// One switch waiting for registration: its search response and its node.
struct ADDSWITCHINFO {
    SWITCHPACKET packet;
    TOPOLOGYNODE* node;
};

// ---- Program-wide state (theApp.topologyLock) ----
extern TOPOLOGYNODELIST topologyNodes;
extern int32_t topologyNodeCount;  // 0 to TOPOLOGY_NODE_MAX
extern TOPOLOGYLIST rootPortList;
extern uint8_t pcMacAddress[MAC_ADDRESS_SIZE];  // the selected adapter's MAC, read at start-up
extern const uint8_t nullMacAddress[MAC_ADDRESS_SIZE];  // all zero: a port without a neighbour

// ---- Placement and removal (user-interface thread, under theApp.topologyLock) ----
// A removal may take switch nodes away, whose removal may run a nested
// message loop: callers hold a CNorvelApp::TreeChangeScope around their
// change, so that the tree handlers reached from that loop wait for it.

// The sender's node, found and refreshed or newly placed, for a report of
// count port MACs; null when the report is not accepted.
TOPOLOGYNODE* LocateTopologyNode(const uint8_t* senderMac,
                                 const uint8_t (*portMacs)[MAC_ADDRESS_SIZE], int32_t count);
// Applies a known switch's report to its node; null when it does not fit.
TOPOLOGYNODE* RefreshTopologyNode(TOPOLOGYNODE* node, const uint8_t (*portMacs)[MAC_ADDRESS_SIZE],
                                  int32_t count);
// Enters mac as seen on port of lists (moving it from another port of the
// same lists); a zero mac empties the port of everything not kept.
void PlaceMacOnPort(TOPOLOGYLIST* lists, int32_t listCount, const uint8_t* mac, int32_t port);
// 1 when the entry must stay because its switch, or one below it, is busy
// with its settings or still has grace; may use up one grace count.
int32_t IsTopologyEntryKept(TOPOLOGYLIST* list, TOPOLOGYENTRY* entry);
// Removes the entry, and for a switch everything below it, taking the switch
// nodes of the branch out of the list (deepest first); the caller finishes
// their removal with theApp.FinishSwitchRemovals once it has released
// topologyLock. With keepCheck 1 a kept entry stays: returns 0 and changes
// nothing. 1 when removed.
int32_t RemoveTopologyEntry(TOPOLOGYLIST* list, TOPOLOGYENTRY* entry, int32_t keepCheck);
// Removes every entry of the tree without the keep check: afterwards there
// are no nodes and rootPortList is empty.
void EmptyTopology();
// 1 when node is one of topologyNodes.
int32_t IsTopologyNode(const TOPOLOGYNODE* node);
// The node of topologyNodes with this MAC, or null.
TOPOLOGYNODE* FindTopologyNode(const uint8_t* mac);
// 1 for six zero octets.
int32_t IsNullMac(const uint8_t* mac);
