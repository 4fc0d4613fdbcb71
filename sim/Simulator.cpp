/*
 * Puts a group of simulated switches on a Linux raw packet socket, or on an in-memory outbox while
 * no socket is open. A request frame goes through HandleFrame, which decodes it, shows it to an
 * optional gate, lets each addressed switch answer, logs the request with that switch and passes
 * the answer to Emit. Emit builds the Ethernet frame and either sends it at once, queues it by due
 * time for the wire thread, or stores it for TakeOutbox. The switches, the queue, the outbox and
 * the gate are shared between the wire thread and callers under one lock, which the public methods
 * take themselves, while Find, Emit, AppendLog and AnswerUnknownFunction expect it to be held.
 * Stop must join the wire thread before taking that lock.
 */
#include "sim/Simulator.h"

#include "platform/Tick.h"
#include "protocol/FunctionTable.h"
#include "protocol/MessageCodec.h"

#include <net/ethernet.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Destination MAC (6), source MAC (6) and EtherType (2); the protocol message starts right behind
// them.
constexpr size_t FRAME_HEADER_SIZE = 14;
// The shortest Ethernet frame without its 4-octet check sequence; Emit pads shorter frames with
// zeros up to this size.
constexpr size_t FRAME_MIN_SIZE = 60;
constexpr size_t FRAME_BUFFER_SIZE = 1600;
// Longest sleep of the wire thread, and the least time between two advances of the traffic
// counters.
constexpr uint32_t TRAFFIC_TICK_MS = 1000;

// Reads exactly 6 octets, so the caller must have checked that many are there.
SIMMAC MacOf(const uint8_t* octets)
{
    SIMMAC mac{};
    std::memcpy(mac.data(), octets, mac.size());
    return mac;
}

// The lowest bit of the first octet marks a group address: 01:... is multicast, 02:... is not, and
// the broadcast address FF:... counts as multicast too.
bool IsMulticast(const SIMMAC& mac)
{
    return (mac[0] & 1) != 0;
}

// The result a switch answered with, for the request log.
int32_t ResultOf(const SWITCHPACKET& response)
{
    switch (response.applicationNumber) {
    case MSG_SEARCH_RESPONSE:
        return response.body.searchResponse.result;
    case MSG_FUNCTION_RESPONSE:
        return response.body.functionResponse.result;
    case MSG_CONFIG_CHECK_RESPONSE:
        return response.body.configCheckResponse.result;
    // Answers without a case above are read through the plain result body, so a new answer kind
    // with a layout of its own needs its own case.
    default:
        return response.body.resultBody.result;
    }
}

// Copies the request into a log entry before it is handled. answeredResult keeps its default of -1
// until HandleFrame knows that an answer goes out.
SIMREQUESTLOG LogEntryOf(const SWITCHPACKET& request)
{
    SIMREQUESTLOG entry;
    entry.kind = request.applicationNumber;
    entry.sequenceId = request.sequenceId;
    entry.source = MacOf(request.sourceMac);
    if (request.applicationNumber == MSG_FUNCTION_REQUEST) {
        const FUNCTIONREQUEST& function = request.body.functionRequest;
        entry.functionId = function.functionId;
        entry.operation = function.operation;
        entry.valueType = function.valueType;
        // A MAC index goes into octets, the same field that an octet string value uses below; if a
        // request carries both, the value replaces the MAC.
        if (function.indexType == INDEX_MAC_ADDRESS) {
            entry.octets.assign(reinterpret_cast<const char*>(function.indexMac), MAC_ADDRESS_SIZE);
        } else {
            entry.index1 = function.indexType == INDEX_NONE ? 0 : function.index1;
            // index2 is logged for the index types that use two numbers and as 0 otherwise, so an
            // unused field of the request does not reach the log.
            const bool twoIndexes = function.indexType == INDEX_NUMBER_PAIR ||
                                    function.indexType == INDEX_PORT_GROUP ||
                                    function.indexType == INDEX_PORT_COUNTER ||
                                    function.indexType == INDEX_PORT_VLAN_ENTRY;
            entry.index2 = twoIndexes ? function.index2 : 0;
        }
        // The length comes from the request, so it is limited to the value array before copying: a
        // negative length gives an empty string, and one above FUNCTION_VALUE_SIZE is cut to that
        // size.
        if (function.valueType == VALUE_INTEGER)
            entry.value = function.value.integer;
        else if (function.valueType == VALUE_OCTET_STRING)
            entry.octets.assign(reinterpret_cast<const char*>(function.value.octets),
                                static_cast<size_t>(std::clamp<int32_t>(function.valueLength, 0,
                                                                        FUNCTION_VALUE_SIZE)));
    } else if (request.applicationNumber == MSG_FIRMWARE_DATA_REQUEST) {
        entry.blockNumber = request.body.firmwareBlock.blockNumber;
        entry.dataLength = request.body.firmwareBlock.dataLength;
    }
    return entry;
}

