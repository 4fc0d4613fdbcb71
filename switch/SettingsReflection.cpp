// The settings reflection: the configuration check that compares the
// switch's settings checksum with the stored record's, and when they differ
// the synchronisation handshake, the push of every non-default stored
// setting (one row of kReflectRows per function, in the checksum's order)
// and the final check. Rejected settings go back to their factory values in
// the record and are listed and logged as configuration-file command lines.
// Threads: ReflectConfigProc and the push run on the node's worker only; the
// record they write is read meanwhile by the UI thread (tile, popup, pages),
// which rewrites it only while it holds the reflection (HoldReflection), as
// a user's change on a page's worker does.
// The error log and the configuration file take their own application locks.

#include "switch/SettingsReflection.h"

#include "switch/ConfigFileFormat.h"
#include "switch/CounterKinds.h"
#include "platform/UserMessages.h"
#include "platform/Event.h"
#include "platform/Multibyte.h"
#include "platform/PostMessage.h"
#include "platform/Tick.h"
#include "protocol/FunctionTable.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchHost.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

constexpr int32_t CONFIG_CHECK_TRIES = 5;
constexpr int32_t CONFIG_SYNC_TRIES = 60;
// The synchronisation fails at this many pending answers.
constexpr int32_t CONFIG_SYNC_PENDING_MAX = 60;
constexpr int32_t kTextUnknownError = 2112;

constexpr std::string_view kCommandPrefix = "switch control function";
static_assert(std::string_view(configfile::kSetPrefix).starts_with(kCommandPrefix),
              "command lines and the configuration file share their grammar");

// Which items of the record a row writes, and so how a request's indexes
// name the item: the port is index1 - 1, the second index index2 - 1 (the
// VLAN slot of vlan-id is index1 - 1).
enum class Items : uint8_t {
    Switch,       // one switch-wide value
    Port,         // each port
    Slot,         // each of the 256 VLAN slots
    PortSlot,     // each port, each VLAN slot
    PortGroup,    // each port, each group 0 to portCount - 1
    PortCounter,  // each port, each counter slot 0 to counterSlots - 1
};

using Record = SWITCHDATA;

struct REFLECTROW {
    const char* function;
    Items items;
    bool only24;    // written for the model "QVR4300-24G" only
    bool withNext;  // written port by port together with the next row
    // The stored value the row compares and writes (null: the system name).
    int32_t& (*field)(Record& d, int32_t port, int32_t sub);
    // The value the row leaves unwritten.
    int32_t (*factory)(const Record& d, int32_t port, int32_t sub);
    int (*write)(L2SWITCHNODE& node, const Record& d, int32_t port, int32_t sub);
    // The record after a rejection; null: field := factory.
    void (*reset)(Record& d, int32_t port, int32_t sub);
};

template <int32_t Value>
int32_t Fixed(const Record&, int32_t, int32_t)
{
    return Value;
}

template <int32_t Record::*F>
int32_t& SwitchField(Record& d, int32_t, int32_t)
{
    return d.*F;
}

template <int32_t PORTSETTING::*F>
int32_t& PortField(Record& d, int32_t port, int32_t)
{
    return d.port[port].*F;
}

// Setters of a switch-wide value, of a port's value, and of a port's value
// at a second index.
using SwitchSetter = int (L2SWITCHNODE::*)(int32_t value, int32_t mode);
using PortSetter = int (L2SWITCHNODE::*)(int32_t port, int32_t value, int32_t mode);
using PortSubSetter = int (L2SWITCHNODE::*)(int32_t port, int32_t sub, int32_t value, int32_t mode);

// Bulk mode: the value goes out even when the record holds it already, and
// the setter neither recomputes the checksum nor saves.
constexpr int32_t kBulk = 0;

template <int32_t Record::*F, SwitchSetter Set>
int WriteSwitch(L2SWITCHNODE& n, const Record& d, int32_t, int32_t)
{
    return (n.*Set)(d.*F, kBulk);
}

template <int32_t PORTSETTING::*F, PortSetter Set>
int WritePort(L2SWITCHNODE& n, const Record& d, int32_t port, int32_t)
{
    return (n.*Set)(port, d.port[port].*F, kBulk);
}

// The default mirroring destination the push leaves unwritten, by model name.
int32_t MirrorDestDefault(const Record& d, int32_t, int32_t)
{
    return d.modelName == MODEL_NAME_24PORT ? 23 : 7;
}

