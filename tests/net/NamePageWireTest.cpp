// The switch name page on the wire: the name typed and sent in mode 1 (an
// unchanged name sends nothing, the model-serial name is a return to the
// default, a rejected name leads to the message page and back), the record
// and configuration file afterwards, the result page and its button, Cancel
// and Esc, a page closed while its worker waits for a silent switch, and the
// removal of the page's switch.

#include "screens/ResultPages.h"
#include "screens/ScreenSwitchName.h"
#include "sim/SimFunctions.h"
#include "tests/net/PageWire.h"
#include "tests/support/Waits.h"

#include <QPushButton>

#include <chrono>

namespace {

using pagewire::kSwitch8;
using Page = CScreenSwitchName;

class NamePageWire : public pagewire::PageWire {
protected:
    // The name page of the 8-port switch, opened as the equipment page's
    // Configure button opens it.
    Page* OpenNamePage()
    {
        node = WaitForSwitch(kSwitch8);
        if (!node)
            return nullptr;
        theApp.OpenSwitchNameScreen(node);
        return WaitForPage<Page>();
    }

    std::string SimName() const
    {
        std::string name;
        sim->GetSystemName(kSwitch8, name);
        return name;
    }

    L2SWITCHNODE* node = nullptr;
};

struct RenameCase {
    const char* storedName;    // the record's name before, null: as registered
    const char* typed;         // into the emptied edit
    const char* expectedName;  // in the record afterwards
    int requests;              // system-name requests sent
    int32_t operation;         // of the request, when one was sent
    bool nameInFile;           // a default name has no line of its own
};

class NamePageRename : public NamePageWire, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(NamePageRename, OkSendsTheNameAndTheSuccessPageLeadsBackToTheEquipmentPage)
{
    const RenameCase& c = GetParam();
    if (c.storedName) {
        node = WaitForSwitch(kSwitch8);
        ASSERT_NE(node, nullptr);
        node->data->systemName = c.storedName;
    }
    Page* page = OpenNamePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Edit(Page::IDC_NAME_EDIT)->text().toStdString(), node->data->systemName.Get())
        << "filled from the record";
    sim->ClearRequestLog(kSwitch8);
    Type(page->Edit(Page::IDC_NAME_EDIT), QString::fromUtf8(c.typed));
    Click(page->Button(Page::IDC_NAME_OK));
    auto* done = WaitForPage<CScreenSwitch3SecondWait>();
    ASSERT_NE(done, nullptr) << "no success page";
    EXPECT_EQ(done->title, "Configure switch name");
    EXPECT_EQ(done->lines[0], "Switch name configuration normally reflected.");
    EXPECT_EQ(done->nextScreen, SCREEN_EQUIP);
    EXPECT_EQ(done->switchNode, node);

    const std::vector<SIMREQUESTLOG> sent = Requests(kSwitch8, SIMF_SYSTEM_NAME);
    ASSERT_EQ(static_cast<int>(sent.size()), c.requests);
    if (c.requests == 1) {
        EXPECT_EQ(sent[0].operation, c.operation)
            << node->data->modelName.Get() << " / " << node->data->serialNumber.Get();
        if (c.operation == OP_SET) {
            EXPECT_EQ(sent[0].octets, c.expectedName);
        }
    }
    EXPECT_EQ(node->data->systemName.Get(), c.expectedName);
    EXPECT_EQ(SimName(), c.expectedName);
    const std::string file = ConfigFileText();
    if (c.nameInFile)
        EXPECT_NE(file.find(std::string("system-name ") + c.expectedName), std::string::npos)
            << file;
    else
        EXPECT_EQ(file.find("system-name"), std::string::npos) << file;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamePageRename,
    ::testing::Values(RenameCase{nullptr, "core-sw_1", "core-sw_1", 1, OP_SET, true},
                      // The model and serial number joined: a return to the default name.
                      RenameCase{"old", "QVR4300-8G_S8-0001", "QVR4300-8G_S8-0001", 1,
                                 OP_SET_DEFAULT, false},
                      // The edit keeps the first 32 characters; blanks and dots never arrive.
                      RenameCase{nullptr, "a.b c0123456789012345678901234567890",
                                 "abc01234567890123456789012345678", 1, OP_SET, true}));

// Also for a switch whose own name holds characters the edit does not take.
TEST_F(NamePageWire, UnchangedNameSendsNothingAndSucceeds)
{
    for (const char* stored : {static_cast<const char*>(nullptr), "lab switch"}) {
        SCOPED_TRACE(stored ? stored : "as registered");
        if (stored) {
            ASSERT_NE(node, nullptr);
            node->data->systemName = stored;
        }
        Page* page = OpenNamePage();
        ASSERT_NE(page, nullptr);
        sim->ClearRequestLog(kSwitch8);
        Click(page->Button(Page::IDC_NAME_OK));
        ASSERT_NE(WaitForPage<CScreenSwitch3SecondWait>(), nullptr);
        EXPECT_TRUE(Requests(kSwitch8, SIMF_SYSTEM_NAME).empty());
    }
}