// The header and Function ID of a function request that DecodeMessage
// refused because the function table does not know the ID.
struct UNKNOWNFUNCTION {
    int32_t sequenceId = 0;
    SIMMAC source{};
    SIMMAC destination{};
    int32_t operation = 0;
    uint16_t functionId = 0;
};

// Walks the message by hand in wire order: sequence, an integer that is not kept, sequence ID,
// source MAC, destination MAC, body tag, body length, another unused integer, operation and
// Function ID. Returns 1 only if all of that parses and the function table lacks the ID; on 0 the
// request may be partly filled and must not be used.
int ReadUnknownFunction(const uint8_t* message, size_t length, UNKNOWNFUNCTION& request)
{
    ERRORINFO error;
    BERREADER in{message, length};
    uint32_t sequenceLength = 0;
    int32_t reserved = 0;
    uint8_t mac[MAC_ADDRESS_SIZE];
    if (!BerGetSequence(error, in, sequenceLength) || !BerGetInteger(error, in, reserved) ||
        !BerGetInteger(error, in, request.sequenceId))
        return 0;
    if (!BerGetOctetString(error, in, mac, sizeof mac))
        return 0;
    request.source = MacOf(mac);
    if (!BerGetOctetString(error, in, mac, sizeof mac))
        return 0;
    request.destination = MacOf(mac);
    // The check for remaining octets must come first, since the cursor may stand at the end of the
    // message. Only the tag of a function request is accepted; other kinds that failed to decode
    // get no answer.
    if (in.left == 0 || *in.cursor != BER_APPLICATION_BODY + MSG_FUNCTION_REQUEST)
        return 0;
    ++in.cursor;
    --in.left;
    uint32_t bodyLength = 0;
    uint8_t id[2];
    if (!BerGetLength(error, in, bodyLength) || !BerGetInteger(error, in, reserved) ||
        !BerGetInteger(error, in, request.operation) || !BerGetOctetString(error, in, id, 2))
        return 0;
    // The ID is sent high octet first: 12 34 (hex) becomes 0x1234.
    request.functionId = static_cast<uint16_t>(id[0] << 8 | id[1]);
    // An ID the table does know means decoding failed for another reason, and the message is then
    // dropped instead of being answered as an unknown function.
    return FindFunctionById(request.functionId) == nullptr;
}

}  // namespace

CSimulator::CSimulator(std::string name) : interfaceName(std::move(name)) {}

// A std::thread that is still joinable when destroyed ends the program, so the wire thread is
// stopped and joined first.
CSimulator::~CSimulator()
{
    Stop();
}

// A steady clock, so setting the system time moves neither due times nor restart silences. Its
// origin is arbitrary: only differences between two readings mean something.
uint64_t CSimulator::Now() const
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The caller must hold the lock and keep holding it while it uses the pointer, because
// RemoveSwitch destroys the switch.
CSimSwitch* CSimulator::Find(const SIMMAC& mac)
{
    for (auto& simSwitch : switches) {
        if (simSwitch->Mac() == mac)
            return simSwitch.get();
    }
    return nullptr;
}

const CSimSwitch* CSimulator::Find(const SIMMAC& mac) const
{
    // The non-const overload changes nothing, so the cast only saves a second copy of the loop.
    return const_cast<CSimulator*>(this)->Find(mac);
}

