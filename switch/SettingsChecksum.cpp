/*
 * Reduces the settings of a switch record to one 32-bit checksum by feeding only the values that
 * differ from their factory defaults into a CRC. A constant table gives each function its ID, the
 * layout of its items, a reader for the stored value, a default rule and an offset added before
 * sending. The walk goes through that table in order, and each differing item passes through a
 * per-function helper into a stream object that updates the CRC and can also keep the octets. Both
 * public entry points, the octet stream and the checksum, use the same walk, so they cover the
 * same data. The result depends on order: moving a table row, or swapping the port and index
 * loops, changes the checksum of a record with several differing settings.
 */
#include "switch/SettingsChecksum.h"

#include "platform/Multibyte.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

namespace {

// Builds the lookup table for the reflected CRC-32 polynomial, lowest bit first: entry n is what
// remains of n after eight shift steps, with the polynomial XORed in whenever a 1 bit drops out.
// Entry 0 is 0 and entry 1 is 0x77073096.
constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Being constexpr, the table is computed at compile time, so a checksum taken during static
// initialisation already finds it filled.
constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();

}  // namespace

// Advances a running CRC and returns it raw: neither the all-ones start value nor a final
// inversion is applied here, so the caller supplies the start. Data may therefore be fed in
// pieces, each call continuing from the last result, and a count of 0 returns the value unchanged.
uint32_t Crc32Update(uint32_t value, const uint8_t* octets, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        value = Crc32Table[(value ^ octets[i]) & 0xFF] ^ (value >> 8);
    return value;
}

// ---- The table ----

namespace {

using R = const SWITCHDATA&;

}  // namespace

