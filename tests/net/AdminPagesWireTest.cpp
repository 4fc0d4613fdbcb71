// The administrator pages on the wire, with the main window and both
// simulated switches registered: the administrator page from a double-click
// on the PC picture (identified switches only, widths growing with a long
// name, "Lost Switch." and a fresh page, a row's Load reaching its own switch
// alone: removed, back at the list's end, its identity pending), the
// monitoring settings page (the range table, the file and the polling
// afterwards, Cancel), the configuration load page (Refer through the dialog
// hook, the restart notice that goes when the reflection ends, a file that
// cannot be read, a pipe or a device) and the configuration save page (the
// link rectangle, the proposed name, a failed save and its way back), and
// the file dialogs of both (a long chosen path used whole, the folder each
// kind opens in).

#include "app/SwitchConfigFile.h"
#include "mainwnd/ToppageTopDlg.h"
#include "protocol/FunctionTable.h"
#include "screens/AdminPageLayout.h"
#include "screens/FileDialogs.h"
#include "screens/ResultPages.h"
#include "screens/ScreenAdmin.h"
#include "screens/ScreenAdminControl.h"
#include "screens/ScreenAdminLoadConfig.h"
#include "screens/ScreenAdminSaveConfig.h"
#include "screens/ScreenSwitchFirmUpdate.h"
#include "tests/net/PageWire.h"
#include "tests/support/Waits.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <vector>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;
using testsupport::kMustComeMs;

class AdminPagesWire : public pagewire::PageWire {
protected:
    void SetUp() override
    {
        PageWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fileDialogHook = [this](QWidget*, const FILEDIALOGREQUEST& request) {
            dialogs.push_back(request);
            return dialogAnswer;
        };
    }

    void TearDown() override
    {
        fileDialogHook = nullptr;
        PageWire::TearDown();
    }

    // Both switches registered; the administrator page opened by a
    // double-click on the PC picture.
    CScreenAdmin* OpenAdminFromPcPicture()
    {
        node8 = WaitForSwitch(kSwitch8);
        node24 = WaitForSwitch(kSwitch24);
        if (!node8 || !node24)
            return nullptr;
        CToppageTopDlg& top = frame->view->topDialog;
        QTest::mouseDClick(&top, Qt::LeftButton, {}, top.pcPictureRect.center());
        return WaitForPage<CScreenAdmin>();
    }

    int32_t RowOf(const CScreenAdmin& page, const L2SWITCHNODE* node) const
    {
        for (size_t r = 0; r < page.Rows().size(); ++r)
            if (theApp.FindRegisteredNode(page.Rows()[r].macAddress.data()) == node)
                return static_cast<int32_t>(r);
        return -1;
    }

    static void Release(QWidget* page, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(page, button, {}, at);
        QTest::mouseRelease(page, button, {}, at);
    }

    std::string UserFile(const char* name) const { return dataFolder + "/" + name; }

    // Both switches registered, the switch of row named given a name of the
    // user's (GiveName), and the administrator page opened from the PC
    // picture with the two rows in list order; rows gets their MACs. Null
    // when any step fails.
    CScreenAdmin* OpenWithNamedRow(size_t named, std::array<SIMMAC, 2>& rows)
    {
        if (!WaitForSwitch(kSwitch8) || !WaitForSwitch(kSwitch24) || theApp.switchNodes.size() != 2)
            return nullptr;
        for (size_t r = 0; r < 2; ++r)
            std::copy_n(theApp.switchNodes[r]->data->macAddress, MAC_ADDRESS_SIZE, rows[r].begin());
        GiveName(rows[named], kUserName);
        CScreenAdmin* page = HasFatalFailure() ? nullptr : OpenAdminFromPcPicture();
        if (!page || page->Rows().size() != 2 || page->Rows()[0].macAddress != rows[0] ||
            page->Rows()[1].macAddress != rows[1])
            return nullptr;
        return page;
    }

    static constexpr const char* kUserName = "Core-Rack-A";

    // The switch gets a name of the user's (on the switch, in its record and
    // the file) and has ended the configuration check that the change
    // brings at the next search.
    void GiveName(const SIMMAC& mac, const std::string& name)
    {
        L2SWITCHNODE* node = NodeOf(mac);
        ASSERT_NE(node, nullptr);
        sim->ClearRequestLog(mac);
        ASSERT_EQ(node->SetSystemName(name, 1), 1);
        ASSERT_TRUE(SpinUntil(
            [&] {
                return sim->CountRequests(mac, MSG_CONFIG_CHECK_REQUEST) > 0 &&
                       node->data->state.load() == SWSTATE_IDLE && node->data->modelCode != 0;
            },
            kMustComeMs));
    }