// Makes all its checks before it changes anything, so a refused switch leaves the simulator as it
// was. A parent has to be added before the switches below it.
int CSimulator::AddSwitch(const SIMSWITCHCONFIG& config, ERRORINFO& error)
{
    platform::Lock guard(lock);
    const int32_t ports = SimModelPortCount(config.model);
    if (ports == 0) {
        error.Set(ERR_OUT_OF_RANGE, "model " + std::to_string(config.model));
        return 0;
    }
    // Requests and snapshots select a switch by its MAC alone, so two switches must not share one,
    // and a group address cannot name a single device.
    if (IsZeroMac(config.mac) || IsMulticast(config.mac) || Find(config.mac)) {
        error.Set(ERR_OUT_OF_RANGE,
                  "MAC " + FormatSimMac(config.mac) + " is zero, multicast or in use");
        return 0;
    }
    if (config.uplinkPort < 1 || config.uplinkPort > ports) {
        error.Set(ERR_OUT_OF_RANGE, "uplink port " + std::to_string(config.uplinkPort));
        return 0;
    }
    CSimSwitch* parent = nullptr;
    if (!IsZeroMac(config.parentMac)) {
        parent = Find(config.parentMac);
        if (!parent) {
            error.Set(ERR_OUT_OF_RANGE, "unknown parent " + FormatSimMac(config.parentMac));
            return 0;
        }
        const int32_t port = config.parentPort;
        // The parent's own uplink leads upwards and cannot carry a child, and a port holds at most
        // one switch. The range test comes first because Port() throws on a port outside the
        // range.
        if (port < 1 || port > parent->PortCount() || port == parent->Config().uplinkPort ||
            !IsZeroMac(parent->Port(port).switchMac)) {
            error.Set(ERR_OUT_OF_RANGE, "parent port " + std::to_string(port) + " of " +
                                            FormatSimMac(config.parentMac) + " is not free");
            return 0;
        }
    }
    // The vector holds pointers, so growing it does not move the switches and parent stays valid
    // below.
    switches.push_back(std::make_unique<CSimSwitch>(config));
    // Entering the child on the parent's port makes that port connected, and RefreshLink then
    // works out its link again from the parent's settings.
    if (parent) {
        parent->Port(config.parentPort).switchMac = config.mac;
        parent->RefreshLink(config.parentPort);
    }
    return 1;
}

int CSimulator::RemoveSwitch(const SIMMAC& mac)
{
    platform::Lock guard(lock);
    const auto found = std::find_if(switches.begin(), switches.end(),
                                    [&](const auto& simSwitch) { return simSwitch->Mac() == mac; });
    if (found == switches.end())
        return 0;
    // config refers into the switch itself, so the parent's port has to be freed before the erase
    // below destroys it.
    const SIMSWITCHCONFIG& config = (*found)->Config();
    // Find returns nullptr if the parent was removed earlier; there is then no port to free.
    if (CSimSwitch* parent = IsZeroMac(config.parentMac) ? nullptr : Find(config.parentMac)) {
        parent->Port(config.parentPort).switchMac = SIMMAC{};
        parent->RefreshLink(config.parentPort);
    }
    switches.erase(found);
    return 1;
}

// Returns 1 without further action when already running. On failure the socket is closed and
// neither socketFd nor the thread is touched, so the call can be repeated. Linux grants packet
// sockets only to privileged processes (CAP_NET_RAW).
int CSimulator::Start(ERRORINFO& error)
{
    platform::Lock guard(lock);
    if (IsRunning())
        return 1;
    if (interfaceName.empty()) {
        error.Set(ERR_DEVICE_NOT_SELECTED, "no interface given");
        return 0;
    }
    const unsigned index = if_nametoindex(interfaceName.c_str());
    if (index == 0) {
        error.Set(ERR_DEVICE_OPEN_FAILED, interfaceName + ": " + std::strerror(errno));
        return 0;
    }
    // SOCK_RAW delivers frames with their Ethernet header, which HandleFrame expects. Non-blocking
    // mode lets the wire thread read until nothing is left and then return to its wait.
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(SIM_ETHERTYPE));
    if (fd < 0) {
        error.Set(ERR_DEVICE_OPEN_FAILED, std::string("raw socket: ") + std::strerror(errno));
        return 0;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(SIM_ETHERTYPE);
    address.sll_ifindex = static_cast<int>(index);
    // Without this membership the network card may filter out frames sent to the request multicast
    // address before they reach the socket.
    packet_mreq membership{};
    membership.mr_ifindex = static_cast<int>(index);
    membership.mr_type = PACKET_MR_MULTICAST;
    membership.mr_alen = ETH_ALEN;
    std::memcpy(membership.mr_address, SIM_REQUEST_MULTICAST.data(), ETH_ALEN);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        // The text is built before close(), which could overwrite errno.
        error.Set(ERR_DEVICE_OPEN_FAILED, interfaceName + ": " + std::strerror(errno));
        close(fd);
        return 0;
    }
    // The thread uses the descriptor and the stop event from its first pass, so both must be set
    // before it starts; a stop event still set from an earlier Stop would end it at once.
    socketFd = fd;
    stopEvent.Reset();
    wireThread = std::thread(&CSimulator::WireThreadProc, this);
    return 1;
}

// Does nothing if the thread is not running, so it may be called repeatedly. It must not be called
// from a request gate running on the wire thread, as a thread cannot join itself.
void CSimulator::Stop()
{
    if (!wireThread.joinable())
        return;
    stopEvent.Set();
    // Joined without the lock: the wire thread takes the lock in its loop and could never finish
    // if it were held here.
    wireThread.join();
    platform::Lock guard(lock);
    close(socketFd);
    // From here on Emit stores frames in the outbox again. Delayed answers still waiting in the
    // queue are discarded.
    socketFd = -1;
    sendQueue.clear();
}

