#include "app/App.h"
#include "app/Topology.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"
#include "switch/SwitchNodeData.h"

#include <algorithm>
#include <cstring>
#include <new>

TOPOLOGYNODELIST topologyNodes;
int32_t topologyNodeCount = 0;
TOPOLOGYLIST rootPortList;
uint8_t pcMacAddress[MAC_ADDRESS_SIZE] = {};
const uint8_t nullMacAddress[MAC_ADDRESS_SIZE] = {};

namespace {

bool SameMac(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, MAC_ADDRESS_SIZE) == 0;
}

// The MAC an entry stands for: the station's own, or its switch's.
const uint8_t* EntryMac(const TOPOLOGYENTRY* entry)
{
    return entry->kind == ENTRY_SWITCH ? entry->node->macAddress : entry->macAddress;
}

void AppendEntry(TOPOLOGYLIST* list, TOPOLOGYENTRY* entry)
{
    entry->prev = list->last;
    entry->next = nullptr;
    if (list->last)
        list->last->next = entry;
    else
        list->first = entry;
    list->last = entry;
}

void UnlinkEntry(TOPOLOGYLIST* list, TOPOLOGYENTRY* entry)
{
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        list->first = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    else
        list->last = entry->prev;
    entry->prev = entry->next = nullptr;
}

void AppendNode(TOPOLOGYNODE* node)
{
    node->prev = topologyNodes.last;
    node->next = nullptr;
    if (topologyNodes.last)
        topologyNodes.last->next = node;
    else
        topologyNodes.first = node;
    topologyNodes.last = node;
    ++topologyNodeCount;
}

void UnlinkNode(TOPOLOGYNODE* node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        topologyNodes.first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        topologyNodes.last = node->prev;
    node->prev = node->next = nullptr;
    --topologyNodeCount;
}

// The first entry of lists[0..count-1] that stands for mac, in port order and
// each list from first to last; its list index goes to listIndex.
TOPOLOGYENTRY* FindMacInLists(TOPOLOGYLIST* lists, int32_t count, const uint8_t* mac,
                              int32_t* listIndex)
{
    for (int32_t i = 0; i < count; ++i) {
        for (TOPOLOGYENTRY* entry = lists[i].first; entry; entry = entry->next) {
            if (SameMac(EntryMac(entry), mac)) {
                if (listIndex)
                    *listIndex = i;
                return entry;
            }
        }
    }
    return nullptr;
}

// A switch busy with its settings: a configuration check or reflection runs.
bool IsBusyWithSettings(const L2SWITCHNODE& sw)
{
    if (sw.reflecting.load() == 1)
        return true;
    if (!sw.data)
        return false;
    const int32_t state = sw.data->state.load();
    return state == SWSTATE_REFLECT_PREPARE || state == SWSTATE_REFLECTING;
}

}  // namespace

int32_t IsNullMac(const uint8_t* mac)
{
    return SameMac(mac, nullMacAddress) ? 1 : 0;
}

int32_t IsTopologyNode(const TOPOLOGYNODE* node)
{
    if (!node)
        return 0;
    for (const TOPOLOGYNODE* n = topologyNodes.first; n; n = n->next)
        if (n == node)
            return 1;
    return 0;
}

TOPOLOGYNODE* FindTopologyNode(const uint8_t* mac)
{
    for (TOPOLOGYNODE* n = topologyNodes.first; n; n = n->next)
        if (SameMac(n->macAddress, mac))
            return n;
    return nullptr;
}