    // A file that holds a block for the switch mac alone.
    std::string FileFor(const SIMMAC& mac, int32_t loopDetectCount) const
    {
        const std::string path =
            UserFile(("load-" + FormatSimMac(mac).substr(12) + ".txt").c_str());
        std::ofstream out(path, std::ios::binary);
        out << "switch control watch interval 3 3\r\nswitch control use lan1 on\r\n\r\n"
            << "switch select " << FormatSimMac(mac) << "\r\n"
            << "#switch control function get model-name "
            << (mac == kSwitch24 ? MODEL_NAME_24PORT : MODEL_NAME_8PORT) << "\r\n"
            << "switch control function set loopdetect-count " << loopDetectCount << "\r\n";
        return path;
    }

    // The switch falls silent until the tool has removed it.
    void SilenceUntilRemoved(const SIMMAC& mac)
    {
        ASSERT_TRUE(sim->SetSilent(mac, true));
        ASSERT_TRUE(SpinUntil([&] { return NodeOf(mac) == nullptr; }, kMustComeMs));
    }

    // Row r's Load pressed as a user presses it; when it opens a load page,
    // path is typed there and OK pressed. The switch of that load page, or
    // null when none opened.
    L2SWITCHNODE* LoadThroughRow(CScreenAdmin* page, int32_t r, const std::string& path)
    {
        Click(page->Button(CScreenAdmin::IDC_ADMIN_LOAD_FIRST + r));
        auto* load = dynamic_cast<CScreenAdminLoadConfig*>(Shown());
        if (!load)
            return nullptr;
        L2SWITCHNODE* target = load->switchNode;
        Type(load->Edit(CScreenAdminLoadConfig::IDC_LOADCFG_PATH), QString::fromStdString(path));
        Click(load->Button(CScreenAdminLoadConfig::IDC_LOADCFG_OK));
        return target;
    }

    // After "Lost Switch.": a fresh administrator page that lists the switch
    // mac alone.
    void ExpectFreshPageOf(const SIMMAC& mac)
    {
        auto* fresh = WaitForPage<CScreenAdmin>();
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(fresh->Rows().size(), 1u);
        EXPECT_EQ(fresh->Rows()[0].macAddress, mac);
    }

    // The switch mac kept the name GiveName gave it, in its record, the file
    // and on the switch, and has been sent no change and no configuration
    // check since its request log was cleared.
    void ExpectUntouched(const SIMMAC& mac, const std::string& name)
    {
        Spin(300);  // a reflection asked for has begun by then
        const L2SWITCHNODE* node = NodeOf(mac);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->data->systemName.Get(), name);
        EXPECT_NE(node->data->modelCode, MODEL_UNKNOWN);
        EXPECT_NE(ConfigFileText().find("switch control function set system-name " + name + "\r\n"),
                  std::string::npos);
        std::string onSwitch;
        ASSERT_TRUE(sim->GetSystemName(mac, onSwitch));
        EXPECT_EQ(onSwitch, name);
        EXPECT_EQ(sim->CountRequests(mac, MSG_CONFIG_CHECK_REQUEST), 0);
        EXPECT_EQ(sim->CountRequests(mac, MSG_CONFIG_SYNC_REQUEST), 0);
        EXPECT_EQ(sim->CountRequests(mac, MSG_FUNCTION_REQUEST, 0, OP_SET) +
                      sim->CountRequests(mac, MSG_FUNCTION_REQUEST, 0, OP_SET_DEFAULT),
                  0);
    }

    L2SWITCHNODE* node8 = nullptr;
    L2SWITCHNODE* node24 = nullptr;
    std::vector<FILEDIALOGREQUEST> dialogs;
    std::optional<std::string> dialogAnswer;
};

