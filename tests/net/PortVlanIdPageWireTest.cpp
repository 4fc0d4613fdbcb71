// The VLAN-ID table page over a wire: a deleted VID is taken off the page's
// switch first and its entry kept (and listed) while another managed switch
// still uses it, a new entry with the proposed VID, the 32-entry limit, the
// checks of a new entry and of every name, and a failed removal.

#include "screens/Edit2.h"
#include "screens/ScreenSwitchVlanID.h"
#include "tests/net/PortPagesWire.h"

#include <QAbstractButton>

using namespace porttest;

namespace {

using VlanId = CScreenSwitchVlanID;

VlanId* OpenVlanId(L2SWITCHNODE& node)
{
    EXPECT_EQ(theApp.OpenSwitchVlanIDScreen(&node), 1);
    return dynamic_cast<VlanId*>(SettingPages()->ShownPage());
}

// The entry index of vid on the page.
int32_t EntryOf(const VlanId& page, int32_t vid)
{
    for (size_t e = 0; e < page.entries.size(); ++e)
        if (page.entries[e].vid == vid)
            return static_cast<int32_t>(e);
    return -1;
}

TEST_F(PortPagesWire, VlanIdPageDeletesFromTheSwitchAndKeepsAVidAnotherSwitchUses)
{
    theApp.AddOrRenameVlan(100, "shared", nullptr);
    theApp.AddOrRenameVlan(300, "local", nullptr);
    L2SWITCHNODE& eight = Prepare(kSwitch8, [](L2SWITCHNODE& n) {
        n.SetVlanId(99, 100, 0);
        n.SetVlanAccess(0, 99, 0);
        n.SetVlanId(1, 300, 0);
        n.SetVlanPortMode(3, VLAN_MODE_TRUNK, 0);
        n.SetVlanTrunk(3, 1, 1, 0);
    });
    Prepare(kSwitch24, [](L2SWITCHNODE& n) { n.SetVlanId(7, 100, 0); });
    VlanId* page = OpenVlanId(eight);
    ASSERT_NE(page, nullptr);
    page->CheckButton(VlanId::IDC_VLANID_DEL_FIRST + EntryOf(*page, 100))->setChecked(true);
    page->CheckButton(VlanId::IDC_VLANID_DEL_FIRST + EntryOf(*page, 300))->setChecked(true);
    Click(page->Button(VlanId::IDC_VLANID_OK));

    CResultScreen* kept = ExpectResult(false, 2302, 2415, "100", SCREEN_EQUIP);
    ASSERT_NE(kept, nullptr);
    // The last entry first; each VID off every port, then its slot freed.
    EXPECT_EQ(Sent(kSwitch8), (std::vector<std::string>{"vlan-trunk def 4/2", "vlan-id def 2",
                                                        "vlan-access def 1", "vlan-id def 100"}));
    EXPECT_TRUE(Sent(kSwitch24).empty());
    EXPECT_EQ(TableVids(), (std::vector<int32_t>{1, 100}));
    EXPECT_EQ(theApp.GetVlanName(100), "shared");
    ExpectInStep(kSwitch8);
    ExpectInStep(kSwitch24);
    EXPECT_EQ(ConfigFileText().find("local"), std::string::npos);
}

TEST_F(PortPagesWire, VlanIdPageRenamesAndAddsTheProposedEntry)
{
    theApp.AddOrRenameVlan(101, nullptr, nullptr);
    theApp.AddOrRenameVlan(102, nullptr, nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch8, nullptr);
    VlanId* page = OpenVlanId(node);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Edit(VlanId::IDC_VLANID_NEW_ID)->text(), "103");
    EXPECT_EQ(page->Edit(VlanId::IDC_VLANID_NEW_NAME)->text(), "VLAN103");
    page->Edit(VlanId::IDC_VLANID_NAME_FIRST + EntryOf(*page, 101))->setText("printers");
    page->Edit(VlanId::IDC_VLANID_NAME_FIRST + EntryOf(*page, 102))->setText("");
    page->CheckButton(VlanId::IDC_VLANID_ADD)->setChecked(true);
    Click(page->Button(VlanId::IDC_VLANID_OK));
    ASSERT_NE(ExpectResult(true, 2302, 2414, "", SCREEN_EQUIP), nullptr);
    EXPECT_EQ(TableVids(), (std::vector<int32_t>{1, 101, 102, 103}));
    EXPECT_EQ(theApp.GetVlanName(101), "printers");
    EXPECT_EQ(theApp.GetVlanName(102), "");
    EXPECT_EQ(theApp.GetVlanName(103), "VLAN103");
    EXPECT_TRUE(Sent(kSwitch8).empty());
    ExpectInStep(kSwitch8);
}

