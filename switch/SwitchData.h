#pragma once
// The record of everything the tool knows about one switch (SWITCHDATA) with
// its per-port settings and status, the two switch models, the code tables of
// every setting and status value, the QoS speed table, the frame-counter
// kinds and the switch states. Setting values keep the protocol's encodings;
// ports, VLAN slots, groups and counter slots count from 0 here.
//
// Threads: a record is shared without a record-wide lock between the thread
// that runs its switch's requests (switch worker, page worker, firmware
// transfer), the capture thread (link, loop and fan notices) and the
// UI thread (tiles, popup, pages). The fields those threads change under each
// other's feet are ATOMICFIELDs: state; the status (linkStatus, loopStatus,
// fanAlarm, the counters); the model (modelCode, portCount, counterSlots),
// which a configuration check clears and restores while the tile and the
// popup read it; and the two checksums and configChecked, which the UI
// thread compares with each search response. The settings are plain ints,
// since the accessor, reflection and file tables reach them through int
// pointers. A setting is read by other threads while the thread running the
// switch's requests writes it: the tile and the popup draw energySaving and
// ledBrightness (InEconomyMode), a page copies the whole record when it
// opens, and the configuration writer, on any thread that saves, reads
// every stored record. So every writer of a record in use stores its ints
// with StoreSharedInt (the accessors, the push's resets, the normalisation,
// SetDefaults and the copy assignment), and every reader on another thread
// loads them with LoadSharedInt (InEconomyMode, the copy, the writer). The
// identity and name texts are SHAREDTEXTs: each holds its own small mutex,
// reads hand out a copy and writes replace the whole text, so a reader
// never sees a half-replaced text. The MAC octets and the neighbours stay
// plain: only the UI thread writes them, and it rewrites the MAC of a
// record in use under switchListLock and configLock, under which the
// capture thread and the configuration writer read it. The failedCommands list is the check's while
// one runs and the UI thread's after its end. The UI thread rewrites a
// record in use as a whole (factory default, file load) only while it
// holds the switch's reflection (L2SWITCHNODE::HoldReflection), so no
// configuration check reads or writes it meanwhile.

#include "protocol/MessageBodies.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

// ---- Sizes of the record's arrays ----

constexpr int32_t SWITCH_PORT_MAX = 24;          // ports of the largest model
constexpr int32_t VLAN_SLOT_COUNT = 256;         // VLAN table entries 1 to 256
constexpr int32_t COUNTER_SLOT_MAX = 5;          // frame-counter slots of the largest model
constexpr int32_t MULTIPLE_VLAN_GROUP_MAX = 24;  // multiple-VLAN groups, one per port

// ---- Thread-safe field types ----

// A 32- or 64-bit value read and written whole from several threads. Unlike
// std::atomic it copies (by loading the source), so the record stays a value.
template <typename T>
struct ATOMICFIELD : std::atomic<T> {
    ATOMICFIELD() noexcept : std::atomic<T>(T{}) {}
    ATOMICFIELD(T value) noexcept : std::atomic<T>(value) {}
    ATOMICFIELD(const ATOMICFIELD& other) noexcept : std::atomic<T>(other.load()) {}
    ATOMICFIELD& operator=(const ATOMICFIELD& other) noexcept
    {
        this->store(other.load());
        return *this;
    }
    ATOMICFIELD& operator=(T value) noexcept
    {
        this->store(value);
        return *this;
    }
};

// Whole-value access to a plain int setting that another thread reads or
// writes at the same time (see the top of this file).
inline int32_t LoadSharedInt(const int32_t& field)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load();
}

inline void StoreSharedInt(int32_t& field, int32_t value)
{
    std::atomic_ref<int32_t>(field).store(value);
}

// A UTF-8 text field that one thread may replace while another copies it.
// Each access takes the field's own mutex; Get hands out a copy.
class SHAREDTEXT {
public:
    SHAREDTEXT() = default;
    explicit SHAREDTEXT(std::string_view text) : value(text) {}
    SHAREDTEXT(const SHAREDTEXT& other) : value(other.Get()) {}
    SHAREDTEXT& operator=(const SHAREDTEXT& other);
    SHAREDTEXT& operator=(std::string_view text);

    std::string Get() const;
    void Set(std::string_view text);
    operator std::string() const { return Get(); }
    bool empty() const;

