// The 45 function accessors of L2SWITCHNODE. They differ only in their
// columns (function, what is sent as index and value, the default, the
// argument checks, where the answer or the new value is stored), so each is
// one row of kAccessors, and RunAccessor walks a row through the one pattern
// they share: state gate, lookup, unchanged value, request, checks,
// transaction, judging, store, checksum and save.
// Threads: an accessor runs on its caller's thread; several may run on one
// node at once, each with its own request. The store writes one field of the
// record in use without a lock. A user's change (a setter in mode 1) holds
// the node's reflection from its request to its save.

#include "switch/L2SwitchNode.h"

#include "platform/StringTable.h"
#include "switch/SwitchHost.h"
#include "platform/Multibyte.h"
#include "protocol/FunctionTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace {

enum class Kind : uint8_t {
    Setter,          // every accessor with a mode argument
    IdentityGetter,  // firmware-revision, serial-number, model-name, system-macaddress
    StatusGetter,    // fan, link, loop and the counter reads
    Execute,         // restart, clear-counter
};

// What goes into index1/index2.
enum class IndexSent : uint8_t {
    None,
    Port,     // port + 1
    Slot,     // sub + 1 (vlan-id: the VLAN table entry)
    PortSub,  // port + 1, sub + 1
};

// The check of the second index (sub), after the port check.
enum class SubCheck : uint8_t {
    None,
    Slot1To255,  // vlan-id: slot 0 holds VLAN 1 and is never written
    Slot0To255,  // vlan-access, vlan-trunk
    Group,       // 0 <= group < portCount
    Counter,     // 0 <= counter < counterSlots
};

// Which argument is the value the record keeps (and the unchanged rule compares).
enum class Held : uint8_t {
    None,
    Value,  // value
    Sub,    // vlan-access: the slot
    Port,   // mirroring-dest: the port
    Index,  // the QoS rates: the speed index
    Name,   // system-name
};

// What is sent as the value of a set.
enum class Wire : uint8_t {
    None,
    Held,           // the held value as it is
    HeldPlusOne,    // a 0-based slot or port, sent 1-based
    QosMultiplier,  // QosSpeedTable[index], or the stored multiplier for index -2
    Name,           // the name's multibyte octets
};

// When a set goes out as OP_SET_DEFAULT with a NULL value.
enum class Default : uint8_t {
    None,
    Constant,         // held == defaultValue
    VlanEntry,        // value 1 or the slot's own entry number
    MirrorModel,      // port 23 for "QVR4300-24G", else 7
    CounterRx,        // CounterTypeDefaultRx of the counter slot
    CounterTx,        // CounterTypeDefaultTx of the counter slot
    MultiplierOne,    // the multiplier sent is 1
    ModelSerialName,  // the name equals "%s_%s" of model name and serial number
};

// How the detail text of a failed value range check is filled.
enum class RangeFill : uint8_t {
    None,    // no value check
    Plain,   // the text as it is
    Max,     // "%d" := max
    MinMax,  // "%d", "%d" := min, max
};

struct RANGECHECK {
    int32_t min;
    int32_t max;
    int32_t textId;
    RangeFill fill;
};

// Where a getter's answer goes (setters store into their field).
enum class Answer : uint8_t {
    None,
    FirmwareRevision,
    SerialNumber,
    ModelName,
    MacAddress,
    Fan,
    LinkStatus,
    LoopStatus,
    FramesRx,
    FramesTx,
    OctetsRx,
    OctetsTx,
};

// The stored field of a setter for a port (0..23) and sub index within the
// record's arrays.
using FieldOf = int32_t* (*)(SWITCHDATA& d, int32_t port, int32_t sub);

}  // namespace

struct ACCESSORROW {
    const char* function;
    Kind kind;
    IndexSent index = IndexSent::None;
    bool portArg = false;  // takes a port: 0 <= port < portCount, else error 25
    SubCheck sub = SubCheck::None;
    Held held = Held::None;
    Wire wire = Wire::None;
    Default defaultRule = Default::None;
    int32_t defaultValue = 0;
    RANGECHECK range{0, 0, 0, RangeFill::None};
    Answer answer = Answer::None;
    FieldOf field = nullptr;   // the held value's field
    FieldOf field2 = nullptr;  // the QoS rates: the multiplier beside the index
};

