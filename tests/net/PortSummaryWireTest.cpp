// The port summary page over a wire: what it lists of a richly set port,
// the sizes that follow from it, the live loop status within half a second,
// and the Configure buttons that open the five setting pages.

#include "screens/ScreenSwitchBase.h"
#include "screens/ScreenSwitchFrameCounter.h"
#include "screens/ScreenSwitchMultiVlan.h"
#include "screens/ScreenSwitchPort.h"
#include "screens/ScreenSwitchQoS.h"
#include "screens/ScreenSwitchVlan.h"
#include "tests/net/PortPagesWire.h"
#include "tests/support/Waits.h"

#include <memory>
#include <optional>
#include <vector>

using namespace porttest;

namespace {

using Port = CScreenSwitchPort;
using testsupport::kMustComeMs;

TEST_F(PortPagesWire, SummaryListsThePortAndSizesItself)
{
    theApp.AddOrRenameVlan(20, "office", nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch24, [](L2SWITCHNODE& n) {
        n.SetVlanId(19, 20, 0);
        n.SetVlanId(1, 300, 0);
        n.SetVlanId(99, 100, 0);
        n.SetVlanPortMode(6, VLAN_MODE_HYBRID, 0);
        n.SetVlanAccess(6, 99, 0);
        n.SetVlanTrunk(6, 1, 1, 0);
        n.SetVlanTrunk(6, 19, 1, 0);
        n.SetVlanTrunk(6, 0, 1, 0);  // VLAN 1 is never listed
        n.SetVlanMultiple(6, 1, 1, 0);
        n.SetVlanMultiple(6, 4, 1, 0);
    });
    ASSERT_EQ(theApp.OpenSwitchPortScreen(&node, 6), 1);
    Port* page = WaitForPage<Port>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->trunkVlans.size(), 2u);
    EXPECT_EQ(page->trunkVlans[0].vid, 20);
    EXPECT_EQ(page->trunkVlans[0].name, "office");
    EXPECT_EQ(page->trunkVlans[1].vid, 300);
    EXPECT_EQ(page->trunkVlans[1].name, "VLAN300");
    EXPECT_EQ(page->trunkRows, 2);
    EXPECT_EQ(page->groupRows, 2);
    EXPECT_EQ(page->qosExtraHeight, 44);
    EXPECT_EQ(page->extraWidth, 0);
    // 440 + QoS rows 44 + trunk 44 + groups 44 + 5 + 5 counter slots of 22.
    EXPECT_EQ(page->size(), QSize(700, 792));
    EXPECT_EQ(page->Button(Port::IDC_PORT_CLOSE)->geometry(), QRect(311, 792 - 40, 50, 20));
    EXPECT_EQ(page->Button(Port::IDC_PORT_VLAN)->y(), 281 + 44 + (44 + 24) / 2);
    EXPECT_TRUE(Sent(kSwitch24).empty()) << "the summary sends nothing";
    ExpectSwitchHoldsRecord(kSwitch24);
}

TEST_F(PortPagesWire, SummaryOfAnAccessPortOn8PortsWithALongVlanName)
{
    const std::string longName(32, 'W');
    theApp.AddOrRenameVlan(200, longName.c_str(), nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch8, [](L2SWITCHNODE& n) {
        n.SetVlanId(199, 200, 0);
        n.SetVlanAccess(2, 199, 0);
        n.SetVlanTrunk(2, 199, 1, 0);  // an access port lists no trunk VLAN
    });
    ASSERT_EQ(theApp.OpenSwitchPortScreen(&node, 2), 1);
    Port* page = WaitForPage<Port>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->trunkRows, 1);
    EXPECT_EQ(page->groupRows, 1);
    EXPECT_EQ(page->qosExtraHeight, 0);
    ASSERT_GT(page->extraWidth, 0) << "a 32-letter name is wider than the value column";
    EXPECT_EQ(page->size(), QSize(700 + page->extraWidth, 440 + 22 + 22 + 66 + 66));
    EXPECT_EQ(page->Button(Port::IDC_PORT_BASIC)->x(), 608 + page->extraWidth);
    EXPECT_EQ(page->Button(Port::IDC_PORT_CLOSE)->x(), 311 + page->extraWidth / 2);
    ExpectSwitchHoldsRecord(kSwitch8);
}

