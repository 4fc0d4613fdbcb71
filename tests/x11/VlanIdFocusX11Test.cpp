// The VLAN-ID page opens with its new-VID edit's proposed VID selected: real
// keys typed right after it opens (xdotool through XTEST, under a real X
// server) replace the VID, and the new entry, in the table and the
// configuration file, is the typed one. The window's re-activation selects
// the edit's text again. The page's switch is simulated over
// a veth pair in the test's own network namespace.

#include "screens/Edit2.h"
#include "screens/ScreenSwitchVlanID.h"
#include "tests/net/PortPagesWire.h"
#include "tests/x11/XDoTool.h"
#include "tests/support/Waits.h"

#include <QAbstractButton>

namespace {

using porttest::kSwitch8;
using porttest::PortPagesWire;
using porttest::TableVids;
using x11test::XDoTool;
using VlanId = CScreenSwitchVlanID;

TEST_F(PortPagesWire, DigitsTypedAsTheVlanIdPageOpensReplaceTheProposedVid)
{
    theApp.AddOrRenameVlan(100, nullptr, nullptr);
    L2SWITCHNODE& node = Prepare(kSwitch8, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    ASSERT_EQ(theApp.OpenSwitchVlanIDScreen(&node), 1);
    auto* page = dynamic_cast<VlanId*>(SettingPages()->ShownPage());
    ASSERT_NE(page, nullptr);
    CEdit2* newId = page->Edit(VlanId::IDC_VLANID_NEW_ID);
    ASSERT_EQ(newId->text(), "101") << "the proposed VID";
    ASSERT_TRUE(QTest::qWaitFor([&] { return newId->hasFocus(); }, testsupport::kMustComeMs));

    ASSERT_TRUE(XDoTool({"type", "--delay", "20", "200"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return newId->text() == "200"; }, testsupport::kMustComeMs))
        << "the new VID reads " << newId->text().toStdString();

    // The window comes back to the front: the focus control's text is
    // selected again.
    newId->deselect();
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    EXPECT_TRUE(newId->hasFocus());
    EXPECT_EQ(newId->selectedText(), "200");
    page->CheckButton(VlanId::IDC_VLANID_ADD)->setChecked(true);
    Click(page->Button(VlanId::IDC_VLANID_OK));
    ASSERT_NE(ExpectResult(true, 2302, 2414, "", SCREEN_EQUIP), nullptr);

    EXPECT_EQ(TableVids(), (std::vector<int32_t>{1, 100, 200}));
    const std::string file = ConfigFileText();
    EXPECT_NE(file.find("802.1q vid=200"), std::string::npos) << file;
    EXPECT_EQ(file.find("vid=1012"), std::string::npos) << file;
    EXPECT_EQ(file.find("vid=101 "), std::string::npos) << file;
    EXPECT_TRUE(Sent(kSwitch8).empty()) << "a new entry is the tool's own";
}

}  // namespace