namespace {

template <int32_t SWITCHDATA::*F>
int32_t* SwitchField(SWITCHDATA& d, int32_t, int32_t)
{
    return &(d.*F);
}

template <int32_t PORTSETTING::*F>
int32_t* PortField(SWITCHDATA& d, int32_t port, int32_t)
{
    return &(d.port[port].*F);
}

// Rows in the order of the accessor table. Every row of a port function has
// portArg; the ranges carry the string ids of their detail texts.
// clang-format off
constexpr ACCESSORROW kAccessors[] = {
    {.function = "firmware-revision", .kind = Kind::IdentityGetter, .answer = Answer::FirmwareRevision},
    {.function = "serial-number", .kind = Kind::IdentityGetter, .answer = Answer::SerialNumber},
    {.function = "model-name", .kind = Kind::IdentityGetter, .answer = Answer::ModelName},
    {.function = "system-macaddress", .kind = Kind::IdentityGetter, .answer = Answer::MacAddress},
    {.function = "system-name", .kind = Kind::Setter, .held = Held::Name, .wire = Wire::Name,
     .defaultRule = Default::ModelSerialName},
    {.function = "energy-saving", .kind = Kind::Setter, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::Constant, .defaultValue = 0,
     .field = SwitchField<&SWITCHDATA::energySaving>},
    {.function = "led-brightness", .kind = Kind::Setter, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::Constant, .defaultValue = 0,
     .field = SwitchField<&SWITCHDATA::ledBrightness>},
    {.function = "status-fan", .kind = Kind::StatusGetter, .answer = Answer::Fan},
    {.function = "restart", .kind = Kind::Execute},
    {.function = "port-speed", .kind = Kind::Setter, .index = IndexSent::Port, .portArg = true,
     .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant, .defaultValue = 1,
     .field = PortField<&PORTSETTING::portSpeed>},
    {.function = "port-use", .kind = Kind::Setter, .index = IndexSent::Port, .portArg = true,
     .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant, .defaultValue = 1,
     .field = PortField<&PORTSETTING::portUse>},
    {.function = "port-auto-crossover", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 1, .field = PortField<&PORTSETTING::autoCrossover>},
    {.function = "port-speed-downshift", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 1, .field = PortField<&PORTSETTING::speedDownshift>},
    {.function = "port-flow-control", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 0, .field = PortField<&PORTSETTING::flowControl>},
    {.function = "status-port-speed", .kind = Kind::StatusGetter, .index = IndexSent::Port,
     .portArg = true, .answer = Answer::LinkStatus},
    {.function = "vlan-id", .kind = Kind::Setter, .index = IndexSent::Slot,
     .sub = SubCheck::Slot1To255, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::VlanEntry, .range = {1, 4094, 2103, RangeFill::Max},
     .field = [](SWITCHDATA& d, int32_t, int32_t slot) { return &d.vlanId[slot]; }},
    {.function = "vlan-port-mode", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 0, .field = PortField<&PORTSETTING::vlanPortMode>},
    {.function = "vlan-access", .kind = Kind::Setter, .index = IndexSent::Port, .portArg = true,
     .sub = SubCheck::Slot0To255, .held = Held::Sub, .wire = Wire::HeldPlusOne,
     .defaultRule = Default::Constant, .defaultValue = 0,
     .field = PortField<&PORTSETTING::vlanAccess>},
    {.function = "vlan-trunk", .kind = Kind::Setter, .index = IndexSent::PortSub, .portArg = true,
     .sub = SubCheck::Slot0To255, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::Constant, .defaultValue = 0,
     .field = [](SWITCHDATA& d, int32_t port, int32_t slot) { return &d.port[port].vlanTrunk[slot]; }},
    {.function = "vlan-multiple-use", .kind = Kind::Setter, .held = Held::Value,
     .wire = Wire::Held, .defaultRule = Default::Constant, .defaultValue = 0,
     .field = SwitchField<&SWITCHDATA::vlanMultipleUse>},
    {.function = "vlan-multiple", .kind = Kind::Setter, .index = IndexSent::PortSub,
     .portArg = true, .sub = SubCheck::Group, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::Constant, .defaultValue = 0,
     .field = [](SWITCHDATA& d, int32_t port, int32_t group) { return &d.port[port].vlanMultiple[group]; }},
    {.function = "qos-dscp-remark-type", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 0, .field = PortField<&PORTSETTING::dscpRemarkType>},
    {.function = "qos-dscp-remark-class", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 0, .range = {0, 4, 2105, RangeFill::MinMax},
     .field = PortField<&PORTSETTING::dscpRemarkClass>},
    {.function = "qos-speed-unit", .kind = Kind::Setter, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::Constant, .defaultValue = 3,
     .field = SwitchField<&SWITCHDATA::qosSpeedUnit>},
    {.function = "qos-policing-use", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 0, .field = PortField<&PORTSETTING::policingUse>},
    {.function = "qos-policing-speed", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Index, .wire = Wire::QosMultiplier,
     .defaultRule = Default::MultiplierOne, .field = PortField<&PORTSETTING::policingSpeedIndex>,
     .field2 = PortField<&PORTSETTING::policingSpeed>},
    {.function = "qos-shaping-use", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 0, .field = PortField<&PORTSETTING::shapingUse>},
    {.function = "qos-shaping-speed", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Index, .wire = Wire::QosMultiplier,
     .defaultRule = Default::MultiplierOne, .field = PortField<&PORTSETTING::shapingSpeedIndex>,
     .field2 = PortField<&PORTSETTING::shapingSpeed>},
    {.function = "mirroring-use", .kind = Kind::Setter, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::Constant, .defaultValue = 0,
     .field = SwitchField<&SWITCHDATA::mirroringUse>},
    {.function = "mirroring-dest", .kind = Kind::Setter, .portArg = true, .held = Held::Port,
     .wire = Wire::HeldPlusOne, .defaultRule = Default::MirrorModel,
     .field = SwitchField<&SWITCHDATA::mirroringDest>},
    {.function = "mirroring-src-rx", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 0, .field = PortField<&PORTSETTING::mirroringSrcRx>},
    {.function = "mirroring-src-tx", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 0, .field = PortField<&PORTSETTING::mirroringSrcTx>},
    {.function = "counter-frame-rx-type", .kind = Kind::Setter, .index = IndexSent::PortSub,
     .portArg = true, .sub = SubCheck::Counter, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::CounterRx,
     .field = [](SWITCHDATA& d, int32_t port, int32_t slot) { return &d.port[port].counterRxType[slot]; }},
    {.function = "counter-frame-tx-type", .kind = Kind::Setter, .index = IndexSent::PortSub,
     .portArg = true, .sub = SubCheck::Counter, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::CounterTx,
     .field = [](SWITCHDATA& d, int32_t port, int32_t slot) { return &d.port[port].counterTxType[slot]; }},
    {.function = "status-counter-frame-rx", .kind = Kind::StatusGetter, .index = IndexSent::PortSub,
     .portArg = true, .sub = SubCheck::Counter, .answer = Answer::FramesRx},
    {.function = "status-counter-frame-tx", .kind = Kind::StatusGetter, .index = IndexSent::PortSub,
     .portArg = true, .sub = SubCheck::Counter, .answer = Answer::FramesTx},
    {.function = "status-counter-octet-rx", .kind = Kind::StatusGetter, .index = IndexSent::Port,
     .portArg = true, .answer = Answer::OctetsRx},
    {.function = "status-counter-octet-tx", .kind = Kind::StatusGetter, .index = IndexSent::Port,
     .portArg = true, .answer = Answer::OctetsTx},
    {.function = "clear-counter", .kind = Kind::Execute},
    {.function = "loopdetect-count", .kind = Kind::Setter, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::Constant, .defaultValue = 3, .range = {3, 65535, 2107, RangeFill::Plain},
     .field = SwitchField<&SWITCHDATA::loopDetectCount>},
    {.function = "loopdetect-time", .kind = Kind::Setter, .held = Held::Value, .wire = Wire::Held,
     .defaultRule = Default::Constant, .defaultValue = 3, .range = {2, 60, 2108, RangeFill::Plain},
     .field = SwitchField<&SWITCHDATA::loopDetectTime>},
    {.function = "loopdetect-linkdown", .kind = Kind::Setter, .held = Held::Value,
     .wire = Wire::Held, .defaultRule = Default::Constant, .defaultValue = 0,
     .field = SwitchField<&SWITCHDATA::loopDetectLinkdown>},
    {.function = "loopdetect-recovery-timer", .kind = Kind::Setter, .held = Held::Value,
     .wire = Wire::Held, .defaultRule = Default::Constant, .defaultValue = 300,
     .range = {1, 86400, 2109, RangeFill::Plain},
     .field = SwitchField<&SWITCHDATA::loopDetectRecoveryTimer>},
    {.function = "loopdetect-port-use", .kind = Kind::Setter, .index = IndexSent::Port,
     .portArg = true, .held = Held::Value, .wire = Wire::Held, .defaultRule = Default::Constant,
     .defaultValue = 1, .field = PortField<&PORTSETTING::loopDetectUse>},
    {.function = "status-loopdetect-port", .kind = Kind::StatusGetter, .index = IndexSent::Port,
     .portArg = true, .answer = Answer::LoopStatus},
};
// clang-format on

static_assert(std::size(kAccessors) == 45, "one row per accessor");

// The row of a function, found while compiling: a name without a row does
// not build.
consteval const ACCESSORROW& Row(std::string_view function)
{
    for (const ACCESSORROW& row : kAccessors)
        if (std::string_view(row.function) == function)
            return row;
    throw "no accessor row for this function";
}

// Detail strings of the argument checks.
constexpr int32_t kTextBadPort = 2100;
constexpr int32_t kTextBadSlot = 2102;
constexpr int32_t kTextBadGroup = 2104;
constexpr int32_t kTextBadCounter = 2106;

// Octets a system name may take on the wire (the value field holds 65 with
// room for a terminating zero).
constexpr size_t kSystemNameOctetsMax = 64;

// Entries of the record's arrays a sub index may address, per check.
constexpr int32_t SubArraySize(SubCheck check)
{
    switch (check) {
    case SubCheck::Slot1To255:
    case SubCheck::Slot0To255:
        return VLAN_SLOT_COUNT;
    case SubCheck::Group:
        return MULTIPLE_VLAN_GROUP_MAX;
    case SubCheck::Counter:
        return COUNTER_SLOT_MAX;
    case SubCheck::None:
        return 1;
    }
    return 0;
}

std::string Text(int32_t id)
{
    return SwitchHost().LoadLocalizedString(id);
}

std::string TextWith(int32_t id, std::initializer_list<int32_t> numbers)
{
    std::string args[2];
    std::string_view views[2];
    size_t n = 0;
    for (int32_t number : numbers) {
        args[n] = std::to_string(number);
        views[n] = args[n];
        if (++n == 2)
            break;
    }
    if (n == 1)
        return FormatText(Text(id), {views[0]});
    return FormatText(Text(id), {views[0], views[1]});
}

bool IsStatusGateState(int32_t state)
{
    return state == SWSTATE_FW_PREPARE || state == SWSTATE_FW_TRANSFER ||
           state == SWSTATE_FIRST_CHECK || state == SWSTATE_REFLECT_PREPARE ||
           state == SWSTATE_REFLECTING || state == SWSTATE_REFLECTED;
}

platform::Codepage SwitchCodepage()
{
    return platform::CodepageForLanguage(SwitchHost().GetLanguage());
}

// The text of a string value's octets in the switch's code page.
std::string AnswerText(const FUNCTIONRESPONSE& response)
{
    int32_t length = response.valueLength;
    if (length < 0)
        length = 0;
    if (length > static_cast<int32_t>(FUNCTION_VALUE_SIZE))
        length = FUNCTION_VALUE_SIZE;
    return platform::MultibyteToUtf8(
        std::string_view(reinterpret_cast<const char*>(response.value.octets), length),
        SwitchCodepage());
}

// One accessor call: its row and arguments, the record in use, and what the
// steps derive from them once.
struct ACCESSORCALL {
    const ACCESSORROW& row;
    SWITCHDATA& d;
    int32_t port;
    int32_t sub;
    int32_t value;
    const std::string* name;
    // The port and sub index address the record's arrays.
    bool portInArrays;
    bool subInArrays;
    // A speed index the table knows (or -2, keep the multiplier).
    bool qosIndexKnown;
    int32_t* field;            // the held value's field, when it is in the arrays
    int32_t* multiplierField;  // the QoS rates: the multiplier beside the index
    int32_t held;              // the argument the record keeps
};

int32_t HeldArgument(const ACCESSORROW& row, int32_t port, int32_t sub, int32_t value)
{
    switch (row.held) {
    case Held::Value:
    case Held::Index:
        return value;
    case Held::Sub:
        return sub;
    case Held::Port:
        return port;
    case Held::None:
    case Held::Name:
        break;
    }
    return 0;
}

ACCESSORCALL MakeCall(const ACCESSORROW& row, SWITCHDATA& d, int32_t port, int32_t sub,
                      int32_t value, const std::string* name)
{
    const bool portInArrays = !row.portArg || (port >= 0 && port < SWITCH_PORT_MAX);
    const bool subInArrays = row.sub == SubCheck::None || (sub >= 0 && sub < SubArraySize(row.sub));
    const bool inArrays = portInArrays && subInArrays;
    return ACCESSORCALL{
        .row = row,
        .d = d,
        .port = port,
        .sub = sub,
        .value = value,
        .name = name,
        .portInArrays = portInArrays,
        .subInArrays = subInArrays,
        .qosIndexKnown = row.held != Held::Index || value == QOS_SPEED_INDEX_NONE ||
                         (value >= 0 && value < QOS_SPEED_INDEX_COUNT),
        .field = (row.field && inArrays) ? row.field(d, port, sub) : nullptr,
        .multiplierField = (row.field2 && inArrays) ? row.field2(d, port, sub) : nullptr,
        .held = HeldArgument(row, port, sub, value),
    };
}

// A port argument outside this switch's ports (the record's arrays may hold
// more).
bool IsPortOutsideSwitch(const ACCESSORCALL& c)
{
    return c.row.portArg && (c.port < 0 || c.port >= c.d.portCount);
}

// The refusal of a port or sub index outside this switch's ports, slots,
// groups or counters; code 0 when both are within them.
ERRORINFO IndexRefusal(const ACCESSORCALL& c)
{
    const SWITCHDATA& d = c.d;
    if (IsPortOutsideSwitch(c))
        return {ERR_BAD_PORT_NUMBER, TextWith(kTextBadPort, {d.portCount})};
    switch (c.row.sub) {
    case SubCheck::Slot1To255:
        if (c.sub < 1 || c.sub >= VLAN_SLOT_COUNT)
            return {ERR_BAD_REGISTRATION_NUMBER, TextWith(kTextBadSlot, {VLAN_SLOT_COUNT})};
        break;
    case SubCheck::Slot0To255:
        if (c.sub < 0 || c.sub >= VLAN_SLOT_COUNT)
            return {ERR_BAD_REGISTRATION_NUMBER, TextWith(kTextBadSlot, {VLAN_SLOT_COUNT})};
        break;
    case SubCheck::Group:
        if (c.sub < 0 || c.sub >= d.portCount)
            return {ERR_OUT_OF_RANGE, TextWith(kTextBadGroup, {d.portCount})};
        break;
    case SubCheck::Counter:
        if (c.sub < 0 || c.sub >= d.counterSlots)
            return {ERR_BAD_COUNTER_NUMBER, TextWith(kTextBadCounter, {d.counterSlots})};
        break;
    case SubCheck::None:
        break;
    }
    return {};
}

// The refusal of the value itself, after the indexes: its range, an unknown
// speed index, a system name too long for the wire. Code 0 when it may go.
ERRORINFO ValueRefusal(const ACCESSORCALL& c, const std::string& nameOctets)
{
    const RANGECHECK& range = c.row.range;
    if (range.fill != RangeFill::None && (c.value < range.min || c.value > range.max)) {
        switch (range.fill) {
        case RangeFill::Plain:
            return {ERR_OUT_OF_RANGE, Text(range.textId)};
        case RangeFill::Max:
            return {ERR_OUT_OF_RANGE, TextWith(range.textId, {range.max})};
        case RangeFill::MinMax:
            return {ERR_OUT_OF_RANGE, TextWith(range.textId, {range.min, range.max})};
        case RangeFill::None:
            break;
        }
    }
    // No caller passes these; refused rather than sent cut short or read
    // outside the speed table.
    if (!c.qosIndexKnown)
        return {ERR_ILLEGAL_SPEED, std::to_string(c.value)};
    if (c.row.wire == Wire::Name && nameOctets.size() > kSystemNameOctetsMax)
        return {ERR_OUT_OF_RANGE, c.name ? *c.name : std::string()};
    return {};
}

// A set in mode 1 of the value the record already holds needs no request.
// A rate whose index changes but whose multiplier does not only moves the
// tool's own index. A port the switch does not have is refused whatever the
// record holds there.
bool IsUnchanged(const ACCESSORCALL& c)
{
    if (IsPortOutsideSwitch(c))
        return false;
    if (c.row.held == Held::Name)
        return c.name && c.d.systemName == *c.name;
    if (!c.field)
        return false;
    if (*c.field == c.held)
        return true;
    if (c.row.held == Held::Index && c.held != QOS_SPEED_INDEX_NONE && c.qosIndexKnown &&
        c.multiplierField && QosSpeedTable[c.held] == *c.multiplierField) {
        StoreSharedInt(*c.field, c.held);
        return true;
    }
    return false;
}

// The value a set sends.
int64_t WireValue(const ACCESSORCALL& c)
{
    switch (c.row.wire) {
    case Wire::Held:
        return c.held;
    case Wire::HeldPlusOne:
        return int64_t{c.held} + 1;
    case Wire::QosMultiplier:
        if (c.held == QOS_SPEED_INDEX_NONE)
            return c.multiplierField ? *c.multiplierField : 0;
        return c.qosIndexKnown ? QosSpeedTable[c.held] : 0;
    case Wire::Name:
    case Wire::None:
        break;
    }
    return 0;
}

// Whether a set goes out as OP_SET_DEFAULT with a NULL value.
bool IsDefaultValue(const ACCESSORCALL& c, int64_t wireValue)
{
    const SWITCHDATA& d = c.d;
    switch (c.row.defaultRule) {
    case Default::Constant:
        return c.held == c.row.defaultValue;
    case Default::VlanEntry:
        return c.held == 1 || c.held == c.sub + 1;
    case Default::MirrorModel:
        return c.held == (d.modelName == MODEL_NAME_24PORT ? 23 : 7);
    case Default::CounterRx:
        return c.subInArrays && c.held == CounterTypeDefaultRx[c.sub];
    case Default::CounterTx:
        return c.subInArrays && c.held == CounterTypeDefaultTx[c.sub];
    case Default::MultiplierOne:
        return wireValue == 1;
    case Default::ModelSerialName:
        return c.name && *c.name == DefaultSystemName(d.modelName.Get(), d.serialNumber.Get());
    case Default::None:
        break;
    }
    return false;
}

// The request of the call; nameOctets receives a system name's octets.
FUNCTIONREQUEST BuildRequest(const ACCESSORCALL& c, const FUNCTIONINFO& entry,
                             std::string& nameOctets)
{
    FUNCTIONREQUEST request{};
    request.reserved = 0;
    request.functionId = entry.functionId;
    request.indexType = entry.indexType;
    switch (c.row.index) {
    case IndexSent::None:
        break;
    case IndexSent::Port:
        request.index1 = c.port + 1;
        break;
    case IndexSent::Slot:
        request.index1 = c.sub + 1;
        break;
    case IndexSent::PortSub:
        request.index1 = c.port + 1;
        request.index2 = c.sub + 1;
        break;
    }

    request.valueType = VALUE_NULL;
    if (c.row.kind != Kind::Setter) {
        request.operation = c.row.kind == Kind::Execute ? int32_t{OP_EXECUTE} : int32_t{OP_GET};
        return request;
    }
    if (c.row.wire == Wire::Name && c.name)
        nameOctets = platform::Utf8ToMultibyte(*c.name, SwitchCodepage());
    const int64_t wireValue = WireValue(c);
    if (IsDefaultValue(c, wireValue)) {
        request.operation = OP_SET_DEFAULT;
    } else if (c.row.wire == Wire::Name) {
        request.operation = OP_SET;
        request.valueType = VALUE_OCTET_STRING;
        const size_t length = std::min(nameOctets.size(), kSystemNameOctetsMax);
        std::memcpy(request.value.octets, nameOctets.data(), length);
        request.valueLength = static_cast<int32_t>(length);
    } else {
        request.operation = OP_SET;
        request.valueType = VALUE_INTEGER;
        request.value.integer = wireValue;
    }
    return request;
}

// Stores an answered call: a set's new value, a getter's answer.
void StoreAnswer(L2SWITCHNODE& node, const ACCESSORCALL& c, const FUNCTIONRESPONSE& response)
{
    SWITCHDATA& d = c.d;
    const int64_t answer = response.value.integer;
    PORTSTATUS* status = (c.row.portArg && c.portInArrays) ? &d.portStatus[c.port] : nullptr;
    switch (c.row.answer) {
    case Answer::None:
        if (c.row.held == Held::Name) {
            d.systemName = c.name ? *c.name : std::string();
        } else if (c.field) {
            StoreSharedInt(*c.field, c.held);
            if (c.multiplierField && c.held != QOS_SPEED_INDEX_NONE)
                StoreSharedInt(*c.multiplierField, QosSpeedTable[c.held]);
        }
        break;
    case Answer::FirmwareRevision:
        d.firmwareRevision = AnswerText(response);
        break;
    case Answer::SerialNumber:
        d.serialNumber = AnswerText(response);
        break;
    case Answer::ModelName:
        d.modelName = AnswerText(response);
        break;
    case Answer::MacAddress:
        node.SetMacAddress(response.value.octets);
        break;
    case Answer::Fan:
        d.fanAlarm = answer != 0 ? 1 : 0;
        break;
    case Answer::LinkStatus:
        if (answer == LINK_DOWN || (answer >= SPEED_10_HDX && answer <= SPEED_1000_FDX))
            status->linkStatus = static_cast<int32_t>(answer);
        break;
    case Answer::LoopStatus:
        if (answer >= LOOP_STATUS_NORMAL && answer <= LOOP_STATUS_LINKDOWN)
            status->loopStatus = static_cast<int32_t>(answer);
        break;
    case Answer::FramesRx:
        status->framesRx[c.sub] = answer;
        break;
    case Answer::FramesTx:
        status->framesTx[c.sub] = answer;
        break;
    case Answer::OctetsRx:
        status->octetsRx = answer;
        break;
    case Answer::OctetsTx:
        status->octetsTx = answer;
        break;
    }
}

}  // namespace