TEST_F(PortPagesWire, VlanIdPageRefusesBadNewEntriesAndStopsAtAFullTable)
{
    L2SWITCHNODE& node = Prepare(kSwitch8, nullptr);
    const struct {
        const char* vid;
        std::string why;
    } refused[] = {
        {"1", "ID is out of range. (Input 2 - 4094.)"},
        {"0", "ID is out of range. (Input 2 - 4094.)"},
        {"4095", "ID is out of range. (Input 2 - 4094.)"},
        {"", "ID is out of range. (Input 2 - 4094.)"},
    };
    for (const auto& r : refused) {
        VlanId* page = OpenVlanId(node);
        ASSERT_NE(page, nullptr);
        page->Edit(VlanId::IDC_VLANID_NEW_ID)->setText(r.vid);
        page->CheckButton(VlanId::IDC_VLANID_ADD)->setChecked(true);
        Click(page->Button(VlanId::IDC_VLANID_OK));
        CResultScreen* message = ExpectResult(false, 2302, 2411, r.why, SCREEN_VLAN_ID);
        ASSERT_NE(message, nullptr) << r.vid;
        EXPECT_EQ(TableVids(), (std::vector<int32_t>{1})) << r.vid;
    }

    // 32 entries beside VLAN 1: the 33rd entry is added, then the page has no Add.
    for (int32_t vid = 2; vid < 33; ++vid)
        theApp.AddOrRenameVlan(vid, nullptr, nullptr);
    VlanId* page = OpenVlanId(node);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->CheckButton(VlanId::IDC_VLANID_ADD)->isEnabled());
    page->CheckButton(VlanId::IDC_VLANID_ADD)->setChecked(true);
    page->Edit(VlanId::IDC_VLANID_NEW_ID)->setText("2");
    Click(page->Button(VlanId::IDC_VLANID_OK));
    ASSERT_NE(ExpectResult(false, 2302, 2411, "VLAN ID 2 already exists.", SCREEN_VLAN_ID),
              nullptr);
    page = OpenVlanId(node);
    ASSERT_NE(page, nullptr);
    page->CheckButton(VlanId::IDC_VLANID_ADD)->setChecked(true);
    Click(page->Button(VlanId::IDC_VLANID_OK));
    ASSERT_NE(ExpectResult(true, 2302, 2414, "", SCREEN_EQUIP), nullptr);
    EXPECT_EQ(TableVids().size(), 33u);
    page = OpenVlanId(node);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->CheckButton(VlanId::IDC_VLANID_ADD)->isEnabled());
    EXPECT_FALSE(page->Edit(VlanId::IDC_VLANID_NEW_ID)->isEnabled());
    EXPECT_FALSE(page->Edit(VlanId::IDC_VLANID_NEW_NAME)->isEnabled());
}

