/*
 * Checks the application's VLAN name table through the calls that add, rename, delete and default
 * its entries, and then a few free functions for names, MAC texts and counter kinds. The table
 * tests work on the global theApp, which the fixture resets before and after each test, and
 * compare the whole table with what Table() copies out. The free-function tests need no fixture:
 * they run rows of input and expected result in a loop.
 */
#include "AppTestSupport.h"

#include "app/App.h"
#include "app/ConfigData.h"
#include "switch/CounterKinds.h"
#include "app/MacText.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Copies the entries below vlanCount in table order, so one comparison checks the count, the
// order, the VIDs and the names, and slots past the count play no part.
std::vector<std::pair<int32_t, std::string>> Table()
{
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int32_t i = 0; i < theApp.configData.vlanCount; ++i)
        rows.emplace_back(theApp.configData.vlanNames[i].vid, theApp.configData.vlanNames[i].name);
    return rows;
}

}  // namespace

using VlanNameTable = AppDataTest;

TEST_F(VlanNameTable, ResetLeavesVlanOneAloneAndNoRecords)
{
    theApp.AddOrRenameVlan(5, "five", nullptr);
    auto* record = new SWITCHDATA;
    record->SetDefaults();
    AppendFailedCommand(*record, "line");  // deleted with the record
    theApp.configData.AddSwitch(record);
    theApp.configData.watchInterval = 9;

    theApp.configData.Reset();
    EXPECT_EQ(Table(), (std::vector<std::pair<int32_t, std::string>>{{1, "default"}}));
    EXPECT_TRUE(theApp.configData.switches.empty());
    EXPECT_EQ(theApp.configData.watchInterval, 3);
    EXPECT_EQ(theApp.configData.watchDownCount, 3);
}

TEST_F(VlanNameTable, AddsSortedRenamesAndRefusesOutsideTheRange)
{
    int32_t existed = -1;
    EXPECT_EQ(theApp.AddOrRenameVlan(300, "a", &existed), 1);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(theApp.AddOrRenameVlan(20, nullptr, nullptr), 1);
    EXPECT_EQ(theApp.AddOrRenameVlan(4094, "top", nullptr), 1);
    EXPECT_EQ(Table(), (std::vector<std::pair<int32_t, std::string>>{
                           {1, "default"}, {20, "VLAN20"}, {300, "a"}, {4094, "top"}}));

    EXPECT_EQ(theApp.AddOrRenameVlan(300, "b", &existed), 1);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(theApp.configData.vlanCount, 4);
    EXPECT_EQ(theApp.GetVlanName(300), "b");

    EXPECT_EQ(theApp.AddOrRenameVlan(1, "main", &existed), 1);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(theApp.GetVlanName(1), "main");

    // The accepted VIDs run from 1 to 4094. The flag still holds 1 from the rename above, so a
    // refused call must itself set it to 0.
    for (int32_t vid : {0, 4095, -1}) {
        EXPECT_EQ(theApp.AddOrRenameVlan(vid, "x", &existed), 0) << vid;
        EXPECT_EQ(existed, 0);
    }
    EXPECT_EQ(theApp.configData.vlanCount, 4);
    EXPECT_EQ(theApp.GetVlanName(21), "");
}

TEST_F(VlanNameTable, HoldsThirtyThreeEntriesAndNoMore)
{
    // The VIDs 20, 30 up to 330 are 32 entries; with VLAN 1 the table holds 33.
    for (int32_t vid = 2; vid <= 33; ++vid)
        ASSERT_EQ(theApp.AddOrRenameVlan(vid * 10, nullptr, nullptr), 1) << vid;
    EXPECT_EQ(theApp.configData.vlanCount, 33);
    const auto full = Table();
    // VID 7 would belong between 1 and 20, so a refused call that had already moved entries would
    // show in the comparison.
    EXPECT_EQ(theApp.AddOrRenameVlan(7, "new", nullptr), 0);
    EXPECT_EQ(Table(), full);
    // Renaming still works on a full table.
    EXPECT_EQ(theApp.AddOrRenameVlan(20, "renamed", nullptr), 1);
    EXPECT_EQ(theApp.GetVlanName(20), "renamed");
}

TEST_F(VlanNameTable, EnsureNamesAddsAccessAndTrunkVlansWithoutAName)
{
    SWITCHDATA record;
    record.SetDefaults();
    record.vlanId[3] = 30;
    record.vlanId[4] = 40;
    record.vlanId[5] = 1;   // a slot holding no VLAN
    record.vlanId[6] = 60;  // not used by any port
    // vlanAccess and the index of vlanTrunk are places in vlanId: port[0] uses place 3, VID 30,
    // which gets VLAN30, and port[1] uses place 4, VID 40, which has a name already.
    record.port[0].vlanAccess = 3;
    record.port[1].vlanTrunk[4] = 1;
    record.port[1].vlanTrunk[5] = 1;
    record.port[9].vlanAccess = 6;  // beyond the ports looked at
    theApp.AddOrRenameVlan(40, "kept", nullptr);

    EXPECT_EQ(theApp.EnsureVlanNames(&record, 8), 1);
    EXPECT_EQ(Table(), (std::vector<std::pair<int32_t, std::string>>{
                           {1, "default"}, {30, "VLAN30"}, {40, "kept"}}));
}