int L2SWITCHNODE::RunAccessor(const ACCESSORROW& row, int32_t port, int32_t sub, int32_t value,
                              int32_t mode, const std::string* name)
{
    if (!data) {
        SetLastError(ERR_NO_RESPONSE);
        return 0;
    }
    SWITCHDATA& d = *data;

    // 1. State gate.
    const int32_t state = d.state.load();
    if (row.kind == Kind::StatusGetter && IsStatusGateState(state))
        return 1;
    if (state == SWSTATE_FW_PREPARE || state == SWSTATE_FW_TRANSFER) {
        SetLastError(ERR_FIRMWARE_UPDATING);
        return 0;
    }

    // 2. Function lookup.
    const FUNCTIONINFO* entry = FindFunctionByName(row.function);
    if (!entry) {
        SetLastError(ERR_BAD_FUNCTION_INFO, row.function);
        return 0;
    }
    const ACCESSORCALL call = MakeCall(row, d, port, sub, value, name);

    // 3. Unchanged value (setters, mode 1 only).
    const bool userChange = row.kind == Kind::Setter && mode == 1;
    if (userChange && IsUnchanged(call))
        return 1;

    // A user's change is made while no configuration check of the switch
    // runs: a running one is asked to stop, as for a rewrite of the record,
    // and none starts until the change is stored and saved; the switch's
    // next registration checks it again with the change in the record. So
    // a check never resets a change the switch took, and never takes the
    // change's answer for one of its own settings.
    std::optional<CReflectionHold> hold;
    if (userChange && !InOwnReflection()) {
        hold.emplace(*this);
        if (!hold->Held()) {
            SetLastError(ERR_CONFIG_SYNC_IN_PROGRESS);
            return 0;
        }
        // The stopped check may have reset the value meanwhile.
        if (IsUnchanged(call))
            return 1;
    }

    // 4. The request.
    std::string nameOctets;
    const FUNCTIONREQUEST request = BuildRequest(call, *entry, nameOctets);

    // 5. Argument checks, in order. A refused command still names itself in
    // the reflection's failure log.
    if (d.state.load() == SWSTATE_REFLECTING)
        lastRequest.Set(request);
    ERRORINFO refusal = IndexRefusal(call);
    if (refusal.code == 0)
        refusal = ValueRefusal(call, nameOctets);
    if (refusal.code != 0) {
        SetLastError(refusal);
        return 0;
    }

    // 6. and 7. The transaction and its answer.
    FUNCTIONRESPONSE response{};
    if (!SendFunctionRequest(request, &response))
        return 0;
    if (!CheckFunctionResponse(response, entry, request.operation))
        return 0;

    // 8. Store.
    StoreAnswer(*this, call, response);

    // 9. and 10. A change made by the user, or a new identity text, goes into
    // the checksum and the configuration file.
    bool save = false;
    if (row.kind == Kind::Setter && mode == 1) {
        UpdateSettingsChecksum(0);
        // The checksum is a 32-bit pattern: the step wraps, as the checksum does.
        d.syncedChecksum = static_cast<int32_t>(static_cast<uint32_t>(d.syncedChecksum) + 1u);
        save = true;
    } else if (row.kind == Kind::IdentityGetter && row.answer != Answer::MacAddress &&
               !fetchInfoPending.load()) {
        UpdateSettingsChecksum(0);
        save = true;
    }
    if (ERRORINFO saveError; save && !SwitchHost().SaveConfigFile(saveError)) {
        SetLastError(saveError);
        return 0;
    }
    return 1;
}