// The resets write whole: the UI thread and other switches' saves read the
// record meanwhile.
void ResetQosRate(int32_t& index, int32_t& raw)
{
    StoreSharedInt(index, 2);
    StoreSharedInt(raw, 1);
}

// clang-format off
constexpr REFLECTROW kReflectRows[] = {
    {"system-name", Items::Switch, false, false, nullptr, nullptr,
     [](L2SWITCHNODE& n, const Record& d, int32_t, int32_t) { return n.SetSystemName(d.systemName.Get(), kBulk); },
     [](Record& d, int32_t, int32_t) { d.systemName = DefaultSystemName(d.modelName.Get(), d.serialNumber.Get()); }},
    {"energy-saving", Items::Switch, false, false, SwitchField<&Record::energySaving>, Fixed<0>,
     WriteSwitch<&Record::energySaving, &L2SWITCHNODE::SetEnergySaving>, nullptr},
    {"led-brightness", Items::Switch, false, false, SwitchField<&Record::ledBrightness>, Fixed<0>,
     WriteSwitch<&Record::ledBrightness, &L2SWITCHNODE::SetLedBrightness>, nullptr},
    {"port-speed", Items::Port, false, false, PortField<&PORTSETTING::portSpeed>, Fixed<1>,
     WritePort<&PORTSETTING::portSpeed, &L2SWITCHNODE::SetPortSpeed>, nullptr},
    {"port-use", Items::Port, false, false, PortField<&PORTSETTING::portUse>, Fixed<1>,
     WritePort<&PORTSETTING::portUse, &L2SWITCHNODE::SetPortUse>, nullptr},
    {"port-auto-crossover", Items::Port, false, false, PortField<&PORTSETTING::autoCrossover>, Fixed<1>,
     WritePort<&PORTSETTING::autoCrossover, &L2SWITCHNODE::SetPortAutoCrossover>, nullptr},
    {"port-speed-downshift", Items::Port, false, false, PortField<&PORTSETTING::speedDownshift>, Fixed<1>,
     WritePort<&PORTSETTING::speedDownshift, &L2SWITCHNODE::SetPortSpeedDownshift>, nullptr},
    {"port-flow-control", Items::Port, false, false, PortField<&PORTSETTING::flowControl>, Fixed<0>,
     WritePort<&PORTSETTING::flowControl, &L2SWITCHNODE::SetPortFlowControl>, nullptr},
    {"vlan-id", Items::Slot, false, false,
     [](Record& d, int32_t, int32_t slot) -> int32_t& { return d.vlanId[slot]; }, Fixed<1>,
     [](L2SWITCHNODE& n, const Record& d, int32_t, int32_t slot) { return n.SetVlanId(slot, d.vlanId[slot], kBulk); },
     nullptr},
    {"vlan-port-mode", Items::Port, false, false, PortField<&PORTSETTING::vlanPortMode>, Fixed<0>,
     WritePort<&PORTSETTING::vlanPortMode, &L2SWITCHNODE::SetVlanPortMode>, nullptr},
    {"vlan-access", Items::Port, false, false, PortField<&PORTSETTING::vlanAccess>, Fixed<0>,
     [](L2SWITCHNODE& n, const Record& d, int32_t p, int32_t) { return n.SetVlanAccess(p, d.port[p].vlanAccess, kBulk); },
     nullptr},
    {"vlan-trunk", Items::PortSlot, false, false,
     [](Record& d, int32_t p, int32_t slot) -> int32_t& { return d.port[p].vlanTrunk[slot]; }, Fixed<0>,
     [](L2SWITCHNODE& n, const Record& d, int32_t p, int32_t slot) { return n.SetVlanTrunk(p, slot, d.port[p].vlanTrunk[slot], kBulk); },
     nullptr},
    {"vlan-multiple-use", Items::Switch, false, false, SwitchField<&Record::vlanMultipleUse>, Fixed<0>,
     WriteSwitch<&Record::vlanMultipleUse, &L2SWITCHNODE::SetVlanMultipleUse>, nullptr},
    {"vlan-multiple", Items::PortGroup, false, false,
     [](Record& d, int32_t p, int32_t g) -> int32_t& { return d.port[p].vlanMultiple[g]; }, Fixed<0>,
     [](L2SWITCHNODE& n, const Record& d, int32_t p, int32_t g) { return n.SetVlanMultiple(p, g, d.port[p].vlanMultiple[g], kBulk); },
     nullptr},
    {"qos-dscp-remark-type", Items::Port, false, false, PortField<&PORTSETTING::dscpRemarkType>, Fixed<0>,
     WritePort<&PORTSETTING::dscpRemarkType, &L2SWITCHNODE::SetQosDscpRemarkType>, nullptr},
    {"qos-dscp-remark-class", Items::Port, false, false, PortField<&PORTSETTING::dscpRemarkClass>, Fixed<0>,
     WritePort<&PORTSETTING::dscpRemarkClass, &L2SWITCHNODE::SetQosDscpRemarkClass>, nullptr},
    {"qos-speed-unit", Items::Switch, true, false, SwitchField<&Record::qosSpeedUnit>, Fixed<3>,
     WriteSwitch<&Record::qosSpeedUnit, &L2SWITCHNODE::SetQosSpeedUnit>, nullptr},
    {"qos-policing-use", Items::Port, true, true, PortField<&PORTSETTING::policingUse>, Fixed<0>,
     WritePort<&PORTSETTING::policingUse, &L2SWITCHNODE::SetQosPolicingUse>, nullptr},
    // The rate is compared by its raw multiplier and written by its speed index.
    {"qos-policing-speed", Items::Port, true, false, PortField<&PORTSETTING::policingSpeed>, Fixed<1>,
     WritePort<&PORTSETTING::policingSpeedIndex, &L2SWITCHNODE::SetQosPolicingSpeed>,
     [](Record& d, int32_t p, int32_t) { ResetQosRate(d.port[p].policingSpeedIndex, d.port[p].policingSpeed); }},
    {"qos-shaping-use", Items::Port, true, true, PortField<&PORTSETTING::shapingUse>, Fixed<0>,
     WritePort<&PORTSETTING::shapingUse, &L2SWITCHNODE::SetQosShapingUse>, nullptr},
    {"qos-shaping-speed", Items::Port, true, false, PortField<&PORTSETTING::shapingSpeed>, Fixed<1>,
     WritePort<&PORTSETTING::shapingSpeedIndex, &L2SWITCHNODE::SetQosShapingSpeed>,
     [](Record& d, int32_t p, int32_t) { ResetQosRate(d.port[p].shapingSpeedIndex, d.port[p].shapingSpeed); }},
    {"mirroring-use", Items::Switch, false, false, SwitchField<&Record::mirroringUse>, Fixed<0>,
     WriteSwitch<&Record::mirroringUse, &L2SWITCHNODE::SetMirroringUse>, nullptr},
    {"mirroring-dest", Items::Switch, false, false, SwitchField<&Record::mirroringDest>, MirrorDestDefault,
     [](L2SWITCHNODE& n, const Record& d, int32_t, int32_t) { return n.SetMirroringDest(d.mirroringDest, kBulk); },
     [](Record& d, int32_t, int32_t) { StoreSharedInt(d.mirroringDest, d.modelName == MODEL_NAME_8PORT ? 7 : 23); }},
    {"mirroring-src-rx", Items::Port, false, false, PortField<&PORTSETTING::mirroringSrcRx>, Fixed<0>,
     WritePort<&PORTSETTING::mirroringSrcRx, &L2SWITCHNODE::SetMirroringSrcRx>, nullptr},
    {"mirroring-src-tx", Items::Port, false, false, PortField<&PORTSETTING::mirroringSrcTx>, Fixed<0>,
     WritePort<&PORTSETTING::mirroringSrcTx, &L2SWITCHNODE::SetMirroringSrcTx>, nullptr},
    {"counter-frame-rx-type", Items::PortCounter, false, false,
     [](Record& d, int32_t p, int32_t c) -> int32_t& { return d.port[p].counterRxType[c]; },
     [](const Record&, int32_t, int32_t c) { return CounterTypeDefaultRx[c]; },
     [](L2SWITCHNODE& n, const Record& d, int32_t p, int32_t c) { return n.SetCounterFrameRxType(p, c, d.port[p].counterRxType[c], kBulk); },
     nullptr},
    {"counter-frame-tx-type", Items::PortCounter, false, false,
     [](Record& d, int32_t p, int32_t c) -> int32_t& { return d.port[p].counterTxType[c]; },
     [](const Record&, int32_t, int32_t c) { return CounterTypeDefaultTx[c]; },
     [](L2SWITCHNODE& n, const Record& d, int32_t p, int32_t c) { return n.SetCounterFrameTxType(p, c, d.port[p].counterTxType[c], kBulk); },
     nullptr},
    {"loopdetect-count", Items::Switch, false, false, SwitchField<&Record::loopDetectCount>, Fixed<3>,
     WriteSwitch<&Record::loopDetectCount, &L2SWITCHNODE::SetLoopDetectCount>, nullptr},
    {"loopdetect-time", Items::Switch, false, false, SwitchField<&Record::loopDetectTime>, Fixed<3>,
     WriteSwitch<&Record::loopDetectTime, &L2SWITCHNODE::SetLoopDetectTime>, nullptr},
    {"loopdetect-linkdown", Items::Switch, false, false, SwitchField<&Record::loopDetectLinkdown>, Fixed<0>,
     WriteSwitch<&Record::loopDetectLinkdown, &L2SWITCHNODE::SetLoopDetectLinkdown>, nullptr},
    {"loopdetect-recovery-timer", Items::Switch, false, false, SwitchField<&Record::loopDetectRecoveryTimer>, Fixed<300>,
     WriteSwitch<&Record::loopDetectRecoveryTimer, &L2SWITCHNODE::SetLoopDetectRecoveryTimer>, nullptr},
    {"loopdetect-port-use", Items::Port, false, false, PortField<&PORTSETTING::loopDetectUse>, Fixed<1>,
     WritePort<&PORTSETTING::loopDetectUse, &L2SWITCHNODE::SetLoopDetectPortUse>, nullptr},
};
// clang-format on