// Each pass waits for a stop, a wake-up, a frame or the timeout, then reads what has arrived,
// sends what is due and advances the traffic once a second has passed.
void CSimulator::WireThreadProc()
{
    uint64_t lastTick = Now();
    uint8_t buffer[FRAME_BUFFER_SIZE + 16];
    for (;;) {
        uint64_t now = Now();
        // Time left until the next traffic tick: with lastTick 5000 and now 5300 it is 700 ms. The
        // min keeps the unsigned subtraction from wrapping when the tick is already overdue, which
        // gives 0.
        uint64_t wait = TRAFFIC_TICK_MS - std::min<uint64_t>(now - lastTick, TRAFFIC_TICK_MS);
        {
            platform::Lock guard(lock);
            // The queue is sorted by due time, so the front frame alone decides whether to wake
            // earlier: due at 5400 with now 5300 shortens the wait to 100 ms.
            if (!sendQueue.empty())
                wait =
                    std::min(wait, sendQueue.front().due > now ? sendQueue.front().due - now : 0);
        }
        // The order matters: index 0 is the stop event, which the test below relies on. Emit sets
        // wakeEvent so that a newly queued frame shortens a wait already under way.
        platform::Event* events[] = {&stopEvent, &wakeEvent};
        const int woken =
            platform::WaitForEventsOrFd(events, socketFd, static_cast<uint32_t>(wait));
        if (woken == 0)
            return;
        if (woken == platform::kWaitFailed)
            platform::Sleep(10);  // an interrupted wait: try again without spinning
        // Runs whatever ended the wait, since the reads do not block; the first failed read,
        // normally an empty socket, ends the loop.
        for (;;) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t count = recvfrom(socketFd, buffer, sizeof buffer, MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (count < 0)
                break;
            // Frames this host sends through the interface are marked PACKET_OUTGOING and are not
            // taken for requests.
            if (from.sll_pkttype != PACKET_OUTGOING)
                HandleFrame(buffer, static_cast<size_t>(count));
        }
        SendDue();
        // Read again because handling requests takes time. The time really passed is handed on, so
        // a pass that comes after 1040 ms advances the counters by 1040, not 1000.
        now = Now();
        if (now - lastTick >= TRAFFIC_TICK_MS) {
            AdvanceTraffic(static_cast<uint32_t>(now - lastTick));
            lastTick = now;
        }
    }
}

// Moves the due frames out under the lock and sends them after releasing it, so callers do not
// wait for the socket.
void CSimulator::SendDue()
{
    std::vector<std::vector<uint8_t>> due;
    {
        platform::Lock guard(lock);
        const uint64_t now = Now();
        while (!sendQueue.empty() && sendQueue.front().due <= now) {
            due.push_back(std::move(sendQueue.front().octets));
            sendQueue.pop_front();
        }
    }
    for (const auto& frame : due) {
        // A full socket buffer loses the frame, as a busy wire would.
        (void)send(socketFd, frame.data(), frame.size(), MSG_DONTWAIT);
    }
}

// Builds the Ethernet frame around the encoded message and picks its way out. The caller holds the
// lock, as the outbox and the queue are changed here.
void CSimulator::Emit(const CSimSwitch& sender, const SWITCHPACKET& packet, uint32_t delayMs)
{
    uint8_t frame[FRAME_BUFFER_SIZE] = {};
    ERRORINFO error;
    size_t length = 0;
    if (!EncodeMessage(error, frame + FRAME_HEADER_SIZE, sizeof frame - FRAME_HEADER_SIZE, packet,
                       length))
        return;
    std::memcpy(frame, SIM_RESPONSE_MULTICAST.data(), 6);
    std::memcpy(frame + 6, sender.Mac().data(), 6);
    frame[12] = static_cast<uint8_t>(SIM_ETHERTYPE >> 8);
    frame[13] = static_cast<uint8_t>(SIM_ETHERTYPE & 0xFF);
    // A message of 30 octets makes 44 with the header and is sent as 60, the rest being zeros from
    // the cleared buffer; one of 100 is sent as 114.
    const size_t octets = std::max(FRAME_HEADER_SIZE + length, FRAME_MIN_SIZE);

    // Without a socket nothing waits: the delay is recorded beside the frame, and whoever calls
    // TakeOutbox decides what to do with it.
    if (socketFd < 0) {
        outbox.push_back(SIMFRAME{std::vector<uint8_t>(frame, frame + octets), delayMs});
        return;
    }
    const uint64_t now = Now();
    const uint64_t due = now + delayMs;
    // An answer without delay leaves from the thread that read its request,
    // as a switch answers: no hand-over to the wire thread. Frames still
    // waiting for an earlier due time go first.
    if (delayMs == 0 && (sendQueue.empty() || sendQueue.front().due > now)) {
        // A full socket buffer loses the frame, as a busy wire would.
        (void)send(socketFd, frame, octets, MSG_DONTWAIT);
        return;
    }
    // Inserted before the first frame with a later due time, so frames due at the same moment keep
    // their order: a new frame due at 100 in a queue of 100 and 200 goes between them.
    const auto later = std::find_if(sendQueue.begin(), sendQueue.end(),
                                    [&](const QUEUEDFRAME& queued) { return queued.due > due; });
    sendQueue.insert(later, QUEUEDFRAME{due, std::vector<uint8_t>(frame, frame + octets)});
    wakeEvent.Set();
}