TEST_F(PortPagesWire, SummaryFollowsTheLiveLoopStatusWithinHalfASecond)
{
    L2SWITCHNODE& node = Prepare(kSwitch8, nullptr);
    DoubleClickPort(node, 3);
    Port* page = WaitForPage<Port>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->loopStatusShown, LOOP_STATUS_NORMAL);
    // The page reads the live status every 500 ms and shows a change at its
    // first read after it: judged by the page's own reads, each recording
    // what the page shows then, not by how soon this thread gets to look.
    EXPECT_EQ(page->StatusReadInterval(), 500);
    auto shownAtRead = std::make_shared<std::vector<int32_t>>();
    page->statusReadHook = [page, shownAtRead] { shownAtRead->push_back(page->loopStatusShown); };
    const auto nextRead = [&] {
        const size_t read = shownAtRead->size();
        return SpinUntil([&] { return shownAtRead->size() > read; }, kMustComeMs)
                   ? std::optional<int32_t>((*shownAtRead)[read])
                   : std::nullopt;
    };
    // The switch's loop notice takes the port down; the page turns red.
    ASSERT_TRUE(sim->FireLoopDetected(kSwitch8, 4));
    ASSERT_TRUE(SpinUntil([&] { return node.data->portStatus[3].loopStatus != 0; }, kMustComeMs));
    EXPECT_EQ(nextRead(), LOOP_STATUS_LINKDOWN) << "shown at the page's first read after it";
    // A status poll's answer (loop detected) is followed the same way.
    node.data->portStatus[3].loopStatus = LOOP_STATUS_DETECTED;
    EXPECT_EQ(nextRead(), LOOP_STATUS_DETECTED) << "shown at the page's first read after it";
}

TEST_F(PortPagesWire, SummaryButtonsOpenTheirPagesAndCloseClosesTheFrame)
{
    L2SWITCHNODE& node = Prepare(kSwitch24, nullptr);
    const struct {
        int32_t button;
        std::function<bool(CScreen*)> isPage;
    } buttons[] = {
        {Port::IDC_PORT_BASIC, [](CScreen* p) { return dynamic_cast<CScreenSwitchBase*>(p); }},
        {Port::IDC_PORT_QOS, [](CScreen* p) { return dynamic_cast<CScreenSwitchQoS*>(p); }},
        {Port::IDC_PORT_VLAN, [](CScreen* p) { return dynamic_cast<CScreenSwitchVlan*>(p); }},
        {Port::IDC_PORT_MULTIVLAN,
         [](CScreen* p) { return dynamic_cast<CScreenSwitchMultiVlan*>(p); }},
        {Port::IDC_PORT_FRAMECOUNTER,
         [](CScreen* p) { return dynamic_cast<CScreenSwitchFrameCounter*>(p); }},
    };
    for (const auto& b : buttons) {
        ASSERT_EQ(theApp.OpenSwitchPortScreen(&node, 11), 1);
        Port* summary = WaitForPage<Port>();
        ASSERT_NE(summary, nullptr);
        summary->Button(b.button)->click();
        ASSERT_TRUE(SpinUntil([&] { return b.isPage(Shown()); }, kMustComeMs)) << b.button;
        EXPECT_EQ(Shown()->port, 11);
        EXPECT_EQ(Shown()->switchNode, &node);
        QTest::keyClick(Shown(), Qt::Key_Escape);
        ASSERT_NE(WaitForPage<Port>(), nullptr) << "Esc leads back to the summary";
    }
    Port* summary = WaitForPage<Port>();
    Click(summary->Button(Port::IDC_PORT_CLOSE));
    EXPECT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    EXPECT_TRUE(Sent(kSwitch24).empty());
    ExpectSwitchHoldsRecord(kSwitch24);
}
}  // namespace
