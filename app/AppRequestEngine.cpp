// The request engine: sequence numbers, the sender of one request, the list
// of waiting requests, and the routing of every accepted frame by message
// kind, done by the capture thread that read it (the network interface's
// frame handler).

#include "app/App.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "switch/L2SwitchNode.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Where a received message goes.
enum class Route { Drop, SearchResponse, Response, Notice };

struct ROUTEROW {
    int32_t kind;
    Route route;
};

// Kinds not listed (requests, the leave notice) are dropped.
constexpr ROUTEROW kRoutes[] = {
    {MSG_SEARCH_RESPONSE, Route::SearchResponse},  {MSG_FIRMWARE_PREPARE_RESPONSE, Route::Response},
    {MSG_FIRMWARE_DATA_RESPONSE, Route::Response}, {MSG_FIRMWARE_ABORT_RESPONSE, Route::Response},
    {MSG_FUNCTION_RESPONSE, Route::Response},      {MSG_CONFIG_CHECK_RESPONSE, Route::Response},
    {MSG_CONFIG_SYNC_RESPONSE, Route::Response},   {MSG_PORT_LINK_UP, Route::Notice},
    {MSG_PORT_LINK_DOWN, Route::Notice},           {MSG_FAN_ALARM, Route::Notice},
    {MSG_PORT_LOOP_DETECTED, Route::Notice},
};

Route RouteOf(int32_t kind)
{
    for (const ROUTEROW& row : kRoutes)
        if (row.kind == kind)
            return row.route;
    return Route::Drop;
}

// Octets of one encoded request and of one received message.
constexpr size_t kMessageBufferOctets = 1600;

// The first active node whose record has mac: the one a search answer or a
// notice of that switch belongs to. switchListLock held by the caller.
L2SWITCHNODE* FirstActiveNodeOf(const std::vector<L2SWITCHNODE*>& nodes, const uint8_t* mac)
{
    for (L2SWITCHNODE* node : nodes)
        if (node && node->active.load() && node->data &&
            std::memcmp(node->data->macAddress, mac, MAC_ADDRESS_SIZE) == 0)
            return node;
    return nullptr;
}

}  // namespace

int32_t CNorvelApp::GetNextRequestId()
{
    platform::Lock lock(requestIdLock);
    return static_cast<int32_t>(nextRequestId++);
}

int CNorvelApp::SendRequest(SWITCHPACKET& packet, const uint8_t* destinationMac,
                            platform::Event* replyEvent, std::atomic<int32_t>* sequenceIdOut,
                            int useGivenId, int32_t givenId, ERRORINFO& error,
                            const SENDSTOPS* stops)
{
    packet.reserved = 0;
    packet.sequenceId = useGivenId ? givenId : GetNextRequestId();

    // The failures go into the caller's record, never into the network
    // interface's lastError, which is the opening thread's. The MAC of the
    // selected adapter is missing only when none is selected.
    if (!network.GetMacAddress(packet.sourceMac, -1, error))
        return 0;
    std::memcpy(packet.destinationMac, destinationMac, MAC_ADDRESS_SIZE);

    uint8_t buffer[kMessageBufferOctets];
    size_t length = 0;
    ERRORINFO encodeError;
    if (!EncodeMessage(encodeError, buffer, sizeof buffer, packet, length)) {
        error = encodeError;
        return 0;
    }

    // A stop ends the wait for the frame's turn at once: another thread's
    // send to a stalled helper may hold networkLock for its whole deadline,
    // again and again.
    if (!stops) {
        networkLock.lock();
    } else if (!networkLock.LockUnless(stops->events, stops->stopped)) {
        error.Set(ERR_SEND_INTERRUPTED);
        return 0;
    }
    platform::InterruptibleLockGuard net(networkLock, std::adopt_lock);
    if (stops && stops->stopped && stops->stopped()) {
        error.Set(ERR_SEND_INTERRUPTED);
        return 0;
    }
    // Registration and the number come before the frame: the answer may be
    // dispatched before SendPacket returns.
    if (replyEvent) {
        platform::Lock pending(pendingLock);
        // A signal left over from an earlier try of the same waiter belongs to
        // a registration that is gone; the new one starts unsignalled.
        replyEvent->Reset();
        PACKETINFO& info = pendingRequests.emplace_back();
        info.sequenceId = packet.sequenceId;
        info.event = replyEvent;
        info.answered = 0;
        std::memcpy(info.destinationMac, destinationMac, MAC_ADDRESS_SIZE);
    }
    if (sequenceIdOut)
        sequenceIdOut->store(packet.sequenceId);

    if (!network.SendPacket(buffer, static_cast<int>(length), error)) {
        if (replyEvent) {
            // This try's entry is the last one of its event: nobody else
            // registers while networkLock is held.
            platform::Lock pending(pendingLock);
            auto it = std::find_if(pendingRequests.rbegin(), pendingRequests.rend(),
                                   [&](const PACKETINFO& p) { return p.event == replyEvent; });
            if (it != pendingRequests.rend())
                pendingRequests.erase(std::next(it).base());
        }
        return 0;
    }
    return 1;
}