// Text can reach the edits by routes their filter does not see (the
// program's setText stands for them here): OK refuses a name the file cannot
// hold before anything changes, on the switch, in the table or in the file.
TEST_F(PortPagesWire, VlanIdPageRefusesANameThatIsNoVlanName)
{
    theApp.AddOrRenameVlan(101, "Abc", nullptr);
    theApp.AddOrRenameVlan(300, "local", nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch8, [](L2SWITCHNODE& n) { n.SetVlanId(1, 300, 0); });
    ASSERT_TRUE(theApp.SaveConfigFile());
    const std::string fileBefore = ConfigFileText();
    const struct {
        const char* name;
        bool newEntry;  // the new entry's name, else entry 101's
        const char* text;
    } rows[] = {
        {"blank, semicolon and control character", false, "AbcBad name;\x01x"},
        {"dot", false, "a.b"},
        {"kana", false, "\xE3\x81\x82"},
        {"33 characters", false, "abcdefghijklmnopqrstuvwxyz0123456"},
        {"new entry with a blank", true, "new vlan"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VlanId* page = OpenVlanId(node);
        ASSERT_NE(page, nullptr);
        const QString text = QString::fromUtf8(row.text);
        if (row.newEntry) {
            page->Edit(VlanId::IDC_VLANID_NEW_NAME)->setText(text);
            page->CheckButton(VlanId::IDC_VLANID_ADD)->setChecked(true);
        } else {
            page->Edit(VlanId::IDC_VLANID_NAME_FIRST + EntryOf(*page, 101))->setText(text);
        }
        // Together with a deletion, which must not be made either.
        page->CheckButton(VlanId::IDC_VLANID_DEL_FIRST + EntryOf(*page, 300))->setChecked(true);
        Click(page->Button(VlanId::IDC_VLANID_OK));
        ASSERT_NE(ExpectResult(false, 2302, 2411, "", SCREEN_VLAN_ID), nullptr);
        EXPECT_EQ(TableVids(), (std::vector<int32_t>{1, 101, 300}));
        EXPECT_EQ(theApp.GetVlanName(101), "Abc");
        EXPECT_TRUE(Sent(kSwitch8).empty());
        EXPECT_EQ(ConfigFileText(), fileBefore);
    }
}

TEST_F(PortPagesWire, VlanIdPageStopsAtAFailedRemoval)
{
    theApp.AddOrRenameVlan(50, nullptr, nullptr);
    theApp.AddOrRenameVlan(60, nullptr, nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch8, [](L2SWITCHNODE& n) {
        n.SetVlanId(49, 50, 0);
        n.SetVlanAccess(1, 49, 0);
        n.SetVlanId(59, 60, 0);
        n.SetVlanAccess(2, 59, 0);
    });
    Reject(kSwitch8, "vlan-access", 2);  // port 2 can't go back to VLAN 1
    VlanId* page = OpenVlanId(node);
    ASSERT_NE(page, nullptr);
    page->CheckButton(VlanId::IDC_VLANID_DEL_FIRST + EntryOf(*page, 50))->setChecked(true);
    page->CheckButton(VlanId::IDC_VLANID_DEL_FIRST + EntryOf(*page, 60))->setChecked(true);
    Click(page->Button(VlanId::IDC_VLANID_OK));
    CResultScreen* failed = ExpectResult(
        false, 2417, 2418, theApp.GetErrorMessage(ERR_ILLEGAL_PARAMETER, ""), SCREEN_VLAN_ID);
    ASSERT_NE(failed, nullptr);
    // VID 60 went (the last entry first); VID 50 stopped at its first request.
    EXPECT_EQ(Sent(kSwitch8), (std::vector<std::string>{"vlan-access def 3", "vlan-id def 60",
                                                        "vlan-access def 2"}));
    EXPECT_EQ(TableVids(), (std::vector<int32_t>{1, 50}));
    // The table is saved with the next change; the switch holds the record.
    ExpectSwitchHoldsRecord(kSwitch8);
    Click(failed->Button(CResultScreen::IDC_RESULT_BUTTON));
    EXPECT_NE(WaitForPage<VlanId>(), nullptr);
}

}  // namespace