static_assert(std::size(kReflectRows) == 32, "one row per reflected function");
static_assert(!kReflectRows[std::size(kReflectRows) - 1].withNext, "a pair needs its second row");

const REFLECTROW* FindReflectRow(std::string_view function)
{
    for (const REFLECTROW& row : kReflectRows)
        if (function == row.function)
            return &row;
    return nullptr;
}

bool Differs(const REFLECTROW& row, Record& d, int32_t port, int32_t sub)
{
    if (!row.field)
        return d.systemName.Get() != DefaultSystemName(d.modelName.Get(), d.serialNumber.Get());
    return row.field(d, port, sub) != row.factory(d, port, sub);
}

// The second index's count of a row on this record.
int32_t SubCount(Items items, int32_t ports, int32_t counterSlots)
{
    switch (items) {
    case Items::Slot:
    case Items::PortSlot:
        return VLAN_SLOT_COUNT;
    case Items::PortGroup:
        return std::min(ports, MULTIPLE_VLAN_GROUP_MAX);
    case Items::PortCounter:
        return counterSlots;
    case Items::Switch:
    case Items::Port:
        return 1;
    }
    return 0;
}

bool HasPort(Items items)
{
    return items != Items::Switch && items != Items::Slot;
}

// The item a request addressed, as 0-based port and second index, bounded
// to the record's arrays; false when the indexes lie outside them.
bool ItemOfRequest(const REFLECTROW& row, const FUNCTIONREQUEST& request, int32_t& port,
                   int32_t& sub)
{
    port = 0;
    sub = 0;
    int32_t subMax = 1;
    switch (row.items) {
    case Items::Switch:
        return true;
    case Items::Port:
        port = request.index1 - 1;
        break;
    case Items::Slot:
        sub = request.index1 - 1;
        subMax = VLAN_SLOT_COUNT;
        break;
    case Items::PortSlot:
        subMax = VLAN_SLOT_COUNT;
        break;
    case Items::PortGroup:
        subMax = MULTIPLE_VLAN_GROUP_MAX;
        break;
    case Items::PortCounter:
        subMax = COUNTER_SLOT_MAX;
        break;
    }
    if (row.items == Items::PortSlot || row.items == Items::PortGroup ||
        row.items == Items::PortCounter) {
        port = request.index1 - 1;
        sub = request.index2 - 1;
    }
    return port >= 0 && port < SWITCH_PORT_MAX && sub >= 0 && sub < subMax;
}

