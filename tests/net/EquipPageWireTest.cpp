// The equipment page on the wire: opened by a double-click on the tile, its
// navigation (name page and back, Close, Esc), the counter reset and restart
// with their confirmations and result pages, a restarted switch leaving the
// top page and coming back with its settings, and the return to factory
// settings: no request of its own, the kept VIDs listed, the switch found
// again and given the factory settings by the reflection.

#include "screens/ResultPages.h"
#include "screens/ScreenSwitchEquip.h"
#include "screens/ScreenSwitchName.h"
#include "sim/SimFunctions.h"
#include "tests/net/PageWire.h"
#include "tests/support/Waits.h"

#include <QPushButton>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;
using Page = CScreenSwitchEquip;
using testsupport::kMustComeMs;

class EquipPageWire : public pagewire::PageWire {
protected:
    Page* OpenByDoubleClick(const SIMMAC& mac = kSwitch8)
    {
        node = WaitForSwitch(mac);
        if (!node)
            return nullptr;
        DoubleClickTile(node);
        return WaitForPage<Page>();
    }

    L2SWITCHNODE* node = nullptr;
};

TEST_F(EquipPageWire, DoubleClickOpensThePageAndItsButtonsLeadOnAndBack)
{
    Page* page = OpenByDoubleClick();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->switchNode, node);
    EXPECT_EQ(page->switchData.systemName.Get(), node->data->systemName.Get());
    EXPECT_EQ(page->switchData.macText.Get(), "02:4E:00:00:08:01");
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Frame()->pos(), QPoint(150, 25));

    // Configure on the name row: the name page; its Cancel and Esc come back.
    for (const bool esc : {false, true}) {
        Click(page->Button(Page::IDC_EQUIP_NAME));
        auto* name = WaitForPage<CScreenSwitchName>();
        ASSERT_NE(name, nullptr);
        if (esc)
            QTest::keyClick(name->Edit(CScreenSwitchName::IDC_NAME_EDIT), Qt::Key_Escape);
        else
            Click(name->Button(CScreenSwitchName::IDC_NAME_CANCEL));
        page = WaitForPage<Page>();
        ASSERT_NE(page, nullptr) << (esc ? "Esc" : "Cancel");
    }
    // Close, and Esc, close the frame.
    Click(page->Button(Page::IDC_EQUIP_CLOSE));
    ASSERT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    DoubleClickTile(node);
    page = WaitForPage<Page>();
    ASSERT_NE(page, nullptr);
    QTest::keyClick(page->Button(Page::IDC_EQUIP_NAME), Qt::Key_Escape);
    ASSERT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    EXPECT_TRUE(SpinUntil([&] { return theApp.screens.empty(); }, kMustComeMs))
        << theApp.screens.size() << " pages left, first " << typeid(*theApp.screens.front()).name()
        << (theApp.screens.front()->isHidden() ? " hidden" : " shown");
}

struct ResetCase {
    const char* what;
    int boxAnswer;
    bool reject;
    int requests;  // clear-counter executes sent
    bool success;  // success page (else message page or nothing)
    bool stays;    // Cancel: the page stays as it was
};