int CNorvelApp::TakeResponse(SWITCHPACKET* packet, platform::Event* replyEvent)
{
    int32_t answered = 0;
    {
        platform::Lock pending(pendingLock);
        auto it = std::find_if(pendingRequests.begin(), pendingRequests.end(),
                               [&](const PACKETINFO& p) { return p.event == replyEvent; });
        if (it == pendingRequests.end())
            return 0;
        answered = it->answered;
        if (answered && packet)
            *packet = it->response;
        pendingRequests.erase(it);
    }
    // The router sets an answered request's event after it let go of
    // pendingLock; the waiter may destroy its event once this returns, so
    // a set still on its way is waited for. It is a few instructions away.
    if (answered)
        while (eventsBeingSet.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    return answered;
}

void CNorvelApp::ProcessReceivedFrames()
{
    uint8_t buffer[kMessageBufferOctets];
    SWITCHPACKET packet;
    ERRORINFO decodeError;
    std::vector<platform::Event*> wake;
    platform::Lock gate(dispatchLock);
    while (network.GetPacketCount() > 0) {
        const int count = network.ReadPacket(buffer, sizeof buffer);
        // While the dispatch is stopped what arrives is dropped.
        if (count <= 0 || !dispatching.load())
            continue;
        // Frames that do not decode are dropped without a report.
        if (!DecodeMessage(decodeError, buffer, static_cast<size_t>(count), packet))
            continue;

        switch (RouteOf(packet.applicationNumber)) {
        case Route::SearchResponse:
            // Only answers to the latest search: the previous search's, or
            // another tool's, are dropped.
            if (packet.sequenceId != searchRequestId.load())
                break;
            {
                platform::Lock lock(searchResponseLock);
                searchResponses.push_back(packet);
            }
            platform::PostMessage(view.load(), UM_SEARCH_RESPONSES_QUEUED);
            // The first active node of the answering switch counts as alive.
            {
                platform::Lock nodes(switchListLock);
                if (L2SWITCHNODE* node = FirstActiveNodeOf(switchNodes, packet.sourceMac))
                    node->MarkAlive();
            }
            break;

        case Route::Response: {
            // The waiter judges the kind; the sender must be the switch the
            // request went to. The events are set once the lock is free, so
            // that a woken waiter does not at once wait for it.
            wake.clear();
            {
                platform::Lock pending(pendingLock);
                for (PACKETINFO& info : pendingRequests) {
                    if (info.sequenceId != packet.sequenceId ||
                        std::memcmp(info.destinationMac, packet.sourceMac, MAC_ADDRESS_SIZE) != 0)
                        continue;
                    info.answered = 1;
                    info.response = packet;
                    wake.push_back(info.event);
                }
                if (!wake.empty())
                    eventsBeingSet.fetch_add(1, std::memory_order_relaxed);
            }
            if (!wake.empty()) {
                for (platform::Event* event : wake)
                    event->Set();
                eventsBeingSet.fetch_sub(1, std::memory_order_release);
            }
            break;
        }

        case Route::Notice: {
            // Link-up, link-down, fan alarm and loop notices go to the first
            // active node whose MAC is sourceMac; a port notice only for a
            // port 1 to 24, made 0-based. Anything else is dropped.
            const int32_t kind = packet.applicationNumber;
            const int32_t port = kind == MSG_PORT_LINK_UP ? packet.body.portLinkUp.port
                                                          : packet.body.portNotice.port;
            if (kind != MSG_FAN_ALARM && (port < 1 || port > SWITCH_PORT_MAX))
                break;
            platform::Lock nodes(switchListLock);
            L2SWITCHNODE* target = FirstActiveNodeOf(switchNodes, packet.sourceMac);
            if (!target)
                break;
            if (kind == MSG_PORT_LINK_UP)
                target->SetPortLinkStatus(port - 1, packet.body.portLinkUp.linkStatus);
            else if (kind == MSG_PORT_LINK_DOWN)
                target->ClearPortLinkStatus(port - 1);
            else if (kind == MSG_FAN_ALARM)
                target->OnFanAlarm();
            else
                target->SetPortLoopDetected(port - 1);
            break;
        }

        case Route::Drop:
            break;
        }
    }
}

void CNorvelApp::OnFramesReceived()
{
    ProcessReceivedFrames();
}

int CNorvelApp::StartReceiveDispatch()
{
    platform::Lock gate(dispatchLock);
    dispatching = true;
    return 1;
}

void CNorvelApp::StopReceiveDispatch()
{
    // Taking the lock waits for a drain in progress: once this returns,
    // nothing received is routed any more.
    platform::Lock gate(dispatchLock);
    dispatching = false;
}
