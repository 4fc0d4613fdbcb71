/*
 * Plays one network switch for the simulator: it turns a request packet into a response packet
 * from settings, port states and a small firmware update state machine held in memory.
 * HandleRequest is the entry point and passes searches, function requests, configuration checks
 * and syncs, and firmware records to the Answer methods. Integer settings sit in values, one
 * vector per row of g_simFunctions, and are reached through Slot, which turns a function and its
 * indexes into a position. Link states are derived, so a change to port settings, loop states or
 * neighbours has to be followed by RefreshLink or RefreshLinks. The knobs inject faults such as
 * busy answers, refusals and lost records.
 */
#include "sim/SimSwitch.h"

#include "protocol/FunctionTable.h"
#include "sim/SimChecksum.h"
#include "sim/SimFunctions.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Frames of each counter kind per packet, as numerator/denominator: every
// packet is good and of class 0, one in eight is broadcast or multicast, and
// the size buckets share the rest; errors, drops and pauses stay at 0.
struct KINDSHARE {
    // The fraction is kept as two integers so that FramesOfKind can multiply before it divides.
    int32_t numerator;
    int32_t denominator;
};
// Indexed directly by counter kind, so the order and the 29 entries must stay in step with the 0
// to 28 bound in FramesOfKind. The size buckets, kinds 5 to 10, add up to one whole packet: 1/4 +
// 1/4 + 4 * 1/8.
constexpr KINDSHARE kindShares[29] = {
    {1, 1},                                                   // 0 packets
    {1, 8},                                                   // 1 broadcast-and-multicast-packets
    {0, 1},                                                   // 2 total-error-packets
    {1, 16},                                                  // 3 broadcast-packets
    {1, 16},                                                  // 4 multicast-packets
    {1, 4},                                                   // 5 packets-64-octets
    {1, 4},                                                   // 6 packets-65-to-127-octets
    {1, 8},                                                   // 7 packets-128-to-255-octets
    {1, 8},                                                   // 8 packets-256-to-511-octets
    {1, 8},                                                   // 9 packets-512-to-1023-octets
    {1, 8},                                                   // 10 packets-1024-to-1526-octets
    {0, 1},                                                   // 11 pause
    {0, 1},                                                   // 12 fifo-drops
    {1, 1},                                                   // 13 total-good-packets
    {1, 1},                                                   // 14 class-0
    {0, 1},  {0, 1}, {0, 1},                                  // 15-17 class-1 to class-3
    {0, 1},  {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1},  // 18-24 receive errors and drops
    {0, 1},                                                   // 25 control-packets
    {0, 1},  {0, 1}, {0, 1},                                  // 26-28 drops, collisions, cfi-drop
};

// Rate of each QoS speed unit in kbit/s.
constexpr int64_t speedUnitKbps[4] = {128, 1000, 10000, 32000};

// The link status shown for a port on automatic speed. Link states use the numbers of the
// port-speed setting, where 2 to 6 are the fixed speeds, and 0 means link down.
constexpr int32_t LINK_1000_FDX = 6;

int32_t Accepted(bool inRange)
{
    return inRange ? RESULT_OK : RESULT_ILLEGAL_PARAMETER;
}

// Longer input is cut to FUNCTION_VALUE_SIZE, so the copy stays inside the value field and
// valueLength states what was really copied.
void PutOctets(FUNCTIONRESPONSE& answer, const void* octets, size_t length)
{
    length = std::min(length, FUNCTION_VALUE_SIZE);
    std::memcpy(answer.value.octets, octets, length);
    answer.valueLength = static_cast<int32_t>(length);
    answer.valueType = VALUE_OCTET_STRING;
}

void PutInteger(FUNCTIONRESPONSE& answer, int64_t value)
{
    answer.value.integer = value;
    answer.valueType = VALUE_INTEGER;
}

}  // namespace

std::string FormatSimMac(const SIMMAC& mac)
{
    // Six pairs of digits and five colons make 17 characters, plus the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

int ParseSimMac(const std::string& text, SIMMAC& mac)
{
    // The exact length is what keeps every index below in range: the last one read is 5 * 3 + 1 =
    // 16.
    if (text.size() != 17)
        return 0;
    // Built in a local copy, so mac keeps its old value when the text turns out to be bad.
    SIMMAC parsed{};
    // Octet i starts at character i * 3. For i = 1 the digits are characters 3 and 4 and the colon
    // is character 5; the last octet has no colon after it. Both letter cases are accepted, and
    // "1f" becomes 1 * 16 + 15 = 31.
    for (size_t i = 0; i < 6; ++i) {
        unsigned value = 0;
        for (size_t k = 0; k < 2; ++k) {
            const char c = text[i * 3 + k];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else
                return 0;
            value = value * 16 + digit;
        }
        if (i < 5 && text[i * 3 + 2] != ':')
            return 0;
        parsed[i] = static_cast<uint8_t>(value);
    }
    mac = parsed;
    return 1;
}

// An all-zero address stands for "nothing there" throughout this code: no station, no switch
// below, no override in the knobs.
bool IsZeroMac(const SIMMAC& mac)
{
    return std::all_of(mac.begin(), mac.end(), [](uint8_t octet) { return octet == 0; });
}

std::string SimImageDigest(const std::vector<uint8_t>& image)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(image.data(), static_cast<qsizetype>(image.size())),
                                 QCryptographicHash::Sha256);
    // The digest is 64 lowercase hexadecimal digits.
    return digest.toHex().toStdString();
}