    bool operator==(std::string_view text) const;
    bool operator==(const SHAREDTEXT& other) const;

private:
    mutable std::mutex lock;
    std::string value;
};

// ---- Models ----

enum ModelCode : int32_t {
    MODEL_UNKNOWN = 0,  // any other model name, also "unknown"; not (or no longer) identified
    MODEL_8PORT = 1,    // "QVR4300-8G"
    MODEL_24PORT = 2,   // "QVR4300-24G"
};

constexpr const char* MODEL_NAME_8PORT = "QVR4300-8G";
constexpr const char* MODEL_NAME_24PORT = "QVR4300-24G";
constexpr const char* MODEL_NAME_UNKNOWN = "unknown";  // modelName of a fresh record

// What depends on the model. The mirroring destination has two defaults for
// an unknown model: 0 written by the normalisation, 7 assumed by requests and
// the settings checksum.
struct SWITCHMODELINFO {
    int32_t modelCode;
    const char* modelName;  // nullptr for MODEL_UNKNOWN (any other text)
    int32_t portCount;
    int32_t counterSlots;
    int32_t normalizedMirroringDest;  // 0-based port NormalizeSwitchData writes
    int32_t defaultMirroringDest;     // 0-based port requests and the checksum take as default
    int32_t hasQosRates;              // 1: qos-speed-unit, policing and shaping settings count
    int32_t hasFanStatus;             // 1: status-fan is polled
};

constexpr SWITCHMODELINFO SwitchModelTable[] = {
    {MODEL_UNKNOWN, nullptr, 0, 0, 0, 7, 0, 0},
    {MODEL_8PORT, MODEL_NAME_8PORT, 8, 3, 7, 7, 0, 0},
    {MODEL_24PORT, MODEL_NAME_24PORT, 24, 5, 23, 23, 1, 1},
};

// The row of a model code; the MODEL_UNKNOWN row for any other value.
const SWITCHMODELINFO& GetModelInfo(int32_t modelCode);

// The row whose model name equals text exactly (case and length); the
// MODEL_UNKNOWN row for any other text.
const SWITCHMODELINFO& GetModelInfoByName(std::string_view text);

// 1 for "QVR4300-8G", 2 for "QVR4300-24G", 0 for any other text.
int32_t ModelCodeFromName(std::string_view text);

// The default system name: "%s_%s" of model name and serial number.
std::string DefaultSystemName(std::string_view modelName, std::string_view serialNumber);

// ---- Code tables of the setting and status values ----

// Port speed (portSpeed); linkStatus holds LINK_DOWN or 2 to 6.
enum PortSpeedCode : int32_t {
    LINK_DOWN = 0,
    SPEED_AUTO = 1,
    SPEED_10_HDX = 2,
    SPEED_10_FDX = 3,
    SPEED_100_HDX = 4,
    SPEED_100_FDX = 5,
    SPEED_1000_FDX = 6,
};

enum VlanPortMode : int32_t {
    VLAN_MODE_ACCESS = 0,
    VLAN_MODE_TRUNK = 1,
    VLAN_MODE_HYBRID = 2,
};

enum DscpRemarkType : int32_t {
    REMARK_OFF = 0,
    REMARK_AF = 1,
    REMARK_CS = 2,
};

// DSCP remark class: 0 off, 1 to 4 class 1 to class 4.
constexpr int32_t DSCP_REMARK_CLASS_MAX = 4;

enum QosSpeedUnit : int32_t {
    SPEED_UNIT_128K = 0,  // 128 kbit/s
    SPEED_UNIT_1M = 1,    // 1 Mbit/s
    SPEED_UNIT_10M = 2,   // 10 Mbit/s
    SPEED_UNIT_32M = 3,   // 32 Mbit/s
};

// Loop-detection action (loopDetectLinkdown).
enum LoopDetectAction : int32_t {
    LINKDOWN_NONE = 0,
    LINKDOWN_LINKDOWN = 1,
    LINKDOWN_RECOVERY = 2,
};

// Loop status (loopStatus).
enum LoopStatus : int32_t {
    LOOP_STATUS_NORMAL = 0,
    LOOP_STATUS_DETECTED = 1,
    LOOP_STATUS_LINKDOWN = 2,
};

// Trunk membership (vlanTrunk).
constexpr int32_t TRUNK_LEAVE = 0;
constexpr int32_t TRUNK_JOIN = 1;

