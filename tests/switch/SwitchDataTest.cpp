/*
 * Checks the in-memory switch record and its helpers: initial state, defaults, copying, lookups by
 * model, rate and counter kind, and the corrections made by NormalizeSwitchData. The normalisation
 * tests set model and serial number after SetDefaults, which would overwrite both, and before
 * NormalizeSwitchData, which reads them. The failedCommands pointer is shared by copies and freed
 * by SetDefaults but not with the record, so a test that ends with a list has to own it. Refused
 * values also reach the error log of TestHost(), where the fixture reads them back.
 */
#include "switch/SwitchData.h"

#include "TestSwitchHost.h"
#include "switch/CounterKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

// ---- Construction, defaults, copies ----

TEST(SwitchDataTest, ConstructorLeavesEmptyTextsNoListAndZeroNumbers)
{
    // The constructor gives a blank state, not the defaults: the checksum is 0 here and -1 after
    // SetDefaults. The null list pointer matters most, because SetDefaults frees whatever list it
    // finds there.
    const SWITCHDATA record;
    EXPECT_TRUE(record.modelName.empty());
    EXPECT_TRUE(record.macText.empty());
    EXPECT_EQ(record.failedCommands, nullptr);
    EXPECT_EQ(record.settingsChecksum, 0);
    EXPECT_EQ(record.loopDetectCount, 0);
    EXPECT_EQ(record.vlanId[17], 0);
    EXPECT_EQ(record.port[23].counterRxType[4], 0);
}

TEST(SwitchDataTest, SetDefaultsWritesEveryDefault)
{
    SWITCHDATA record;
    record.configPath = "/tmp/kept.txt";
    record.SetDefaults();

    EXPECT_EQ(record.modelName, "unknown");
    EXPECT_EQ(record.systemName, "");
    EXPECT_EQ(record.serialNumber, "");
    EXPECT_EQ(record.firmwareRevision, "");
    EXPECT_EQ(record.macText, "00:00:00:00:00:00");
    EXPECT_EQ(record.state, SWSTATE_UNCHECKED);
    EXPECT_EQ(record.settingsChecksum, -1);
    EXPECT_EQ(record.syncedChecksum, -1);
    EXPECT_EQ(record.mirroringDest, 7);
    EXPECT_EQ(record.loopDetectCount, 3);
    EXPECT_EQ(record.loopDetectTime, 3);
    EXPECT_EQ(record.loopDetectRecoveryTimer, 300);
    EXPECT_EQ(record.loopDetectLinkdown, LINKDOWN_NONE);
    EXPECT_EQ(record.qosSpeedUnit, SPEED_UNIT_32M);
    EXPECT_EQ(record.macAddressAging, 1);
    EXPECT_EQ(record.macAddressAgingTimer, 300);
    EXPECT_EQ(record.modelCode, MODEL_UNKNOWN);
    EXPECT_EQ(record.portCount, 0);
    EXPECT_EQ(record.counterSlots, 0);
    // With both flags at 0 the next NormalizeSwitchData fills in the name and the mirroring
    // destination. The 7 above is therefore provisional until the model is known.
    EXPECT_EQ(record.nameDefaulted, 0);
    EXPECT_EQ(record.mirrorDestDefaulted, 0);
    EXPECT_EQ(record.configPath, "/tmp/kept.txt");
    for (int32_t slot = 0; slot < VLAN_SLOT_COUNT; ++slot)
        ASSERT_EQ(record.vlanId[slot], 1) << slot;

    // These are counter kinds, not positions in a name table. The two directions differ in the
    // last slot alone: 27 is "collisions" for transmit and 20 is "crc-align-errors" for receive.
    const int32_t defaultTx[5] = {0, 13, 2, 12, 27};
    const int32_t defaultRx[5] = {0, 13, 2, 12, 20};
    for (int32_t p = 0; p < SWITCH_PORT_MAX; ++p) {
        SCOPED_TRACE(p);
        const PORTSETTING& s = record.port[p];
        EXPECT_EQ(s.portUse, 1);
        EXPECT_EQ(s.autoCrossover, 1);
        EXPECT_EQ(s.portSpeed, SPEED_AUTO);
        EXPECT_EQ(s.speedDownshift, 1);
        EXPECT_EQ(s.flowControl, 0);
        EXPECT_EQ(s.loopDetectUse, 1);
        EXPECT_EQ(s.policingSpeedIndex, 2);
        EXPECT_EQ(s.policingSpeed, 1);
        EXPECT_EQ(s.shapingSpeedIndex, 2);
        EXPECT_EQ(s.shapingSpeed, 1);
        EXPECT_EQ(s.vlanAccess, 0);
        for (int32_t slot = 0; slot < COUNTER_SLOT_MAX; ++slot) {
            EXPECT_EQ(s.counterTxType[slot], defaultTx[slot]);
            EXPECT_EQ(s.counterRxType[slot], defaultRx[slot]);
        }
    }
}