const char* SimModelName(int32_t model)
{
    switch (model) {
    case SIM_MODEL_8G:
        return "QVR4300-8G";
    case SIM_MODEL_24G:
        return "QVR4300-24G";
    default:
        // Callers have to expect nullptr for a model number that is neither of the two.
        return nullptr;
    }
}

int32_t SimModelPortCount(int32_t model)
{
    // An unknown model gets 0 ports, which makes every port check in the class fail.
    return model == SIM_MODEL_8G ? 8 : model == SIM_MODEL_24G ? 24 : 0;
}

int32_t SimModelCounterSlots(int32_t model)
{
    return model == SIM_MODEL_8G ? 3 : model == SIM_MODEL_24G ? 5 : 0;
}

// The size of ports is taken from portCount, and members are initialised in the order of their
// declaration, so portCount has to stay declared before ports.
CSimSwitch::CSimSwitch(const SIMSWITCHCONFIG& switchConfig)
    : config(switchConfig),
      portCount(SimModelPortCount(switchConfig.model)),
      counterSlots(SimModelCounterSlots(switchConfig.model)),
      ports(static_cast<size_t>(portCount))
{
    // The position in values is the position in g_simFunctions. Rows that are not settings, and
    // the text setting kept in systemName, leave their vector empty, which Slot reads as "no
    // stored value".
    values.resize(SIM_FUNCTION_COUNT);
    for (size_t row = 0; row < SIM_FUNCTION_COUNT; ++row) {
        const SIMFUNCTIONROW& function = g_simFunctions[row];
        if (function.access != SimAccess::Setting || function.range == SimRange::Text)
            continue;
        int32_t first = 0;
        int32_t second = 0;
        IndexExtent(function.functionId, first, second);
        // An extent of 0 counts as 1, so a setting without an index still gets one value. A
        // setting per port and VLAN entry takes 8 * 256 = 2048 values on the 8-port model.
        values[row].resize(static_cast<size_t>(std::max(first, 1) * std::max(second, 1)));
    }
    // Has to come after the sizing, because the reset skips empty vectors and would leave the
    // settings at 0.
    FactoryReset();
}

// Stricter than comparing checksums, since values also holds settings the checksum leaves out,
// such as macaddress-aging. The default name contains the serial number, so two factory-fresh
// switches with different serial numbers do not compare as equal.
bool CSimSwitch::SameSettings(const CSimSwitch& other) const
{
    return config.model == other.config.model && systemName == other.systemName &&
           values == other.values;
}

std::string CSimSwitch::DefaultSystemName() const
{
    const char* model = ModelName();
    return std::string(model ? model : "") + "_" + config.serialNumber;
}

// Gives the highest value of each index on this model, where 0 means that the function does not
// use that index. The constructor, Slot and FactoryReset all take their layout from here, so they
// agree on it.
void CSimSwitch::IndexExtent(uint16_t functionId, int32_t& first, int32_t& second) const
{
    first = 0;
    second = 0;
    const FUNCTIONINFO* info = FindFunctionById(functionId);
    if (!info)
        return;
    switch (info->indexType) {
    case INDEX_PORT:
        first = portCount;
        break;
    case INDEX_VLAN_ENTRY:
        first = SIM_VLAN_ENTRIES;
        break;
    case INDEX_PORT_VLAN_ENTRY:
        first = portCount;
        second = SIM_VLAN_ENTRIES;
        break;
    // There are as many port groups as ports.
    case INDEX_PORT_GROUP:
        first = portCount;
        second = portCount;
        break;
    case INDEX_PORT_COUNTER:
        first = portCount;
        second = counterSlots;
        break;
    default:
        break;
    }
}

// Finds the stored value for 1-based indexes, or returns nullptr when the function is unknown, has
// no integer setting or an index is out of range. Indexes the function does not use are ignored,
// whatever they hold.
const int64_t* CSimSwitch::Slot(uint16_t functionId, int32_t index1, int32_t index2) const
{
    const SIMFUNCTIONROW* row = FindSimFunction(functionId);
    if (!row)
        return nullptr;
    // FindSimFunction returns a pointer into g_simFunctions, so the difference is the row number
    // and thus the position in values.
    const std::vector<int64_t>& slots = values[static_cast<size_t>(row - g_simFunctions)];
    if (slots.empty())
        return nullptr;
    int32_t first = 0;
    int32_t second = 0;
    IndexExtent(functionId, first, second);
    size_t offset = 0;
    if (first > 0) {
        if (index1 < 1 || index1 > first)
            return nullptr;
        offset = static_cast<size_t>(index1 - 1);
        if (second > 0) {
            if (index2 < 1 || index2 > second)
                return nullptr;
            // The second index runs fastest. Port 2 with VLAN entry 5 gives (2 - 1) * 256 + (5 -
            // 1) = 260.
            offset = offset * static_cast<size_t>(second) + static_cast<size_t>(index2 - 1);
        }
    }
    return &slots[offset];
}