class EquipResetCounter : public EquipPageWire, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(EquipResetCounter, ConfirmationRequestAndResultPage)
{
    const ResetCase& c = GetParam();
    Page* page = OpenByDoubleClick();
    ASSERT_NE(page, nullptr);
    for (int p = 0; p < 8; ++p) {
        node->data->portStatus[p].octetsTx = 100 + p;
        node->data->portStatus[p].framesRx[2] = 7;
    }
    if (c.reject) {
        SIMREJECT reject;
        reject.functionId = SIMF_CLEAR_COUNTER;
        ASSERT_TRUE(sim->RejectFunction(kSwitch8, reject));
    }
    sim->ClearRequestLog(kSwitch8);
    boxAnswer = c.boxAnswer;
    Click(page->Button(Page::IDC_EQUIP_RESET_COUNTER));
    ASSERT_EQ(boxes, std::vector<std::string>{"Reset frame counter.\nContinue?"});
    if (c.stays) {
        Spin(100);
        EXPECT_EQ(Shown(), page);
        EXPECT_TRUE(page->Button(Page::IDC_EQUIP_RESTART)->isEnabled());
        EXPECT_TRUE(Requests(kSwitch8, SIMF_CLEAR_COUNTER).empty());
        EXPECT_EQ(node->data->portStatus[3].octetsTx.load(), 103);
        return;
    }
    CResultScreen* result =
        c.success ? static_cast<CResultScreen*>(WaitForPage<CScreenSwitch3SecondWait>())
                  : static_cast<CResultScreen*>(WaitForPage<CScreenSwitchMessage>());
    ASSERT_NE(result, nullptr) << c.what;
    EXPECT_EQ(result->title, "Reset frame counter");
    EXPECT_EQ(result->lines[0],
              c.success ? "Frame counter resetting complete." : "Failed to reset frame counter.");
    EXPECT_EQ(result->nextScreen, SCREEN_EQUIP);
    const std::vector<SIMREQUESTLOG> sent = Requests(kSwitch8, SIMF_CLEAR_COUNTER);
    ASSERT_EQ(static_cast<int>(sent.size()), c.requests);
    EXPECT_EQ(sent[0].operation, OP_EXECUTE);
    EXPECT_EQ(node->data->portStatus[3].octetsTx.load(), c.success ? 0 : 103);
    EXPECT_EQ(node->data->portStatus[7].framesRx[2].load(), c.success ? 0 : 7);
    // The result page's button returns to the equipment page.
    Click(result->Button(CResultScreen::IDC_RESULT_BUTTON));
    EXPECT_NE(WaitForPage<Page>(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EquipResetCounter,
    ::testing::Values(ResetCase{"confirmed", CNorvelApp::BOX_OK, false, 1, true, false},
                      ResetCase{"refused by the switch", CNorvelApp::BOX_OK, true, 1, false, false},
                      ResetCase{"cancelled", CNorvelApp::BOX_CANCEL, false, 0, false, true}));

TEST_F(EquipPageWire, RestartClosesTheFrameAndTheSwitchComesBackWithItsSettings)
{
    SIMKNOBS knobs;
    ASSERT_TRUE(sim->GetKnobs(kSwitch8, knobs));
    knobs.restartSilenceMs = 3000;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
    Page* page = OpenByDoubleClick();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(node->SetSystemName("kept-name", 1), 1);
    sim->ClearRequestLog(kSwitch8);
    Click(page->Button(Page::IDC_EQUIP_RESTART));
    ASSERT_EQ(boxes, std::vector<std::string>{"Restart.\nContinue?"});
    ASSERT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    const std::vector<SIMREQUESTLOG> sent = Requests(kSwitch8, SIMF_RESTART);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].operation, OP_EXECUTE);
    Spin(50);
    EXPECT_EQ(Shown(), nullptr) << "no result page";
    // Directly below the PC: removed at once, registered again once it
    // answers. (A frame that closed only then would find the node back.)
    EXPECT_EQ(NodeOf(kSwitch8), nullptr) << "the frame did not close at once";
    L2SWITCHNODE* again = WaitForSwitch(kSwitch8, kMustComeMs);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->data->systemName.Get(), "kept-name");
    std::string simName;
    sim->GetSystemName(kSwitch8, simName);
    EXPECT_EQ(simName, "kept-name");
    EXPECT_TRUE(boxes.size() == 1) << "no Lost switch hub.: the page had closed";
}