// ---- The entry points ----

// clang-format off
int L2SWITCHNODE::GetFirmwareRevision() { return RunAccessor(Row("firmware-revision"), 0, 0, 0, 0, nullptr); }
int L2SWITCHNODE::GetSerialNumber() { return RunAccessor(Row("serial-number"), 0, 0, 0, 0, nullptr); }
int L2SWITCHNODE::GetModelName() { return RunAccessor(Row("model-name"), 0, 0, 0, 0, nullptr); }
int L2SWITCHNODE::GetSystemMacAddress() { return RunAccessor(Row("system-macaddress"), 0, 0, 0, 0, nullptr); }

int L2SWITCHNODE::SetSystemName(const std::string& name, int32_t mode)
{
    return RunAccessor(Row("system-name"), 0, 0, 0, mode, &name);
}

int L2SWITCHNODE::SetEnergySaving(int32_t value, int32_t mode) { return RunAccessor(Row("energy-saving"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetLedBrightness(int32_t value, int32_t mode) { return RunAccessor(Row("led-brightness"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::GetFanStatus() { return RunAccessor(Row("status-fan"), 0, 0, 0, 0, nullptr); }
int L2SWITCHNODE::Restart() { return RunAccessor(Row("restart"), 0, 0, 0, 0, nullptr); }

int L2SWITCHNODE::SetPortSpeed(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("port-speed"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetPortUse(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("port-use"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetPortAutoCrossover(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("port-auto-crossover"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetPortSpeedDownshift(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("port-speed-downshift"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetPortFlowControl(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("port-flow-control"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::GetPortSpeedStatus(int32_t port) { return RunAccessor(Row("status-port-speed"), port, 0, 0, 0, nullptr); }

int L2SWITCHNODE::SetVlanId(int32_t slot, int32_t value, int32_t mode) { return RunAccessor(Row("vlan-id"), 0, slot, value, mode, nullptr); }
int L2SWITCHNODE::SetVlanPortMode(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("vlan-port-mode"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetVlanAccess(int32_t port, int32_t slot, int32_t mode) { return RunAccessor(Row("vlan-access"), port, slot, 0, mode, nullptr); }
int L2SWITCHNODE::SetVlanTrunk(int32_t port, int32_t slot, int32_t value, int32_t mode) { return RunAccessor(Row("vlan-trunk"), port, slot, value, mode, nullptr); }
int L2SWITCHNODE::SetVlanMultipleUse(int32_t value, int32_t mode) { return RunAccessor(Row("vlan-multiple-use"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetVlanMultiple(int32_t port, int32_t group, int32_t value, int32_t mode) { return RunAccessor(Row("vlan-multiple"), port, group, value, mode, nullptr); }

int L2SWITCHNODE::SetQosDscpRemarkType(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("qos-dscp-remark-type"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetQosDscpRemarkClass(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("qos-dscp-remark-class"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetQosSpeedUnit(int32_t value, int32_t mode) { return RunAccessor(Row("qos-speed-unit"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetQosPolicingUse(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("qos-policing-use"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetQosPolicingSpeed(int32_t port, int32_t index, int32_t mode) { return RunAccessor(Row("qos-policing-speed"), port, 0, index, mode, nullptr); }
int L2SWITCHNODE::SetQosShapingUse(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("qos-shaping-use"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetQosShapingSpeed(int32_t port, int32_t index, int32_t mode) { return RunAccessor(Row("qos-shaping-speed"), port, 0, index, mode, nullptr); }

int L2SWITCHNODE::SetMirroringUse(int32_t value, int32_t mode) { return RunAccessor(Row("mirroring-use"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetMirroringDest(int32_t port, int32_t mode) { return RunAccessor(Row("mirroring-dest"), port, 0, 0, mode, nullptr); }
int L2SWITCHNODE::SetMirroringSrcRx(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("mirroring-src-rx"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetMirroringSrcTx(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("mirroring-src-tx"), port, 0, value, mode, nullptr); }

int L2SWITCHNODE::SetCounterFrameRxType(int32_t port, int32_t counter, int32_t value, int32_t mode) { return RunAccessor(Row("counter-frame-rx-type"), port, counter, value, mode, nullptr); }
int L2SWITCHNODE::SetCounterFrameTxType(int32_t port, int32_t counter, int32_t value, int32_t mode) { return RunAccessor(Row("counter-frame-tx-type"), port, counter, value, mode, nullptr); }
int L2SWITCHNODE::GetCounterFrameRx(int32_t port, int32_t counter) { return RunAccessor(Row("status-counter-frame-rx"), port, counter, 0, 0, nullptr); }
int L2SWITCHNODE::GetCounterFrameTx(int32_t port, int32_t counter) { return RunAccessor(Row("status-counter-frame-tx"), port, counter, 0, 0, nullptr); }
int L2SWITCHNODE::GetCounterOctetRx(int32_t port) { return RunAccessor(Row("status-counter-octet-rx"), port, 0, 0, 0, nullptr); }
int L2SWITCHNODE::GetCounterOctetTx(int32_t port) { return RunAccessor(Row("status-counter-octet-tx"), port, 0, 0, 0, nullptr); }
int L2SWITCHNODE::ClearCounter() { return RunAccessor(Row("clear-counter"), 0, 0, 0, 0, nullptr); }

int L2SWITCHNODE::SetLoopDetectCount(int32_t value, int32_t mode) { return RunAccessor(Row("loopdetect-count"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetLoopDetectTime(int32_t value, int32_t mode) { return RunAccessor(Row("loopdetect-time"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetLoopDetectLinkdown(int32_t value, int32_t mode) { return RunAccessor(Row("loopdetect-linkdown"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetLoopDetectRecoveryTimer(int32_t value, int32_t mode) { return RunAccessor(Row("loopdetect-recovery-timer"), 0, 0, value, mode, nullptr); }
int L2SWITCHNODE::SetLoopDetectPortUse(int32_t port, int32_t value, int32_t mode) { return RunAccessor(Row("loopdetect-port-use"), port, 0, value, mode, nullptr); }
int L2SWITCHNODE::GetLoopDetectPortStatus(int32_t port) { return RunAccessor(Row("status-loopdetect-port"), port, 0, 0, 0, nullptr); }
// clang-format on
