// The VLAN tag page over a wire: the slots the page allocates for the VIDs
// it assigns, reuse of a slot holding the VID, the slots freed at the end of
// a run and when the page opens, "There is no empty VLAN ID." with the
// requests before it kept, and trunk mode refused on a port with a
// neighbour switch.

#include "screens/ComboBox2.h"
#include "screens/ScreenSwitchPort.h"
#include "screens/ScreenSwitchVlan.h"
#include "tests/net/PortPagesWire.h"

#include <QAbstractButton>

using namespace porttest;

namespace {

using Vlan = CScreenSwitchVlan;

// One row of the table, filled by position, so a new or moved field shifts the initialisers of
// each case. Ports and slots are counted from 0 here but from 1 in the request texts: port 4 and
// slot 5 give "vlan-trunk set 5/6 =1".
struct VLANCASE {
    const char* name;
    std::vector<int32_t> namedVids;  // the VLAN-name table besides VLAN 1
    int32_t port;
    // Runs on the switch before the page opens; null leaves it as Prepare makes it. A slot given a
    // VID here also needs a port that uses it, or the page frees it on opening and openRequests
    // has to list that.
    std::function<void(L2SWITCHNODE&)> prepare;
    const char* reject;                     // a function the switch refuses, or null
    std::vector<std::string> openRequests;  // sent while the page opens
    // Works the controls as a user would before OK, and may also check what the page shows on
    // opening.
    std::function<void(Vlan&)> act;
    // Compared in order, since the order is part of what is tested: a slot gets its VID before a
    // port is put on it, and is freed only after the port has left it.
    std::vector<std::string> requests;
    bool success;
    int32_t detailId;  // of the message page: 0 the switch's error
    std::function<void(const SWITCHDATA&)> check;
};

// Ticks (or clears) the trunk box of the table entry with vid.
void Trunk(Vlan& p, int32_t vid, bool on)
{
    // Boxes are numbered by table entry, not by VID. Entry 0 is VLAN 1, which this helper leaves
    // alone; a vid that is not in the table changes nothing, and the case then fails on its
    // requests.
    for (size_t e = 1; e < p.entryVids.size(); ++e)
        if (p.entryVids[e] == vid)
            p.CheckButton(Vlan::IDC_VLAN_TRUNK_FIRST + static_cast<int32_t>(e))->setChecked(on);
}

// Picks the table entry with vid as the access VLAN; unlike Trunk it starts at entry 0, so VLAN 1
// can be chosen too.
void Access(Vlan& p, int32_t vid)
{
    for (size_t e = 0; e < p.entryVids.size(); ++e)
        if (p.entryVids[e] == vid)
            p.Combo(Vlan::IDC_VLAN_ACCESS)->setCurrentIndex(static_cast<int>(e));
}

// Uses the mode's value as the combo index, so the list must keep the order of the VLAN_MODE
// constants; the requests show 1 for trunk and 2 for hybrid.
void Mode(Vlan& p, int32_t mode)
{
    p.Combo(Vlan::IDC_VLAN_MODE)->setCurrentIndex(mode);
}

// Cases print as their names (in test lists and failures).
void PrintTo(const VLANCASE& c, std::ostream* os)
{
    *os << c.name;
}

// Built on the first call, so the table is complete whenever the suite below is instantiated,
// whatever the order of static set-up.
const std::vector<VLANCASE>& VlanCases()
{
    static const std::vector<VLANCASE> cases = {
        {"access VLAN 100 goes to slot 99",
         {100},
         2,
         nullptr,
         nullptr,
         {},
         [](Vlan& p) { Access(p, 100); },
         {"vlan-id def 100", "vlan-access set 3 =100"},
         true,
         0,
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.vlanId[99], 100);
             EXPECT_EQ(d.port[2].vlanAccess, 99);
         }},
        {"trunk VLAN 300 goes to the lowest free slot from 1",
         {300},
         0,
         nullptr,
         nullptr,
         {},
         [](Vlan& p) {
             Mode(p, VLAN_MODE_HYBRID);
             Trunk(p, 300, true);
         },
         {"vlan-port-mode set 1 =2", "vlan-id set 2 =300", "vlan-trunk set 1/2 =1"},
         true,
         0,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[0].vlanTrunk[1], 1); }},
        {"a slot that holds the VID already is reused without a request",
         {100},
         4,
         [](L2SWITCHNODE& n) {
             n.SetVlanId(99, 555, 0);  // slot VID - 1 taken by another VLAN
             // Both slots need a user to survive the opening: port 0 holds slot 99 and port 3
             // holds slot 5. VID 100 then cannot have slot 99 and must be found in slot 5, hence
             // "5/6" with no vlan-id request.
             n.SetVlanAccess(0, 99, 0);
             n.SetVlanId(5, 100, 0);
             n.SetVlanTrunk(3, 5, 1, 0);
         },
         nullptr,
         {},
         [](Vlan& p) {
             Mode(p, VLAN_MODE_TRUNK);
             Trunk(p, 100, true);
         },
         {"vlan-port-mode set 5 =1", "vlan-trunk set 5/6 =1"},
         true,
         0,
         nullptr},
        {"a new access VLAN first goes back to VLAN 1, the old slot is freed",
         {60, 70},
         0,
         [](L2SWITCHNODE& n) {
             n.SetVlanId(59, 60, 0);
             n.SetVlanAccess(0, 59, 0);
         },
         nullptr,
         {},
         [](Vlan& p) {
             // Entry 1 is VLAN 60, the first name after VLAN 1, so the page has followed the
             // port's slot 59 to its VID.
             EXPECT_EQ(p.Combo(Vlan::IDC_VLAN_ACCESS)->currentIndex(), 1);
             Access(p, 70);
         },
         {"vlan-access def 1", "vlan-id def 70", "vlan-access set 1 =70", "vlan-id def 60"},
         true,
         0,
         [](const SWITCHDATA& d) {
             // Both vlan-id requests read "def", yet slot 59 ends at VID 1 and slot 69 at VID 70,
             // so only the record tells freeing from assigning.
             EXPECT_EQ(d.vlanId[59], 1);
             EXPECT_EQ(d.vlanId[69], 70);
         }},
        {"the last trunk using a slot frees it, one another port uses stays",
         {20, 21},
         1,
         [](L2SWITCHNODE& n) {
             n.SetVlanId(1, 20, 0);
             n.SetVlanId(2, 21, 0);
             n.SetVlanPortMode(1, VLAN_MODE_TRUNK, 0);
             n.SetVlanTrunk(1, 1, 1, 0);
             n.SetVlanTrunk(1, 2, 1, 0);
             // Port 5 keeps slot 2 in use after port 1 leaves it, so of the two slots only slot 1
             // is freed ("vlan-id def 2").
             n.SetVlanTrunk(5, 2, 1, 0);
         },
         nullptr,
         {},
         [](Vlan& p) {
             Trunk(p, 20, false);
             Trunk(p, 21, false);
         },
         {"vlan-trunk def 2/2", "vlan-trunk def 2/3", "vlan-id def 2"},
         true,
         0,
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.vlanId[1], 1);
             EXPECT_EQ(d.vlanId[2], 21);
         }},
        {"opening the page frees the slots no port uses",
         {},
         3,
         [](L2SWITCHNODE& n) {
             n.SetVlanId(5, 77, 0);
             // VID 9 in slot 8 is the VID that matches its slot (slot + 1); it is freed like any
             // other when no port uses it.
             n.SetVlanId(8, 9, 0);
         },
         nullptr,
         {"vlan-id def 6", "vlan-id def 9"},
         [](Vlan&) {},
         {},
         true,
         0,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[5], 1); }},
        {"with every slot in use the run stops at the new VID",
         {200},
         1,
         [](L2SWITCHNODE& n) {
             n.SetVlanPortMode(7, VLAN_MODE_TRUNK, 0);
             // Slot 0 is left to VLAN 1. The VIDs start at 1001, so none equals 200 and no slot
             // can be reused, and the trunk on port 7 keeps the opening clean-up from freeing
             // them.
             for (int32_t s = 1; s < VLAN_SLOT_COUNT; ++s) {
                 n.SetVlanId(s, 1000 + s, 0);
                 n.SetVlanTrunk(7, s, 1, 0);
             }
         },
         nullptr,
         {},
         [](Vlan& p) {
             Mode(p, VLAN_MODE_TRUNK);
             Trunk(p, 200, true);
         },
         {"vlan-port-mode set 2 =1"},
         false,
         2430,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[1].vlanPortMode, VLAN_MODE_TRUNK); }},
        {"a refused request ends the run with the switch's error",
         {300},
         2,
         nullptr,
         "vlan-id",
         {},
         [](Vlan& p) {
             Mode(p, VLAN_MODE_TRUNK);
             Trunk(p, 300, true);
         },
         {"vlan-port-mode set 3 =1", "vlan-id set 2 =300"},
         false,
         0,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[1], 1); }},
        {"an access VID without a name shows VLAN 1 and OK sends nothing for it",
         {},
         4,
         [](L2SWITCHNODE& n) {
             // VID 41 is in use but has no name, so the combo has no entry for it and falls back
             // to entry 0. OK must not take that for a choice of VLAN 1: the port stays on slot
             // 40.
             n.SetVlanId(40, 41, 0);
             n.SetVlanAccess(4, 40, 0);
         },
         nullptr,
         {},
         [](Vlan& p) { EXPECT_EQ(p.Combo(Vlan::IDC_VLAN_ACCESS)->currentIndex(), 0); },
         {},
         true,
         0,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[4].vlanAccess, 40); }},
    };
    return cases;
}