// Must be called without the lock, which it takes itself. Frames not sent to the request multicast
// address are ignored; which switch is meant is decided by the destination MAC inside the message,
// not by the Ethernet header.
void CSimulator::HandleFrame(const uint8_t* frame, size_t length)
{
    if (length < FRAME_HEADER_SIZE || MacOf(frame) != SIM_REQUEST_MULTICAST ||
        frame[12] != (SIM_ETHERTYPE >> 8) || frame[13] != (SIM_ETHERTYPE & 0xFF))
        return;
    const uint8_t* message = frame + FRAME_HEADER_SIZE;
    const size_t messageLength = length - FRAME_HEADER_SIZE;

    SWITCHPACKET request;
    ERRORINFO error;
    const bool decoded = DecodeMessage(error, message, messageLength, request) != 0;
    if (decoded) {
        // The gate is copied under the lock and called outside it, so a gate that blocks holds up
        // this request but not other users of the simulator. It sees any decoded request, even one
        // for a MAC that no switch has.
        REQUESTGATE gate;
        {
            platform::Lock guard(lock);
            gate = requestGate;
        }
        if (gate)
            gate(MacOf(request.destinationMac), LogEntryOf(request));
    }

    // Switches may have come or gone while the gate ran, so they are looked up only now. The clock
    // is read after the gate too, so time spent there counts towards a restart silence.
    platform::Lock guard(lock);
    const uint64_t now = Now();
    if (!decoded) {
        UNKNOWNFUNCTION unknown;
        if (ReadUnknownFunction(message, messageLength, unknown)) {
            if (CSimSwitch* target = Find(unknown.destination))
                AnswerUnknownFunction(*target, message, messageLength, now);
        }
        return;
    }
    const SIMMAC destination = MacOf(request.destinationMac);
    // Only searches and leave notices may address all switches at once; another kind sent to the
    // multicast MAC matches no switch and is not logged.
    const bool forAll = request.applicationNumber == MSG_SEARCH_REQUEST ||
                        request.applicationNumber == MSG_LEAVE_NOTICE;
    for (auto& simSwitch : switches) {
        if (destination != simSwitch->Mac() && !(forAll && destination == SIM_REQUEST_MULTICAST))
            continue;
        SIMREQUESTLOG entry = LogEntryOf(request);
        SWITCHPACKET response;
        // The order matters. A silent switch must not act, so that is tested first; the request
        // then takes effect, and only an answer that exists can be lost. A dropped answer
        // therefore leaves its change in place, and a message without an answer uses up no
        // dropNext.
        if (!simSwitch->IsSilent(now) && simSwitch->HandleRequest(request, response, now) &&
            !simSwitch->TakeDropDecision()) {
            entry.answeredResult = ResultOf(response);
            Emit(*simSwitch, response, simSwitch->knobs.delayMs);
        }
        AppendLog(*simSwitch, std::move(entry));
    }
}

