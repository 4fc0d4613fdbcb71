#include "app/App.h"
#include "app/Topology.h"
#include "platform/UserMessages.h"
#include "platform/Lock.h"
#include "platform/PostMessage.h"
#include "switch/L2SwitchNode.h"

#include <QObject>

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kSearchParameter = 30;

// The searches a switch has left unanswered: the 32-bit difference of its
// counters, which stays right when the counters wrap.
int32_t UnansweredSearches(L2SWITCHNODE& sw)
{
    platform::Lock poll(sw.csPoll);
    platform::Lock answer(sw.csPollAnswer);
    return static_cast<int32_t>(static_cast<uint32_t>(sw.pollsSent) -
                                static_cast<uint32_t>(sw.pollsAnswered));
}

}  // namespace

void CNorvelApp::BuildSearchRequest(SEARCHREQUEST& request)
{
    std::memset(&request, 0, sizeof request);
    request.searchParameter = kSearchParameter;
    ERRORINFO ignored;  // without an adapter the search cannot be sent either
    network.GetMacAddress(request.managerMac, -1, ignored);
    platform::Lock lock(topologyLock);
    if (topologyNodeCount != TOPOLOGY_NODE_MAX)
        return;
    int32_t k = 0;
    for (const TOPOLOGYNODE* node = topologyNodes.first; node && k < SEARCH_KNOWN_MAC_MAX;
         node = node->next)
        std::memcpy(request.knownMacs[k++], node->macAddress, MAC_ADDRESS_SIZE);
    request.knownMacCount = k;
}

void CNorvelApp::PollSwitches()
{
    platform::PostMessage(messageTarget.load(), UM_CHECK_LOST_SWITCHES);

    SEARCHREQUEST request;
    BuildSearchRequest(request);
    // A search that cannot be sent is not reported: its switches simply do
    // not answer and are lost after the configured count.
    SendSearchRequest(request, &searchRequestId);

    platform::Lock list(switchListLock);
    for (L2SWITCHNODE* sw : switchNodes) {
        if (sw->active.load() != 1)
            continue;
        platform::Lock poll(sw->csPoll);
        sw->pollsSent = static_cast<int32_t>(static_cast<uint32_t>(sw->pollsSent) + 1u);
    }
}

int32_t CNorvelApp::CheckLostSwitches()
{
    if (treeChangeDepth > 0) {
        deferredLostCheck = 1;
        return 1;
    }
    int32_t downCount = 0;
    {
        platform::Lock lock(configLock);
        downCount = configData.watchDownCount;
    }
    int32_t removed = 0;
    {
        TreeChangeScope scope(*this);
        // By index, the length read anew: a removal moves the rest up.
        for (size_t i = 0; i < switchNodes.size();) {
            L2SWITCHNODE* sw = switchNodes[i];
            if (sw->active.load() != 1 || UnansweredSearches(*sw) < downCount ||
                sw->IsSettingChangePending()) {
                ++i;
                continue;
            }
            // Only the grace of the switches below it may keep a lost switch.
            sw->graceCount = 0;
            int32_t gone = 0;
            {
                platform::Lock lock(topologyLock);
                TOPOLOGYNODE* node = sw->treeNode;
                if (IsTopologyNode(node) && !node->parent)
                    gone = RemoveTopologyEntry(&rootPortList, node->parentEntry, 1);
            }
            FinishSwitchRemovals();
            if (gone) {
                removed = 1;
                continue;
            }
            ++i;
        }
    }
    if (removed)
        platform::PostMessage(view.load(), UM_RELAYOUT);
    return 1;
}

void CNorvelApp::OnCheckLostSwitches()
{
    CheckLostSwitches();
}

void CNorvelApp::OnAdapterStatus(uintptr_t status)
{
    if (status == 1)
        return;
    if (treeChangeDepth > 0) {
        deferredAdapterStatus = static_cast<int32_t>(status);
        return;
    }
    TreeChangeScope scope(*this);
    platform::Lock lock(topologyLock);
    // The oldest branch, one per report; a kept branch or an unregistered
    // oldest node stops the removal until it changes.
    TOPOLOGYNODE* oldest = topologyNodes.first;
    if (!oldest || !oldest->switchNode)
        return;
    RemoveTopologyEntry(oldest->parentList, oldest->parentEntry, 1);
}

void CNorvelApp::OnForgetRootSwitchById(uint64_t instanceId)
{
    const auto it = std::find_if(switchNodes.begin(), switchNodes.end(),
                                 [&](L2SWITCHNODE* sw) { return sw->instanceId == instanceId; });
    if (it != switchNodes.end())
        OnForgetRootSwitch(*it);
}

void CNorvelApp::OnForgetRootSwitch(L2SWITCHNODE* sw)
{
    if (!sw || std::find(switchNodes.begin(), switchNodes.end(), sw) == switchNodes.end())
        return;
    if (treeChangeDepth > 0) {
        deferredForgets.push_back(sw->instanceId);
        return;
    }
    TreeChangeScope scope(*this);
    int32_t removed = 0;
    {
        platform::Lock lock(topologyLock);
        TOPOLOGYNODE* node = sw->treeNode;
        if (IsTopologyNode(node) && !node->parent)
            removed = RemoveTopologyEntry(&rootPortList, node->parentEntry, 0);
    }
    // A deeper switch stays; its tile pauses as at the start of a reflection.
    // (Inside the scope: work deferred meanwhile may remove sw when it ends.)
    if (!removed)
        platform::SendMessage(sw->iconWnd.load(), UM_REFLECT_BEGIN);
}
