#pragma once
// One request waiting for its response. Lives in CNorvelApp::pendingRequests
// (guarded by CNorvelApp::pendingLock) from its registration before the frame
// is sent until CNorvelApp::TakeResponse for its event.

#include "platform/Event.h"
#include "protocol/MessageCodec.h"

#include <cstdint>

struct PACKETINFO {
    int32_t sequenceId;      // the request's sequence number
    platform::Event* event;  // the waiter's reply event (auto-reset, owned by the waiter)
    int32_t answered;        // 0 until a response arrived, then 1
    SWITCHPACKET response;   // copy of the decoded response
    // The switch the request went to: only a response whose sourceMac is this
    // address ends the wait, so no other device can answer in its place.
    uint8_t destinationMac[MAC_ADDRESS_SIZE];
};