// HandleFrame has already parsed this message successfully, so the second parse needs no check. As
// the request never reaches HandleRequest, the silence and drop knobs are applied here.
void CSimulator::AnswerUnknownFunction(CSimSwitch& target, const uint8_t* message, size_t length,
                                       uint64_t now)
{
    UNKNOWNFUNCTION unknown;
    ReadUnknownFunction(message, length, unknown);
    SIMREQUESTLOG entry;
    entry.kind = MSG_FUNCTION_REQUEST;
    entry.sequenceId = unknown.sequenceId;
    entry.source = unknown.source;
    entry.functionId = unknown.functionId;
    entry.operation = unknown.operation;
    if (!target.IsSilent(now) && !target.TakeDropDecision()) {
        SWITCHPACKET response{};
        response.sequenceId = unknown.sequenceId;
        std::memcpy(response.sourceMac, target.Mac().data(), MAC_ADDRESS_SIZE);
        std::memcpy(response.destinationMac, unknown.source.data(), MAC_ADDRESS_SIZE);
        response.applicationNumber = MSG_FUNCTION_RESPONSE;
        response.body.functionResponse.result = RESULT_NO_SUCH_FUNCTION;
        response.body.functionResponse.valueType = VALUE_NULL;
        entry.answeredResult = RESULT_NO_SUCH_FUNCTION;
        Emit(target, response, target.knobs.delayMs);
    }
    AppendLog(target, std::move(entry));
}

// The check precedes the insert, so the log never exceeds its maximum. With a maximum of 1000, the
// next entry removes the oldest 500 and leaves 501.
void CSimulator::AppendLog(CSimSwitch& target, SIMREQUESTLOG&& entry)
{
    // A demo that runs for days keeps the newer half of its log.
    if (target.requestLog.size() >= SIM_REQUEST_LOG_MAX)
        target.requestLog.erase(target.requestLog.begin(),
                                target.requestLog.begin() + SIM_REQUEST_LOG_MAX / 2);
    target.requestLog.push_back(std::move(entry));
}

// Feeds a bare message through the same path as a received frame, so tests need no network. source
// only fills the Ethernet header; the source in the log is taken from the message.
void CSimulator::HandleMessage(const uint8_t* message, size_t length, const SIMMAC& source)
{
    std::vector<uint8_t> frame(FRAME_HEADER_SIZE + length);
    std::memcpy(frame.data(), SIM_REQUEST_MULTICAST.data(), 6);
    std::memcpy(frame.data() + 6, source.data(), 6);
    frame[12] = static_cast<uint8_t>(SIM_ETHERTYPE >> 8);
    frame[13] = static_cast<uint8_t>(SIM_ETHERTYPE & 0xFF);
    std::memcpy(frame.data() + FRAME_HEADER_SIZE, message, length);
    HandleFrame(frame.data(), frame.size());
}

// Hands over the collected frames and leaves the outbox empty, so each frame is returned once.
std::vector<SIMFRAME> CSimulator::TakeOutbox()
{
    platform::Lock guard(lock);
    std::vector<SIMFRAME> taken;
    taken.swap(outbox);
    return taken;
}

// Sends a notice from the switch and, unless raw, first makes its state agree with it. Raw notices
// skip the port check and the state change, so a test can announce something the switch does not
// report or name a port it lacks. The silence, drop and delay knobs do not apply to notices.
int CSimulator::FireNotice(const SIMMAC& mac, int32_t kind, int32_t port, int32_t linkStatus,
                           bool raw)
{
    platform::Lock guard(lock);
    CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    // The fan alarm concerns the whole switch and carries port 0, which the range check would
    // refuse.
    const bool portNotice = kind != MSG_FAN_ALARM;
    if (!raw && portNotice && (port < 1 || port > simSwitch->PortCount()))
        return 0;
    SWITCHPACKET notice{};
    notice.sequenceId = ++simSwitch->noticeSequence;
    std::memcpy(notice.sourceMac, mac.data(), MAC_ADDRESS_SIZE);
    // managerMac is all zero until a search request has been received, and the notice then carries
    // that as its destination.
    std::memcpy(notice.destinationMac, simSwitch->managerMac.data(), MAC_ADDRESS_SIZE);
    notice.applicationNumber = kind;
    if (kind == MSG_PORT_LINK_UP) {
        notice.body.portLinkUp.port = port;
        notice.body.portLinkUp.linkStatus = linkStatus;
    } else {
        notice.body.portNotice.port = port;
    }
    if (!raw) {
        switch (kind) {
        case MSG_PORT_LINK_UP:
            simSwitch->Port(port).linkStatus = linkStatus;
            break;
        case MSG_PORT_LINK_DOWN:
            simSwitch->Port(port).linkStatus = 0;
            break;
        case MSG_PORT_LOOP_DETECTED:
            simSwitch->MarkLoop(port);
            break;
        // Only the fan alarm gets here, because the callers that pass raw as false use just the
        // four notice kinds.
        default:
            simSwitch->fanAlarm = 1;
            break;
        }
    }
    Emit(*simSwitch, notice, 0);
    return 1;
}

int CSimulator::FireLinkUp(const SIMMAC& mac, int32_t port, int32_t linkStatus)
{
    return FireNotice(mac, MSG_PORT_LINK_UP, port, linkStatus, false);
}

