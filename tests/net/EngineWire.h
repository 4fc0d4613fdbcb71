#pragma once
// Helpers of the request-engine wire tests: opening the tool's network
// interface on one end of a veth, building the frames a switch sends, and
// reading the tool's requests at the far end.

#include "app/App.h"
#include "protocol/MessageCodec.h"
#include "protocol/NetInterface.h"
#include "tests/net/VethPair.h"
#include "tests/support/Waits.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

// Polls pred every millisecond until it holds; false after timeoutMs. The
// default is for an event that must come.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs = testsupport::kMustComeMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Empties what the request engine and the search handling keep between
// requests (waiting requests, queued search responses and registrations,
// the latest search number, the last error), so that a test in a process
// that ran others starts as the program does.
inline void ClearRequestState(CNorvelApp& app)
{
    {
        platform::Lock lock(app.pendingLock);
        app.pendingRequests.clear();
    }
    {
        platform::Lock lock(app.searchResponseLock);
        app.searchResponses.clear();
    }
    {
        platform::Lock lock(app.addSwitchLock);
        app.addSwitchQueue.clear();
    }
    app.searchRequestId = -1;
    app.lastError.Set(0);
    // A test that stopped the program's traffic (Shutdown) leaves the
    // interface stopping; the next one starts as StartNetwork would.
    app.network.SetStopping(false);
}

// Selects ifName among the adapters, opens it and starts capture, whose
// thread routes what it reads to the application. Empty on success, else
// what failed.
inline std::string OpenToolOn(CNorvelApp& app, const std::string& ifName)
{
    CNetInterface& net = app.network;
    if (!net.EnumAdapters())
        return "EnumAdapters failed: " + std::to_string(net.lastError.code);
    net.selectedIndex = -1;
    for (size_t i = 0; i < net.adapters.size(); ++i)
        if (net.adapters[i].deviceName == ifName)
            net.selectedIndex = static_cast<int32_t>(i);
    if (net.selectedIndex < 0)
        return ifName + " is not among the adapters";
    if (!net.OpenAdapter())
        return "OpenAdapter failed: " + std::to_string(net.lastError.code) + " " +
               net.lastError.text;
    if (!net.StartCapture())
        return "StartCapture failed: " + std::to_string(net.lastError.code);
    return {};
}

// Closes what OpenToolOn opened: stops capture, closes the adapter and
// leaves no event of a test to be set on arriving frames.
inline void CloseTool(CNorvelApp& app)
{
    app.network.StopCapture();
    app.network.Close();
    app.network.notifyEvent = nullptr;
}

// A function request of the "system-name" get, as an accessor builds it.
inline SWITCHPACKET FunctionGetRequest()
{
    SWITCHPACKET p{};
    p.applicationNumber = MSG_FUNCTION_REQUEST;
    p.body.functionRequest.operation = OP_GET;
    p.body.functionRequest.functionId = 0x0106;
    p.body.functionRequest.valueType = VALUE_NULL;
    p.body.functionRequest.indexType = INDEX_NONE;
    return p;
}

inline SWITCHPACKET KindRequest(int32_t kind)
{
    if (kind == MSG_FUNCTION_REQUEST)
        return FunctionGetRequest();
    SWITCHPACKET p{};
    p.applicationNumber = kind;
    return p;
}

// A message of kind from a switch, with the given sequence number. Function
// responses carry value as their integer; search responses carry value as
// their settings checksum.
inline SWITCHPACKET SwitchMessage(int32_t kind, int32_t sequenceId, const uint8_t* from,
                                  const uint8_t* to, int64_t value = 0)
{
    SWITCHPACKET p{};
    p.applicationNumber = kind;
    p.sequenceId = sequenceId;
    std::memcpy(p.sourceMac, from, 6);
    std::memcpy(p.destinationMac, to, 6);
    switch (kind) {
    case MSG_FUNCTION_RESPONSE:
        p.body.functionResponse.result = RESULT_OK;
        p.body.functionResponse.valueType = VALUE_INTEGER;
        p.body.functionResponse.value.integer = value;
        break;
    case MSG_SEARCH_RESPONSE:
        p.body.searchResponse.settingsChecksum = static_cast<int32_t>(value);
        break;
    case MSG_FUNCTION_REQUEST:
        p.body.functionRequest = FunctionGetRequest().body.functionRequest;
        break;
    case MSG_PORT_LINK_UP:
        p.body.portLinkUp.port = 1;
        p.body.portLinkUp.linkStatus = 4;
        break;
    default:
        break;  // results 0, ports 0: enough for the kinds tests send
    }
    return p;
}

// The Ethernet frame a switch sends with this message.
inline std::vector<uint8_t> ResponseFrame(const SWITCHPACKET& packet)
{
    uint8_t message[1600];
    size_t length = 0;
    ERRORINFO error;
    if (!EncodeMessage(error, message, sizeof message, packet, length))
        return {};
    return nettest::BuildFrame(kResponseMulticast, packet.sourceMac, kProtocolEtherType,
                               std::vector<uint8_t>(message, message + length));
}

// The next protocol request the far end sees within timeoutMs (other
// traffic is skipped); false when none came or it does not decode. The
// default is for a request that must come.
inline bool ReceiveRequest(nettest::RawSocket& far, SWITCHPACKET& request,
                           int timeoutMs = testsupport::kMustComeMs)
{
    uint8_t frame[2048];
    for (;;) {
        const int n = far.Receive(frame, sizeof frame, timeoutMs);
        if (n < 0)
            return false;
        if (n < kEthernetHeaderOctets || std::memcmp(frame, kRequestMulticast, 6) != 0 ||
            frame[12] != 0xE8 || frame[13] != 0x12)
            continue;
        ERRORINFO error;
        return DecodeMessage(error, frame + kEthernetHeaderOctets,
                             static_cast<size_t>(n - kEthernetHeaderOctets), request) == 1;
    }
}

}  // namespace enginetest