TEST_F(EquipPageWire, RefusedRestartShowsTheMessagePage)
{
    Page* page = OpenByDoubleClick();
    ASSERT_NE(page, nullptr);
    SIMREJECT reject;
    reject.functionId = SIMF_RESTART;
    ASSERT_TRUE(sim->RejectFunction(kSwitch8, reject));
    Click(page->Button(Page::IDC_EQUIP_RESTART));
    auto* failed = WaitForPage<CScreenSwitchMessage>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->title, "Restart");
    EXPECT_EQ(failed->lines[0], "Failed to restart.");
    EXPECT_EQ(failed->lines[1], "Illegal parameter.");
    EXPECT_EQ(failed->nextScreen, SCREEN_EQUIP);
    EXPECT_NE(NodeOf(kSwitch8), nullptr);
}

// The switch is lost while a confirmation box is open (its message loop
// runs the removal): OK then does nothing, neither on the wire nor in the
// stored record, and the page that the removal closed is not used again.
struct LostDuringBoxCase {
    const char* what;
    int32_t button;
    const char* question;
    bool loopRuns;  // the box's loop also handles the page's close
};

void PrintTo(const LostDuringBoxCase& c, std::ostream* os)
{
    *os << c.what;
}

class EquipLostDuringBox : public EquipPageWire,
                           public ::testing::WithParamInterface<LostDuringBoxCase> {};

TEST_P(EquipLostDuringBox, OkAfterTheSwitchWasLostDoesNothing)
{
    const LostDuringBoxCase& c = GetParam();
    Page* page = OpenByDoubleClick();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(node->SetSystemName("kept-name", 1), 1);
    sim->ClearRequestLog(kSwitch8);
    theApp.messageBoxHook = [this, &c](const std::string& text, const std::string&,
                                       CNorvelApp::BoxButtons, CNorvelApp::BoxIcon) {
        boxes.push_back(text);
        if (text == c.question) {
            // The switch directly below the PC goes with its tree entry.
            theApp.OnForgetRootSwitch(node);
            if (c.loopRuns)
                Spin(50);
        }
        return CNorvelApp::BOX_OK;
    };
    Click(page->Button(c.button));
    EXPECT_EQ(NodeOf(kSwitch8), nullptr) << c.what;
    EXPECT_EQ(boxes, (std::vector<std::string>{c.question, "Lost switch hub."})) << c.what;
    Spin(300);
    EXPECT_FALSE(Frame()->isVisible()) << c.what;
    EXPECT_EQ(Frame()->idle.load(), 1) << c.what;
    EXPECT_EQ(Shown(), nullptr) << c.what;
    EXPECT_TRUE(theApp.screens.empty()) << c.what;
    EXPECT_TRUE(Requests(kSwitch8, SIMF_CLEAR_COUNTER).empty()) << c.what;
    EXPECT_TRUE(Requests(kSwitch8, SIMF_RESTART).empty()) << c.what;
    // The stored record keeps the switch's settings.
    EXPECT_NE(ConfigFileText().find("kept-name"), std::string::npos) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, EquipLostDuringBox,
    ::testing::Values(LostDuringBoxCase{"reset, page deleted", Page::IDC_EQUIP_RESET_COUNTER,
                                        "Reset frame counter.\nContinue?", true},
                      LostDuringBoxCase{"restart, page deleted", Page::IDC_EQUIP_RESTART,
                                        "Restart.\nContinue?", true},
                      LostDuringBoxCase{"restart, page closed", Page::IDC_EQUIP_RESTART,
                                        "Restart.\nContinue?", false},
                      LostDuringBoxCase{"factory default, page deleted",
                                        Page::IDC_EQUIP_FACTORY_DEFAULT,
                                        "Return to factory default.\nContinue?", true},
                      LostDuringBoxCase{"factory default, page closed",
                                        Page::IDC_EQUIP_FACTORY_DEFAULT,
                                        "Return to factory default.\nContinue?", false}));

struct FactoryCase {
    const char* what;
    bool otherSwitchShares100;
    bool messagePage;  // else the frame just closes
};