TEST_F(AdminPagesWire, PcPictureOpensTheTableOfIdentifiedSwitches)
{
    CScreenAdmin* page = OpenAdminFromPcPicture();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Rows().size(), 2u);
    for (size_t r = 0; r < 2; ++r) {
        const CScreenAdmin::ROW& row = page->Rows()[r];
        const L2SWITCHNODE* node = theApp.FindRegisteredNode(row.macAddress.data());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(row.name, node->data->systemName.Get());
        EXPECT_EQ(row.model, node->data->modelName.Get());
        EXPECT_EQ(row.serial, node->data->serialNumber.Get());
        EXPECT_EQ(row.mac, node->data->macText.Get());
        EXPECT_TRUE(page->Button(CScreenAdmin::IDC_ADMIN_LOAD_FIRST + static_cast<int32_t>(r))
                        ->isVisible());
        EXPECT_FALSE(page->Button(CScreenAdmin::IDC_ADMIN_SAVE_FIRST + static_cast<int32_t>(r))
                         ->isVisible());
    }
    EXPECT_EQ(page->size(), QSize(page->Layout().Width(), 285 + 44));
    EXPECT_EQ(page->Button(CScreenAdmin::IDC_ADMIN_CLOSE)->geometry(), page->Layout().Close());

    // Load of the 24-port row opens that switch's load page.
    const int32_t row24 = RowOf(*page, node24);
    ASSERT_GE(row24, 0);
    Click(page->Button(CScreenAdmin::IDC_ADMIN_LOAD_FIRST + row24));
    auto* load = WaitForPage<CScreenAdminLoadConfig>();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->switchNode, node24);
    EXPECT_EQ(load->port, -1);

    // Esc on the load page: the administrator page again; Esc there closes the frame.
    QTest::keyClick(load, Qt::Key_Escape);
    page = WaitForPage<CScreenAdmin>();
    ASSERT_NE(page, nullptr);
    Click(page->Button(CScreenAdmin::IDC_ADMIN_CLOSE));
    EXPECT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    theApp.OpenAdminScreen();
    page = WaitForPage<CScreenAdmin>();
    ASSERT_NE(page, nullptr);
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
}

TEST_F(AdminPagesWire, UnidentifiedSwitchIsNotListedAndALongNameWidensThePage)
{
    ASSERT_NE(OpenAdminFromPcPicture(), nullptr);
    const std::string longName = "Distribution-Switch-Building-C-Floor-4-Rack-17";
    node24->data->systemName = longName;
    node8->data->modelCode = MODEL_UNKNOWN;
    theApp.OpenAdminScreen();
    Spin(20);
    auto* page = dynamic_cast<CScreenAdmin*>(Shown());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Rows().size(), 1u);
    EXPECT_EQ(page->Rows()[0].name, longName);
    const int32_t width =
        QFontMetrics(page->pageFont).horizontalAdvance(QString::fromStdString(longName));
    ASSERT_GT(width, AdminPageLayout::kNameBase);
    const int32_t grown = width - AdminPageLayout::kNameBase;
    EXPECT_EQ(page->Layout().nameExtra, grown);
    EXPECT_EQ(page->width(), 850 + grown);
    EXPECT_EQ(page->height(), 285 + 22);
    EXPECT_EQ(page->Button(CScreenAdmin::IDC_ADMIN_LOAD_FIRST)->geometry().left(), 713 + grown);
    EXPECT_EQ(page->Button(CScreenAdmin::IDC_ADMIN_CONFIGURE)->geometry().left(), 695 + grown);
    // The name drawn in its column ends before the model column begins.
    EXPECT_LE(12 + width, page->Layout().SwitchTextX()[1]);
}

TEST_F(AdminPagesWire, LoadForASwitchLostSinceThePageOpenedShowsLostSwitchAndAFreshPage)
{
    CScreenAdmin* page = OpenAdminFromPcPicture();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Rows().size(), 2u);
    // The switch of the last row goes quiet and is lost (two unanswered
    // cycles of 2 s).
    L2SWITCHNODE* gone = theApp.FindRegisteredNode(page->Rows()[1].macAddress.data());
    ASSERT_NE(gone, nullptr);
    const SIMMAC goneMac = gone == node8 ? kSwitch8 : kSwitch24;
    ASSERT_TRUE(sim->SetSilent(goneMac, true));
    ASSERT_TRUE(SpinUntil([&] { return theApp.switchNodes.size() == 1; }, kMustComeMs));
    ASSERT_EQ(Shown(), page) << "the page stays until a button needs the switch";

    Click(page->Button(CScreenAdmin::IDC_ADMIN_LOAD_FIRST + 1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Lost Switch.");
    auto* fresh = WaitForPage<CScreenAdmin>();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, page);
    ASSERT_EQ(fresh->Rows().size(), 1u);
    EXPECT_NE(fresh->Rows()[0].mac, FormatSimMac(goneMac));
}

