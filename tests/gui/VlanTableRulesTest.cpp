// The VLAN-ID table page's rules: the proposed VID skips the VIDs in the
// table, the checks of a new entry in their order, the VID text, and the
// three lines listing the VIDs a deletion kept.

#include "screens/VlanTableRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TABLE {
    TAGVLANINFO entries[VLAN_NAME_TABLE_SIZE];
    int32_t count = 0;

    explicit TABLE(std::vector<int32_t> vids)
    {
        for (const int32_t vid : vids)
            entries[count++] = TAGVLANINFO{vid, MakeDefaultVlanName(vid)};
    }
};

TEST(VlanTableRules, ProposalSkipsVidsInTheTable)
{
    const struct {
        std::vector<int32_t> vids;
        int32_t proposed;
    } cases[] = {
        {{1}, 101},
        {{1, 101, 102}, 103},
        {{1, 100, 102, 4094}, 101},
        {{1, 101, 102, 103, 105}, 104},
    };
    for (const auto& c : cases) {
        const TABLE t(c.vids);
        EXPECT_EQ(ProposeNewVid(t.entries, t.count), c.proposed) << c.vids.size();
    }
}

TEST(VlanTableRules, NewEntryChecksInOrder)
{
    std::vector<int32_t> full{1};
    for (int32_t vid = 2; full.size() < VLAN_NAME_TABLE_SIZE; ++vid)
        full.push_back(vid * 10);
    const TABLE some({1, 20, 300});
    const TABLE almost(std::vector<int32_t>(full.begin(), full.end() - 1));
    const TABLE filled(full);
    const struct {
        const char* name;
        const TABLE& table;
        int32_t vid;
        VlanAddCheck expected;
    } cases[] = {
        {"VID 1", some, 1, VlanAddCheck::OutOfRange},
        {"VID 0 (empty edit)", some, 0, VlanAddCheck::OutOfRange},
        {"VID 4095", some, 4095, VlanAddCheck::OutOfRange},
        {"VID 2", some, 2, VlanAddCheck::Ok},
        {"VID 4094", some, 4094, VlanAddCheck::Ok},
        {"VID in the table", some, 300, VlanAddCheck::Exists},
        {"the 33rd entry", almost, 4000, VlanAddCheck::Ok},
        {"a 34th entry", filled, 4000, VlanAddCheck::Full},
        {"a duplicate in a full table", filled, 20, VlanAddCheck::Exists},
        {"out of range in a full table", filled, 4095, VlanAddCheck::OutOfRange},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckNewVlan(c.table.entries, c.table.count, c.vid), c.expected) << c.name;
}

TEST(VlanTableRules, VidText)
{
    EXPECT_EQ(ParseVidText(""), 0);
    EXPECT_EQ(ParseVidText("0"), 0);
    EXPECT_EQ(ParseVidText("0100"), 100);
    EXPECT_EQ(ParseVidText("4095"), 4095);
    EXPECT_EQ(ParseVidText("12a"), 0);
    EXPECT_EQ(ParseVidText("99999"), 0);
}

TEST(VlanTableRules, KeptVidsOnThreeLinesOf76Characters)
{
    EXPECT_EQ(KeptVidLines({}), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(KeptVidLines({20, 300}), (std::vector<std::string>{"20, 300", "", ""}));

    // "1000, 1001, ..." : 4 characters, then 6 per further VID; 13 VIDs make
    // 76 characters, the 14th starts the next line.
    std::vector<uint16_t> vids;
    for (uint16_t vid = 1000; vid < 1045; ++vid)
        vids.push_back(vid);
    const std::vector<std::string> lines = KeptVidLines(vids);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 76u);
    EXPECT_EQ(lines[0].substr(0, 10), "1000, 1001");
    EXPECT_EQ(lines[0].substr(72), "1012");
    EXPECT_EQ(lines[1].substr(0, 4), "1013");
    EXPECT_EQ(lines[2].substr(0, 4), "1026");
    EXPECT_EQ(lines[2].substr(72), "1038");  // 1039 to 1044 do not fit
}

}  // namespace