class VlanTagPageAllocatesAndFreesSlots : public PortPagesWire,
                                          public ::testing::WithParamInterface<VLANCASE> {};

TEST_P(VlanTagPageAllocatesAndFreesSlots, Case)
{
    const VLANCASE& c = GetParam();
    // The names must be in the table before the page opens, because the page keeps the entries it
    // showed then.
    for (const int32_t vid : c.namedVids)
        theApp.AddOrRenameVlan(vid, nullptr, nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch8, c.prepare);
    // In force before the page opens, so it would also refuse the opening clean-up; a case that
    // rejects vlan-id must leave no unused slot behind.
    if (c.reject)
        Reject(kSwitch8, c.reject);
    Vlan* page = OpenFromSummary<Vlan>(node, c.port, CScreenSwitchPort::IDC_PORT_VLAN);
    ASSERT_NE(page, nullptr);
    // Checked before act, to keep the requests of the opening clean-up apart from those that OK
    // sends.
    EXPECT_EQ(Sent(kSwitch8), c.openRequests);
    c.act(*page);
    // 2427 is the text of a run that succeeds and 2428 that of one that fails.
    ApplyAndCheck(kSwitch8, page, Vlan::IDC_VLAN_OK, {2353, 2427, 2428, SCREEN_VLAN}, c.success,
                  c.detailId ? CScreen::Str(c.detailId) : Refused(), c.requests, c.check);
}