TOPOLOGYNODE* LocateTopologyNode(const uint8_t* senderMac,
                                 const uint8_t (*portMacs)[MAC_ADDRESS_SIZE], int32_t count)
{
    // A report naming one neighbour on two ports cannot be placed at all.
    for (int32_t i = 0; i < count; ++i) {
        if (IsNullMac(portMacs[i]))
            continue;
        for (int32_t j = i + 1; j < count; ++j)
            if (SameMac(portMacs[i], portMacs[j]))
                return nullptr;
    }

    if (TOPOLOGYNODE* known = FindTopologyNode(senderMac))
        return RefreshTopologyNode(known, portMacs, count);

    if (count <= 0)
        return nullptr;

    // The upstream port is the one port that shows the PC or a placed switch.
    // A zero MAC means "no neighbour" and is never upstream.
    int32_t upstream = -1;
    TOPOLOGYNODE* parent = nullptr;
    TOPOLOGYLIST* lists = nullptr;
    int32_t listCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (IsNullMac(portMacs[i]))
            continue;
        const bool isPc = SameMac(portMacs[i], pcMacAddress);
        TOPOLOGYNODE* candidate = isPc ? nullptr : FindTopologyNode(portMacs[i]);
        if (!isPc && !candidate)
            continue;
        if (upstream >= 0)
            return nullptr;  // two candidates
        upstream = i;
        parent = candidate;
        lists = candidate ? candidate->ports : &rootPortList;
        listCount = candidate ? candidate->portCount : 1;
    }
    if (upstream < 0 || listCount <= 0 || !lists)
        return nullptr;

    // Placed only once the switch above (or the PC's list) has it as a neighbour.
    int32_t listIndex = -1;
    TOPOLOGYENTRY* entry = FindMacInLists(lists, listCount, senderMac, &listIndex);
    if (!entry || entry->kind == ENTRY_SWITCH || topologyNodeCount >= TOPOLOGY_NODE_MAX)
        return nullptr;

    TOPOLOGYNODE* node = new (std::nothrow) TOPOLOGYNODE{};
    if (!node)
        return nullptr;
    node->ports = new (std::nothrow) TOPOLOGYLIST[static_cast<size_t>(count)]{};
    if (!node->ports) {
        delete node;
        return nullptr;
    }
    std::memcpy(node->macAddress, senderMac, MAC_ADDRESS_SIZE);
    node->switchNode = nullptr;
    node->busy = 0;
    node->upstreamPort = upstream;
    node->parent = parent;
    node->portCount = count;
    AppendNode(node);

    entry->kind = ENTRY_SWITCH;
    entry->node = node;
    node->parentList = &lists[listIndex];
    node->parentEntry = entry;

    for (int32_t k = 0; k < count; ++k)
        if (k != upstream)
            PlaceMacOnPort(node->ports, node->portCount, portMacs[k], k);
    return node;
}

TOPOLOGYNODE* RefreshTopologyNode(TOPOLOGYNODE* node, const uint8_t (*portMacs)[MAC_ADDRESS_SIZE],
                                  int32_t count)
{
    if (count != node->portCount)
        return nullptr;
    const uint8_t* above = node->parent ? node->parent->macAddress : pcMacAddress;
    if (!SameMac(portMacs[node->upstreamPort], above))
        return nullptr;
    for (int32_t k = 0; k < count; ++k)
        if (k != node->upstreamPort)
            PlaceMacOnPort(node->ports, node->portCount, portMacs[k], k);
    return node;
}

void PlaceMacOnPort(TOPOLOGYLIST* lists, int32_t listCount, const uint8_t* mac, int32_t port)
{
    if (port < 0 || port >= listCount)
        return;
    TOPOLOGYLIST* here = &lists[port];

    if (IsNullMac(mac)) {
        // The port shows no neighbour: what was seen there goes, except
        // switches that are still kept.
        TOPOLOGYENTRY* entry = here->first;
        while (entry) {
            TOPOLOGYENTRY* next = entry->next;
            if (entry->kind == ENTRY_STATION || !IsTopologyEntryKept(here, entry))
                RemoveTopologyEntry(here, entry, 0);
            entry = next;
        }
        return;
    }

    int32_t foundIn = -1;
    TOPOLOGYENTRY* found = FindMacInLists(lists, listCount, mac, &foundIn);
    if (found && foundIn == port)
        return;
    // Seen on another port now: a switch moved there goes with its branch and
    // is placed again when its own report fits.
    if (found)
        RemoveTopologyEntry(&lists[foundIn], found, 0);

    TOPOLOGYENTRY* station = new (std::nothrow) TOPOLOGYENTRY{};
    if (!station)
        return;
    station->kind = ENTRY_STATION;
    std::memcpy(station->macAddress, mac, MAC_ADDRESS_SIZE);
    AppendEntry(here, station);
}