int64_t* CSimSwitch::Slot(uint16_t functionId, int32_t index1, int32_t index2)
{
    // std::as_const selects the const overload; without it this method would call itself without
    // end. Dropping the const again is allowed because the object is not const here.
    return const_cast<int64_t*>(std::as_const(*this).Slot(functionId, index1, index2));
}

// On failure value is left untouched, so callers can preload a fallback and ignore the return
// value, as LinkSpeed and RefreshLink do.
int CSimSwitch::GetValue(uint16_t functionId, int32_t index1, int32_t index2, int64_t& value) const
{
    const int64_t* slot = Slot(functionId, index1, index2);
    if (!slot)
        return 0;
    value = *slot;
    return 1;
}

// Writes without checking range or access; those checks belong to requests and are made in
// AnswerFunction and CheckSetValue. Only a bad function or index is refused.
int CSimSwitch::SetValue(uint16_t functionId, int32_t index1, int32_t index2, int64_t value)
{
    int64_t* slot = Slot(functionId, index1, index2);
    if (!slot)
        return 0;
    *slot = value;
    // The link state depends on these two settings and would otherwise go stale.
    if (functionId == SIMF_PORT_USE || functionId == SIMF_PORT_SPEED)
        RefreshLink(index1);
    return 1;
}

// Only the second index, the counter slot, can change a factory value. Receive slot 4 gives kind
// 12, and transmit slot 5 gives kind 27; slots outside 1 to 5 fall back to 0.
int64_t CSimSwitch::DefaultValue(const SIMFUNCTIONROW& row, int32_t, int32_t index2) const
{
    switch (row.defaultRule) {
    case SimDefault::MirrorDest:
        return portCount;
    case SimDefault::CounterRx:
        return index2 >= 1 && index2 <= 5 ? SIM_COUNTER_DEFAULT_RX[index2 - 1] : 0;
    case SimDefault::CounterTx:
        return index2 >= 1 && index2 <= 5 ? SIM_COUNTER_DEFAULT_TX[index2 - 1] : 0;
    default:
        return row.defaultValue;
    }
}

// Restores the settings and the system name only. Traffic counters, loop states, neighbours and a
// firmware update in progress are kept.
void CSimSwitch::FactoryReset()
{
    for (size_t r = 0; r < SIM_FUNCTION_COUNT; ++r) {
        const SIMFUNCTIONROW& row = g_simFunctions[r];
        std::vector<int64_t>& slots = values[r];
        if (slots.empty())
            continue;
        int32_t first = 0;
        int32_t second = 0;
        IndexExtent(row.functionId, first, second);
        const int32_t secondCount = std::max(second, 1);
        for (size_t i = 0; i < slots.size(); ++i) {
            // The reverse of the offset in Slot: with 256 entries per port, position 260 gives
            // index1 = 260 / 256 + 1 = 2 and index2 = 260 % 256 + 1 = 5.
            const int32_t index1 = static_cast<int32_t>(i) / secondCount + 1;
            const int32_t index2 = second > 0 ? static_cast<int32_t>(i) % secondCount + 1 : 0;
            slots[i] = DefaultValue(row, index1, index2);
        }
    }
    systemName = DefaultSystemName();
    // Runs last, since port-use and port-speed have just changed under the link states.
    RefreshLinks();
}

int32_t CSimSwitch::SettingsChecksum() const
{
    return SimSettingsChecksum(*this);
}

// Tells whether something is plugged in, regardless of port settings and loops, which RefreshLink
// adds. The uplink port counts as connected even when no address is recorded on it.
bool CSimSwitch::IsConnected(int32_t port) const
{
    if (port < 1 || port > portCount)
        return false;
    const SIMPORTSTATUS& status = Port(port);
    return port == config.uplinkPort || !IsZeroMac(status.switchMac) || !IsZeroMac(status.station);
}

int32_t CSimSwitch::LinkSpeed(int32_t port) const
{
    int64_t speed = 1;
    GetValue(SIMF_PORT_SPEED, port, 0, speed);
    // Automatic speed, 1, becomes 6, while a fixed speed such as 3 is returned as it is.
    return speed >= 2 && speed <= 6 ? static_cast<int32_t>(speed) : LINK_1000_FDX;
}

// Works out linkStatus afresh from the cabling, port-use and the loop state. Call it after a
// change to any of them; a port number out of range is ignored.
void CSimSwitch::RefreshLink(int32_t port)
{
    if (port < 1 || port > portCount)
        return;
    int64_t use = 1;
    GetValue(SIMF_PORT_USE, port, 0, use);
    SIMPORTSTATUS& status = Port(port);
    // Only loop state 2 takes the link down. State 1 reports a loop but leaves the port running.
    status.linkStatus =
        IsConnected(port) && use == 1 && status.loopStatus != 2 ? LinkSpeed(port) : 0;
}

void CSimSwitch::RefreshLinks()
{
    for (int32_t port = 1; port <= portCount; ++port)
        RefreshLink(port);
}