// A row's Load acts on the switch the row shows, found by its MAC wherever
// the list holds it now; a removal shifts the list, and a switch that comes
// back is listed at its end.
TEST_F(AdminPagesWire, LoadOfARemovedSwitchsRowShowsLostSwitchAndLeavesTheOtherSwitchAlone)
{
    std::array<SIMMAC, 2> rows{};
    CScreenAdmin* page = OpenWithNamedRow(1, rows);
    ASSERT_NE(page, nullptr);
    const auto [gone, stays] = rows;
    const std::string path = FileFor(gone, 42);
    SilenceUntilRemoved(gone);
    ASSERT_EQ(theApp.GetActiveNode(0), NodeOf(stays)) << "the other switch stands at row 0's index";
    ASSERT_EQ(Shown(), page);
    sim->ClearRequestLog(stays);

    EXPECT_EQ(LoadThroughRow(page, 0, path), nullptr) << "a load page opened for another switch";
    EXPECT_EQ(boxes, std::vector<std::string>{"Lost Switch."});
    ExpectUntouched(stays, kUserName);
    ExpectFreshPageOf(stays);
}

TEST_F(AdminPagesWire, LoadOfASwitchThatCameBackReachesItWhereverItIsListedNow)
{
    std::array<SIMMAC, 2> rows{};
    CScreenAdmin* page = OpenWithNamedRow(1, rows);
    ASSERT_NE(page, nullptr);
    const auto [back, other] = rows;
    SilenceUntilRemoved(back);
    ASSERT_TRUE(sim->SetSilent(back, false));
    L2SWITCHNODE* again = WaitForSwitch(back);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(theApp.GetActiveNode(1), again) << "listed again after the other switch";
    ASSERT_EQ(Shown(), page) << "the rows stay as they were made";
    sim->ClearRequestLog(other);

    EXPECT_EQ(LoadThroughRow(page, 0, FileFor(back, 42)), again);
    EXPECT_NE(WaitForPage<CScreenSwitchReboot>(kMustComeMs), nullptr);
    EXPECT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    EXPECT_TRUE(boxes.empty());
    ExpectUntouched(other, kUserName);
    ASSERT_EQ(NodeOf(back), again);
    EXPECT_EQ(LoadSharedInt(again->data->loopDetectCount), 42);
    const FUNCTIONINFO* function = FindFunctionByName("loopdetect-count");
    ASSERT_NE(function, nullptr);
    int64_t count = 0;
    ASSERT_TRUE(sim->GetValue(back, function->functionId, 0, 0, count));
    EXPECT_EQ(count, 42);
}

TEST_F(AdminPagesWire, LoadNeverReachesASwitchWhoseIdentityIsStillPending)
{
    std::array<SIMMAC, 2> rows{};
    CScreenAdmin* page = OpenWithNamedRow(0, rows);
    ASSERT_NE(page, nullptr);
    const auto [stays, pending] = rows;
    // Back after its removal, the switch answers searches but not the
    // serial-number request of the identity fetch: its node stays on a
    // record of its own, at row 1's index again.
    const FUNCTIONINFO* serial = FindFunctionByName("serial-number");
    ASSERT_NE(serial, nullptr);
    ASSERT_TRUE(sim->RejectFunction(pending, {serial->functionId, 0, OP_GET}));
    SilenceUntilRemoved(pending);
    sim->ClearRequestLog(pending);
    ASSERT_TRUE(sim->SetSilent(pending, false));
    ASSERT_TRUE(SpinUntil(
        [&] {
            return NodeOf(pending) != nullptr && sim->CountRequests(pending, MSG_FUNCTION_REQUEST,
                                                                    serial->functionId, OP_GET) > 0;
        },
        kMustComeMs));
    L2SWITCHNODE* unbound = NodeOf(pending);
    ASSERT_EQ(theApp.GetActiveNode(1), unbound);
    ASSERT_EQ(unbound->data, unbound->ownData) << "not bound to its stored record";
    ASSERT_EQ(Shown(), page);
    sim->ClearRequestLog(pending);
    sim->ClearRequestLog(stays);

    EXPECT_EQ(LoadThroughRow(page, 1, FileFor(pending, 42)), nullptr)
        << "a load page opened for a switch whose identity is pending";
    EXPECT_EQ(boxes, std::vector<std::string>{"Lost Switch."});
    Spin(300);
    EXPECT_NE(LoadSharedInt(unbound->data->loopDetectCount), 42);
    EXPECT_EQ(sim->CountRequests(pending, MSG_CONFIG_CHECK_REQUEST), 0);
    ExpectUntouched(stays, kUserName);
    ExpectFreshPageOf(stays);
}

