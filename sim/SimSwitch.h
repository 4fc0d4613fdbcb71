#pragma once
// One simulated QVR4300 switch as a device keeps itself: a value per protocol
// function and index (factory values at power-up), its live status (links,
// loops, fan, frame and octet counters), a firmware-update session, the fault
// knobs of a test and the log of every request it received. It answers one
// decoded request at a time and knows nothing of the wire.
// Not thread-safe on its own: CSimulator holds its lock around every call.

#include "protocol/MessageCodec.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct SIMFUNCTIONROW;

using SIMMAC = std::array<uint8_t, 6>;

// "%02X:%02X:%02X:%02X:%02X:%02X"; ParseSimMac accepts that form (either
// case) and returns 0 for anything else.
std::string FormatSimMac(const SIMMAC& mac);
int ParseSimMac(const std::string& text, SIMMAC& mac);
bool IsZeroMac(const SIMMAC& mac);
// SHA-256 of an image, in lower-case hexadecimal.
std::string SimImageDigest(const std::vector<uint8_t>& image);

// Model codes as the tool numbers them.
enum SimModel : int32_t {
    SIM_MODEL_8G = 1,   // "QVR4300-8G": 8 ports, 3 counter slots, no fan, no QoS rates
    SIM_MODEL_24G = 2,  // "QVR4300-24G": 24 ports, 5 counter slots, fan, QoS rates
};

const char* SimModelName(int32_t model);      // nullptr for no model
int32_t SimModelPortCount(int32_t model);     // 0 for no model
int32_t SimModelCounterSlots(int32_t model);  // 0 for no model

struct SIMSWITCHCONFIG {
    int32_t model = SIM_MODEL_8G;
    SIMMAC mac{};
    std::string serialNumber;
    SIMMAC parentMac{};      // all zero: the switch hangs directly below the PC
    int32_t parentPort = 0;  // port of the parent (from 1) that leads to this switch
    int32_t uplinkPort = 1;  // own port (from 1) that faces the parent or the PC
    std::string firmwareRevision = "1.00.00";
    std::string bootRomVersion = "1.00";
};

// A function the switch refuses: every request for functionId (when index1
// is not 0, only for that first index as sent; when operation is not -1,
// only for that OP_ code) is answered with result.
struct SIMREJECT {
    uint16_t functionId = 0;
    int32_t index1 = 0;
    int32_t operation = -1;
    int32_t result = RESULT_ILLEGAL_PARAMETER;
};

// Fault knobs of one switch; all off by default.
struct SIMKNOBS {
    int32_t dropPercent = 0;            // share of answers (0 to 100) that are lost
    int32_t dropNext = 0;               // the next N answers are lost
    uint32_t delayMs = 0;               // every answer leaves this much later
    int32_t checkBusyCount = 0;         // the next N configuration checks answer RESULT_BUSY
    int32_t syncPendingCount = 0;       // the next N synchronisations answer RESULT_PENDING
    int32_t prepPendingCount = 0;       // the next N firmware preparations answer RESULT_PENDING
    int32_t prepareResult = RESULT_OK;  // then a preparation is answered with this
    // The firmware record numbered recordFaultBlock (-1: none) is answered
    // with recordFaultResult: RESULT_PENDING keeps the record (still being
    // written), any other result drops it and ends the update. With
    // recordFaultSilent it is not answered at all, however often it comes.
    int32_t recordFaultBlock = -1;
    int32_t recordFaultResult = RESULT_PENDING;
    bool recordFaultSilent = false;
    int32_t abortResult = RESULT_OK;  // a refused abort (not RESULT_OK) changes nothing
    bool silent = false;              // receive and log, but neither act nor answer
    uint32_t restartSilenceMs = 0;    // after a restart, neither act nor answer for this long
    SIMMAC referenceMac{};            // not zero: the reference MAC of every search answer
    std::vector<SIMREJECT> rejects;
};

// One request as the switch received it (also those it did not answer).
struct SIMREQUESTLOG {
    int32_t kind = 0;  // MSG_ kind
    int32_t sequenceId = 0;
    SIMMAC source{};
    // Function requests:
    uint16_t functionId = 0;
    int32_t operation = -1;
    int32_t index1 = 0;
    int32_t index2 = 0;
    int32_t valueType = VALUE_NULL;
    int64_t value = 0;   // VALUE_INTEGER
    std::string octets;  // VALUE_OCTET_STRING, or the MAC of INDEX_MAC_ADDRESS
    // Firmware data requests:
    int32_t blockNumber = -1;
    int32_t dataLength = 0;
    // The result the switch answered with, or -1 when it sent nothing
    // (silent, lost to a drop knob, or a message that takes no answer).
    int32_t answeredResult = -1;
};

// Live status of one port.
struct SIMPORTSTATUS {
    int32_t linkStatus = 0;  // 0 down, or the speed code 2 to 6
    int32_t loopStatus = 0;  // 0 normal, 1 loop detected, 2 link down by loop detection
    int64_t packetsRx = 0;
    int64_t packetsTx = 0;
    int64_t octetsRx = 0;
    int64_t octetsTx = 0;
    SIMMAC station{};    // a station a test placed on the port; zero for none
    SIMMAC switchMac{};  // the simulated switch below this port; zero for none
};

enum SimFirmwareState : int32_t {
    SIM_FW_IDLE = 0,
    SIM_FW_PREPARED = 1,  // preparation acknowledged, blocks expected from nextBlock
};

class CSimSwitch {
public:
    explicit CSimSwitch(const SIMSWITCHCONFIG& config);