// Gives the address seen on a port, or zeros when the link is down, so disabling a port also hides
// its neighbour from searches and MAC lookups.
SIMMAC CSimSwitch::NeighbourOn(int32_t port) const
{
    if (port < 1 || port > portCount || Port(port).linkStatus == 0)
        return SIMMAC{};
    // Tested before the port's own entries, so the uplink port reports what lies above the switch.
    // managerMac is the address taken from the latest search request.
    if (port == config.uplinkPort)
        return BelowPc() ? managerMac : config.parentMac;
    const SIMPORTSTATUS& status = Port(port);
    // A switch on the port takes precedence over a station.
    return IsZeroMac(status.switchMac) ? status.station : status.switchMac;
}

// Adds the traffic of ms milliseconds to each port whose link is up. In 1000 ms port 3 receives
// 130 packets and sends 110.
void CSimSwitch::AdvanceTraffic(uint32_t ms)
{
    for (int32_t port = 1; port <= portCount; ++port) {
        SIMPORTSTATUS& status = Port(port);
        if (status.linkStatus == 0)
            continue;
        // Different rates per port make the counters easy to tell apart. The product is 64-bit,
        // and the division drops the remainder: on port 1 a step of 9 ms gives 110 * 9 / 1000 = 0
        // packets.
        const int64_t rx = (100 + 10 * port) * static_cast<int64_t>(ms) / 1000;
        const int64_t tx = (80 + 10 * port) * static_cast<int64_t>(ms) / 1000;
        status.packetsRx += rx;
        status.packetsTx += tx;
        // Every packet counts as 512 octets, whatever the size buckets say.
        status.octetsRx += rx * 512;
        status.octetsTx += tx * 512;
    }
}

void CSimSwitch::ClearCounters()
{
    for (SIMPORTSTATUS& status : ports) {
        status.packetsRx = status.packetsTx = 0;
        status.octetsRx = status.octetsTx = 0;
    }
}

int64_t CSimSwitch::FramesOfKind(int64_t packets, int32_t kind)
{
    if (kind < 0 || kind > 28)
        return 0;
    // Multiplying first keeps small shares from becoming 0: 100 packets of kind 3 give 100 * 1 /
    // 16 = 6. A kind outside the table was answered with 0 above.
    return packets * kindShares[kind].numerator / kindShares[kind].denominator;
}

// Puts a port into the loop state that the loopdetect-linkdown setting asks for: 1 when it is 0,
// otherwise 2 with the link down. The state lasts until Restart or reset-loopdetect clears it.
void CSimSwitch::MarkLoop(int32_t port)
{
    if (port < 1 || port > portCount)
        return;
    int64_t linkdown = 0;
    GetValue(SIMF_LOOPDETECT_LINKDOWN, 0, 0, linkdown);
    SIMPORTSTATUS& status = Port(port);
    status.loopStatus = linkdown != 0 ? 2 : 1;
    // A later RefreshLink keeps the link down, because it tests for loop state 2.
    if (status.loopStatus == 2)
        status.linkStatus = 0;
}

// HandleRequest does not check this, so the caller has to ask first. now must come from the same
// clock as the one given to Restart; at exactly silentUntil the switch answers again.
bool CSimSwitch::IsSilent(uint64_t now) const
{
    return knobs.silent || now < silentUntil;
}

// Each call decides on one packet and may use up a counted drop, so call it once per packet.
bool CSimSwitch::TakeDropDecision()
{
    // Counted drops go first and draw no random number, and neither do 0 and 100 percent, so they
    // leave the seeded sequence where it was.
    if (knobs.dropNext > 0) {
        --knobs.dropNext;
        return true;
    }
    if (knobs.dropPercent <= 0)
        return false;
    if (knobs.dropPercent >= 100)
        return true;
    // With 25 percent, the remainders 0 to 24 drop the packet and 25 to 99 let it pass.
    return static_cast<int32_t>(random() % 100) < knobs.dropPercent;
}

// Settings survive a restart; counters, loop states, the fan alarm and the firmware state do not.
// receivedBlocks and closingBlock are kept on purpose, because AnswerFirmwareBlock needs them to
// recognise a repeated closing record afterwards.
void CSimSwitch::Restart(uint64_t now)
{
    ++restarts;
    ClearCounters();
    for (SIMPORTSTATUS& status : ports)
        status.loopStatus = 0;
    fanAlarm = 0;
    firmwareState = SIM_FW_IDLE;
    firmwareImage.clear();
    // Needs the cleared loop states above, or ports taken down by a loop would stay down.
    RefreshLinks();
    silentUntil = now + knobs.restartSilenceMs;
}