TEST_F(AdminPagesWire, MonitoringValuesAreCheckedStoredAndPollWithTheNewInterval)
{
    struct Case {
        const char* interval;
        const char* count;
        const char* message;  // second line of the message page; null: accepted
    } cases[] = {
        {"1", "3", "Input value is out of range: monitoring switch intervals"},
        {"11", "3", "Input value is out of range: monitoring switch intervals"},
        {"3", "1", "Input value is out of range: number of times monitored before down detection"},
        {"3", "11", "Input value is out of range: number of times monitored before down detection"},
        {"1", "11", "Input value is out of range: monitoring switch intervals"},
        {"", "5", "Input value is out of range: monitoring switch intervals"},
        {"2", "10", nullptr},
        {"10", "2", nullptr},
    };
    ASSERT_NE(OpenAdminFromPcPicture(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " " + c.count);
        int32_t before[2] = {theApp.configData.watchInterval, theApp.configData.watchDownCount};
        const std::string fileBefore = ConfigFileText();
        theApp.OpenAdminScreen();
        auto* admin = WaitForPage<CScreenAdmin>();
        ASSERT_NE(admin, nullptr);
        Click(admin->Button(CScreenAdmin::IDC_ADMIN_CONFIGURE));
        auto* page = WaitForPage<CScreenAdminControl>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Edit(CScreenAdminControl::IDC_ADMINCTL_INTERVAL)->text().toStdString(),
                  std::to_string(before[0]));
        EXPECT_EQ(page->Edit(CScreenAdminControl::IDC_ADMINCTL_COUNT)->text().toStdString(),
                  std::to_string(before[1]));
        Type(page->Edit(CScreenAdminControl::IDC_ADMINCTL_INTERVAL), c.interval);
        Type(page->Edit(CScreenAdminControl::IDC_ADMINCTL_COUNT), c.count);
        Click(page->Button(CScreenAdminControl::IDC_ADMINCTL_OK));
        if (c.message) {
            auto* message = WaitForPage<CScreenSwitchMessage>();
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->title, "Configure switch control function");
            EXPECT_EQ(message->lines[0], "Failed to configure switch control function.");
            EXPECT_EQ(message->lines[1], c.message);
            EXPECT_EQ(message->nextScreen, SCREEN_ADMIN_CONTROL);
            EXPECT_EQ(theApp.configData.watchInterval, before[0]);
            EXPECT_EQ(theApp.configData.watchDownCount, before[1]);
            EXPECT_EQ(ConfigFileText(), fileBefore);
            // Its button opens the monitoring page again.
            Click(message->Button(CResultScreen::IDC_RESULT_BUTTON));
            ASSERT_NE(WaitForPage<CScreenAdminControl>(), nullptr);
        } else {
            auto* done = WaitForPage<CScreenSwitch3SecondWait>();
            ASSERT_NE(done, nullptr);
            EXPECT_EQ(done->title, "Configure switch control function");
            EXPECT_EQ(done->lines[0], "Configuration successfully changed.");
            EXPECT_EQ(done->nextScreen, SCREEN_ADMIN);
            const int32_t interval = std::atoi(c.interval);
            EXPECT_EQ(theApp.configData.watchInterval, interval);
            EXPECT_EQ(theApp.configData.watchDownCount, std::atoi(c.count));
            EXPECT_EQ(ConfigFileText().substr(0, 36),
                      std::string("switch control watch interval ") + c.interval + " " + c.count +
                          "\r\n");
            {
                platform::Lock lock(frame->view->pollLock);
                EXPECT_EQ(frame->view->pollPeriodMs, interval * 1000);
            }
            Click(done->Button(CResultScreen::IDC_RESULT_BUTTON));
            ASSERT_NE(WaitForPage<CScreenAdmin>(), nullptr);
        }
    }
}