class EquipFactoryDefault : public EquipPageWire,
                            public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(EquipFactoryDefault, StoredRecordReturnsToFactoryAndTheSwitchFollows)
{
    const FactoryCase& c = GetParam();
    node = WaitForSwitch(kSwitch8);
    ASSERT_NE(node, nullptr);
    const uint64_t id = node->instanceId;
    L2SWITCHNODE* other = WaitForSwitch(kSwitch24);
    ASSERT_NE(other, nullptr);
    // This switch: a name and VLANs 100 and 200; the other maybe VLAN 100.
    ASSERT_EQ(node->SetSystemName("custom", 1), 1);
    ASSERT_EQ(node->SetVlanId(1, 100, 1), 1);
    ASSERT_EQ(node->SetVlanId(2, 200, 1), 1);
    ASSERT_EQ(theApp.AddOrRenameVlan(100, "sales", nullptr), 1);
    ASSERT_EQ(theApp.AddOrRenameVlan(200, "lab", nullptr), 1);
    if (c.otherSwitchShares100) {
        ASSERT_EQ(other->SetVlanId(1, 100, 1), 1);
    }
    DoubleClickTile(node);
    Page* page = WaitForPage<Page>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Button(Page::IDC_EQUIP_VLANID) != nullptr);
    sim->ClearRequestLog(kSwitch8);

    Click(page->Button(Page::IDC_EQUIP_FACTORY_DEFAULT));
    // The return to factory settings sends nothing itself (status polls of
    // the switch's worker may read meanwhile).
    for (const SIMREQUESTLOG& entry : FunctionRequests(kSwitch8))
        EXPECT_EQ(entry.operation, OP_GET) << "function " << entry.functionId;
    ASSERT_EQ(boxes, std::vector<std::string>{"Return to factory default.\nContinue?"});
    EXPECT_EQ(theApp.GetVlanName(200), "") << "VLAN 200 was used by this switch only";
    EXPECT_EQ(theApp.GetVlanName(100), c.otherSwitchShares100 ? "sales" : "");
    if (c.messagePage) {
        auto* shown = WaitForPage<CScreenSwitchMessage>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->title, "Return to factory default");
        EXPECT_EQ(shown->lines[0],
                  "Returned to factory default.\nThe VLAN ID below was not deleted "
                  "because other switch had VLAN setting.");
        EXPECT_EQ(shown->lines[1], "100");
        EXPECT_EQ(shown->switchNode, nullptr);
        EXPECT_EQ(shown->nextScreen, SCREEN_NONE);
        EXPECT_EQ(shown->Button(CResultScreen::IDC_RESULT_BUTTON)->text(), "Close");
    } else {
        ASSERT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    }
    // Forgotten at once, registered again, and the reflection gives the
    // switch its factory settings.
    EXPECT_TRUE(SpinUntil([&] { return NodeReplaced(kSwitch8, id); }, kMustComeMs));
    L2SWITCHNODE* again = WaitForSwitch(kSwitch8, kMustComeMs);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->data->systemName.Get(), "QVR4300-8G_S8-0001");
    EXPECT_EQ(again->data->vlanId[1], 1);
    std::string simName;
    sim->GetSystemName(kSwitch8, simName);
    EXPECT_EQ(simName, "QVR4300-8G_S8-0001");
    int64_t vid = 0;
    ASSERT_TRUE(sim->GetValue(kSwitch8, SIMF_VLAN_ID, 2, 0, vid));
    EXPECT_EQ(vid, 1);
    const std::string file = ConfigFileText();
    EXPECT_EQ(file.find("custom"), std::string::npos) << file;
    EXPECT_EQ(file.find(" lab"), std::string::npos) << file;
}

INSTANTIATE_TEST_SUITE_P(Vlans, EquipFactoryDefault,
                         ::testing::Values(FactoryCase{"VID 100 shared", true, true},
                                           FactoryCase{"no shared VID", false, false}));

}  // namespace