// The word of a set value in the configuration-file grammar, or null when the
// setting has no words there or the value has none.
const char* ValueWord(std::string_view function, int64_t value)
{
    const configfile::SETTINGLINE* line = configfile::FindSettingLine(function);
    if (!line)
        return nullptr;
    switch (line->value) {
    case configfile::Value::Word:
        if (value >= 0 && value < line->words->count)
            return line->words->words[value];
        return nullptr;
    case configfile::Value::RxCounter:
        if (value >= 0 && value < COUNTER_NAMES_RX_COUNT)
            return CounterTypeNamesRx[value];
        return nullptr;
    case configfile::Value::TxCounter: {
        // Kinds 0 to 17 and 26 to 28 have a transmit name.
        if (value < 0 || value > 28 || (value > 17 && value < 26))
            return nullptr;
        return CounterTypeNamesTx[TxCounterTypeToIndex(static_cast<uint32_t>(value))];
    }
    case configfile::Value::Number:
    case configfile::Value::PortNumber:
        return nullptr;
    }
    return nullptr;
}

std::string Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string UnknownWithNumber(int32_t number)
{
    return SwitchHost().LoadLocalizedString(kTextUnknownError) + "(" + std::to_string(number) + ")";
}

}  // namespace

// ---- Texts ----

std::string FormatFunctionIndex(const FUNCTIONREQUEST& request)
{
    switch (request.indexType) {
    case INDEX_NONE:
        return {};
    case INDEX_PORT:
    case INDEX_NUMBER:
    case INDEX_VLAN_ENTRY:
        return std::to_string(request.index1);
    case INDEX_MAC_ADDRESS:
        return FormatMacAddress(request.indexMac);
    case INDEX_NUMBER_PAIR:
    case INDEX_PORT_GROUP:
    case INDEX_PORT_COUNTER:
    case INDEX_PORT_VLAN_ENTRY:
        return std::to_string(request.index1) + " " + std::to_string(request.index2);
    default:
        return UnknownWithNumber(request.indexType);
    }
}