// ---- QoS speed table ----

constexpr int32_t QOS_SPEED_INDEX_COUNT = 9;
constexpr int32_t QOS_SPEED_INDEX_NONE = -2;  // no index of the current unit has the multiplier

// The rate multiplier of each speed index 0 to 8; the rate is the multiplier
// times the index's speed unit.
constexpr int32_t QosSpeedTable[QOS_SPEED_INDEX_COUNT] = {1, 4, 1, 5, 10, 5, 10, 30, 17};

// The speed unit each speed index belongs to.
constexpr int32_t QosSpeedUnitTable[QOS_SPEED_INDEX_COUNT] = {
    SPEED_UNIT_128K, SPEED_UNIT_128K, SPEED_UNIT_1M,  SPEED_UNIT_1M,  SPEED_UNIT_1M,
    SPEED_UNIT_10M,  SPEED_UNIT_10M,  SPEED_UNIT_10M, SPEED_UNIT_32M,
};

// The speed unit of a speed index 0 to 8; -2 for any other value.
int32_t QosSpeedUnitOfIndex(int32_t index);

// The lowest speed index of speedUnit whose multiplier equals multiplier;
// -2 when there is none or the unit is outside 0 to 3.
int32_t QosSpeedIndexOf(int32_t speedUnit, int32_t multiplier);

// ---- Frame-counter kinds ----

// Kinds 0 to 17 exist for both directions, 18 to 25 for received frames
// only, 26 to 28 for sent frames only.
constexpr int32_t COUNTER_KIND_COUNT = 29;
constexpr int32_t COUNTER_NAMES_RX_COUNT = 26;  // kinds 0 to 25, by kind
constexpr int32_t COUNTER_NAMES_TX_COUNT = 21;  // kinds 0 to 17, then 26, 27, 28 at 18 to 20

// Default counter kind of each counter slot; a 3-slot model uses the first three.
constexpr int32_t CounterTypeDefaultTx[COUNTER_SLOT_MAX] = {0, 13, 2, 12, 27};
constexpr int32_t CounterTypeDefaultRx[COUNTER_SLOT_MAX] = {0, 13, 2, 12, 20};

// The names of the counter kinds: the configuration-file words and the texts
// the port and frame-counter pages show. Receive names are indexed by kind;
// transmit names by position (kinds 26 to 28 sit at positions 18 to 20).
extern const char* const CounterTypeNamesRx[COUNTER_NAMES_RX_COUNT];
extern const char* const CounterTypeNamesTx[COUNTER_NAMES_TX_COUNT];

// ---- Switch states ----

enum SwitchState : int32_t {
    SWSTATE_UNCHECKED = 0,        // no configuration check yet
    SWSTATE_IDLE = 1,             // idle
    SWSTATE_FW_PREPARE = 2,       // firmware update being prepared
    SWSTATE_FW_TRANSFER = 3,      // firmware image being sent
    SWSTATE_REQUEST = 4,          // a function request is running
    SWSTATE_FIRST_CHECK = 5,      // first configuration check running
    SWSTATE_REFLECT_PREPARE = 6,  // checksums differ; synchronisation handshake running
    SWSTATE_REFLECTING = 7,       // stored settings being written to the switch
    SWSTATE_REFLECTED = 8,        // push succeeded; final check running
};

// ---- The records ----

