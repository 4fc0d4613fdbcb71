#pragma once
// Whether a firmware update sits in the preparation's pause: the moment the
// transfer and page tests act in, learnt from the program's own state.

#include "app/App.h"
#include "protocol/MessageBodies.h"
#include "sim/Simulator.h"
#include "switch/L2SwitchNode.h"

namespace fwtest {

// In the pause after the preparation's answer number asked: the switch mac
// has had that many questions, the last one's answer is taken (no request
// waits) and the pause's waiter event is the node's only one.
inline bool InPreparationPause(CSimulator& sim, const SIMMAC& mac, L2SWITCHNODE& node, int asked)
{
    if (sim.CountRequests(mac, MSG_FIRMWARE_PREPARE_REQUEST) != asked)
        return false;
    {
        platform::Lock lock(theApp.pendingLock);
        if (!theApp.pendingRequests.empty())
            return false;
    }
    platform::Lock lock(node.csWaiters);
    return node.waiterEvents.size() == 1;
}

}  // namespace fwtest