TEST_F(AdminPagesWire, MonitoringCancelAndEscStoreNothing)
{
    ASSERT_NE(OpenAdminFromPcPicture(), nullptr);
    const std::string fileBefore = ConfigFileText();
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "Cancel");
        theApp.OpenAdminControlScreen();
        auto* page = WaitForPage<CScreenAdminControl>();
        ASSERT_NE(page, nullptr);
        Type(page->Edit(CScreenAdminControl::IDC_ADMINCTL_INTERVAL), "7");
        if (escape)
            QTest::keyClick(page->Edit(CScreenAdminControl::IDC_ADMINCTL_INTERVAL), Qt::Key_Escape);
        else
            Click(page->Button(CScreenAdminControl::IDC_ADMINCTL_CANCEL));
        ASSERT_NE(WaitForPage<CScreenAdmin>(), nullptr);
        EXPECT_EQ(theApp.configData.watchInterval, 2);
        EXPECT_EQ(ConfigFileText(), fileBefore);
    }
    // Enter in an edit does nothing.
    theApp.OpenAdminControlScreen();
    auto* page = WaitForPage<CScreenAdminControl>();
    ASSERT_NE(page, nullptr);
    Type(page->Edit(CScreenAdminControl::IDC_ADMINCTL_INTERVAL), "5");
    QTest::keyClick(page->Edit(CScreenAdminControl::IDC_ADMINCTL_INTERVAL), Qt::Key_Return);
    Spin(50);
    EXPECT_EQ(Shown(), page);
    EXPECT_EQ(theApp.configData.watchInterval, 2);
}

TEST_F(AdminPagesWire, LoadPageTakesTheChosenFileAndTheNoticeGoesWhenTheSwitchHasTakenIt)
{
    ASSERT_NE(OpenAdminFromPcPicture(), nullptr);
    // A file of this switch with one setting changed.
    const std::string path = UserFile("load-24.txt");
    {
        std::ofstream out(path, std::ios::binary);
        out << "switch control watch interval 3 3\r\nswitch control use lan1 on\r\n\r\n"
            << "switch select " << FormatSimMac(kSwitch24) << "\r\n"
            << "#switch control function get model-name QVR4300-24G\r\n"
            << "switch control function set loopdetect-count 42\r\n";
    }
    theApp.OpenAdminLoadConfigScreen(node24);
    auto* page = WaitForPage<CScreenAdminLoadConfig>();
    ASSERT_NE(page, nullptr);
    CEdit2* edit = page->Edit(CScreenAdminLoadConfig::IDC_LOADCFG_PATH);

    // Refer, cancelled: nothing changes; then confirmed: the edit takes the path.
    Type(edit, "typed");
    Click(page->Button(CScreenAdminLoadConfig::IDC_LOADCFG_REFER));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].save);
    EXPECT_EQ(edit->text(), "typed");
    dialogAnswer = path;
    Click(page->Button(CScreenAdminLoadConfig::IDC_LOADCFG_REFER));
    EXPECT_EQ(edit->text().toStdString(), path);

    sim->ClearRequestLog(kSwitch24);
    Click(page->Button(CScreenAdminLoadConfig::IDC_LOADCFG_OK));
    auto* notice = WaitForPage<CScreenSwitchReboot>(kMustComeMs);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title, "Update configuration");
    EXPECT_EQ(notice->lines[0], "Update the configuration and restart automatically.");
    EXPECT_EQ(notice->nextScreen, SCREEN_NONE);
    EXPECT_EQ(LoadSharedInt(node24->data->loopDetectCount), 42);
    // The notice closes the frame by itself once the switch has taken the file.
    ASSERT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    int64_t count = 0;
    const FUNCTIONINFO* function = FindFunctionByName("loopdetect-count");
    ASSERT_NE(function, nullptr);
    ASSERT_TRUE(sim->GetValue(kSwitch24, function->functionId, 0, 0, count));
    EXPECT_EQ(count, 42);
    EXPECT_NE(ConfigFileText().find("switch control function set loopdetect-count 42\r\n"),
              std::string::npos);
    EXPECT_EQ(node24->data->serialNumber.Get(), nodetest::kSerial24);
}