TEST(SwitchDataTest, SetDefaultsOverwritesAUsedRecordAndFreesItsFailedList)
{
    SWITCHDATA record;
    record.SetDefaults();
    // A list still pending when the record is reset (a return to factory
    // settings before the tile showed it): reset frees it, as the leak
    // checker of the sanitizer build sees.
    AppendFailedCommand(record, "switch control function set mirroring-dest 9");
    record.modelName = "QVR4300-24G";
    record.state = SWSTATE_REFLECTING;
    record.macAddress[0] = 0xAB;
    record.vlanId[3] = 300;
    record.port[5].vlanTrunk[200] = 1;
    record.port[5].vlanMultiple[20] = 1;
    record.portStatus[5].linkStatus = SPEED_1000_FDX;
    record.portStatus[5].framesTx[4] = 1234567890123LL;
    record.neighbourPresent[2] = 1;
    record.neighbourMac[2][5] = 9;
    record.boundToSwitch = 1;

    record.SetDefaults();
    // The pointer must be cleared as well as the list freed, or the next reset would free the same
    // list again.
    EXPECT_EQ(record.failedCommands, nullptr);
    EXPECT_EQ(record.modelName, "unknown");
    EXPECT_EQ(record.state, SWSTATE_UNCHECKED);
    EXPECT_EQ(record.macAddress[0], 0);
    EXPECT_EQ(record.vlanId[3], 1);
    EXPECT_EQ(record.port[5].vlanTrunk[200], 0);
    EXPECT_EQ(record.port[5].vlanMultiple[20], 0);
    EXPECT_EQ(record.portStatus[5].linkStatus, LINK_DOWN);
    EXPECT_EQ(record.portStatus[5].framesTx[4], 0);
    EXPECT_EQ(record.neighbourPresent[2], 0);
    EXPECT_EQ(record.neighbourMac[2][5], 0);
    EXPECT_EQ(record.boundToSwitch, 0);
}

// Texts, state and port settings are copied by value, while failedCommands is copied as a bare
// pointer. Copies therefore see the same list, and destroying one must leave the list alone.
TEST(SwitchDataTest, CopyIsIndependentExceptForTheSharedFailedList)
{
    auto* list = new std::list<std::string>{"line"};
    SWITCHDATA source;
    source.SetDefaults();
    source.systemName = "Lab";
    source.state = SWSTATE_IDLE;
    source.portStatus[1].octetsRx = 77;
    source.port[1].vlanTrunk[10] = 1;
    source.failedCommands = list;
    {
        // The inner scope ends the life of both copies before the list is examined.
        SWITCHDATA copy = source;
        EXPECT_EQ(copy.systemName, "Lab");
        EXPECT_EQ(copy.state, SWSTATE_IDLE);
        EXPECT_EQ(copy.portStatus[1].octetsRx, 77);
        EXPECT_EQ(copy.port[1].vlanTrunk[10], 1);
        EXPECT_EQ(copy.failedCommands, list);

        copy.systemName = "Other";
        copy.state = SWSTATE_REQUEST;
        copy.port[1].vlanTrunk[10] = 0;
        EXPECT_EQ(source.systemName, "Lab");
        EXPECT_EQ(source.state, SWSTATE_IDLE);
        EXPECT_EQ(source.port[1].vlanTrunk[10], 1);

        SWITCHDATA assigned;
        assigned = copy;
        EXPECT_EQ(assigned.systemName, "Other");
        EXPECT_EQ(assigned.state, SWSTATE_REQUEST);
    }
    // The copies are gone; the list must still be intact (ASan checks).
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front(), "line");
    // The source record still holds this pointer and is destroyed after the delete, which works
    // because the destructor does not free the list.
    delete list;
}