// clang-format off
const CHECKSUMFUNCTION SettingsChecksumTable[SETTINGS_CHECKSUM_FUNCTION_COUNT] = {
    // name                        id      items               stored value                                                      default              dflt offset 24G
    {"system-name",               0x0106, ITEMS_SYSTEM_NAME,  nullptr,                                                           DEFAULT_FIXED,        0,   0, 0},
    {"energy-saving",             0x0107, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.energySaving; },              DEFAULT_FIXED,        0,   0, 0},
    {"led-brightness",            0x0108, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.ledBrightness; },             DEFAULT_FIXED,        0,   0, 0},
    {"port-speed",                0x0201, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].portSpeed; },       DEFAULT_FIXED,        1,   0, 0},
    {"port-use",                  0x0202, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].portUse; },         DEFAULT_FIXED,        1,   0, 0},
    {"port-auto-crossover",       0x0203, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].autoCrossover; },   DEFAULT_FIXED,        1,   0, 0},
    {"port-speed-downshift",      0x0204, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].speedDownshift; },  DEFAULT_FIXED,        1,   0, 0},
    {"port-flow-control",         0x0205, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].flowControl; },     DEFAULT_FIXED,        0,   0, 0},
    {"vlan-id",                   0x0401, ITEMS_VLAN_ENTRY,   [](R d, int32_t, int32_t s) { return d.vlanId[s]; },               DEFAULT_VLAN_ENTRY,   0,   0, 0},
    {"vlan-port-mode",            0x0402, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].vlanPortMode; },    DEFAULT_FIXED,        0,   0, 0},
    {"vlan-access",               0x0403, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].vlanAccess; },      DEFAULT_FIXED,        0,   1, 0},
    {"vlan-trunk",                0x0404, ITEMS_PORT_VLAN,    [](R d, int32_t p, int32_t s) { return d.port[p].vlanTrunk[s]; },  DEFAULT_FIXED,        0,   0, 0},
    {"vlan-multiple-use",         0x0405, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.vlanMultipleUse; },           DEFAULT_FIXED,        0,   0, 0},
    {"vlan-multiple",             0x0406, ITEMS_PORT_GROUP,   [](R d, int32_t p, int32_t g) { return d.port[p].vlanMultiple[g]; }, DEFAULT_FIXED,      0,   0, 0},
    {"qos-dscp-remark-type",      0x0501, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].dscpRemarkType; },  DEFAULT_FIXED,        0,   0, 0},
    {"qos-dscp-remark-class",     0x0502, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].dscpRemarkClass; }, DEFAULT_FIXED,        0,   0, 0},
    {"qos-speed-unit",            0x0503, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.qosSpeedUnit; },              DEFAULT_FIXED,        3,   0, 1},
    {"qos-policing-use",          0x0504, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].policingUse; },     DEFAULT_FIXED,        0,   0, 1},
    {"qos-policing-speed",        0x0505, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].policingSpeed; },   DEFAULT_FIXED,        1,   0, 1},
    {"qos-shaping-use",           0x0506, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].shapingUse; },      DEFAULT_FIXED,        0,   0, 1},
    {"qos-shaping-speed",         0x0507, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].shapingSpeed; },    DEFAULT_FIXED,        1,   0, 1},
    {"mirroring-use",             0x0601, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.mirroringUse; },              DEFAULT_FIXED,        0,   0, 0},
    {"mirroring-dest",            0x0602, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.mirroringDest; },             DEFAULT_MIRROR_DEST,  0,   1, 0},
    {"mirroring-src-rx",          0x0603, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].mirroringSrcRx; },  DEFAULT_FIXED,        0,   0, 0},
    {"mirroring-src-tx",          0x0604, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].mirroringSrcTx; },  DEFAULT_FIXED,        0,   0, 0},
    {"counter-frame-rx-type",     0x0701, ITEMS_PORT_COUNTER, [](R d, int32_t p, int32_t c) { return d.port[p].counterRxType[c]; }, DEFAULT_COUNTER_RX, 0,  0, 0},
    {"counter-frame-tx-type",     0x0702, ITEMS_PORT_COUNTER, [](R d, int32_t p, int32_t c) { return d.port[p].counterTxType[c]; }, DEFAULT_COUNTER_TX, 0,  0, 0},
    {"loopdetect-count",          0x0801, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.loopDetectCount; },           DEFAULT_FIXED,        3,   0, 0},
    {"loopdetect-time",           0x0802, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.loopDetectTime; },            DEFAULT_FIXED,        3,   0, 0},
    {"loopdetect-linkdown",       0x0803, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.loopDetectLinkdown; },        DEFAULT_FIXED,        0,   0, 0},
    {"loopdetect-recovery-timer", 0x0804, ITEMS_SWITCH,       [](R d, int32_t, int32_t) { return d.loopDetectRecoveryTimer; },   DEFAULT_FIXED,      300,   0, 0},
    {"loopdetect-port-use",       0x0805, ITEMS_PORT,         [](R d, int32_t p, int32_t) { return d.port[p].loopDetectUse; },   DEFAULT_FIXED,        1,   0, 0},
};
// clang-format on

// ---- The walk ----

namespace {

// The CRC over the stream, and optionally a copy of the stream itself.
struct CHECKSUMSTREAM {
    // The start value must not be 0: table entry 0 is 0, so leading zero octets would then leave
    // the CRC untouched and go unnoticed.
    uint32_t value = 0xFFFFFFFFu;
    // Not owned. When set, octets are appended without clearing what the vector already holds;
    // null means that only the CRC is kept.
    std::vector<uint8_t>* copy = nullptr;

