/*
 * Checks that the refresh functions keep a SWITCHDATA record's derived fields in step with their
 * sources: MAC text, model fields, per-port speed indexes and settings checksum. Each test takes a
 * default record, changes source fields, calls one function and compares the result with literal
 * values or, in the language test, with ComputeSettingsChecksum. The checksum tests also depend on
 * the shared TestHost(), whose language must be set before the update that is to use it.
 */
#include "switch/SwitchNodeData.h"

#include "TestSwitchHost.h"
#include "switch/SettingsChecksum.h"

#include <gtest/gtest.h>

namespace {

struct TILE {};  // stands in for the node's repaint target

SWITCHDATA Defaults()
{
    SWITCHDATA record;
    record.SetDefaults();
    return record;
}

}  // namespace

TEST(AttachRecordTest, BindsRecordAndWindowAndRefreshesDerivedFields)
{
    SWITCHDATA record = Defaults();
    record.modelName = "QVR4300-24G";
    // Only the first and last octets are set, so the expected text proves both the octet order and
    // the zero padding of the rest.
    record.macAddress[0] = 0x02;
    record.macAddress[5] = 0xEF;
    record.qosSpeedUnit = SPEED_UNIT_10M;
    // Under the 10 Mbit/s unit, multiplier 30 must give index 7 and 10 must give 6. Different
    // values in the two directions show that neither index is taken from the other's speed.
    record.port[3].policingSpeed = 30;
    record.port[3].shapingSpeed = 10;

    SWITCHDATA* data = nullptr;
    TILE tile;
    TILE* iconWnd = nullptr;
    AttachRecord(data, iconWnd, &record, &tile);

    EXPECT_EQ(data, &record);
    EXPECT_EQ(iconWnd, &tile);
    EXPECT_EQ(record.macText, "02:00:00:00:00:EF");
    EXPECT_EQ(record.modelCode, MODEL_24PORT);
    EXPECT_EQ(record.portCount, 24);
    EXPECT_EQ(record.counterSlots, 5);
    EXPECT_EQ(record.port[3].policingSpeedIndex, 7);
    EXPECT_EQ(record.port[3].shapingSpeedIndex, 6);
    EXPECT_EQ(record.port[4].policingSpeedIndex, -2);  // multiplier 1 is no 10 Mbit/s index
}

TEST(AttachRecordTest, SpeedIndexesOfTheDefaultMultiplierByUnit)
{
    const struct {
        int32_t unit;
        int32_t index;
    } cases[] = {{SPEED_UNIT_32M, -2},
                 {SPEED_UNIT_1M, 2},
                 {SPEED_UNIT_128K, 0},
                 {SPEED_UNIT_10M, -2},
                 {7, -2}};
    for (const auto& c : cases) {
        SWITCHDATA record = Defaults();
        record.qosSpeedUnit = c.unit;
        RefreshRecordDerivedFields(record);
        // The default multiplier is the same in both directions on each port, so one expected
        // index serves them all. ASSERT ends the test at the first wrong port instead of reporting
        // every port after it.
        for (int32_t p = 0; p < SWITCH_PORT_MAX; ++p) {
            ASSERT_EQ(record.port[p].policingSpeedIndex, c.index)
                << "unit " << c.unit << " port " << p;
            ASSERT_EQ(record.port[p].shapingSpeedIndex, c.index)
                << "unit " << c.unit << " port " << p;
        }
    }
}

TEST(UpdateRecordModelInfoTest, ModelFieldsFollowTheName)
{
    // The match is case-sensitive: "QVR4300-24g" must give zeros just as an unknown name does.
    const struct {
        const char* name;
        int32_t code, ports, slots;
    } cases[] = {{"QVR4300-8G", 1, 8, 3},
                 {"QVR4300-24G", 2, 24, 5},
                 {"QVR4300-24g", 0, 0, 0},
                 {"unknown", 0, 0, 0}};
    for (const auto& c : cases) {
        SWITCHDATA record = Defaults();
        record.modelCode = 2;  // stale values are overwritten, not kept
        record.portCount = 24;
        record.counterSlots = 5;
        record.modelName = c.name;
        UpdateRecordModelInfo(record);
        EXPECT_EQ(record.modelCode, c.code) << c.name;
        EXPECT_EQ(record.portCount, c.ports) << c.name;
        EXPECT_EQ(record.counterSlots, c.slots) << c.name;
        EXPECT_EQ(record.macText, "00:00:00:00:00:00");  // only the model fields change
    }
}

TEST(SetRecordMacAddressTest, CopiesOctetsAndRefreshesText)
{
    SWITCHDATA record = Defaults();
    const uint8_t mac[6] = {0xAC, 0xDE, 0x48, 0x00, 0x11, 0x22};
    SetRecordMacAddress(record, mac);
    // Compared as vectors because EXPECT_EQ on the bare arrays would compare their addresses.
    EXPECT_EQ(std::vector<uint8_t>(record.macAddress, record.macAddress + 6),
              std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(record.macText, "AC:DE:48:00:11:22");
}

TEST(UpdateRecordSettingsChecksumTest, SyncTooDecidesWhetherTheAgreedChecksumFollows)
{
    TestHost().language = 0;
    SWITCHDATA record = Defaults();  // its empty system name gives 0x4E5E7974
    // A marker that differs from both expected checksums, so an unwanted write to the field would
    // show.
    record.syncedChecksum = 12345;

    UpdateRecordSettingsChecksum(record, 0);
    EXPECT_EQ(record.settingsChecksum, static_cast<int32_t>(0x4E5E7974u));
    EXPECT_EQ(record.syncedChecksum, 12345);

    record.systemName = "unknown_";
    record.energySaving = 1;
    UpdateRecordSettingsChecksum(record, 1);
    EXPECT_EQ(record.settingsChecksum, static_cast<int32_t>(0x4046617Fu));
    EXPECT_EQ(record.syncedChecksum, static_cast<int32_t>(0x4046617Fu));
}

TEST(UpdateRecordSettingsChecksumTest, SystemNameFollowsTheUserInterfaceLanguage)
{
    SWITCHDATA record = Defaults();
    record.systemName =
        "\xE3\x82\xB9";  // katakana "su": one octet pair in code page 932, '?' in Latin-1
    TestHost().language = 1;
    // The same field receives both results, so the first is saved before the language changes.
    UpdateRecordSettingsChecksum(record, 0);
    const int32_t japanese = record.settingsChecksum;
    TestHost().language = 0;
    UpdateRecordSettingsChecksum(record, 0);
    EXPECT_EQ(japanese, ComputeSettingsChecksum(record, 1));
    EXPECT_EQ(record.settingsChecksum, ComputeSettingsChecksum(record, 0));
    // Without this check, a checksum that ignored the language would pass the two comparisons
    // above.
    EXPECT_NE(japanese, record.settingsChecksum);
}