// Test names may not hold the spaces and commas of the case names, so CaseName turns them into
// valid ones.
INSTANTIATE_TEST_SUITE_P(Table, VlanTagPageAllocatesAndFreesSlots, ::testing::ValuesIn(VlanCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// Trunk mode is turned down before anything is sent, while hybrid mode with the same VLAN goes
// through. VID 30 gets slot 29, its VID less one, so the trunk request names 1/30.
TEST_F(PortPagesWire, VlanTagPageRefusesTrunkModeBehindANeighbourButNotHybrid)
{
    theApp.AddOrRenameVlan(30, nullptr, nullptr);
    L2SWITCHNODE& node =
        Prepare(kSwitch24, [](L2SWITCHNODE& n) { n.data->neighbourPresent[0] = 1; });
    Vlan* page = OpenFromSummary<Vlan>(node, 0, CScreenSwitchPort::IDC_PORT_VLAN);
    ASSERT_NE(page, nullptr);
    Mode(*page, VLAN_MODE_TRUNK);
    Trunk(*page, 30, true);
    Click(page->Button(Vlan::IDC_VLAN_OK));
    CResultScreen* refused = ExpectResult(false, 2353, 2428, CScreen::Str(2429), SCREEN_VLAN);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(Sent(kSwitch24).empty());
    Click(refused->Button(CResultScreen::IDC_RESULT_BUTTON));
    // The old page pointer is not used again: the button leads to a VLAN page that is fetched
    // anew, and mode and box are set again on it.
    page = WaitForPage<Vlan>();
    ASSERT_NE(page, nullptr);
    Mode(*page, VLAN_MODE_HYBRID);
    Trunk(*page, 30, true);
    Click(page->Button(Vlan::IDC_VLAN_OK));
    ASSERT_NE(ExpectResult(true, 2353, 2427, "", SCREEN_PORT), nullptr);
    EXPECT_EQ(Sent(kSwitch24),
              (std::vector<std::string>{"vlan-port-mode set 1 =2", "vlan-id def 30",
                                        "vlan-trunk set 1/30 =1"}));
    ExpectInStep(kSwitch24);
}

TEST_F(PortPagesWire, VlanTagPageEnablesTheControlsOfTheChosenMode)
{
    theApp.AddOrRenameVlan(30, nullptr, nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch8, nullptr);
    Vlan* page = OpenFromSummary<Vlan>(node, 0, CScreenSwitchPort::IDC_PORT_VLAN);
    ASSERT_NE(page, nullptr);
    // Entry 1 is VLAN 30, the one name besides VLAN 1; its box stands for the trunk controls.
    QAbstractButton* box = page->CheckButton(Vlan::IDC_VLAN_TRUNK_FIRST + 1);
    const struct {
        int32_t mode;
        bool access;
        bool trunk;
    } modes[] = {{VLAN_MODE_ACCESS, true, false},
                 {VLAN_MODE_TRUNK, false, true},
                 {VLAN_MODE_HYBRID, true, true}};
    for (const auto& m : modes) {
        Mode(*page, m.mode);
        EXPECT_EQ(page->Combo(Vlan::IDC_VLAN_ACCESS)->isEnabled(), m.access) << m.mode;
        EXPECT_EQ(box->isEnabled(), m.trunk) << m.mode;
    }
}

}  // namespace

namespace {

// The page must go by the entries it showed, not by their place in the table now. With 50 added,
// entry 1 of the table is VLAN 50 while the ticked box 1 still means 300; looking it up afresh
// would assign 50.
TEST_F(PortPagesWire, VlanTagPageUsesTheVlansItShowedWhenTheTableGrewMeanwhile)
{
    theApp.AddOrRenameVlan(300, nullptr, nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch8, nullptr);
    Vlan* page = OpenFromSummary<Vlan>(node, 1, CScreenSwitchPort::IDC_PORT_VLAN);
    ASSERT_NE(page, nullptr);
    Mode(*page, VLAN_MODE_TRUNK);
    Trunk(*page, 300, true);
    // A reflection names a VLAN of another switch before 300 in the table.
    theApp.AddOrRenameVlan(50, nullptr, nullptr);
    Click(page->Button(Vlan::IDC_VLAN_OK));
    ASSERT_NE(ExpectResult(true, 2353, 2427, "", SCREEN_PORT), nullptr);
    EXPECT_EQ(Sent(kSwitch8),
              (std::vector<std::string>{"vlan-port-mode set 2 =1", "vlan-id set 2 =300",
                                        "vlan-trunk set 2/2 =1"}));
    ExpectInStep(kSwitch8);
}

// Slot 5 holds VID 77 with no port on it, so opening the page sends "vlan-id def 6", which is
// refused. The result page comes up instead of the VLAN page, so the test clicks its way there
// itself rather than through OpenFromSummary, which hands back the opened page.
TEST_F(PortPagesWire, VlanTagPageShowsAFailedCleanUpWhenItOpens)
{
    L2SWITCHNODE& node = Prepare(kSwitch8, [](L2SWITCHNODE& n) { n.SetVlanId(5, 77, 0); });
    Reject(kSwitch8, "vlan-id");
    DoubleClickPort(node, 0);
    CScreenSwitchPort* summary = WaitForPage<CScreenSwitchPort>();
    ASSERT_NE(summary, nullptr);
    Click(summary->Button(CScreenSwitchPort::IDC_PORT_VLAN));
    CResultScreen* failed = ExpectResult(false, 2353, 2428, Refused(), SCREEN_VLAN);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(Sent(kSwitch8), (std::vector<std::string>{"vlan-id def 6"}));
    // A refused request must leave the program's record as it was, still in line with the switch.
    EXPECT_EQ(node.data->vlanId[5], 77);
    ExpectSwitchHoldsRecord(kSwitch8);
}

}  // namespace