// Settings of one port. Defaults are those SetDefaults writes.
struct PORTSETTING {
    int32_t portUse = 0;          // port-use: 0 off, 1 on (default 1)
    int32_t autoCrossover = 0;    // port-auto-crossover: 0 off, 1 on (1)
    int32_t portSpeed = 0;        // port-speed: PortSpeedCode (1)
    int32_t speedDownshift = 0;   // port-speed-downshift: 0 off, 1 on (1)
    int32_t flowControl = 0;      // port-flow-control: 0 off, 1 on (0)
    int32_t mirroringSrcTx = 0;   // mirroring-src-tx: sent frames mirrored (0)
    int32_t mirroringSrcRx = 0;   // mirroring-src-rx: received frames mirrored (0)
    int32_t loopDetectUse = 0;    // loopdetect-port-use: 0 off, 1 on (1)
    int32_t dscpRemarkType = 0;   // qos-dscp-remark-type: DscpRemarkType (0)
    int32_t dscpRemarkClass = 0;  // qos-dscp-remark-class: 0 to 4 (0)
    int32_t shapingUse = 0;       // qos-shaping-use: 0 off, 1 on (0)
    int32_t shapingSpeedIndex =
        0;                     // derived: index 0 to 8 of shapingSpeed in QosSpeedTable, or -2 (2)
    int32_t shapingSpeed = 0;  // qos-shaping-speed: multiplier of the speed unit, as sent (1)
    int32_t policingUse = 0;   // qos-policing-use: 0 off, 1 on (0)
    int32_t policingSpeedIndex = 0;  // derived: as shapingSpeedIndex, for policingSpeed (2)
    int32_t policingSpeed = 0;       // qos-policing-speed: as shapingSpeed (1)
    int32_t vlanPortMode = 0;        // vlan-port-mode: VlanPortMode (0)
    int32_t vlanAccess = 0;          // vlan-access: 0-based VLAN slot, sent as slot + 1 (0)
    int32_t vlanTrunk[VLAN_SLOT_COUNT] = {};  // vlan-trunk per VLAN slot: 1 join, 0 leave (all 0)
    int32_t vlanMultiple[MULTIPLE_VLAN_GROUP_MAX] =
        {};  // vlan-multiple per group: 1 member (all 0)
    int32_t counterTxType[COUNTER_SLOT_MAX] =
        {};  // counter-frame-tx-type per slot (CounterTypeDefaultTx)
    int32_t counterRxType[COUNTER_SLOT_MAX] =
        {};  // counter-frame-rx-type per slot (CounterTypeDefaultRx)

    // A copy reads every setting of the source whole, and the assignment
    // writes each whole, since either record may be in use.
    PORTSETTING() = default;
    PORTSETTING(const PORTSETTING& other) noexcept;
    PORTSETTING& operator=(const PORTSETTING& other) noexcept;
    ~PORTSETTING() = default;

    // Writes plainly: for a record no other thread sees yet.
    void SetDefaults();
};

// Status of one port; all 0 by default. Notifications and status polls write
// these while other threads read them.
struct PORTSTATUS {
    ATOMICFIELD<int32_t> linkStatus;                  // LINK_DOWN or the link's speed code 2 to 6
    ATOMICFIELD<int32_t> loopStatus;                  // LoopStatus
    ATOMICFIELD<int64_t> octetsTx;                    // status-counter-octet-tx
    ATOMICFIELD<int64_t> framesTx[COUNTER_SLOT_MAX];  // status-counter-frame-tx per counter slot
    ATOMICFIELD<int64_t> octetsRx;                    // status-counter-octet-rx
    ATOMICFIELD<int64_t> framesRx[COUNTER_SLOT_MAX];  // status-counter-frame-rx per counter slot

    void SetDefaults();
};