TEST_F(NamePageWire, RejectedNameShowsTheMessagePageWhoseButtonReopensThePage)
{
    Page* page = OpenNamePage();
    ASSERT_NE(page, nullptr);
    const std::string before = node->data->systemName.Get();
    SIMREJECT reject;
    reject.functionId = SIMF_SYSTEM_NAME;
    reject.result = RESULT_ILLEGAL_PARAMETER;
    ASSERT_TRUE(sim->RejectFunction(kSwitch8, reject));
    Type(page->Edit(Page::IDC_NAME_EDIT), "refused");
    Click(page->Button(Page::IDC_NAME_OK));
    auto* failed = WaitForPage<CScreenSwitchMessage>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->lines[0], "Switch name configuration error.");
    EXPECT_EQ(failed->lines[1], "Illegal parameter.") << "the switch's error";
    EXPECT_EQ(failed->nextScreen, SCREEN_NAME);
    EXPECT_EQ(failed->Button(CResultScreen::IDC_RESULT_BUTTON)->text(), "Back to setting page");
    EXPECT_EQ(node->data->systemName.Get(), before) << "the record keeps the old name";

    ASSERT_TRUE(sim->ClearRejects(kSwitch8));
    Click(failed->Button(CResultScreen::IDC_RESULT_BUTTON));
    Page* again = WaitForPage<Page>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Edit(Page::IDC_NAME_EDIT)->text().toStdString(), before)
        << "reopened with the switch's current name";
}

// Text can reach the edit by routes its filter does not see (the program's
// setText stands for them here): OK refuses a name the switch and the file
// cannot hold, and sends nothing.
TEST_F(NamePageWire, OkRefusesANameWithCharactersOutsideTheNameAndSendsNothing)
{
    // Both switches registered: no registration saves the file between the
    // snapshots below and the checks.
    ASSERT_NE(WaitForSwitch(pagewire::kSwitch24), nullptr);
    for (const char* bad : {"Bad name", "a.b", "x;\x01y", "\xE3\x81\x82"}) {
        SCOPED_TRACE(bad);
        Page* page = OpenNamePage();
        ASSERT_NE(page, nullptr);
        const std::string before = node->data->systemName.Get();
        const std::string configBefore = ConfigFileText();
        sim->ClearRequestLog(kSwitch8);
        page->Edit(Page::IDC_NAME_EDIT)->setText(QString::fromUtf8(bad));
        Click(page->Button(Page::IDC_NAME_OK));
        auto* refused = WaitForPage<CScreenSwitchMessage>();
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->title, "Configure switch name");
        EXPECT_EQ(refused->lines[0], "Switch name configuration error.");
        EXPECT_EQ(refused->lines[1], "Illegal parameter.");
        EXPECT_EQ(refused->nextScreen, SCREEN_NAME);
        Spin(100);
        EXPECT_TRUE(Requests(kSwitch8, SIMF_SYSTEM_NAME).empty());
        EXPECT_EQ(node->data->systemName.Get(), before);
        EXPECT_EQ(ConfigFileText(), configBefore);
        EXPECT_EQ(SimName(), before);
    }
}

TEST_F(NamePageWire, PageClosedWhileItsWorkerWaitsForASilentSwitchSendsNothingMore)
{
    Page* page = OpenNamePage();
    ASSERT_NE(page, nullptr);
    {
        // The silent switch must not be lost meanwhile.
        platform::Lock lock(theApp.configLock);
        theApp.configData.watchInterval = 10;
        theApp.configData.watchDownCount = 10;
    }
    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    sim->ClearRequestLog(kSwitch8);
    Type(page->Edit(Page::IDC_NAME_EDIT), "never");
    Click(page->Button(Page::IDC_NAME_OK));
    ASSERT_TRUE(SpinUntil([&] { return !Requests(kSwitch8, SIMF_SYSTEM_NAME).empty(); },
                          testsupport::kMustComeMs));
    EXPECT_EQ(Frame()->idle.load(), 0);
    // Busy: a double-click on the tile opens nothing, Esc and the frame's
    // close do nothing.
    DoubleClickTile(node);
    QTest::keyClick(page, Qt::Key_Escape);
    Frame()->PostClose();
    Spin(50);
    EXPECT_EQ(Shown(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(theApp.screens.size(), 1u);
    // The close waits for the one request in progress (its tries run out),
    // not for another request's five tries: each try's wait may be as late
    // as the machine made a sleeper meanwhile.
    testsupport::WakeLateness lateness;
    const auto start = std::chrono::steady_clock::now();
    page->OnClose();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(8) + 5 * lateness.Worst());
    const size_t sentAtClose = Requests(kSwitch8, SIMF_SYSTEM_NAME).size();
    EXPECT_EQ(Frame()->idle.load(), 1);
    Spin(300);
    EXPECT_EQ(Requests(kSwitch8, SIMF_SYSTEM_NAME).size(), sentAtClose);
    EXPECT_EQ(Shown(), nullptr) << "no result page";
    EXPECT_TRUE(theApp.screens.empty());
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_NE(node->data->systemName.Get(), "never");
}

TEST_F(NamePageWire, RemovingThePagesSwitchClosesItWithLostSwitchHub)
{
    Page* page = OpenNamePage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    Type(page->Edit(Page::IDC_NAME_EDIT), "lost");
    Click(page->Button(Page::IDC_NAME_OK));
    ASSERT_TRUE(SpinUntil([&] { return NodeOf(kSwitch8) == nullptr; }, testsupport::kMustComeMs))
        << "the silent switch is lost";
    EXPECT_EQ(boxes, std::vector<std::string>{"Lost switch hub."});
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_EQ(Frame()->idle.load(), 1);
    Spin(50);
    EXPECT_EQ(Shown(), nullptr) << "no result page for a lost switch";
    EXPECT_TRUE(theApp.screens.empty());
}

}  // namespace