    const SIMSWITCHCONFIG& Config() const { return config; }
    const SIMMAC& Mac() const { return config.mac; }
    int32_t PortCount() const { return portCount; }
    const char* ModelName() const { return SimModelName(config.model); }
    bool BelowPc() const { return IsZeroMac(config.parentMac); }
    // The factory system name, "%s_%s" of model name and serial number.
    std::string DefaultSystemName() const;

    // Answers one decoded request addressed to this switch (or to all).
    // Returns 1 with the answer in response, 0 when the message takes none.
    // now is a millisecond clock (for the restart silence).
    int HandleRequest(const SWITCHPACKET& request, SWITCHPACKET& response, uint64_t now);
    // True while the switch neither acts nor answers (silent knob, restart).
    bool IsSilent(uint64_t now) const;
    // Whether one answer is lost (dropNext, then dropPercent); consumes one
    // dropNext.
    bool TakeDropDecision();
    void Seed(uint32_t seed) { random.seed(seed); }

    // Settings by Function ID and index as sent (from 1; 0 where there is
    // none). GetValue returns 0, value untouched, for no such setting or
    // index; SetValue writes without range checks (tests put a switch into a
    // state with it) and returns 0 likewise.
    int GetValue(uint16_t functionId, int32_t index1, int32_t index2, int64_t& value) const;
    int SetValue(uint16_t functionId, int32_t index1, int32_t index2, int64_t value);
    // The factory value of a setting at an index.
    int64_t DefaultValue(const SIMFUNCTIONROW& row, int32_t index1, int32_t index2) const;
    // First and second index extent of a function on this model (0: none).
    void IndexExtent(uint16_t functionId, int32_t& first, int32_t& second) const;
    const std::string& SystemName() const { return systemName; }
    void SetSystemName(const std::string& name) { systemName = name; }
    // Every setting back to its factory value; links follow port use and speed.
    void FactoryReset();
    // The settings checksum the switch reports.
    int32_t SettingsChecksum() const;
    // Both switches are of one model and hold the same system name and the
    // same value of every setting at every index (identity, status and
    // firmware aside).
    bool SameSettings(const CSimSwitch& other) const;

    // Status, port from 1.
    SIMPORTSTATUS& Port(int32_t port) { return ports.at(port - 1); }
    const SIMPORTSTATUS& Port(int32_t port) const { return ports.at(port - 1); }
    // A port leads somewhere: the uplink, a switch below, or a station.
    bool IsConnected(int32_t port) const;
    // Link as the settings make it: up at the set speed (auto: 1000-fdx) on a
    // connected port in use that loop detection has not taken down.
    void RefreshLink(int32_t port);
    void RefreshLinks();
    // The neighbour reported on a port: nothing while its link is down.
    SIMMAC NeighbourOn(int32_t port) const;
    // Frames and octets move on every port whose link is up.
    void AdvanceTraffic(uint32_t ms);
    void ClearCounters();
    // Frames of one counter kind among a port's packets.
    static int64_t FramesOfKind(int64_t packets, int32_t kind);
    // The loop notice's effect: detected, or link down when the switch
    // takes looped ports down.
    void MarkLoop(int32_t port);

    int32_t fanAlarm = 0;
    SIMMAC managerMac{};  // learned from the latest search request
    SIMKNOBS knobs;
    std::vector<SIMREQUESTLOG> requestLog;

    // Firmware.
    int32_t firmwareState = SIM_FW_IDLE;
    int32_t nextBlock = 0;
    int32_t closingBlock = -1;               // number of the closing block of the last image
    std::vector<uint8_t> firmwareImage;      // the image being received
    std::vector<uint8_t> lastFirmwareImage;  // the latest complete image
    std::vector<int32_t> receivedBlocks;     // block numbers accepted since the preparation
    int32_t firmwareUpdates = 0;             // complete images
    std::string lastFirmwareDigest;          // SHA-256 of lastFirmwareImage, lower-case hex
    // What the firmware session did, one line per event (preparation,
    // refused record, abort, complete image with its length and digest).
    std::vector<std::string> firmwareLog;

    int32_t restarts = 0;
    int32_t leaveNotices = 0;
    int32_t syncs = 0;  // synchronisations answered ready
    int32_t noticeSequence = 0;

private:
    int32_t AnswerFunction(const FUNCTIONREQUEST& request, FUNCTIONRESPONSE& answer, uint64_t now);
    int32_t AnswerSetting(const SIMFUNCTIONROW& row, const FUNCTIONREQUEST& request,
                          FUNCTIONRESPONSE& answer);
    int32_t AnswerStatus(const FUNCTIONREQUEST& request, FUNCTIONRESPONSE& answer) const;
    int32_t RunCommand(uint16_t functionId, uint64_t now);
    int32_t CheckSetValue(const SIMFUNCTIONROW& row, const FUNCTIONREQUEST& request) const;
    int32_t RejectedResult(const FUNCTIONREQUEST& request) const;
    void AnswerSearch(const SEARCHREQUEST& request, SEARCHRESPONSE& answer);
    int32_t AnswerFirmwarePrepare();
    int32_t AnswerFirmwareBlock(const FIRMWAREBLOCK& block, uint64_t now);
    int32_t AnswerFirmwareAbort();
    void Restart(uint64_t now);
    int64_t* Slot(uint16_t functionId, int32_t index1, int32_t index2);
    const int64_t* Slot(uint16_t functionId, int32_t index1, int32_t index2) const;
    int32_t LinkSpeed(int32_t port) const;

    SIMSWITCHCONFIG config;
    int32_t portCount;
    int32_t counterSlots;
    std::string systemName;                    // octets as received
    std::vector<std::vector<int64_t>> values;  // per row of the function table
    std::vector<SIMPORTSTATUS> ports;
    uint64_t silentUntil = 0;
    std::minstd_rand random{12345};
};