// Everything the tool knows about one switch. The constructor leaves the
// texts empty, the list absent and every number 0; SetDefaults (or a copy)
// makes it a usable record. A copy copies every field and shares the
// source's failedCommands list; destruction never deletes that list. The
// copy reads every int of the source whole and the assignment writes each
// whole (see the top of this file), so a page may copy a record in use
// while its push runs, and a load may assign into one while the tile draws it.
// Threads: see the top of this file; no lock guards the record as a whole.
struct SWITCHDATA {
    uint8_t macAddress[MAC_ADDRESS_SIZE] = {};  // the switch's MAC, destination of its requests
    ATOMICFIELD<int32_t> settingsChecksum;      // the tool's checksum of the stored settings (-1)
    ATOMICFIELD<int32_t>
        syncedChecksum;  // the checksum last agreed with the switch; +1 per user change (-1)
    ATOMICFIELD<int32_t>
        configChecked;              // 1 once a configuration check ended or registration agreed (0)
    ATOMICFIELD<int32_t> state;     // SwitchState (SWSTATE_UNCHECKED)
    SHAREDTEXT systemName;          // system-name (""; default name by NormalizeSwitchData)
    SHAREDTEXT modelName;           // model-name as read ("unknown")
    SHAREDTEXT serialNumber;        // serial-number as read ("")
    SHAREDTEXT firmwareRevision;    // firmware-revision as read ("")
    int32_t energySaving = 0;       // energy-saving: 0 off, 1 on (0)
    int32_t ledBrightness = 0;      // led-brightness: 0 normal, 1 economy (0)
    ATOMICFIELD<int32_t> fanAlarm;  // 1 after status-fan non-zero or a fan alarm notice (0)
    int32_t mirroringDest = 0;      // mirroring-dest: 0-based port, sent as port + 1 (7)
    int32_t loopDetectCount = 0;    // loopdetect-count, 3 to 65535 (3)
    int32_t loopDetectLinkdown = 0;       // loopdetect-linkdown: LoopDetectAction (0)
    int32_t loopDetectRecoveryTimer = 0;  // loopdetect-recovery-timer, 1 to 86400 (300)
    int32_t qosSpeedUnit = 0;             // qos-speed-unit: QosSpeedUnit (3)
    int32_t mirroringUse = 0;             // mirroring-use: 0 off, 1 on (0)
    int32_t vlanId[VLAN_SLOT_COUNT] =
        {};  // VLAN ID per 0-based slot; slot 0 is VLAN 1; 1 elsewhere means none (all 1)
    int32_t vlanMultipleUse = 0;  // vlan-multiple-use: 0 off, 1 on (0)
    SHAREDTEXT macText;  // macAddress as "%02X:...", refreshed with macAddress (zero MAC text)
    ATOMICFIELD<int32_t> modelCode;     // ModelCode (0)
    ATOMICFIELD<int32_t> portCount;     // ports of the model: 8, 24 or 0 (0)
    ATOMICFIELD<int32_t> counterSlots;  // counter slots per port and direction: 3, 5 or 0 (0)
    uint8_t neighbourMac[SWITCH_PORT_MAX][MAC_ADDRESS_SIZE] =
        {};                                          // per port, the neighbour last reported (zero)
    int32_t neighbourPresent[SWITCH_PORT_MAX] = {};  // 1 where neighbourMac of the port is set (0)
    int32_t neighbourCount = 0;                      // ports with a neighbour (0)
    int32_t macAddressAging = 0;             // macaddress-aging: 0 off, 1 on; never sent (1)
    int32_t macAddressAgingTimer = 0;        // macaddress-aging-timer; never sent (300)
    int32_t loopDetectTime = 0;              // loopdetect-time, 2 to 60 (3)
    PORTSETTING port[SWITCH_PORT_MAX];       // settings of ports 0 to 23; the first portCount count
    PORTSTATUS portStatus[SWITCH_PORT_MAX];  // status of ports 0 to 23
    int32_t boundToSwitch = 0;  // 1 once registration bound the record to a discovered switch (0)
    int32_t nameDefaulted = 0;  // 1 once the default system name was applied or one was read (0)
    int32_t mirrorDestDefaulted =
        0;  // 1 once the model's default mirroring destination was applied or read (0)
    std::string
        configPath;  // configuration file the record was last read from; kept by SetDefaults
    // Rejected or corrected command lines; created on first use, shared by
    // copies, deleted by the configuration data, the switch tile, or a reset
    // or load of the record that owns it.
    std::list<std::string>* failedCommands = nullptr;

    SWITCHDATA() = default;
    SWITCHDATA(const SWITCHDATA& other);
    SWITCHDATA& operator=(const SWITCHDATA& other);
    ~SWITCHDATA() = default;

    // Overwrites every field with its default except configPath, and
    // deletes the failedCommands list: only the record that owns the list
    // (one of the configuration data, or a fresh one) is reset, never a copy,
    // and a record in use only while its switch's reflection is held.
    // The switch tile takes the list out of the record before it shows it.
    // Every int is written whole.
    void SetDefaults();
};

// ---- Operations on a record ----

// "%02X:%02X:%02X:%02X:%02X:%02X" of six octets.
std::string FormatMacAddress(const uint8_t* mac);

// True in energy-saving mode: energySaving and ledBrightness both 1, each
// read whole, as a page's worker may be setting them (the tile and the popup
// draw the mode).
inline bool InEconomyMode(const SWITCHDATA& record)
{
    return LoadSharedInt(record.energySaving) == 1 && LoadSharedInt(record.ledBrightness) == 1;
}

// Appends a line to the record's failedCommands, creating the list when the
// record has none.
void AppendFailedCommand(SWITCHDATA& record, const std::string& line);

// Applies the one-time defaults that depend on the model and the identity
// (system name, mirroring destination) and corrects an impossible mirroring
// destination; a refused 8-port destination is logged and listed.
void NormalizeSwitchData(SWITCHDATA& record);
