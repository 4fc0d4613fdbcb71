// The VLAN-ID table page's rules: the proposed VID skips the VIDs in the
// table, the checks of a new entry in their order, the VID text, and the
// three lines listing the VIDs a deletion kept.

#include "screens/VlanTableRules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// The functions under test take a plain array and a count, so the table is kept in that form: the
// entries in use are the first count ones.
struct TABLE {
    TAGVLANINFO entries[VLAN_NAME_TABLE_SIZE];
    int32_t count = 0;

    // The index is not checked, so at most VLAN_NAME_TABLE_SIZE VIDs may be passed.
    explicit TABLE(std::vector<int32_t> vids)
    {
        // VID 1 gets the name "default", the others the generated one, such as "VLAN300" for 300.
        for (const int32_t vid : vids)
            entries[count++] = TAGVLANINFO{vid, vid == 1 ? "default" : MakeDefaultVlanName(vid)};
    }
};

// The search starts at 101 and takes the first gap. VIDs below do not matter: with 100, 102 and
// 4094 in the table the answer is still 101. It does not continue after the highest VID either:
// 101, 102, 103 and 105 give 104.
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
    // Adds 20, 30 and so on until the table is full. For the 33 entries the case names speak of,
    // the last is 330, so 4000 is certainly new and 20 certainly a duplicate.
    for (int32_t vid = 2; full.size() < VLAN_NAME_TABLE_SIZE; ++vid)
        full.push_back(vid * 10);
    const TABLE some({1, 20, 300});
    // One entry short of full, to show that the last place can still be used.
    const TABLE almost(std::vector<int32_t>(full.begin(), full.end() - 1));
    const TABLE filled(full);
    const struct {
        const char* name;
        // A reference, so the three tables above must stay alive for as long as the cases do.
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
    // The full table is tried with three VIDs to pin down the order: 4095 reports the range, 20
    // the duplicate, and only the valid new VID 4000 reports that the table is full.
    for (const auto& c : cases)
        EXPECT_EQ(CheckNewVlan(c.table.entries, c.table.count, c.vid), c.expected) << c.name;
}

// 0 stands for text that gives no usable VID, and the check of a new entry then refuses it as out
// of range. The parser does not apply the upper VID limit itself: 4095 comes back as 4095. A
// leading zero does not mean octal.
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
    // There are three lines even without a VID, so a caller can index them without looking at the
    // size.
    EXPECT_EQ(KeptVidLines({}), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(KeptVidLines({20, 300}), (std::vector<std::string>{"20, 300", "", ""}));

    // "1000, 1001, ..." : 4 characters, then 6 per further VID; 13 VIDs make
    // 76 characters, the 14th starts the next line.
    std::vector<uint16_t> vids;
    // Makes 45 VIDs, 1000 to 1044. Three lines of 13 hold 39 of them, so the last six are left
    // out.
    for (uint16_t vid = 1000; vid < 1045; ++vid)
        vids.push_back(vid);
    const std::vector<std::string> lines = KeptVidLines(vids);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 76u);
    EXPECT_EQ(lines[0].substr(0, 10), "1000, 1001");
    // Twelve VIDs with their ", " take 72 characters, so the 13th starts at offset 72 and ends the
    // line. No comma follows it, or the line would be longer than 76.
    EXPECT_EQ(lines[0].substr(72), "1012");
    EXPECT_EQ(lines[1].substr(0, 4), "1013");
    EXPECT_EQ(lines[2].substr(0, 4), "1026");
    EXPECT_EQ(lines[2].substr(72), "1038");  // 1039 to 1044 do not fit
}

// The page's edit over a table {1, 20, 300, 4000}; removeFromSwitch and
// usedElsewhere are recorded.
struct EDITRUN {
    TABLE table{{1, 20, 300, 4000}};
    std::vector<int32_t> removed;
    // VIDs that are still used on other switches; deleting such an entry takes it off this switch
    // but keeps it in the table.
    std::vector<int32_t> otherSwitchVids;
    // 0 lets every removal succeed, as no entry has that VID.
    int32_t failRemovalOf = 0;

    VLANTABLERESULT Run(const VLANTABLEEDIT& edit)
    {
        return ApplyVlanTableEdit(
            table.entries, table.count, edit,
            [this](int32_t vid) {
                // Recorded before the result is decided, so a failed removal is in the list too.
                removed.push_back(vid);
                return vid == failRemovalOf ? 0 : 1;
            },
            [this](int32_t vid) {
                return std::find(otherSwitchVids.begin(), otherSwitchVids.end(), vid) !=
                       otherSwitchVids.end();
            });
    }