// Returns 1 when response is to be sent and 0 when the request gets no answer. The response is
// overwritten in both cases.
int CSimSwitch::HandleRequest(const SWITCHPACKET& request, SWITCHPACKET& response, uint64_t now)
{
    response = SWITCHPACKET{};
    response.reserved = 0;
    // The sequence number is echoed so that the sender can match the answer to its request, and
    // the sender's address becomes the destination.
    response.sequenceId = request.sequenceId;
    std::memcpy(response.sourceMac, config.mac.data(), MAC_ADDRESS_SIZE);
    std::memcpy(response.destinationMac, request.sourceMac, MAC_ADDRESS_SIZE);

    switch (request.applicationNumber) {
    case MSG_SEARCH_REQUEST:
        response.applicationNumber = MSG_SEARCH_RESPONSE;
        AnswerSearch(request.body.searchRequest, response.body.searchResponse);
        return 1;
    case MSG_FUNCTION_REQUEST:
        response.applicationNumber = MSG_FUNCTION_RESPONSE;
        // Set and execute requests bring back no value, so this stays unless PutInteger or
        // PutOctets changes it.
        response.body.functionResponse.valueType = VALUE_NULL;
        response.body.functionResponse.result =
            AnswerFunction(request.body.functionRequest, response.body.functionResponse, now);
        // A refused request must not appear to carry a value.
        if (response.body.functionResponse.result != RESULT_OK)
            response.body.functionResponse.valueType = VALUE_NULL;
        return 1;
    case MSG_CONFIG_CHECK_REQUEST:
        response.applicationNumber = MSG_CONFIG_CHECK_RESPONSE;
        // With a count of 2, two checks are answered busy and the third is accepted.
        if (knobs.checkBusyCount > 0) {
            --knobs.checkBusyCount;
            response.body.configCheckResponse.result = RESULT_BUSY;
        } else {
            response.body.configCheckResponse.result = RESULT_OK;
        }
        // Sent with a busy answer as well.
        response.body.configCheckResponse.settingsChecksum = SettingsChecksum();
        return 1;
    case MSG_CONFIG_SYNC_REQUEST:
        // Ready for a full write: the switch returns to its factory settings,
        // so that after the tool's writes of every non-default setting both
        // sides hold the same.
        response.applicationNumber = MSG_CONFIG_SYNC_RESPONSE;
        // While pending answers are left, the settings stay as they are; only the accepted request
        // resets them and counts as a sync.
        if (knobs.syncPendingCount > 0) {
            --knobs.syncPendingCount;
            response.body.resultBody.result = RESULT_PENDING;
        } else {
            FactoryReset();
            ++syncs;
            response.body.resultBody.result = RESULT_OK;
        }
        return 1;
    case MSG_FIRMWARE_PREPARE_REQUEST:
        response.applicationNumber = MSG_FIRMWARE_PREPARE_RESPONSE;
        response.body.resultBody.result = AnswerFirmwarePrepare();
        return 1;
    case MSG_FIRMWARE_DATA_REQUEST:
        // Decided before AnswerFirmwareBlock runs, so nextBlock does not move and a retry of the
        // same record goes unanswered too while the knob is set.
        if (request.body.firmwareBlock.blockNumber == knobs.recordFaultBlock &&
            knobs.recordFaultSilent)
            return 0;  // the record is logged, never answered
        response.applicationNumber = MSG_FIRMWARE_DATA_RESPONSE;
        response.body.resultBody.result = AnswerFirmwareBlock(request.body.firmwareBlock, now);
        return 1;
    case MSG_FIRMWARE_ABORT_REQUEST:
        response.applicationNumber = MSG_FIRMWARE_ABORT_RESPONSE;
        response.body.resultBody.result = AnswerFirmwareAbort();
        return 1;
    case MSG_LEAVE_NOTICE:
        ++leaveNotices;
        return 0;
    default:
        return 0;  // answers and notices of others
    }
}

void CSimSwitch::AnswerSearch(const SEARCHREQUEST& request, SEARCHRESPONSE& answer)
{
    // Stored before the port loop below, because NeighbourOn reports it on the uplink port of a
    // switch right below the PC.
    managerMac = SIMMAC{};
    std::memcpy(managerMac.data(), request.managerMac, MAC_ADDRESS_SIZE);
    answer.result = RESULT_OK;
    // A switch right below the PC names itself; one further down names the
    // switch above it.
    const SIMMAC& reference = !IsZeroMac(knobs.referenceMac) ? knobs.referenceMac
                              : BelowPc()                    ? config.mac
                                                             : config.parentMac;
    // A referenceMac set in the knobs replaces either choice.
    std::memcpy(answer.referenceMac, reference.data(), MAC_ADDRESS_SIZE);
    answer.settingsChecksum = SettingsChecksum();
    // snprintf cuts a long name to the field and still terminates it.
    std::snprintf(answer.text1, sizeof answer.text1, "%s", ModelName());
    std::snprintf(answer.text2, sizeof answer.text2, "%s", systemName.c_str());
    // Port n goes to entry n - 1, and ports without a link are sent as zeros. Both the loop and
    // the count stop at the capacity of the packet.
    for (int32_t port = 1; port <= portCount && port <= SEARCH_PORT_MAC_MAX; ++port) {
        const SIMMAC neighbour = NeighbourOn(port);
        std::memcpy(answer.portMacs[port - 1], neighbour.data(), MAC_ADDRESS_SIZE);
    }
    answer.portMacCount = std::min(portCount, SEARCH_PORT_MAC_MAX);
}