TEST_F(AdminPagesWire, LoadPageWithAFileThatCannotBeReadKeepsTheSettings)
{
    ASSERT_NE(OpenAdminFromPcPicture(), nullptr);
    node8->data->loopDetectCount = 17;
    const std::string fileBefore = ConfigFileText();
    theApp.OpenAdminLoadConfigScreen(node8);
    auto* page = WaitForPage<CScreenAdminLoadConfig>();
    ASSERT_NE(page, nullptr);
    // Besides a file that is not there: a named pipe, which must not hold up
    // the window, and a device. (/dev/zero is refused by the same open, see
    // the platform's test: a read of it that went wrong would never end.)
    const std::string fifo = UserFile("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {UserFile("missing.txt"), fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        Type(page->Edit(CScreenAdminLoadConfig::IDC_LOADCFG_PATH), QString::fromStdString(path));
        sim->ClearRequestLog(kSwitch8);
        Click(page->Button(CScreenAdminLoadConfig::IDC_LOADCFG_OK));
        auto* message = WaitForPage<CScreenSwitchMessage>();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->title, "Update configuration");
        EXPECT_EQ(message->lines[0], "Failed to update configuration.");
        EXPECT_EQ(message->lines[1], "Failed to open file.");
        EXPECT_EQ(message->lines[2], path);
        EXPECT_EQ(message->nextScreen, SCREEN_ADMIN_LOAD_CONFIG);
        EXPECT_EQ(LoadSharedInt(node8->data->loopDetectCount), 17);
        EXPECT_EQ(ConfigFileText(), fileBefore);
        Spin(100);
        EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_CONFIG_CHECK_REQUEST), 0);
        Click(message->Button(CResultScreen::IDC_RESULT_BUTTON));
        page = WaitForPage<CScreenAdminLoadConfig>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->switchNode, node8);
    }
}

TEST_F(AdminPagesWire, ChosenLongPathsAreUsedWholeAndDialogsOpenInTheLastFolderOfTheirKind)
{
    const pagewire::ScopedHome home(dataFolder);
    ForgetFileFolders();
    ASSERT_NE(OpenAdminFromPcPicture(), nullptr);
    const auto folderOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    // A file of the 24-port switch at a path of 292 characters.
    std::filesystem::create_directory(UserFile("load"));
    const std::string loadPath = MakeLongPath(UserFile("load"), 292, "-24.txt");
    ASSERT_EQ(loadPath.size(), 292u);
    {
        std::ofstream out(loadPath, std::ios::binary);
        out << "switch control watch interval 3 3\r\nswitch control use lan1 on\r\n\r\n"
            << "switch select " << FormatSimMac(kSwitch24) << "\r\n"
            << "#switch control function get model-name QVR4300-24G\r\n"
            << "switch control function set loopdetect-count 43\r\n";
    }
    theApp.OpenAdminLoadConfigScreen(node24);
    auto* load = WaitForPage<CScreenAdminLoadConfig>();
    ASSERT_NE(load, nullptr);
    dialogAnswer = loadPath;
    Click(load->Button(CScreenAdminLoadConfig::IDC_LOADCFG_REFER));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].folder, dataFolder) << "first in the home folder";
    EXPECT_EQ(load->Edit(CScreenAdminLoadConfig::IDC_LOADCFG_PATH)->text().toStdString(), loadPath);
    Click(load->Button(CScreenAdminLoadConfig::IDC_LOADCFG_OK));
    ASSERT_NE(WaitForPage<CScreenSwitchReboot>(kMustComeMs), nullptr)
        << "the chosen file was not read";
    EXPECT_EQ(LoadSharedInt(node24->data->loopDetectCount), 43);
    ASSERT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));

    // The save dialog opens where the configuration file was chosen, and a
    // long path it returns is written whole.
    std::filesystem::create_directory(UserFile("save"));
    const std::string savePath = MakeLongPath(UserFile("save"), 292, "-24.txt");
    theApp.OpenAdminSaveConfigScreen(node24);
    auto* save = WaitForPage<CScreenAdminSaveConfig>();
    ASSERT_NE(save, nullptr);
    dialogAnswer = savePath;
    Release(save, QPoint(250, 115));
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].folder, folderOf(loadPath));
    EXPECT_EQ(Shown(), save) << "the save failed";
    std::ifstream saved(savePath, std::ios::binary);
    std::ostringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find("switch control function set loopdetect-count 43\r\n"),
              std::string::npos);
    dialogAnswer.reset();
    Release(save, QPoint(250, 115));
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[2].folder, folderOf(savePath));

    // Firmware images are another kind: their first dialog opens at home.
    ASSERT_EQ(theApp.OpenSwitchFirmUpdateScreen(node24), 1);
    auto* firmware = WaitForPage<CScreenSwitchFirmUpdate>();
    ASSERT_NE(firmware, nullptr);
    Click(firmware->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_REFER));
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs[3].folder, dataFolder);
}