int32_t IsTopologyEntryKept(TOPOLOGYLIST* list, TOPOLOGYENTRY* entry)
{
    (void)list;
    if (entry->kind != ENTRY_SWITCH)
        return 0;
    TOPOLOGYNODE* node = entry->node;
    if (L2SWITCHNODE* sw = node->switchNode) {
        if (IsBusyWithSettings(*sw))
            return 1;
        // Only this thread counts down; the worker may only set a new count.
        if (sw->graceCount.load() > 0) {
            sw->graceCount.fetch_sub(1);
            return 1;
        }
    }
    // Kept for the sake of the first kept entry below it (at most one grace
    // count is used per check).
    for (int32_t p = 0; p < node->portCount; ++p)
        for (TOPOLOGYENTRY* below = node->ports[p].first; below; below = below->next)
            if (IsTopologyEntryKept(&node->ports[p], below))
                return 1;
    return 0;
}

int32_t RemoveTopologyEntry(TOPOLOGYLIST* list, TOPOLOGYENTRY* entry, int32_t keepCheck)
{
    if (entry->kind == ENTRY_SWITCH) {
        if (keepCheck && IsTopologyEntryKept(list, entry))
            return 0;
        TOPOLOGYNODE* node = entry->node;

        // Deepest first: the branch below goes before this switch.
        for (int32_t p = 0; p < node->portCount; ++p) {
            TOPOLOGYLIST* below = &node->ports[p];
            while (below->first)
                RemoveTopologyEntry(below, below->first, 0);
        }

        if (L2SWITCHNODE* sw = node->switchNode) {
            // The switch node must not point at a freed tree node, whether or
            // not it is removed here.
            if (sw->treeNode == node)
                sw->treeNode = nullptr;
            node->switchNode = nullptr;
            const auto& nodes = theApp.switchNodes;
            const auto it = std::find(nodes.begin(), nodes.end(), sw);
            // Only taken out of the list here: the caller finishes the
            // removal once it has released topologyLock.
            if (it != nodes.end() && sw->active.load() == 1)
                theApp.TakeOutSwitchNode(static_cast<int32_t>(it - nodes.begin()),
                                         theApp.networkStopping.load());
        }

        delete[] node->ports;
        node->ports = nullptr;
        UnlinkNode(node);
        delete node;
    }
    UnlinkEntry(list, entry);
    delete entry;
    return 1;
}

void EmptyTopology()
{
    while (rootPortList.first)
        RemoveTopologyEntry(&rootPortList, rootPortList.first, 0);
    // Every node hangs below the root list; anything left over would be a
    // broken link, and is freed all the same.
    while (TOPOLOGYNODE* node = topologyNodes.first) {
        for (int32_t p = 0; p < node->portCount; ++p)
            while (node->ports[p].first) {
                TOPOLOGYENTRY* entry = node->ports[p].first;
                UnlinkEntry(&node->ports[p], entry);
                delete entry;
            }
        delete[] node->ports;
        UnlinkNode(node);
        delete node;
    }
    topologyNodeCount = 0;
}

// ---- The application's side of the tree ----

CNorvelApp::TreeChangeScope::TreeChangeScope(CNorvelApp& owner) : app(owner)
{
    ++app.treeChangeDepth;
}

CNorvelApp::TreeChangeScope::~TreeChangeScope()
{
    // Removals the change began are finished while the tree still counts as
    // changing: their message boxes' loops only note further changes.
    if (app.treeChangeDepth == 1)
        app.FinishSwitchRemovals();
    if (--app.treeChangeDepth == 0)
        app.RunDeferredTreeChanges();
}