// Starts a firmware update, or starts it over if one is under way. Pending and refused answers
// return before anything is reset, so a running update is left as it was.
int32_t CSimSwitch::AnswerFirmwarePrepare()
{
    if (knobs.prepPendingCount > 0) {
        --knobs.prepPendingCount;
        return RESULT_PENDING;
    }
    if (knobs.prepareResult != RESULT_OK) {
        firmwareLog.push_back("prepare refused: result " + std::to_string(knobs.prepareResult));
        return knobs.prepareResult;
    }
    firmwareState = SIM_FW_PREPARED;
    nextBlock = 0;
    // Records are numbered from 0, so -1 matches none of them.
    closingBlock = -1;
    firmwareImage.clear();
    // Without this, record 0 could be taken for a repeat of an earlier update's last record.
    receivedBlocks.clear();
    firmwareLog.push_back("prepare: ready for record 0");
    return RESULT_OK;
}

// Takes records strictly in order and appends their data to firmwareImage; a record without data
// closes the image and restarts the switch.
int32_t CSimSwitch::AnswerFirmwareBlock(const FIRMWAREBLOCK& block, uint64_t now)
{
    // A block the switch has already taken is a retry after a lost answer:
    // acknowledged again, not stored twice.
    const bool repeatOfLast = !receivedBlocks.empty() && block.blockNumber == receivedBlocks.back();
    // The closing record has already put the state back to idle, so its retry arrives here. After
    // records 0, 1 and an empty 2, a repeated 2 is acknowledged while a repeated 1 is refused.
    if (firmwareState != SIM_FW_PREPARED)
        return repeatOfLast && block.blockNumber == closingBlock ? RESULT_OK
                                                                 : RESULT_ILLEGAL_ACCESS;
    // Checked before the fault knobs, so a record that was stored but answered as pending gets
    // RESULT_OK when it is sent again.
    if (repeatOfLast)
        return RESULT_OK;
    // The length limits also protect the copy from block.data further down.
    if (block.blockNumber != nextBlock || block.dataLength < 0 ||
        block.dataLength > static_cast<int32_t>(FIRMWARE_BLOCK_SIZE)) {
        firmwareLog.push_back("record " + std::to_string(block.blockNumber) + " of " +
                              std::to_string(block.dataLength) +
                              " octets refused: expected record " + std::to_string(nextBlock));
        return RESULT_ILLEGAL_PARAMETER;
    }
    const bool faulty = block.blockNumber == knobs.recordFaultBlock;
    // Pending and OK are not failures: such a record is stored below and only its answer differs.
    if (faulty && knobs.recordFaultResult != RESULT_PENDING &&
        knobs.recordFaultResult != RESULT_OK) {
        // The record cannot be written: the update is given up.
        firmwareLog.push_back("record " + std::to_string(block.blockNumber) + " failed: result " +
                              std::to_string(knobs.recordFaultResult));
        // Later records are refused until a new prepare request starts again from record 0.
        firmwareState = SIM_FW_IDLE;
        firmwareImage.clear();
        return knobs.recordFaultResult;
    }
    receivedBlocks.push_back(block.blockNumber);
    ++nextBlock;
    if (block.dataLength > 0) {
        firmwareImage.insert(firmwareImage.end(), block.data, block.data + block.dataLength);
        return faulty ? knobs.recordFaultResult : RESULT_OK;
    }
    // The closing block: the image is complete and the switch restarts on it.
    closingBlock = block.blockNumber;
    // Copied before Restart, which empties firmwareImage.
    lastFirmwareImage = firmwareImage;
    lastFirmwareDigest = SimImageDigest(lastFirmwareImage);
    ++firmwareUpdates;
    // The record count includes the empty closing one.
    firmwareLog.push_back("image complete: " + std::to_string(lastFirmwareImage.size()) +
                          " octets in " + std::to_string(receivedBlocks.size()) +
                          " records, sha256 " + lastFirmwareDigest + "; restarting");
    Restart(now);
    return faulty ? knobs.recordFaultResult : RESULT_OK;
}

// Succeeds even when no update is running, but is logged only when one was. A refused abort leaves
// the update able to continue.
int32_t CSimSwitch::AnswerFirmwareAbort()
{
    if (knobs.abortResult != RESULT_OK) {
        firmwareLog.push_back("abort refused: result " + std::to_string(knobs.abortResult));
        return knobs.abortResult;
    }
    if (firmwareState == SIM_FW_PREPARED)
        firmwareLog.push_back("abort after " + std::to_string(receivedBlocks.size()) + " records");
    firmwareState = SIM_FW_IDLE;
    firmwareImage.clear();
    return RESULT_OK;
}

// The first matching entry wins, so a broad entry placed before a specific one hides it. An index1
// of 0 matches every index and an operation of -1 every operation; -1 is returned when nothing
// matches.
int32_t CSimSwitch::RejectedResult(const FUNCTIONREQUEST& request) const
{
    for (const SIMREJECT& reject : knobs.rejects) {
        if (reject.functionId == request.functionId &&
            (reject.index1 == 0 || reject.index1 == request.index1) &&
            (reject.operation == -1 || reject.operation == request.operation))
            return reject.result;
    }
    return -1;
}