TEST_F(AdminPagesWire, SavePageWritesNothingWhenItsSwitchIsLostWhileTheDialogIsOpen)
{
    CScreenAdmin* admin = OpenAdminFromPcPicture();
    ASSERT_NE(admin, nullptr);
    admin->Button(CScreenAdmin::IDC_ADMIN_SAVE_FIRST + RowOf(*admin, node8))->click();
    auto* page = WaitForPage<CScreenAdminSaveConfig>();
    ASSERT_NE(page, nullptr);
    const std::string path = UserFile("lost-8.txt");
    // The program goes on while the dialog is shown: the switch directly
    // below the PC goes, and its removal closes the page.
    fileDialogHook = [&](QWidget*, const FILEDIALOGREQUEST&) {
        theApp.OnForgetRootSwitch(node8);
        return std::optional<std::string>(path);
    };
    Release(page, QPoint(250, 115));
    EXPECT_EQ(NodeOf(kSwitch8), nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>{"Lost switch hub."});
    Spin(300);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_TRUE(theApp.screens.empty());
}

TEST_F(AdminPagesWire, SavePageSavesOnAReleaseInsideTheLinkOnly)
{
    CScreenAdmin* admin = OpenAdminFromPcPicture();
    ASSERT_NE(admin, nullptr);
    node24->data->systemName = "Core-Rack-A";
    // The row's hidden Save button leads to the save page.
    admin->Button(CScreenAdmin::IDC_ADMIN_SAVE_FIRST + RowOf(*admin, node24))->click();
    auto* page = WaitForPage<CScreenAdminSaveConfig>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->switchNode, node24);

    // Misses: right of the link (also on its text beyond x 310), left of it,
    // on its underline's row, and the right button inside it.
    for (const QPoint miss :
         {QPoint(310, 115), QPoint(330, 115), QPoint(224, 115), QPoint(250, 126), QPoint(250, 109)})
        Release(page, miss);
    Release(page, QPoint(250, 115), Qt::RightButton);
    EXPECT_TRUE(dialogs.empty());

    // Inside, cancelled: the dialog was asked with the proposed name; nothing written.
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder))
            names.push_back(entry.path().filename().string());
        return names;
    };
    const std::vector<std::string> filesBefore = files();
    const std::string configBefore = ConfigFileText();
    Release(page, QPoint(225, 110));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].defaultExtension, "txt");
    EXPECT_EQ(dialogs[0].proposedName, "config_qvr-Core-Rack-A.txt");
    EXPECT_EQ(Shown(), page);
    EXPECT_EQ(files(), filesBefore);
    EXPECT_EQ(ConfigFileText(), configBefore);

    // Inside, confirmed: written, and the page stays for another save.
    const std::string path = UserFile("saved-24.txt");
    dialogAnswer = path;
    Release(page, QPoint(309, 125));
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(Shown(), page);
    const std::string saved = [&] {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    EXPECT_EQ(saved.substr(0, 35), "switch control watch interval 3 3\r\n");
    EXPECT_NE(saved.find("switch select " + FormatSimMac(kSwitch24) + "\r\n"), std::string::npos);
    EXPECT_EQ(saved.find(FormatSimMac(kSwitch8)), std::string::npos);

    // A path that cannot be written: the message page names it and leads back here.
    const std::string unwritable = UserFile("no-such-folder/x.txt");
    dialogAnswer = unwritable;
    Release(page, QPoint(250, 115));
    auto* message = WaitForPage<CScreenSwitchMessage>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->title, "設定ファイルの保存");
    EXPECT_EQ(message->lines[0], "設定ファイルの保存に失敗しました。");
    EXPECT_EQ(message->lines[1], "Failed to open file.");
    EXPECT_EQ(message->lines[2], unwritable);
    EXPECT_EQ(message->nextScreen, SCREEN_ADMIN_SAVE_CONFIG);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
    Click(message->Button(CResultScreen::IDC_RESULT_BUTTON));
    auto* again = WaitForPage<CScreenAdminSaveConfig>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->switchNode, node24);
    // Its back button: the administrator page.
    Click(again->Button(CScreenAdminSaveConfig::IDC_SAVECFG_BACK));
    EXPECT_NE(WaitForPage<CScreenAdmin>(), nullptr);
}

}  // namespace