void CNorvelApp::RunDeferredTreeChanges()
{
    // Each run opens a scope of its own and may defer more (a nested loop
    // again); go on until nothing is left.
    for (;;) {
        if (deferredReset) {
            // Emptying the tree supersedes what else was noted for it.
            deferredReset = 0;
            deferredAdapterStatus = -1;
            deferredForgets.clear();
            deferredLostCheck = 0;
            deferredSearchResponses = 0;
            ResetTopology();
        } else if (deferredAdapterStatus >= 0) {
            const int32_t status = deferredAdapterStatus;
            deferredAdapterStatus = -1;
            OnAdapterStatus(static_cast<uintptr_t>(status));
        } else if (!deferredForgets.empty()) {
            const uint64_t instanceId = deferredForgets.front();
            deferredForgets.erase(deferredForgets.begin());
            OnForgetRootSwitchById(instanceId);
        } else if (deferredLostCheck) {
            deferredLostCheck = 0;
            CheckLostSwitches();
        } else if (deferredSearchResponses) {
            deferredSearchResponses = 0;
            ProcessSearchResponses();
        } else {
            return;
        }
    }
}

void CNorvelApp::ProcessSearchResponses()
{
    {
        platform::Lock lock(processingLock);
        if (processingSearchResponses == 1)
            return;  // the running call picks up what was queued meanwhile
        if (treeChangeDepth > 0) {
            // A removal is half done below us (its message box runs this
            // loop): the responses wait in their queue until it has ended.
            deferredSearchResponses = 1;
            return;
        }
        processingSearchResponses = 1;
    }
    {
        TreeChangeScope scope(*this);
        // Every switch this pass registers is saved with one write.
        ConfigSaveBatch saves(*this);
        for (;;) {
            SWITCHPACKET packet;
            {
                platform::Lock lock(searchResponseLock);
                if (searchResponses.empty())
                    break;
                packet = searchResponses.front();
                searchResponses.pop_front();
            }
            // A sender without a MAC of its own cannot be placed; its zero
            // reference MAC would otherwise empty the PC's list as a port
            // without neighbours.
            if (IsNullMac(packet.sourceMac))
                continue;
            const SEARCHRESPONSE& response = packet.body.searchResponse;
            const int32_t portCount = std::clamp(response.portMacCount, 0, SEARCH_PORT_MAC_MAX);

            TOPOLOGYNODE* node = nullptr;
            {
                platform::Lock lock(topologyLock);
                if (SameMac(response.referenceMac, packet.sourceMac))
                    PlaceMacOnPort(&rootPortList, 1, packet.sourceMac, 0);
                node = LocateTopologyNode(packet.sourceMac, response.portMacs, portCount);
            }
            // A switch seen elsewhere now has left the tree: it is gone before
            // a registration below may take its stored record.
            FinishSwitchRemovals();
            if (!node)
                continue;

            L2SWITCHNODE* sw = node->switchNode;
            if (!sw || (sw->data && sw->data->modelCode == 0 && !node->busy)) {
                {
                    platform::Lock lock(addSwitchLock);
                    addSwitchQueue.push_back(ADDSWITCHINFO{packet, node});
                }
                // Registered at once, so that the comparison below already
                // sees the new node and its checksums.
                OnAddSwitches();
            }

            sw = node->switchNode;
            if (!sw || sw->infoComplete.load() != 1 || !sw->data)
                continue;
            sw->MarkAlive();
            SWITCHDATA& record = *sw->data;
            if (!sw->IsSettingChangePending() && record.configChecked == 1 &&
                response.settingsChecksum != record.syncedChecksum && !sw->RequestReflect(0))
                record.modelCode = 0;
            CopyRecordNeighbours(record, response);
        }
        platform::Lock lock(processingLock);
        processingSearchResponses = 0;
    }
}

void CNorvelApp::ResetTopology()
{
    if (treeChangeDepth > 0) {
        // Asked from a nested loop while the tree is being changed (the end
        // of the program, or a suspend, from a removal's message box): the
        // removal below goes on walking the tree, so the tree is emptied
        // when it has ended.
        deferredReset = 1;
        return;
    }
    TreeChangeScope scope(*this);
    platform::Lock lock(topologyLock);
    EmptyTopology();
}