    // Gives "vid:name" in table order, so one comparison covers VIDs, names, order and count. An
    // emptied name shows as "20:".
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> out;
        for (int32_t e = 0; e < table.count; ++e)
            out.push_back(std::to_string(table.entries[e].vid) + ":" + table.entries[e].name);
        return out;
    }
};

// What the page would hand over after showing the four entries. The three vectors run in parallel:
// row i has its VID, its edited name and its deletion mark at index i.
VLANTABLEEDIT Shown(std::vector<std::string> names, std::vector<int32_t> remove)
{
    VLANTABLEEDIT edit;
    edit.vids = {1, 20, 300, 4000};
    edit.names = std::move(names);
    edit.remove = std::move(remove);
    return edit;
}

TEST(VlanTableEdit, RenamesThenDeletesFromTheLastEntryUp)
{
    EDITRUN run;
    // Makes two of the three deletions end as kept entries.
    run.otherSwitchVids = {300, 4000};
    const VLANTABLERESULT r = run.Run(Shown({"", "office", "lab", "VLAN4000"}, {0, 1, 1, 1}));
    EXPECT_EQ(r.stop, VLANTABLERESULT::Stop::None);
    // The switch is asked for all three, last row first, including the two VIDs whose entries
    // stay.
    EXPECT_EQ(run.removed, (std::vector<int32_t>{4000, 300, 20}));
    // Kept VIDs are reported in ascending order although they were handled from 4000 downwards.
    EXPECT_EQ(r.kept, (std::vector<uint16_t>{300, 4000}));
    // 20 renamed and deleted is gone; 300 is kept under its new name.
    EXPECT_EQ(run.Entries(), (std::vector<std::string>{"1:default", "300:lab", "4000:VLAN4000"}));
}

TEST(VlanTableEdit, EmptiedNameIsStoredEmptyAndVlan1IsNeverRenamed)
{
    EDITRUN run;
    run.table.entries[0].name = "default";
    // The text "other" in the row of VLAN 1 is ignored. The empty text for VID 20 is stored as it
    // is; only an added entry with an empty name takes the default name.
    const VLANTABLERESULT r = run.Run(Shown({"other", "", "VLAN300", "VLAN4000"}, {0, 0, 0, 0}));
    EXPECT_EQ(r.stop, VLANTABLERESULT::Stop::None);
    EXPECT_TRUE(run.removed.empty());
    EXPECT_EQ(run.Entries(),
              (std::vector<std::string>{"1:default", "20:", "300:VLAN300", "4000:VLAN4000"}));
}

TEST(VlanTableEdit, FailedRemovalStopsWithEarlierDeletionsApplied)
{
    EDITRUN run;
    // Rows are handled from the end, so 4000 is already deleted when 300 fails, and 20 is never
    // asked for.
    run.failRemovalOf = 300;
    const VLANTABLERESULT r = run.Run(Shown({"", "x", "VLAN300", "VLAN4000"}, {0, 1, 1, 1}));
    EXPECT_EQ(r.stop, VLANTABLERESULT::Stop::RemoveFailed);
    EXPECT_EQ(run.removed, (std::vector<int32_t>{4000, 300}));
    // VID 20 carries its new name "x" although its deletion was not reached, because all renames
    // come before the first deletion.
    EXPECT_EQ(run.Entries(), (std::vector<std::string>{"1:default", "20:x", "300:VLAN300"}));
}

TEST(VlanTableEdit, AddAppendsOrRefusesWithTheEditsBeforeItKept)
{
    // Every case also deletes VID 20 first. So the expected entries show that the deletion stands
    // even when the add is refused, and that VID 20 is free again for a new entry. A new entry
    // goes to the end of the table, not to its numeric place.
    const struct {
        const char* name;
        const char* vidText;
        const char* newName;
        VlanAddCheck check;
        std::vector<std::string> entries;
    } cases[] = {
        {"named",
         "101",
         "guests",
         VlanAddCheck::Ok,
         {"1:default", "300:VLAN300", "4000:VLAN4000", "101:guests"}},
        {"empty name takes the default",
         "101",
         "",
         VlanAddCheck::Ok,
         {"1:default", "300:VLAN300", "4000:VLAN4000", "101:VLAN101"}},
        {"VID of a deleted entry can come back",
         "20",
         "",
         VlanAddCheck::Ok,
         {"1:default", "300:VLAN300", "4000:VLAN4000", "20:VLAN20"}},
        {"empty VID",
         "",
         "x",
         VlanAddCheck::OutOfRange,
         {"1:default", "300:VLAN300", "4000:VLAN4000"}},
        {"VID 1",
         "1",
         "x",
         VlanAddCheck::OutOfRange,
         {"1:default", "300:VLAN300", "4000:VLAN4000"}},
        {"existing VID",
         "300",
         "x",
         VlanAddCheck::Exists,
         {"1:default", "300:VLAN300", "4000:VLAN4000"}},
    };
    for (const auto& c : cases) {
        EDITRUN run;
        VLANTABLEEDIT edit = Shown({"", "VLAN20", "VLAN300", "VLAN4000"}, {0, 1, 0, 0});
        edit.add = 1;
        edit.newVidText = c.vidText;
        edit.newName = c.newName;
        const VLANTABLERESULT r = run.Run(edit);
        EXPECT_EQ(r.addCheck, c.check) << c.name;
        // The stop follows from the check: Ok lets the edit run to its end, any other result ends
        // it as AddRefused.
        EXPECT_EQ(r.stop, c.check == VlanAddCheck::Ok ? VLANTABLERESULT::Stop::None
                                                      : VLANTABLERESULT::Stop::AddRefused)
            << c.name;
        EXPECT_EQ(run.Entries(), c.entries) << c.name;
    }
}