int32_t CSimSwitch::AnswerFunction(const FUNCTIONREQUEST& request, FUNCTIONRESPONSE& answer,
                                   uint64_t now)
{
    const SIMFUNCTIONROW* row = FindSimFunction(request.functionId);
    // Comes before the reject list, so an entry for a function the model lacks has no effect.
    if (!row || (row->largeModelOnly && config.model != SIM_MODEL_24G))
        return RESULT_NO_SUCH_FUNCTION;
    const int32_t rejected = RejectedResult(request);
    if (rejected >= 0)
        return rejected;

    const int32_t op = request.operation;
    switch (row->access) {
    case SimAccess::Identity: {
        if (op != OP_GET)
            return RESULT_ILLEGAL_ACCESS;
        const std::string* text = nullptr;
        // Declared outside the inner switch because text may point to it until PutOctets has
        // copied the characters.
        std::string model;
        switch (request.functionId) {
        case SIMF_BOOT_ROM_VERSION:
            text = &config.bootRomVersion;
            break;
        case SIMF_FIRMWARE_REVISION:
            text = &config.firmwareRevision;
            break;
        case SIMF_SERIAL_NUMBER:
            text = &config.serialNumber;
            break;
        case SIMF_MODEL_NAME:
            model = ModelName();
            text = &model;
            break;
        default:  // system-macaddress
            PutOctets(answer, config.mac.data(), config.mac.size());
            return RESULT_OK;
        }
        PutOctets(answer, text->data(), text->size());
        return RESULT_OK;
    }
    case SimAccess::Status:
        if (op != OP_GET)
            return RESULT_ILLEGAL_ACCESS;
        return AnswerStatus(request, answer);
    case SimAccess::Command:
        if (op != OP_EXECUTE)
            return RESULT_ILLEGAL_ACCESS;
        // A restart request is still answered: Restart only sets the silent period, and
        // HandleRequest goes on to return 1.
        return RunCommand(request.functionId, now);
    case SimAccess::Setting:
        return AnswerSetting(*row, request, answer);
    }
    return RESULT_ILLEGAL_ACCESS;
}

// Gets, sets or resets one setting. Every check comes before the write, so a refused request
// leaves the stored value unchanged.
int32_t CSimSwitch::AnswerSetting(const SIMFUNCTIONROW& row, const FUNCTIONREQUEST& request,
                                  FUNCTIONRESPONSE& answer)
{
    const int32_t op = request.operation;
    if (op != OP_GET && op != OP_SET && op != OP_SET_DEFAULT)
        return RESULT_ILLEGAL_ACCESS;

    if (row.range == SimRange::Text) {  // system-name
        if (op == OP_GET) {
            PutOctets(answer, systemName.data(), systemName.size());
        } else if (op == OP_SET_DEFAULT) {
            systemName = DefaultSystemName();
        } else {
            // The length comes from the request and is checked before it is used to read the
            // octets. An empty name is accepted, as the minimum is 0.
            if (request.valueLength < row.minValue || request.valueLength > row.maxValue)
                return RESULT_ILLEGAL_PARAMETER;
            systemName.assign(reinterpret_cast<const char*>(request.value.octets),
                              static_cast<size_t>(request.valueLength));
        }
        return RESULT_OK;
    }

    int64_t* slot = Slot(request.functionId, request.index1, request.index2);
    if (!slot)
        return RESULT_ILLEGAL_PARAMETER;  // index outside the model
    switch (op) {
    case OP_GET:
        PutInteger(answer, *slot);
        return RESULT_OK;
    // Factory values are written without CheckSetValue.
    case OP_SET_DEFAULT:
        *slot = DefaultValue(row, request.index1, request.index2);
        break;
    default: {
        const int32_t check = CheckSetValue(row, request);
        if (check != RESULT_OK)
            return check;
        *slot = request.value.integer;
        break;
    }
    }
    // The slot was written directly and not through SetValue, so the link state has to be
    // refreshed here as well.
    if (request.functionId == SIMF_PORT_USE || request.functionId == SIMF_PORT_SPEED)
        RefreshLink(request.index1);
    return RESULT_OK;
}

// Decides whether a set is acceptable; the table's minValue and maxValue apply only to ranges that
// do not return from the switch.
int32_t CSimSwitch::CheckSetValue(const SIMFUNCTIONROW& row, const FUNCTIONREQUEST& request) const
{
    const int64_t value = request.value.integer;
    switch (row.range) {
    case SimRange::PortNumber:
        return Accepted(value >= 1 && value <= portCount);
    case SimRange::TxCounterKind:
        return Accepted((value >= 0 && value <= 17) || (value >= 26 && value <= 28));
    case SimRange::QosRate: {
        int64_t unit = 3;
        GetValue(SIMF_QOS_SPEED_UNIT, 0, 0, unit);
        const int64_t unitKbps = unit >= 0 && unit <= 3 ? speedUnitKbps[unit] : speedUnitKbps[3];
        // The limit is 1 Gbit/s, or 1000000 kbit/s: a unit of 128 allows multipliers up to 7812, a
        // unit of 32000 up to 31. The unit in force at the time of the set is used, and stored
        // multipliers are not checked again when it changes.
        return Accepted(value >= 1 && value <= 1000000 / unitKbps);
    }
    default:
        break;
    }
    if (value < row.minValue || value > row.maxValue)
        return RESULT_ILLEGAL_PARAMETER;
    // Entry 1 of the VLAN table always holds VLAN 1.
    if (row.functionId == SIMF_VLAN_ID && request.index1 == 1 && value != 1)
        return RESULT_ILLEGAL_PARAMETER;
    return RESULT_OK;
}