TEST(SwitchDataTest, TextReplacedOnOneThreadIsNeverTornOnAnother)
{
    SWITCHDATA record;
    record.SetDefaults();
    // The texts differ in both letter and length, so a mix of old size and new content equals
    // neither of them.
    const std::string a(200, 'a');
    const std::string b(300, 'b');
    // Set before the writer starts; otherwise a first read could find the empty default and count
    // it as torn.
    record.systemName = a;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            record.systemName = (i % 2) ? a : b;
        stop = true;
    });
    int reads = 0;
    int torn = 0;
    // The second condition forces at least one pass even if the writer finishes before this loop
    // begins.
    while (!stop || reads == 0) {
        const std::string seen = record.systemName.Get();
        // Copying the whole record must protect the text just as Get does. The writer touches no
        // other field, so systemName is the one member under contention.
        const SWITCHDATA copy = record;
        const std::string copied = copy.systemName.Get();
        torn += (seen != a && seen != b) + (copied != a && copied != b);
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "after " << reads << " reads";
}

// ---- Models ----

TEST(ModelCodeFromNameTest, ExactNamesOnly)
{
    // A trailing blank, another letter case, a shortened name and an added suffix each give
    // MODEL_UNKNOWN: the comparison neither trims nor accepts prefixes.
    const struct {
        const char* text;
        int32_t code;
    } cases[] = {
        {"QVR4300-8G", MODEL_8PORT},    {"QVR4300-24G", MODEL_24PORT},
        {"QVR4300-8G ", MODEL_UNKNOWN}, {"qvr4300-8g", MODEL_UNKNOWN},
        {"QVR4300-8", MODEL_UNKNOWN},   {"QVR4300-24G-X", MODEL_UNKNOWN},
        {"unknown", MODEL_UNKNOWN},     {"", MODEL_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelCodeFromName(c.text), c.code) << '"' << c.text << '"';
}

TEST(ModelCodeFromNameTest, ModelTableRows)
{
    EXPECT_EQ(GetModelInfo(MODEL_8PORT).portCount, 8);
    EXPECT_EQ(GetModelInfo(MODEL_8PORT).counterSlots, 3);
    EXPECT_EQ(GetModelInfo(MODEL_24PORT).portCount, 24);
    EXPECT_EQ(GetModelInfo(MODEL_24PORT).counterSlots, 5);
    EXPECT_EQ(GetModelInfo(MODEL_24PORT).hasQosRates, 1);
    EXPECT_EQ(GetModelInfo(MODEL_8PORT).hasQosRates, 0);
    // A code outside the table yields the row of the unknown model with 0 ports, so callers get a
    // usable row for 99 or -1 too.
    EXPECT_EQ(GetModelInfo(99).modelCode, MODEL_UNKNOWN);
    EXPECT_EQ(GetModelInfo(-1).portCount, 0);
}

// ---- QoS speed table ----

TEST(QosSpeedTest, UnitOfIndex)
{
    // Nine indexes share four units: 0 and 1 belong to unit 0, 2 to 4 to unit 1, 5 to 7 to unit 2,
    // and 8 to unit 3. Anything outside 0 to 8 gives -2.
    const struct {
        int32_t index;
        int32_t unit;
    } cases[] = {{-2, -2}, {-1, -2}, {0, 0}, {1, 0}, {2, 1},  {3, 1},    {4, 1},
                 {5, 2},   {6, 2},   {7, 2}, {8, 3}, {9, -2}, {1000, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(QosSpeedUnitOfIndex(c.index), c.unit) << c.index;
}

TEST(QosSpeedTest, IndexOfUnitAndMultiplier)
{
    // The range of valid multipliers depends on the unit. Unit 0 takes 4 (index 1) but not 5, and
    // unit 3 takes 17 (index 8) but not 1. Refused pairs and unknown units give -2, the same mark
    // as in the reverse lookup.
    const struct {
        int32_t unit;
        int32_t multiplier;
        int32_t index;
    } cases[] = {
        {3, 1, -2}, {1, 1, 2},  {0, 1, 0},  {0, 4, 1},  {1, 10, 4},  {2, 10, 6},
        {2, 30, 7}, {3, 17, 8}, {0, 5, -2}, {4, 1, -2}, {-1, 1, -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QosSpeedIndexOf(c.unit, c.multiplier), c.index) << c.unit << "/" << c.multiplier;
}

// ---- MAC text ----

TEST(FormatMacAddressTest, UpperCaseTwoDigitsPerOctet)
{
    const struct {
        uint8_t mac[6];
        const char* text;
    } cases[] = {
        {{0x00, 0x0A, 0xBC, 0xDE, 0xF0, 0x01}, "00:0A:BC:DE:F0:01"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FF:FF:FF:FF:FF:FF"},
        {{0, 0, 0, 0, 0, 0}, "00:00:00:00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMacAddress(c.mac), c.text);
}

// ---- Frame-counter kinds ----

TEST(CounterKindNamesTest, TransmitPositionsAgreeWithTheKindMapping)
{
    // Receive names are indexed by the kind itself, whereas a transmit kind first goes through
    // TxCounterTypeToIndex to find its position. Kinds 0 to 17 must carry the same name in both
    // tables; a name inserted in one of them alone would shift the rest and fail here.
    for (uint32_t kind = 0; kind <= 17; ++kind)
        EXPECT_STREQ(CounterTypeNamesTx[TxCounterTypeToIndex(kind)], CounterTypeNamesRx[kind])
            << kind;
    EXPECT_STREQ(CounterTypeNamesTx[TxCounterTypeToIndex(26)], "drops");
    EXPECT_STREQ(CounterTypeNamesTx[TxCounterTypeToIndex(27)], "collisions");
    EXPECT_STREQ(CounterTypeNamesTx[TxCounterTypeToIndex(28)], "cfi-drop");
    EXPECT_STREQ(CounterTypeNamesRx[18], "backward-drops");
    EXPECT_STREQ(CounterTypeNamesRx[25], "control-packets");
    EXPECT_STREQ(CounterTypeNamesRx[CounterTypeDefaultRx[4]], "crc-align-errors");
    EXPECT_STREQ(CounterTypeNamesTx[TxCounterTypeToIndex(CounterTypeDefaultTx[4])], "collisions");
}

// ---- NormalizeSwitchData ----

namespace {

// Error-log entries go to the test host, one text per entry.
class NormalizeSwitchDataTest : public ::testing::Test {
protected:
    static std::string ErrorLog()
    {
        std::string text;
        for (const CTestSwitchHost::LOGENTRY& entry : TestHost().ErrorLog())
            text += entry.switchText + "\n" + entry.command + "\n" + entry.description + "\n";
        return text;
    }

    // Stops short of NormalizeSwitchData, so both defaulted flags are still 0 and each test
    // decides when normalisation runs. The MAC text is filled in because the error-log check looks
    // for it.
    static SWITCHDATA Record(const char* model, const char* serial)
    {
        SWITCHDATA record;
        record.SetDefaults();
        record.modelName = model;
        record.serialNumber = serial;
        const uint8_t mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
        std::copy(mac, mac + 6, record.macAddress);
        record.macText = FormatMacAddress(mac);
        return record;
    }

    static size_t Count(const std::string& text, const std::string& what)
    {
        // The search resumes one character after each hit, so the pattern must not be empty if the
        // count is to mean anything.
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
};

}  // namespace

TEST_F(NormalizeSwitchDataTest, FreshRecordGetsDefaultNameAndDestinationOnce)
{
    // The destination counts from 0, so a known model gets its last port: 23 of 24, or 7 of 8. A
    // name that matches no model gets 0, yet still forms the system name, as in
    // "QVR4300-16G_S123".
    const struct {
        const char* model;
        int32_t mirroringDest;
    } cases[] = {{"QVR4300-24G", 23}, {"QVR4300-8G", 7}, {"unknown", 0}, {"QVR4300-16G", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        SWITCHDATA record = Record(c.model, "S123");
        NormalizeSwitchData(record);
        EXPECT_EQ(record.systemName, std::string(c.model) + "_S123");
        EXPECT_EQ(record.mirroringDest, c.mirroringDest);
        EXPECT_EQ(record.nameDefaulted, 1);
        EXPECT_EQ(record.mirrorDestDefaulted, 1);

        // The flags set by the first call protect a later rename: the second call must not build
        // the default name again.
        record.systemName = "Renamed";
        NormalizeSwitchData(record);
        EXPECT_EQ(record.systemName, "Renamed");
        EXPECT_EQ(record.mirroringDest, c.mirroringDest);
        EXPECT_EQ(record.failedCommands, nullptr);
    }
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(NormalizeSwitchDataTest, EmptySerialNumberStillMarksTheNameDefaulted)
{
    SWITCHDATA record = Record("QVR4300-24G", "");
    record.systemName = "before";
    NormalizeSwitchData(record);
    // Without a serial number no name can be built, so the old one stays. The flag is set all the
    // same, which is why the serial number supplied below no longer changes the name.
    EXPECT_EQ(record.systemName, "before");
    EXPECT_EQ(record.nameDefaulted, 1);

    record.serialNumber = "S9";
    NormalizeSwitchData(record);
    EXPECT_EQ(record.systemName, "before");
}

TEST_F(NormalizeSwitchDataTest, DestinationAlreadySetIsCorrectedByModel)
{
    // Only the 8-port value 8 is reported: it is sent counting from 1, hence "mirroring-dest 9",
    // and becomes 7. The 24-port model turns 30 into 23 and the unknown model 5 into 0 without a
    // log entry. Values within the model's range, 0 included, stay.
    const struct {
        const char* model;
        int32_t before;
        int32_t after;
        int logged;  // failed command and error-log entry
    } cases[] = {
        {"QVR4300-8G", 8, 7, 1},    {"QVR4300-8G", 7, 7, 0},    {"QVR4300-8G", 0, 0, 0},
        {"QVR4300-24G", 30, 23, 0}, {"QVR4300-24G", 23, 23, 0}, {"QVR4300-24G", 8, 8, 0},
        {"unknown", 5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.before));
        SWITCHDATA record = Record(c.model, "S1");
        // Setting both flags by hand skips the first-time defaults, which would replace the value
        // under test before it could be judged.
        record.nameDefaulted = 1;
        record.mirrorDestDefaulted = 1;
        record.mirroringDest = c.before;
        NormalizeSwitchData(record);
        EXPECT_EQ(record.mirroringDest, c.after);
        if (c.logged) {
            ASSERT_NE(record.failedCommands, nullptr);
            EXPECT_EQ(*record.failedCommands,
                      std::list<std::string>{"switch control function set mirroring-dest 9"});
            // NormalizeSwitchData created this list and the record does not free it on
            // destruction, so the test must.
            delete record.failedCommands;
        } else {
            EXPECT_EQ(record.failedCommands, nullptr);
        }
    }
    // The log spans the whole table, so a count of one also proves that the silent corrections
    // wrote nothing.
    const std::string log = ErrorLog();
    EXPECT_EQ(Count(log, "switch control function set mirroring-dest"), 1u) << log;
    EXPECT_EQ(Count(log, "00:11:22:AA:BB:CC"), 1u) << log;
    EXPECT_EQ(Count(log, "Illegal parameter."), 1u) << log;
}

TEST_F(NormalizeSwitchDataTest, RefusedDestinationJoinsAnExistingFailedList)
{
    SWITCHDATA record = Record("QVR4300-8G", "S1");
    // This list lives on the stack, so the code may append to it but must not replace or free it.
    // Calling SetDefaults on this record while it points here would delete a local object.
    std::list<std::string> existing{"earlier line"};
    record.failedCommands = &existing;
    record.mirrorDestDefaulted = 1;
    record.mirroringDest = 2147483647;  // read from a file: the +1 must not overflow
    NormalizeSwitchData(record);
    EXPECT_EQ(record.failedCommands, &existing);
    // The new line goes after the earlier one. Its number is one above the largest int32_t, so the
    // sum has to be formed in a wider type.
    EXPECT_EQ(existing,
              (std::list<std::string>{"earlier line",
                                      "switch control function set mirroring-dest 2147483648"}));
    EXPECT_EQ(record.mirroringDest, 7);
}