    void Feed(const uint8_t* octets, size_t count)
    {
        value = Crc32Update(value, octets, count);
        if (copy)
            copy->insert(copy->end(), octets, octets + count);
    }
    // Function IDs go out as two octets, high octet first, whatever the byte order of the host:
    // 0x0401 becomes 04 01.
    void FeedId(uint16_t id)
    {
        const uint8_t octets[2] = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
        Feed(octets, 2);
    }
    // Numbers always take four octets, high octet first, so 300 becomes 00 00 01 2C. The shifts
    // work on the unsigned bits, which sends a negative number in its two's complement form.
    void FeedNumber(int32_t number)
    {
        const uint32_t bits = static_cast<uint32_t>(number);
        const uint8_t octets[4] = {static_cast<uint8_t>(bits >> 24),
                                   static_cast<uint8_t>(bits >> 16),
                                   static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
        Feed(octets, 4);
    }
};

// What the walk needs to know of the record besides the values.
struct CHECKSUMCONTEXT {
    const SWITCHDATA& record;
    int32_t is24Port;           // modelName is exactly "QVR4300-24G"
    int32_t mirrorDestDefault;  // by the model name: 23 for the 24-port model, else 7
    int32_t portCount;          // bounded to the record's arrays
    int32_t counterSlots;       // bounded to the record's arrays
};

// Gives the default in stored form, before any send offset. The index is a VLAN slot or a counter
// slot depending on the rule; the fixed and mirror rules ignore it.
int32_t DefaultOf(const CHECKSUMFUNCTION& function, const CHECKSUMCONTEXT& context, int32_t index)
{
    switch (function.defaultRule) {
    case DEFAULT_VLAN_ENTRY:
        return index + 1;  // the slot's own entry number; 1 is tested in Differs
    case DEFAULT_MIRROR_DEST:
        return context.mirrorDestDefault;
    case DEFAULT_COUNTER_RX:
        return CounterTypeDefaultRx[index];
    case DEFAULT_COUNTER_TX:
        return CounterTypeDefaultTx[index];
    default:
        return function.defaultValue;
    }
}

// A VLAN slot counts as unchanged with either of two values, its own entry number or 1. The slot
// at index 4 is skipped when it holds 5 or 1 and is fed when it holds 10.
bool Differs(const CHECKSUMFUNCTION& function, const CHECKSUMCONTEXT& context, int32_t value,
             int32_t index)
{
    if (function.defaultRule == DEFAULT_VLAN_ENTRY && value == 1)
        return false;
    return value != DefaultOf(function, context, index);
}

// Feeds one function: its ID before the first differing item, then every
// differing item.
class FUNCTIONWALK {
public:
    FUNCTIONWALK(const CHECKSUMFUNCTION& function, const CHECKSUMCONTEXT& context,
                 CHECKSUMSTREAM& stream)
        : function(function), context(context), stream(stream)
    {
    }

    // An item whose stored value sits at (port, index); numbers are the
    // index numbers sent before the value.
    void Item(int32_t port, int32_t index, std::initializer_list<int32_t> numbers)
    {
        // The reader is called without a null test, so a row whose reader is nullptr, as for the
        // system name, must not be walked through this method. The value is compared as stored;
        // the offset is added only on sending. With vlan-access (default 0, offset 1), a stored 4
        // on port index 2 feeds 04 03, then 00 00 00 03 for the port and 00 00 00 05 for the
        // value.
        const int32_t value = function.value(context.record, port, index);
        if (!Differs(function, context, value, index))
            return;
        Begin();
        for (int32_t number : numbers)
            stream.FeedNumber(number);
        // Unsigned addition: an offset never overflows into undefined behaviour.
        stream.FeedNumber(static_cast<int32_t>(static_cast<uint32_t>(value) +
                                               static_cast<uint32_t>(function.sendOffset)));
    }