std::string FormatFunctionValue(const FUNCTIONREQUEST& request)
{
    switch (request.valueType) {
    case VALUE_INTEGER:
        return std::to_string(request.value.integer);
    case VALUE_OCTET_STRING: {
        const size_t length = static_cast<size_t>(
            std::clamp<int32_t>(request.valueLength, 0, static_cast<int32_t>(FUNCTION_VALUE_SIZE)));
        return platform::MultibyteToUtf8(
            std::string_view(reinterpret_cast<const char*>(request.value.octets), length),
            platform::CodepageForLanguage(SwitchHost().GetLanguage()));
    }
    case VALUE_NULL:
        return {};
    default:
        return UnknownWithNumber(request.valueType);
    }
}

std::string FormatFunctionIndexValue(const FUNCTIONREQUEST& request)
{
    return Trim(FormatFunctionIndex(request) + " " + FormatFunctionValue(request));
}

std::string FormatReflectCommandLine(const FUNCTIONREQUEST& request)
{
    const FUNCTIONINFO* function = FindFunctionById(request.functionId);
    if (!function)
        return {};
    const char* operation = GetOperationText(request.operation);
    const std::string operationText =
        operation ? std::string(operation) : SwitchHost().LoadLocalizedString(kTextUnknownError);

    std::string argument;
    const char* word = nullptr;
    if (request.operation == OP_SET && request.valueType == VALUE_INTEGER)
        word = ValueWord(function->name, request.value.integer);
    if (word) {
        const std::string index = FormatFunctionIndex(request);
        argument = index.empty() ? std::string(word) : index + " " + word;
    } else {
        argument = FormatFunctionIndexValue(request);
    }
    return std::string(kCommandPrefix) + " " + operationText + " " + function->name + " " +
           argument;
}

int32_t ResetRejectedSetting(SWITCHDATA& record, const FUNCTIONREQUEST& request)
{
    if (request.operation != OP_SET && request.operation != OP_SET_DEFAULT)
        return 0;
    const FUNCTIONINFO* function = FindFunctionById(request.functionId);
    const REFLECTROW* row = function ? FindReflectRow(function->name) : nullptr;
    int32_t port = 0;
    int32_t sub = 0;
    if (!row || !ItemOfRequest(*row, request, port, sub))
        return 0;
    if (row->reset)
        row->reset(record, port, sub);
    else
        StoreSharedInt(row->field(record, port, sub), row->factory(record, port, sub));
    return 1;
}

// ---- The check ----

void L2SWITCHNODE::PostToTile(uint32_t message)
{
    if (QObject* tile = iconWnd.load())
        platform::PostMessage(tile, message, 0, 0);
}