int CSimulator::FireLinkDown(const SIMMAC& mac, int32_t port)
{
    return FireNotice(mac, MSG_PORT_LINK_DOWN, port, 0, false);
}

int CSimulator::FireFanAlarm(const SIMMAC& mac)
{
    return FireNotice(mac, MSG_FAN_ALARM, 0, 0, false);
}

int CSimulator::FireLoopDetected(const SIMMAC& mac, int32_t port)
{
    return FireNotice(mac, MSG_PORT_LOOP_DETECTED, port, 0, false);
}

// Limits kind to the four notices, since FireNotice would send any number as the message kind.
int CSimulator::SendRawNotice(const SIMMAC& mac, int32_t kind, int32_t port, int32_t linkStatus)
{
    if (kind != MSG_PORT_LINK_UP && kind != MSG_PORT_LINK_DOWN && kind != MSG_FAN_ALARM &&
        kind != MSG_PORT_LOOP_DETECTED)
        return 0;
    return FireNotice(mac, kind, port, linkStatus, true);
}

// Changes the status without sending a notice, unlike FireLinkUp and FireLinkDown. The value is
// stored unchecked and lasts until the link is next worked out from the settings.
int CSimulator::SetLinkStatus(const SIMMAC& mac, int32_t port, int32_t linkStatus)
{
    platform::Lock guard(lock);
    CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch || port < 1 || port > simSwitch->PortCount())
        return 0;
    simSwitch->Port(port).linkStatus = linkStatus;
    return 1;
}

int CSimulator::SetStation(const SIMMAC& mac, int32_t port, const SIMMAC& station)
{
    platform::Lock guard(lock);
    CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch || port < 1 || port > simSwitch->PortCount())
        return 0;
    // The station is stored before the refresh because it decides whether the port counts as
    // connected; an all-zero MAC takes the station away.
    simSwitch->Port(port).station = station;
    simSwitch->RefreshLink(port);
    return 1;
}

// Takes the lock itself, so the wire thread calls it with the lock released. Without a running
// thread, a test calls it to let time pass.
void CSimulator::AdvanceTraffic(uint32_t ms)
{
    platform::Lock guard(lock);
    for (auto& simSwitch : switches)
        simSwitch->AdvanceTraffic(ms);
}

int CSimulator::FactoryReset(const SIMMAC& mac)
{
    platform::Lock guard(lock);
    CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    simSwitch->FactoryReset();
    return 1;
}

int CSimulator::GetKnobs(const SIMMAC& mac, SIMKNOBS& knobs) const
{
    platform::Lock guard(lock);
    const CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    knobs = simSwitch->knobs;
    return 1;
}

// Replaces the whole set, including counters partly used up and the list of rejects. To alter one
// knob, use ChangeKnobs.
int CSimulator::SetKnobs(const SIMMAC& mac, const SIMKNOBS& knobs)
{
    platform::Lock guard(lock);
    CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    simSwitch->knobs = knobs;
    return 1;
}

void CSimulator::SetKnobsAll(const SIMKNOBS& knobs)
{
    platform::Lock guard(lock);
    for (auto& simSwitch : switches)
        simSwitch->knobs = knobs;
}

// Edits the knobs in place under the lock, so a counter the switch lowers meanwhile is not
// overwritten, as could happen between GetKnobs and SetKnobs. change runs with the lock held and
// should touch only the knobs it is given.
int CSimulator::ChangeKnobs(const SIMMAC& mac, const std::function<void(SIMKNOBS&)>& change)
{
    platform::Lock guard(lock);
    CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    change(simSwitch->knobs);
    return 1;
}

int CSimulator::SetSilent(const SIMMAC& mac, bool silent)
{
    return ChangeKnobs(mac, [&](SIMKNOBS& knobs) { knobs.silent = silent; });
}

int CSimulator::SetDropPercent(const SIMMAC& mac, int32_t percent)
{
    // Out-of-range shares are pulled to the nearest limit: 150 becomes 100 and -5 becomes 0.
    return ChangeKnobs(mac,
                       [&](SIMKNOBS& knobs) { knobs.dropPercent = std::clamp(percent, 0, 100); });
}

int CSimulator::SetDropNext(const SIMMAC& mac, int32_t count)
{
    // Sets the number of answers still to be lost rather than adding to it; a negative count
    // becomes 0.
    return ChangeKnobs(mac, [&](SIMKNOBS& knobs) { knobs.dropNext = std::max(count, 0); });
}