    void Octets(const std::string& octets)
    {
        // The ID is fed even for an empty string, so an empty name that differs from the default
        // still changes the checksum. No length or terminator follows the octets.
        Begin();
        stream.Feed(reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
    }

private:
    void Begin()
    {
        if (!begun)
            stream.FeedId(function.functionId);
        begun = true;
    }

    const CHECKSUMFUNCTION& function;
    const CHECKSUMCONTEXT& context;
    CHECKSUMSTREAM& stream;
    // Lives as long as the walk of one function, so the ID goes out at most once per function, and
    // a function whose items are all at their defaults adds nothing to the stream.
    bool begun = false;
};

void WalkFunction(const CHECKSUMFUNCTION& function, const CHECKSUMCONTEXT& context,
                  int32_t language, CHECKSUMSTREAM& stream)
{
    // Rows marked for the 24-port model are left out entirely on other models, even when the
    // record holds values for them that differ from the defaults.
    if (function.only24Port && !context.is24Port)
        return;

    FUNCTIONWALK walk(function, context, stream);
    const int32_t ports = context.portCount;
    switch (function.items) {
    case ITEMS_SYSTEM_NAME: {
        const SWITCHDATA& record = context.record;
        const std::string name = record.systemName.Get();
        // The comparison is made on the stored text, before conversion. Only a differing name is
        // converted to the code page of the language, so the checksum of a name with non-ASCII
        // characters can depend on the language passed in.
        if (name != DefaultSystemName(record.modelName.Get(), record.serialNumber.Get()))
            walk.Octets(platform::Utf8ToMultibyte(name, platform::CodepageForLanguage(language)));
        break;
    }
    case ITEMS_SWITCH:
        // Switch-wide items send no index number, only the value after the ID. The zeros merely
        // fill the reader's unused port and index arguments.
        walk.Item(0, 0, {});
        break;
    case ITEMS_PORT:
        // Indexes are 0-based in the record but 1-based in the stream, here and in the loops
        // below.
        for (int32_t p = 0; p < ports; ++p)
            walk.Item(p, 0, {p + 1});
        break;
    case ITEMS_VLAN_ENTRY:
        for (int32_t s = 0; s < VLAN_SLOT_COUNT; ++s)
            walk.Item(0, s, {s + 1});
        break;
    case ITEMS_PORT_VLAN:
        for (int32_t p = 0; p < ports; ++p) {
            for (int32_t s = 0; s < VLAN_SLOT_COUNT; ++s)
                walk.Item(p, s, {p + 1, s + 1});
        }
        break;
    case ITEMS_PORT_GROUP:
        for (int32_t p = 0; p < ports; ++p) {
            // The group count follows the port count up to the array limit, so a record with 8
            // ports walks at most 8 groups for each port.
            for (int32_t g = 0; g < std::min(ports, MULTIPLE_VLAN_GROUP_MAX); ++g)
                walk.Item(p, g, {p + 1, g + 1});
        }
        break;
    case ITEMS_PORT_COUNTER:
        for (int32_t p = 0; p < ports; ++p) {
            for (int32_t c = 0; c < context.counterSlots; ++c)
                walk.Item(p, c, {p + 1, c + 1});
        }
        break;
    }
}

uint32_t WalkSettings(const SWITCHDATA& record, int32_t language, std::vector<uint8_t>* copy)
{
    // portCount and counterSlots come from the model table, but a record is
    // also filled from files: bound them to the arrays they index.
    const SWITCHMODELINFO& model = GetModelInfoByName(record.modelName.Get());
    // Both counts are read once here, so every function of this walk uses the same bounds. A
    // negative count becomes 0, which leaves out the per-port functions, while the switch-wide
    // settings, the VLAN entries and the system name are still walked.
    const CHECKSUMCONTEXT context{
        record,
        model.modelCode == MODEL_24PORT ? 1 : 0,
        model.defaultMirroringDest,
        std::clamp(record.portCount.load(), 0, SWITCH_PORT_MAX),
        std::clamp(record.counterSlots.load(), 0, COUNTER_SLOT_MAX),
    };
    CHECKSUMSTREAM stream;
    stream.copy = copy;
    for (const CHECKSUMFUNCTION& function : SettingsChecksumTable)
        WalkFunction(function, context, language, stream);
    return stream.value;
}

}  // namespace

// Returns the exact octets the checksum is computed over; running Crc32Update on them from
// 0xFFFFFFFF gives the same bits as ComputeSettingsChecksum. A record entirely at its defaults
// gives an empty vector.
std::vector<uint8_t> SettingsChecksumStream(const SWITCHDATA& record, int32_t language)
{
    std::vector<uint8_t> octets;
    WalkSettings(record, language, &octets);
    return octets;
}

// The CRC is handed back as a signed number with the same bits, so negative results are ordinary.
// A record entirely at its defaults feeds nothing and yields the start value, which reads as -1.
int32_t ComputeSettingsChecksum(const SWITCHDATA& record, int32_t language)
{
    return static_cast<int32_t>(WalkSettings(record, language, nullptr));
}
