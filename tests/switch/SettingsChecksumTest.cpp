/*
 * Checks the octet stream made from the settings of a switch record that differ from their
 * defaults, and the checksum taken over that stream. A case starts from a default or fresh record,
 * applies a change and compares the whole stream with octets put together by hand; the expected
 * checksum is then computed from those octets and not from the record. One shared list with a
 * change for every function serves two tests, first one change at a time and then all together.
 * The table that gives the stream its order is checked against the protocol's function table.
 */
#include "switch/SettingsChecksum.h"

#include "protocol/FunctionTable.h"
#include "switch/SwitchData.h"
#include "switch/SwitchNodeData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using Octets = std::vector<uint8_t>;

// The octets of a function ID followed by 4-octet big-endian numbers.
Octets Stream(uint16_t id, std::initializer_list<int32_t> numbers)
{
    // The ID takes two octets, high one first. Stream(0x0201, {24, 6}) gives 02 01, then 00 00 00
    // 18, then 00 00 00 06; an empty list gives the ID alone.
    Octets octets = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    for (int32_t number : numbers) {
        // Shifting is done on the unsigned pattern, so a negative number would also yield its
        // plain octets. The shifts 24, 16, 8 and 0 put the highest octet first.
        const uint32_t bits = static_cast<uint32_t>(number);
        for (int shift = 24; shift >= 0; shift -= 8)
            octets.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return octets;
}

// Needed where the item is not a number: a system name follows its ID as bare text octets, without
// a length or padding.
Octets Join(std::initializer_list<Octets> parts)
{
    Octets all;
    for (const Octets& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Octets Bytes(const char* text)
{
    // strlen leaves out the closing zero, which does not belong to the stream.
    return Octets(text, text + std::strlen(text));
}

uint32_t JamCrc(const Octets& octets)
{
    // Crc32Update takes and returns the running value, so the start value is given here and no
    // final inversion follows. That is the JAM form of CRC-32, and an empty stream gives back the
    // start value 0xFFFFFFFF.
    return Crc32Update(0xFFFFFFFFu, octets.data(), octets.size());
}

// A record of the given model whose every setting is at its default, the
// system name included.
SWITCHDATA DefaultRecord(const char* modelName, const char* serialNumber = "S1")
{
    SWITCHDATA record;
    record.SetDefaults();
    record.modelName = modelName;
    record.serialNumber = serialNumber;
    // The default name depends on model and serial number, for example "QVR4300-24G_S1". Any other
    // name, even an empty one, would add the system-name function to the stream.
    record.systemName = DefaultSystemName(modelName, serialNumber);
    // Has to come after the model name is set, as it brings the fields derived from the model into
    // line with it.
    UpdateRecordModelInfo(record);
    // SetDefaults ran before the model was known, while the default destination differs by model.
    // Without this line the destination could count as a changed setting and spoil the empty
    // stream the tests start from.
    record.mirroringDest = GetModelInfoByName(modelName).defaultMirroringDest;
    return record;
}

// A record as it is made, before a switch identifies it.
SWITCHDATA FreshRecord()
{
    // The name stays empty here, and the default for a record without model and serial number is
    // "unknown_". So this record is not at its defaults for the checksum: it already contributes
    // the octets 01 06.
    SWITCHDATA record;
    record.SetDefaults();
    return record;
}

}  // namespace

// ---- Crc32Update ----

TEST(Crc32UpdateTest, JamCrcCheckValueAndEmptyStream)
{
    // The published CRC-32 check value for these nine digits is 0xCBF43926; the JAM form is its
    // bitwise complement, 0x340BC6D9.
    EXPECT_EQ(JamCrc(Bytes("123456789")), 0x340BC6D9u);
    EXPECT_EQ(JamCrc({}), 0xFFFFFFFFu);
}

TEST(Crc32UpdateTest, FeedingInPiecesEqualsOneFeed)
{
    const Octets all = Bytes("123456789");
    uint32_t value = 0xFFFFFFFFu;
    // The pieces are 4, 0 and 5 octets long. The result of one call goes unchanged into the next,
    // which works only because Crc32Update does no final step of its own, and a piece of length 0
    // must leave the value as it is.
    value = Crc32Update(value, all.data(), 4);
    value = Crc32Update(value, all.data() + 4, 0);
    value = Crc32Update(value, all.data() + 4, 5);
    EXPECT_EQ(value, 0x340BC6D9u);
}

// ---- The table against the function table ----

TEST(SettingsChecksumTableTest, NamesAndIdsAgreeWithTheFunctionTable)
{
    for (const CHECKSUMFUNCTION& function : SettingsChecksumTable) {
        const FUNCTIONINFO* info = FindFunctionByName(function.functionName);
        // Has to stop the test on null, because the next line reads through the pointer.
        ASSERT_NE(info, nullptr) << function.functionName;
        EXPECT_EQ(info->functionId, function.functionId) << function.functionName;
    }
}

TEST(SettingsChecksumTableTest, FunctionsAreInAscendingIdOrder)
{
    // Neighbours are compared, starting from the second entry. The strict comparison also rules
    // out an ID listed twice. The stream follows the table, so another order would change the
    // checksum of a record with several changed settings.
    for (size_t i = 1; i < SETTINGS_CHECKSUM_FUNCTION_COUNT; ++i)
        EXPECT_LT(SettingsChecksumTable[i - 1].functionId, SettingsChecksumTable[i].functionId)
            << i;
}

// ---- Known vectors ----

TEST(SettingsChecksumTest, AllDefaultRecordGivesMinusOneForEveryModel)
{
    // The last two names are not known models and must still give an empty stream at their
    // defaults. The checksum of an empty stream is the CRC's start value 0xFFFFFFFF, which is -1
    // as a signed number.
    for (const char* model : {MODEL_NAME_8PORT, MODEL_NAME_24PORT, "unknown", "QVR9999"}) {
        const SWITCHDATA record = DefaultRecord(model);
        EXPECT_TRUE(SettingsChecksumStream(record, 0).empty()) << model;
        EXPECT_EQ(ComputeSettingsChecksum(record, 0), -1) << model;
    }
}

// ---- One item of every function, 24-port model ----

namespace {

// The expected octets are the whole stream of the changed record, so a change that also brought in
// a second function would fail its case.
struct FUNCTIONCASE {
    const char* name;
    std::function<void(SWITCHDATA&)> change;
    Octets expected;
};

// In the order of the stream: each case changes one item of one function.
const std::vector<FUNCTIONCASE>& EveryFunctionCases()
{
    // Built at the first call and then shared by reference. Ports, slots and groups count from 0
    // in the record but from 1 in the stream: port[23] is sent as 24 and vlanId[255] as item 256.
    // Two settings are indexes themselves and are raised as well, vlanAccess 7 to 8 and
    // mirroringDest 0 to 1. Other values go out as stored, such as the unit 0 of qos-speed-unit.
    static const std::vector<FUNCTIONCASE> cases = {
        {"system-name", [](SWITCHDATA& d) { d.systemName = "Core"; },
         Join({Stream(0x0106, {}), Bytes("Core")})},
        {"energy-saving", [](SWITCHDATA& d) { d.energySaving = 1; }, Stream(0x0107, {1})},
        {"led-brightness", [](SWITCHDATA& d) { d.ledBrightness = 1; }, Stream(0x0108, {1})},
        {"port-speed", [](SWITCHDATA& d) { d.port[23].portSpeed = SPEED_1000_FDX; },
         Stream(0x0201, {24, 6})},
        {"port-use", [](SWITCHDATA& d) { d.port[0].portUse = 0; }, Stream(0x0202, {1, 0})},
        {"port-auto-crossover", [](SWITCHDATA& d) { d.port[1].autoCrossover = 0; },
         Stream(0x0203, {2, 0})},
        {"port-speed-downshift", [](SWITCHDATA& d) { d.port[2].speedDownshift = 0; },
         Stream(0x0204, {3, 0})},
        {"port-flow-control", [](SWITCHDATA& d) { d.port[3].flowControl = 1; },
         Stream(0x0205, {4, 1})},
        {"vlan-id", [](SWITCHDATA& d) { d.vlanId[255] = 4094; }, Stream(0x0401, {256, 4094})},
        {"vlan-port-mode", [](SWITCHDATA& d) { d.port[4].vlanPortMode = VLAN_MODE_HYBRID; },
         Stream(0x0402, {5, 2})},
        {"vlan-access", [](SWITCHDATA& d) { d.port[5].vlanAccess = 7; }, Stream(0x0403, {6, 8})},
        {"vlan-trunk", [](SWITCHDATA& d) { d.port[6].vlanTrunk[255] = TRUNK_JOIN; },
         Stream(0x0404, {7, 256, 1})},
        {"vlan-multiple-use", [](SWITCHDATA& d) { d.vlanMultipleUse = 1; }, Stream(0x0405, {1})},
        {"vlan-multiple", [](SWITCHDATA& d) { d.port[7].vlanMultiple[23] = 1; },
         Stream(0x0406, {8, 24, 1})},
        {"qos-dscp-remark-type", [](SWITCHDATA& d) { d.port[8].dscpRemarkType = REMARK_CS; },
         Stream(0x0501, {9, 2})},
        {"qos-dscp-remark-class", [](SWITCHDATA& d) { d.port[9].dscpRemarkClass = 4; },
         Stream(0x0502, {10, 4})},
        {"qos-speed-unit", [](SWITCHDATA& d) { d.qosSpeedUnit = SPEED_UNIT_128K; },
         Stream(0x0503, {0})},
        {"qos-policing-use", [](SWITCHDATA& d) { d.port[10].policingUse = 1; },
         Stream(0x0504, {11, 1})},
        {"qos-policing-speed", [](SWITCHDATA& d) { d.port[11].policingSpeed = 30; },
         Stream(0x0505, {12, 30})},
        {"qos-shaping-use", [](SWITCHDATA& d) { d.port[12].shapingUse = 1; },
         Stream(0x0506, {13, 1})},
        {"qos-shaping-speed", [](SWITCHDATA& d) { d.port[13].shapingSpeed = 17; },
         Stream(0x0507, {14, 17})},
        {"mirroring-use", [](SWITCHDATA& d) { d.mirroringUse = 1; }, Stream(0x0601, {1})},
        {"mirroring-dest", [](SWITCHDATA& d) { d.mirroringDest = 0; }, Stream(0x0602, {1})},
        {"mirroring-src-rx", [](SWITCHDATA& d) { d.port[14].mirroringSrcRx = 1; },
         Stream(0x0603, {15, 1})},
        {"mirroring-src-tx", [](SWITCHDATA& d) { d.port[15].mirroringSrcTx = 1; },
         Stream(0x0604, {16, 1})},
        {"counter-frame-rx-type", [](SWITCHDATA& d) { d.port[16].counterRxType[4] = 25; },
         Stream(0x0701, {17, 5, 25})},
        {"counter-frame-tx-type", [](SWITCHDATA& d) { d.port[17].counterTxType[0] = 28; },
         Stream(0x0702, {18, 1, 28})},
        {"loopdetect-count", [](SWITCHDATA& d) { d.loopDetectCount = 65535; },
         Stream(0x0801, {65535})},
        {"loopdetect-time", [](SWITCHDATA& d) { d.loopDetectTime = 60; }, Stream(0x0802, {60})},
        {"loopdetect-linkdown", [](SWITCHDATA& d) { d.loopDetectLinkdown = LINKDOWN_RECOVERY; },
         Stream(0x0803, {2})},
        {"loopdetect-recovery-timer", [](SWITCHDATA& d) { d.loopDetectRecoveryTimer = 86400; },
         Stream(0x0804, {86400})},
        {"loopdetect-port-use", [](SWITCHDATA& d) { d.port[18].loopDetectUse = 0; },
         Stream(0x0805, {19, 0})},
    };
    return cases;
}

}  // namespace

TEST(SettingsChecksumTest, EachFunctionAloneContributesItsIdAndItem)
{
    // A function added to the table without a case here fails at this line, so the list cannot
    // fall behind unnoticed.
    ASSERT_EQ(EveryFunctionCases().size(), SETTINGS_CHECKSUM_FUNCTION_COUNT);
    for (const FUNCTIONCASE& c : EveryFunctionCases()) {
        // Made anew for each case, or the changes of earlier cases would pile up in the stream.
        SWITCHDATA record = DefaultRecord(MODEL_NAME_24PORT);
        c.change(record);
        EXPECT_EQ(SettingsChecksumStream(record, 0), c.expected) << c.name;
    }
}

TEST(SettingsChecksumTest, FunctionsFollowTheTableOrderWhateverTheOrderOfChanges)
{
    SWITCHDATA record = DefaultRecord(MODEL_NAME_24PORT);
    Octets expected;
    const auto& cases = EveryFunctionCases();
    // Changes are applied from last to first, while the expected octets are joined from first to
    // last. The two agree only if the stream goes by the table and not by the order of setting.
    // Joining the single streams works because each case touches a different function.
    for (auto c = cases.rbegin(); c != cases.rend(); ++c)
        c->change(record);
    for (const FUNCTIONCASE& c : cases)
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(SettingsChecksumStream(record, 0), expected);
}

// ---- What counts and what does not, and known checksums ----

namespace {

// The members with defaults stand last, so that a row can leave them out; a row that needs a later
// one has to spell out those before it.
struct COUNTCASE {
    const char* name;
    const char* model;  // null: a fresh record (SetDefaults only)
    std::function<void(SWITCHDATA&)> change;
    Octets expected;  // empty: the change contributes nothing
    // Selects the code page the system name is turned into. With 0 the two UTF-8 octets C3 A9
    // become the single octet E9; the Japanese row uses 1.
    int32_t language = 0;
    std::optional<uint32_t> checksum = std::nullopt;  // a known value, as unsigned
    // Goes into the default system name of the record, so it affects the stream only through that
    // name.
    const char* serial = "S1";
};

// For rows that look at the starting record itself.
const auto Unchanged = [](SWITCHDATA&) {};

}  // namespace

TEST(SettingsChecksumTest, WhatEachChangeContributesAndItsChecksum)
{
    // Several rows mark the edge of a condition. A VLAN slot is left out when it holds its own
    // number or 1: slot 4 adds nothing with 5 or 1, but 100 gives the items 5 and 100. Slot 0
    // holding 2 counts, since its own number is 1. Others repeat one change on both models, such
    // as mirroring destination 7, which is the default on the 8-port model and counts as 8 on the
    // 24-port one.
    const std::vector<COUNTCASE> cases = {
        // Known vectors.
        {"fresh record: only its empty system name", nullptr, Unchanged, Octets{0x01, 0x06}, 0,
         0x4E5E7974u},
        {"energy saving alone", nullptr,
         [](SWITCHDATA& d) {
             // This is the default name for a record with no model and no serial number. Setting
             // it takes the system name out of the stream, so only energy saving is left.
             d.systemName = "unknown_";
             d.energySaving = 1;
         },
         Octets{0x01, 0x07, 0, 0, 0, 1}, 0, 0x4046617Fu},
        {"port speed of port 3", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.port[2].portSpeed = SPEED_100_FDX; },
         Octets{0x02, 0x01, 0, 0, 0, 3, 0, 0, 0, 5}, 0, 0x3831DDA8u, ""},
        {"the ID once before the items of several ports", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) {
             d.port[6].portSpeed = SPEED_10_HDX;  // fed after port 3 though set first
             d.port[2].portSpeed = SPEED_100_FDX;
         },
         Stream(0x0201, {3, 5, 7, 2})},
        {"two functions in table order", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) {
             // VLAN index 9 appears as 10 in the stream, after the port number 1 and before the
             // value.
             d.port[0].vlanTrunk[9] = TRUNK_JOIN;
             d.loopDetectCount = 10;
         },
         Join({Stream(0x0404, {1, 10, 1}), Stream(0x0801, {10})})},
        // What counts only under its conditions.
        {"VLAN slot 4 holding its own entry 5",
         MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.vlanId[4] = 5; },
         {}},
        {"VLAN slot 4 holding 1", MODEL_NAME_8PORT, [](SWITCHDATA& d) { d.vlanId[4] = 1; }, {}},
        {"VLAN slot 4 holding 100", MODEL_NAME_8PORT, [](SWITCHDATA& d) { d.vlanId[4] = 100; },
         Stream(0x0401, {5, 100})},
        {"VLAN slot 0 holding 2", MODEL_NAME_8PORT, [](SWITCHDATA& d) { d.vlanId[0] = 2; },
         Stream(0x0401, {1, 2})},
        {"access VLAN slot 2 on port 1", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.port[0].vlanAccess = 2; }, Stream(0x0403, {1, 3})},
        {"8-port: QoS speed unit",
         MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.qosSpeedUnit = SPEED_UNIT_1M; },
         {}},
        {"24-port: QoS speed unit", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) { d.qosSpeedUnit = SPEED_UNIT_1M; }, Stream(0x0503, {1})},
        // A record whose model fields were not refreshed still follows its name.
        {"the model name decides, not the model code", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) {
             // The code now contradicts the name. Going by the code would drop the speed unit,
             // which does not count on the 8-port model; the expected item shows that the name is
             // followed.
             d.modelCode = MODEL_8PORT;
             d.qosSpeedUnit = SPEED_UNIT_10M;
         },
         Stream(0x0503, {2})},
        {"8-port: policing and shaping",
         MODEL_NAME_8PORT,
         [](SWITCHDATA& d) {
             // Values other than the defaults may stand in the record, but these functions do not
             // count for this model and must leave the stream empty.
             d.port[0].policingUse = 1;
             d.port[0].policingSpeed = 5;
             d.port[0].shapingUse = 1;
             d.port[0].shapingSpeed = 5;
         },
         {}},
        {"8-port: mirroring destination 7",
         MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.mirroringDest = 7; },
         {}},
        {"24-port: mirroring destination 7", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) { d.mirroringDest = 7; }, Stream(0x0602, {8})},
        {"unknown model: mirroring destination 0", "unknown",
         [](SWITCHDATA& d) { d.mirroringDest = 0; }, Stream(0x0602, {1})},
        {"8-port: counter slots 4 and 5",
         MODEL_NAME_8PORT,
         [](SWITCHDATA& d) {
             // Only the first three slots count on this model, so the indexes 3 and 4 are ignored
             // on every port. The next row changes index 2, the last one that counts.
             for (PORTSETTING& p : d.port) {
                 p.counterRxType[3] = p.counterRxType[4] = 3;
                 p.counterTxType[3] = p.counterTxType[4] = 3;
             }
         },
         {}},
        {"8-port: counter slot 3", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.port[7].counterRxType[2] = 21; }, Stream(0x0701, {8, 3, 21})},
        {"8-port: port 9 and beyond",
         MODEL_NAME_8PORT,
         [](SWITCHDATA& d) {
             // The record has room for 24 ports whatever the model. Index 8 is the first one
             // beyond an 8-port switch and 23 the last of the array; neither may be fed.
             d.port[8].portSpeed = SPEED_10_FDX;
             d.port[23].portUse = 0;
             d.port[8].vlanTrunk[0] = TRUNK_JOIN;
         },
         {}},
        {"8-port: multiple-VLAN group 9",
         MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.port[0].vlanMultiple[8] = 1; },
         {}},
        {"8-port: multiple-VLAN group 8", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.port[0].vlanMultiple[7] = 1; }, Stream(0x0406, {1, 8, 1})},
        {"unknown model: per-port items",
         "unknown",
         [](SWITCHDATA& d) {
             // Even port 0 is ignored while the model is unknown, although a setting of the whole
             // switch, such as the mirroring destination above, still counts.
             d.port[0].portSpeed = SPEED_10_FDX;
             d.port[0].counterTxType[0] = 26;
         },
         {}},
        {"status, identity and derived fields",
         MODEL_NAME_24PORT,
         [](SWITCHDATA& d) {
             // None of these fields is a setting the checksum covers. Counting one would make it
             // move with traffic, link changes or a firmware update while the settings stayed the
             // same.
             d.macAddress[5] = 0x42;
             d.firmwareRevision = "1.2.3";
             d.state = SWSTATE_IDLE;
             d.fanAlarm = 1;
             d.portStatus[0].linkStatus = SPEED_1000_FDX;
             d.portStatus[0].framesRx[0] = 99;
             d.port[0].policingSpeedIndex = 5;
             d.port[0].shapingSpeedIndex = -2;
             d.macAddressAging = 0;
             d.macAddressAgingTimer = 10;
             d.neighbourPresent[0] = 1;
         },
         {}},
        {"system name differing from the default in case", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.systemName = "qvr4300-8G_S1"; },
         Join({Stream(0x0106, {}), Bytes("qvr4300-8G_S1")})},
        {"empty system name of an identified switch: only the ID", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) { d.systemName = ""; }, Stream(0x0106, {})},
        // The system name in the code page of the language.
        {"system name in English", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.systemName = "Caf\xC3\xA9"; },
         Join({Stream(0x0106, {}), Octets{'C', 'a', 'f', 0xE9}})},
        {"system name in Japanese", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.systemName = "\xE3\x82\xB9\xE3\x82\xA4\xE3\x83\x83\xE3\x83\x81"; },
         Join({Stream(0x0106, {}), Octets{0x83, 0x58, 0x83, 0x43, 0x83, 0x62, 0x83, 0x60}}), 1},
        {"out-of-range port and counter counts stay within the record", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) {
             // The arrays hold 24 ports and 5 counter slots, so a loop that trusted these counts
             // would read far past them. The change sits in the very last valid item, port 24 slot
             // 5, which shows that the limit does not cut off too early either.
             d.portCount = 1000;
             d.counterSlots = 1000;
             d.port[23].counterTxType[4] = 26;
         },
         Stream(0x0702, {24, 5, 26})},
    };
    for (const COUNTCASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Both kinds of record are made anew per row, and the row's change comes after the
        // defaults, which would otherwise overwrite it.
        SWITCHDATA record = c.model ? DefaultRecord(c.model, c.serial) : FreshRecord();
        c.change(record);
        EXPECT_EQ(SettingsChecksumStream(record, c.language), c.expected);
        // The checksum is the JAM CRC of the stream as a signed value; -1 for
        // an empty stream.
        const uint32_t crc = JamCrc(c.expected);
        // The cast keeps the bit pattern: 0x4E5E7974 stays positive, while a value with the top
        // bit set turns negative.
        EXPECT_EQ(ComputeSettingsChecksum(record, c.language), static_cast<int32_t>(crc));
        // JamCrc itself relies on Crc32Update and would follow a mistake in it. The fixed numbers
        // of these rows do not, so they pin the checksum as well as the stream.
        if (c.checksum) {
            EXPECT_EQ(crc, *c.checksum);
        }
    }
}