int L2SWITCHNODE::PauseBeforeRetry()
{
    // The pause waits like a transaction: a stop (quitEvent) or an abort or
    // interruption of the node's requests (its waiter event) ends it at once.
    // A hold's stop of the check ends it as an interruption does.
    const uint32_t pause = reflectRetryPauseMs.load();
    platform::Event* waiter = AddWaiterEvent();
    const int woken = waiter
                          ? platform::WaitForEvents({&quitEvent, &reflectStopEvent, waiter}, pause)
                          : platform::WaitForEvents({&quitEvent, &reflectStopEvent}, pause);
    RemoveWaiterEvent(waiter);
    if (woken == 0) {
        // The worker must still see the stop.
        quitEvent.Set();
        SetLastError(ERR_WINDOW_CLOSED);
        return 0;
    }
    if (woken == 1 || woken == 2) {
        SetLastError(ERR_SEND_INTERRUPTED);
        return 0;
    }
    if (woken == platform::kWaitFailed)
        platform::Sleep(pause);
    if (abortRequests.load()) {
        SetLastError(ERR_WINDOW_CLOSED);
        return 0;
    }
    return 1;
}

int L2SWITCHNODE::ConfigCheck(int32_t& switchChecksum)
{
    const auto setBusy = [this](int32_t busy) {
        if (switchBusy.exchange(busy) != busy)
            Repaint();
    };
    for (;;) {
        SWITCHPACKET packet{};
        packet.applicationNumber = MSG_CONFIG_CHECK_REQUEST;
        if (!Transact(packet, 1, CONFIG_CHECK_TRIES, 1, SwitchHost().GetNextRequestId()))
            break;
        if (packet.applicationNumber != MSG_CONFIG_CHECK_RESPONSE) {
            SetLastError(ERR_RX_BAD_APPLICATION);
            break;
        }
        if (packet.body.configCheckResponse.result != RESULT_OK) {
            // Busy: asked again after a pause for as long as it answers so;
            // a stop or an abort of the node ends the wait.
            setBusy(1);
            if (!PauseBeforeRetry())
                break;
            continue;
        }
        setBusy(0);
        switchChecksum = packet.body.configCheckResponse.settingsChecksum;
        return 1;
    }
    setBusy(0);
    return 0;
}

int L2SWITCHNODE::ConfigSync()
{
    int32_t id = SwitchHost().GetNextRequestId();
    for (int32_t pending = 0;;) {
        SWITCHPACKET packet{};
        packet.applicationNumber = MSG_CONFIG_SYNC_REQUEST;
        if (!Transact(packet, 1, CONFIG_SYNC_TRIES, 1, id))
            return 0;
        if (packet.applicationNumber != MSG_CONFIG_SYNC_RESPONSE) {
            SetLastError(ERR_RX_BAD_APPLICATION);
            return 0;
        }
        if (packet.body.resultBody.result != RESULT_PENDING)
            return 1;
        if (++pending >= CONFIG_SYNC_PENDING_MAX) {
            SetLastError(ERR_CONFIG_SYNC_IN_PROGRESS);
            return 0;
        }
        id = SwitchHost().GetNextRequestId();
        if (!PauseBeforeRetry())
            return 0;
    }
}