int CSimulator::SetDelay(const SIMMAC& mac, uint32_t delayMs)
{
    // Applies to answers made from now on; frames already queued keep their due time.
    return ChangeKnobs(mac, [&](SIMKNOBS& knobs) { knobs.delayMs = delayMs; });
}

int CSimulator::SetCheckBusy(const SIMMAC& mac, int32_t count)
{
    return ChangeKnobs(mac, [&](SIMKNOBS& knobs) { knobs.checkBusyCount = std::max(count, 0); });
}

int CSimulator::SetSyncPending(const SIMMAC& mac, int32_t count)
{
    return ChangeKnobs(mac, [&](SIMKNOBS& knobs) { knobs.syncPendingCount = std::max(count, 0); });
}

int CSimulator::RejectFunction(const SIMMAC& mac, const SIMREJECT& reject)
{
    // Adds to the rejects already set; they stay until ClearRejects or a new set of knobs.
    return ChangeKnobs(mac, [&](SIMKNOBS& knobs) { knobs.rejects.push_back(reject); });
}

int CSimulator::ClearRejects(const SIMMAC& mac)
{
    return ChangeKnobs(mac, [&](SIMKNOBS& knobs) { knobs.rejects.clear(); });
}

int CSimulator::GetValue(const SIMMAC& mac, uint16_t functionId, int32_t index1, int32_t index2,
                         int64_t& value) const
{
    platform::Lock guard(lock);
    const CSimSwitch* simSwitch = Find(mac);
    // An unknown switch and an unknown setting or index both return 0, so the caller cannot tell
    // them apart.
    return simSwitch ? simSwitch->GetValue(functionId, index1, index2, value) : 0;
}

int CSimulator::SetValue(const SIMMAC& mac, uint16_t functionId, int32_t index1, int32_t index2,
                         int64_t value)
{
    platform::Lock guard(lock);
    CSimSwitch* simSwitch = Find(mac);
    return simSwitch ? simSwitch->SetValue(functionId, index1, index2, value) : 0;
}

int CSimulator::GetSystemName(const SIMMAC& mac, std::string& name) const
{
    platform::Lock guard(lock);
    const CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    name = simSwitch->SystemName();
    return 1;
}

int CSimulator::SetSystemName(const SIMMAC& mac, const std::string& name)
{
    platform::Lock guard(lock);
    CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    simSwitch->SetSystemName(name);
    return 1;
}

int CSimulator::GetChecksum(const SIMMAC& mac, int32_t& checksum) const
{
    platform::Lock guard(lock);
    const CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    checksum = simSwitch->SettingsChecksum();
    return 1;
}

// The copy is independent of the simulator, so a test can inspect it or compare settings without
// the lock while the real switch goes on.
std::optional<CSimSwitch> CSimulator::Snapshot(const SIMMAC& mac) const
{
    platform::Lock guard(lock);
    const CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return std::nullopt;
    return *simSwitch;
}

std::vector<SIMREQUESTLOG> CSimulator::GetRequestLog(const SIMMAC& mac) const
{
    platform::Lock guard(lock);
    const CSimSwitch* simSwitch = Find(mac);
    return simSwitch ? simSwitch->requestLog : std::vector<SIMREQUESTLOG>{};
}

void CSimulator::ClearRequestLog(const SIMMAC& mac)
{
    platform::Lock guard(lock);
    if (CSimSwitch* simSwitch = Find(mac))
        simSwitch->requestLog.clear();
}

// Counts logged requests, including those left unanswered. functionId 0 and operation -1 match
// anything. Entries that AppendLog has discarded are no longer counted.
int CSimulator::CountRequests(const SIMMAC& mac, int32_t kind, uint16_t functionId,
                              int32_t operation) const
{
    platform::Lock guard(lock);
    const CSimSwitch* simSwitch = Find(mac);
    if (!simSwitch)
        return 0;
    return static_cast<int>(std::count_if(
        simSwitch->requestLog.begin(), simSwitch->requestLog.end(),
        [&](const SIMREQUESTLOG& entry) {
            return entry.kind == kind && (functionId == 0 || entry.functionId == functionId) &&
                   (operation == -1 || entry.operation == operation);
        }));
}

// A request that has already copied the previous gate may still call it after this returns, so
// whatever that gate uses must outlive such a call.
void CSimulator::SetRequestGate(REQUESTGATE gate)
{
    platform::Lock guard(lock);
    requestGate = std::move(gate);
}

// Gives each present switch the same seed, so their drop decisions follow the same random
// sequence; a switch added later starts from its built-in seed.
void CSimulator::Seed(uint32_t seed)
{
    platform::Lock guard(lock);
    for (auto& simSwitch : switches)
        simSwitch->Seed(seed);
}