TEST(VlanTableEdit, ANameTheFileCannotHoldStopsBeforeAnyChange)
{
    // A name may have up to 32 characters, all of them letters, digits, '-' or '_'. The limit is
    // tried from both sides: 33 letters are refused, and 30 letters with "-_" make exactly 32 and
    // pass. Renamed rows and the new entry follow the same rule.
    const struct {
        const char* name;
        std::vector<std::string> names;
        const char* newName;  // null: no entry added
        VLANTABLERESULT::Stop stop;
    } cases[] = {
        {"renamed with a blank and a control character",
         {"", "AbcBad name;\x01x", "VLAN300", "VLAN4000"},
         nullptr,
         VLANTABLERESULT::Stop::BadName},
        {"renamed to 33 characters",
         {"", std::string(33, 'a'), "VLAN300", "VLAN4000"},
         nullptr,
         VLANTABLERESULT::Stop::BadName},
        {"new entry with a dot",
         {"", "VLAN20", "VLAN300", "VLAN4000"},
         "a.b",
         VLANTABLERESULT::Stop::BadName},
        {"VLAN 1's text is not the page's",
         {"a b", "VLAN20", "VLAN300", "VLAN4000"},
         nullptr,
         VLANTABLERESULT::Stop::None},
        {"names of 32 letters, digits, '-' and '_'",
         {"", std::string(30, 'a') + "-_", "VLAN300", "VLAN4000"},
         "Az09-_",
         VLANTABLERESULT::Stop::None},
    };
    for (const auto& c : cases) {
        // Adds the case name to every failure in this round of the loop.
        SCOPED_TRACE(c.name);
        EDITRUN run;
        run.table.entries[1].name = "VLAN20";
        // Each case also deletes VID 300, so a run that gets past the name check leaves a trace in
        // removed. An edit with a bad name must not get that far.
        VLANTABLEEDIT edit = Shown(c.names, {0, 0, 1, 0});
        // A null newName switches the add off; the VID and the empty name set below are then not
        // used.
        edit.add = c.newName ? 1 : 0;
        edit.newVidText = "101";
        edit.newName = c.newName ? c.newName : "";
        const std::vector<std::string> before = run.Entries();
        const VLANTABLERESULT r = run.Run(edit);
        EXPECT_EQ(r.stop, c.stop);
        if (c.stop == VLANTABLERESULT::Stop::BadName) {
            EXPECT_TRUE(run.removed.empty()) << "asked the switch";
            EXPECT_EQ(run.Entries(), before);
        } else {
            // Shows that an accepted edit really went on to the deletion, so an edit that stops
            // silently would not pass here.
            EXPECT_EQ(run.removed, std::vector<int32_t>{300});
        }
    }
}

TEST(VlanTableEdit, EntriesAddedMeanwhileKeepTheirPlace)
{
    EDITRUN run;
    // Another thread named VID 50 after the page opened.
    run.table.entries[4] = run.table.entries[3];
    // The entries are moved up from the end, so none is overwritten before it has been copied.
    run.table.entries[3] = run.table.entries[2];
    run.table.entries[2] = TAGVLANINFO{50, "VLAN50"};
    run.table.count = 5;
    // The page still has VID 300 in row 2, while the table now has VID 50 at index 2. Rows must
    // therefore be matched by VID: going by index would rename 50 and delete the wrong entries.
    const VLANTABLERESULT r = run.Run(Shown({"", "VLAN20", "renamed", "VLAN4000"}, {0, 1, 0, 0}));
    EXPECT_EQ(r.stop, VLANTABLERESULT::Stop::None);
    EXPECT_EQ(run.Entries(),
              (std::vector<std::string>{"1:default", "50:VLAN50", "300:renamed", "4000:VLAN4000"}));
}

}  // namespace