int32_t L2SWITCHNODE::ReflectConfigProc(int32_t param)
{
    (void)param;
    // Waits while the UI thread holds the reflection; the record in use is
    // read only after that. A worker stopped meanwhile runs no check.
    if (!BeginReflection())
        return 0;
    struct RUNNING {
        L2SWITCHNODE& node;
        explicit RUNNING(L2SWITCHNODE& n) : node(n) {}
        ~RUNNING() { node.EndReflection(); }
        RUNNING(const RUNNING&) = delete;
        RUNNING& operator=(const RUNNING&) = delete;
    } running(*this);
    SWITCHDATA* d = data;
    if (!d)
        return 0;

    reflecting = 1;
    monitoring = 0;
    UpdateSettingsChecksum(1);
    if (d->state.load() == SWSTATE_UNCHECKED)
        d->state = SWSTATE_FIRST_CHECK;

    bool ok = false;
    bool stillDiffer = false;
    int32_t switchChecksum = 0;
    if (ConfigCheck(switchChecksum)) {
        if (switchChecksum == d->settingsChecksum) {
            ok = true;
        } else {
            d->modelCode = MODEL_UNKNOWN;
            PostToTile(UM_REFLECT_BEGIN);
            d->state = SWSTATE_REFLECT_PREPARE;

            bool written = false;
            if (ConfigSync()) {
                d->state = SWSTATE_REFLECTING;
                const int32_t pushed = ReflectAllSettings();
                SwitchHost().EnsureVlanNames(d, d->portCount);
                if (pushed) {
                    d->state = SWSTATE_REFLECTED;
                    written = true;
                }
            }
            // Rejected settings were reset meanwhile.
            UpdateSettingsChecksum(1);
            // The end state tells how the push ended; a save that fails here
            // is not the reflection's failure: the host tells the user and
            // saves again later.
            if (!written) {
                SwitchHost().SaveConfigFileInBackground();
            } else if (ConfigCheck(switchChecksum)) {
                d->syncedChecksum = d->settingsChecksum;
                stillDiffer = switchChecksum != d->settingsChecksum;
                SwitchHost().SaveConfigFileInBackground();
                ok = true;
            } else {
                SwitchHost().SaveConfigFileInBackground();
            }
        }
    }

    d->state = SWSTATE_IDLE;
    if (!ok || stillDiffer)
        d->modelCode = MODEL_UNKNOWN;  // registered again at its next search response
    else
        UpdateModelInfo();
    d->configChecked = 1;
    reflecting = 0;
    graceCount = 3;
    PostToTile(UM_REFLECT_END);
    monitoring = 1;
    return ok ? 1 : 0;
}

// ---- The push ----

int32_t L2SWITCHNODE::ReflectAllSettings()
{
    SWITCHDATA* d = data;
    if (!d)
        return 0;
    const bool is24 = d->modelName == MODEL_NAME_24PORT;
    const int32_t ports = std::clamp(d->portCount.load(), 0, SWITCH_PORT_MAX);
    const int32_t counterSlots = std::clamp(d->counterSlots.load(), 0, COUNTER_SLOT_MAX);

    // One item: written when it differs from its factory value; after a
    // failure LogReflectError decides whether the push goes on.
    const auto item = [&](const REFLECTROW& row, int32_t port, int32_t sub) {
        if (!Differs(row, *d, port, sub))
            return true;
        // What LogReflectError names is this setter's own request or none.
        lastRequest.Clear();
        if (row.write(*this, *d, port, sub))
            return true;
        return LogReflectError() == 1;
    };

    for (size_t r = 0; r < std::size(kReflectRows); ++r) {
        const REFLECTROW& row = kReflectRows[r];
        if (row.only24 && !is24) {
            r += row.withNext ? 1 : 0;
            continue;
        }
        if (row.withNext) {
            const REFLECTROW& second = kReflectRows[++r];
            for (int32_t p = 0; p < ports; ++p)
                if (!item(row, p, 0) || !item(second, p, 0))
                    return 0;
            continue;
        }
        const int32_t portRuns = HasPort(row.items) ? ports : 1;
        const int32_t subRuns = SubCount(row.items, ports, counterSlots);
        for (int32_t p = 0; p < portRuns; ++p)
            for (int32_t s = 0; s < subRuns; ++s)
                if (!item(row, p, s))
                    return 0;
    }

    if (ERRORINFO saveError; !SwitchHost().SaveConfigFile(saveError)) {
        SetLastError(saveError);
        return 0;
    }
    return 1;
}

int32_t L2SWITCHNODE::LogReflectError()
{
    SWITCHDATA* d = data;
    if (!d || d->state.load() != SWSTATE_REFLECTING)
        return 1;
    const ERRORINFO error = GetLastError();
    if (error.code == ERR_BAD_FUNCTION_INFO)
        return 0;
    const FUNCTIONREQUEST request = lastRequest.Get();
    if (!FindFunctionById(request.functionId))
        return 0;
    const std::string line = FormatReflectCommandLine(request);

    // Only a setting the switch refused is logged; any other failure (no
    // answer, interrupted, aborted, wrong answer) ends the push unlogged.
    if (error.code < ERR_SWITCH_BUSY || error.code > ERR_FATAL)
        return 0;
    ResetRejectedSetting(*d, request);
    AppendFailedCommand(*d, line);
    return SwitchHost().WriteErrorLog(d->macText.Get(), line,
                                      SwitchHost().GetErrorMessage(error.code, error.text)) == 1
               ? 1
               : 0;
}