// The first three values are not asked for by port, so they are answered before index1 is checked.
int32_t CSimSwitch::AnswerStatus(const FUNCTIONREQUEST& request, FUNCTIONRESPONSE& answer) const
{
    const uint16_t id = request.functionId;
    if (id == SIMF_STATUS_LED_MODE) {
        PutInteger(answer, 0);
        return RESULT_OK;
    }
    if (id == SIMF_STATUS_FAN) {
        PutInteger(answer, fanAlarm);
        return RESULT_OK;
    }
    if (id == SIMF_STATUS_MACADDRESS_ADDR) {
        // The port (from 1) the MAC was seen on, 0 when it is unknown.
        SIMMAC wanted{};
        std::memcpy(wanted.data(), request.indexMac, MAC_ADDRESS_SIZE);
        int32_t seenOn = 0;
        for (int32_t port = 1; port <= portCount && seenOn == 0; ++port) {
            // A zero address is never looked up, as it would match any port without a neighbour.
            // The lowest matching port wins.
            if (!IsZeroMac(wanted) && NeighbourOn(port) == wanted)
                seenOn = port;
        }
        PutInteger(answer, seenOn);
        return RESULT_OK;
    }

    const int32_t port = request.index1;
    if (port < 1 || port > portCount)
        return RESULT_ILLEGAL_PARAMETER;
    const SIMPORTSTATUS& status = Port(port);
    switch (id) {
    case SIMF_STATUS_PORT_SPEED:
        PutInteger(answer, status.linkStatus);
        return RESULT_OK;
    case SIMF_STATUS_MACADDRESS_PORT: {
        // A port without a neighbour is answered with six zero octets and RESULT_OK.
        const SIMMAC neighbour = NeighbourOn(port);
        PutOctets(answer, neighbour.data(), neighbour.size());
        return RESULT_OK;
    }
    case SIMF_STATUS_COUNTER_FRAME_RX:
    case SIMF_STATUS_COUNTER_FRAME_TX: {
        const bool rx = id == SIMF_STATUS_COUNTER_FRAME_RX;
        int64_t kind = 0;
        // The slot's type setting chooses what is counted. There is one packet total per
        // direction, so changing the kind recalculates the whole count instead of starting a new
        // one. The 8-port model has slots 1 to 3, so slot 4 is refused.
        if (!GetValue(rx ? SIMF_COUNTER_FRAME_RX_TYPE : SIMF_COUNTER_FRAME_TX_TYPE, port,
                      request.index2, kind))
            return RESULT_ILLEGAL_PARAMETER;  // counter slot outside the model
        PutInteger(answer, FramesOfKind(rx ? status.packetsRx : status.packetsTx,
                                        static_cast<int32_t>(kind)));
        return RESULT_OK;
    }
    case SIMF_STATUS_COUNTER_OCTET_RX:
        PutInteger(answer, status.octetsRx);
        return RESULT_OK;
    case SIMF_STATUS_COUNTER_OCTET_TX:
        PutInteger(answer, status.octetsTx);
        return RESULT_OK;
    case SIMF_STATUS_LOOPDETECT_PORT:
        PutInteger(answer, status.loopStatus);
        return RESULT_OK;
    case SIMF_STATUS_LOOPDETECT_RECOVERY_TIMER: {
        // Seconds until a port taken down by loop detection comes back; the
        // simulated clock stands still, so it is the whole timer or 0.
        int64_t action = 0;
        int64_t timer = 0;
        GetValue(SIMF_LOOPDETECT_LINKDOWN, 0, 0, action);
        GetValue(SIMF_LOOPDETECT_RECOVERY_TIMER, 0, 0, timer);
        // With the factory timer of 300, a port in loop state 2 reports 300 if the linkdown
        // setting is 2, and 0 if it is 1.
        PutInteger(answer, status.loopStatus == 2 && action == 2 ? timer : 0);
        return RESULT_OK;
    }
    default:
        return RESULT_NO_SUCH_FUNCTION;
    }
}

int32_t CSimSwitch::RunCommand(uint16_t functionId, uint64_t now)
{
    switch (functionId) {
    case SIMF_RESTART:
        Restart(now);
        break;
    case SIMF_CLEAR_COUNTER:
        ClearCounters();
        break;
    case SIMF_RESET_LOOPDETECT:
        for (SIMPORTSTATUS& status : ports)
            status.loopStatus = 0;
        // Brings back the links that loop detection had taken down, which works only once the loop
        // states are cleared.
        RefreshLinks();
        break;
    default:  // clear-macaddress-table: neighbours are learned again at once
        break;
    }
    return RESULT_OK;
}