TEST_F(VlanNameTable, DeleteUnusedNeverRemovesVlanOneAndIgnoresUnknownVids)
{
    theApp.AddOrRenameVlan(10, "ten", nullptr);
    theApp.AddOrRenameVlan(20, "twenty", nullptr);
    std::vector<uint16_t> kept = {99};
    // VID 10 goes, VLAN 1 stays although it is listed, and 15 and 0 have no entry; the call still
    // returns 1.
    EXPECT_EQ(theApp.DeleteUnusedVlanNames({1, 10, 15, 0}, &kept), 1);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(Table(),
              (std::vector<std::pair<int32_t, std::string>>{{1, "default"}, {20, "twenty"}}));
    // The table is saved at once.
    EXPECT_NE(ReadFile(dataDir + "/config_qvr.txt").find("vid=20 name=twenty"), std::string::npos);
}

TEST_F(VlanNameTable, DeleteUnusedKeepsAndReportsVidsAnActiveSwitchHolds)
{
    for (int32_t vid : {10, 20, 30})
        theApp.AddOrRenameVlan(vid, nullptr, nullptr);
    SWITCHDATA held;
    held.SetDefaults();
    held.vlanId[7] = 20;
    held.vlanId[8] = 30;
    L2SWITCHNODE active;
    active.data = &held;
    active.active = 1;
    SWITCHDATA other;
    other.SetDefaults();
    other.vlanId[3] = 10;
    L2SWITCHNODE inactive;  // a node that is not active holds nothing
    inactive.data = &other;
    inactive.active = 0;
    // The nodes are local objects and ResetApp does not touch switchNodes, so the list is cleared
    // as soon as the call is done; left in place, its pointers would outlive the nodes.
    theApp.switchNodes = {&inactive, &active};

    std::vector<uint16_t> kept;
    EXPECT_EQ(theApp.DeleteUnusedVlanNames({30, 10, 20}, &kept), 1);
    theApp.switchNodes.clear();
    // The kept VIDs come in the order of the request, 30 before 20, not in the table's order. VID
    // 10 is deleted, as just the inactive node has it.
    EXPECT_EQ(kept, (std::vector<uint16_t>{30, 20}));
    EXPECT_EQ(Table(), (std::vector<std::pair<int32_t, std::string>>{
                           {1, "default"}, {20, "VLAN20"}, {30, "VLAN30"}}));
}

TEST(ConfigName, AcceptsOnlyShortNamesOfDigitsLettersDashAndUnderscore)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t valid;
    };
    const Case cases[] = {
        {"empty", "", 1},
        {"all allowed kinds", "Az09-_", 1},
        {"255 characters", std::string(255, 'a'), 1},
        {"256 characters", std::string(256, 'a'), 0},
        {"blank", "a b", 0},
        {"dot", "a.b", 0},
        {"non-ASCII letter", "caf\xC3\xA9", 0},
        {"tab", "a\tb", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidConfigName(c.text), c.valid) << c.name;
    EXPECT_EQ(MakeDefaultVlanName(4094), "VLAN4094");
}

TEST(MacText, ValidFormIsSixUpperCaseHexPairsWithColons)
{
    struct Case {
        const char* text;
        int32_t valid;
    };
    const Case cases[] = {
        {"00:1A:2B:3C:4D:5E", 1},
        {"00:1A:2B:3C:4D:5Etrailing", 1},
        {"00:1a:2b:3c:4d:5e", 0},
        {"00-1A-2B-3C-4D-5E", 0},
        {"00:1A:2B:3C:4D:5", 0},
        {"00:1A:2B:3C:4D:5G", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidMacAddressText(c.text), c.valid) << c.text;
}

TEST(MacText, ParsesSixOctets)
{
    uint8_t mac[6];
    EXPECT_EQ(ParseMacAddress("00:1A:2b:FF:04:5E", mac), 1);
    EXPECT_EQ(FormatMacAddress(mac), "00:1A:2B:FF:04:5E");
    // mac still holds the address parsed before. The failed parse leaves the two octets it read,
    // 01 and 02, and zeros for the rest, so the caller must go by the result.
    EXPECT_EQ(ParseMacAddress("01:02:zz", mac), 0);
    EXPECT_EQ(FormatMacAddress(mac), "01:02:00:00:00:00");
}

TEST(TxCounterKinds, IndexAndKindMapBothWays)
{
    struct Case {
        uint32_t kind;
        int32_t index;
    };
    // Rows give the kind first, then the index. Kinds 26, 27 and 28 follow 17 directly as indexes
    // 18, 19 and 20; the kinds tried in the gap and above it fall back to index 0.
    const Case toIndex[] = {{0, 0},   {1, 1},   {17, 17}, {18, 0}, {25, 0},
                            {26, 18}, {27, 19}, {28, 20}, {29, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : toIndex)
        EXPECT_EQ(TxCounterTypeToIndex(c.kind), c.index) << c.kind;
    const Case toKind[] = {{0, 0},   {1, 1},   {17, 17}, {26, 18},
                           {27, 19}, {28, 20}, {0, 21},  {0, -1}};
    for (const Case& c : toKind)
        EXPECT_EQ(TxCounterIndexToType(c.index), static_cast<int32_t>(c.kind)) << c.index;
}
