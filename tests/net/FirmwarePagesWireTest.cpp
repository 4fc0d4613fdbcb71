// The firmware update pages on the wire: the file page opened from the
// equipment page's Execute button, the chooser and the path, the transfer
// page with its progress and every end (restart notice, canceled,
// interrupted, switch errors, a file that does not open), a refused abort,
// the frame held busy during the transfer, the switch lost mid-way ("Lost
// switch hub.") and the network stopped mid-way (no result page), and the
// switch idle and changeable afterwards.

#include "screens/ResultPages.h"
#include "screens/ScreenSwitchEquip.h"
#include "screens/FileDialogs.h"
#include "screens/ScreenSwitchFirmUpdate.h"
#include "screens/ScreenSwitchFirmUpdating.h"
#include "tests/net/FirmwareImage.h"
#include "tests/net/FirmwarePause.h"
#include "tests/net/PageWire.h"
#include "tests/support/Waits.h"

#include <QProgressBar>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;
using testsupport::kMustComeMs;

class FirmwarePagesWire : public pagewire::PageWire {
protected:
    void TearDown() override
    {
        fileDialogHook = nullptr;
        for (const std::string& path : files)
            unlink(path.c_str());
        pagewire::PageWire::TearDown();
    }

    std::string MakeImage(size_t length, uint32_t seed = 5)
    {
        const std::string path = dataFolder + "/fw-" + std::to_string(files.size()) + ".img";
        image = fwtest::WriteImageFile(path, length, seed);
        files.push_back(path);
        return path;
    }

    // The file page, opened by the equipment page's firmware Execute button.
    CScreenSwitchFirmUpdate* OpenFilePage()
    {
        node = WaitForSwitch(kSwitch8);
        if (!node)
            return nullptr;
        theApp.OpenSwitchEquipScreen(node);
        return FilePageFromEquipPage();
    }

    CScreenSwitchFirmUpdate* FilePageFromEquipPage()
    {
        auto* equip = WaitForPage<CScreenSwitchEquip>();
        if (!equip) {
            ADD_FAILURE() << "no equipment page";
            return nullptr;
        }
        Click(equip->Button(CScreenSwitchEquip::IDC_EQUIP_FIRMWARE));
        sim->ClearRequestLog(kSwitch8);
        return WaitForPage<CScreenSwitchFirmUpdate>();
    }

    // The transfer page for path, started from the file page's Execute.
    CScreenSwitchFirmUpdating* StartUpdate(const std::string& path)
    {
        CScreenSwitchFirmUpdate* page = OpenFilePage();
        if (!page)
            return nullptr;
        Type(page->Edit(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_PATH),
             QString::fromStdString(path));
        Click(page->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_EXECUTE));
        return WaitForPage<CScreenSwitchFirmUpdating>();
    }

    int Count(int32_t kind) const { return sim->CountRequests(kSwitch8, kind); }

    bool InPreparationPause(int asked) const
    {
        return fwtest::InPreparationPause(*sim, kSwitch8, *node, asked);
    }

    // An update whose record 3 the switch leaves unanswered, once that
    // record has gone out (records 0 to 3 sent).
    CScreenSwitchFirmUpdating* StartUpdateWaitingAtRecord3()
    {
        SIMKNOBS knobs;
        knobs.recordFaultBlock = 3;
        knobs.recordFaultSilent = true;
        if (!sim->SetKnobs(kSwitch8, knobs))
            return nullptr;
        auto* page = StartUpdate(MakeImage(4000));
        if (!page || !SpinUntil([&] { return Count(MSG_FIRMWARE_DATA_REQUEST) == 4; }, kMustComeMs))
            return nullptr;
        return page;
    }

    // The failure page of the transfer: its texts, its button back to the
    // equipment page, and the switch idle and changeable again.
    void ExpectFailurePage(const std::string& detail)
    {
        auto* page = WaitForPage<CScreenSwitchMessage>(kMustComeMs);
        ASSERT_NE(page, nullptr) << "no failure page";
        EXPECT_EQ(page->title, "Update firmware");
        EXPECT_EQ(page->lines[0], "Firmware update failure.");
        EXPECT_EQ(page->lines[1], detail);
        EXPECT_EQ(page->nextScreen, SCREEN_EQUIP);
        EXPECT_EQ(Frame()->idle.load(), 1);
        // Idle, or a status poll's request begun since (only idle leads
        // there): no firmware state is left.
        const int32_t state = node->data->state.load();
        EXPECT_TRUE(state == SWSTATE_IDLE || state == SWSTATE_REQUEST) << "state " << state;
        Click(page->Button(CResultScreen::IDC_RESULT_BUTTON));
        EXPECT_NE(WaitForPage<CScreenSwitchEquip>(), nullptr);
        ASSERT_TRUE(sim->SetKnobs(kSwitch8, SIMKNOBS{}));
        EXPECT_EQ(node->SetLoopDetectCount(7, 1), 1) << node->GetLastError().code;
    }

    std::vector<std::string> files;
    std::vector<uint8_t> image;
    L2SWITCHNODE* node = nullptr;
};

TEST_F(FirmwarePagesWire, UpdateWithProgressEndsOnTheRestartNotice)
{
    const std::string path = MakeImage(200 * 1024);
    SIMKNOBS knobs;
    knobs.delayMs = 3;  // about 1.3 s for the 401 records: the progress shows
    knobs.restartSilenceMs = 1500;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
    CScreenSwitchFirmUpdate* filePage = OpenFilePage();
    ASSERT_NE(filePage, nullptr);
    fileDialogHook = [&](QWidget*, const FILEDIALOGREQUEST&) {
        return std::optional<std::string>(path);
    };
    Click(filePage->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_REFER));
    EXPECT_EQ(filePage->Edit(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_PATH)->text().toStdString(),
              path);
    Click(filePage->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_EXECUTE));

    auto* page = WaitForPage<CScreenSwitchFirmUpdating>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Frame()->idle.load(), 0);
    // The progress bar and the status line follow the transfer.
    ASSERT_TRUE(SpinUntil(
        [&] { return page->progress->value() > 0 && page->progress->value() < 100; }, kMustComeMs));
    EXPECT_EQ(page->StatusLine(),
              "Updating firmware (" + std::to_string(page->progress->value()) + "%)");
    if (const char* folder = std::getenv("QVR_RENDER_DIR")) {
        EXPECT_TRUE(
            page->grab().save(QString::fromLocal8Bit(folder) + "/firm-updating-progress-en.png"));
    }
    // Meanwhile no other page opens, and neither frame nor main window closes.
    EXPECT_EQ(theApp.OpenSwitchNameScreen(node), 1);
    EXPECT_EQ(Shown(), page);
    Frame()->OnClose();
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());

    auto* notice = WaitForPage<CScreenSwitchReboot>(kMustComeMs);
    ASSERT_NE(notice, nullptr) << "no restart notice";
    EXPECT_EQ(notice->title, "Update firmware");
    EXPECT_EQ(notice->lines[0], "Firmware updated. Auto-reboot will commence.");
    EXPECT_EQ(notice->switchNode, nullptr);
    EXPECT_EQ(notice->nextScreen, SCREEN_NONE);
    EXPECT_EQ(Frame()->idle.load(), 1);
    const std::optional<CSimSwitch> after = sim->Snapshot(kSwitch8);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->lastFirmwareImage, image);
    EXPECT_EQ(after->lastFirmwareDigest, SimImageDigest(image));
    EXPECT_EQ(Count(MSG_FIRMWARE_DATA_REQUEST), 401);
    // The application forgets the restarting switch and finds it again.
    EXPECT_TRUE(SpinUntil([&] { return NodeOf(kSwitch8) == nullptr; }, kMustComeMs));
    EXPECT_NE(WaitForSwitch(kSwitch8, kMustComeMs), nullptr);
    if (Shown() == notice) {
        Click(notice->Button(CResultScreen::IDC_RESULT_BUTTON));
        EXPECT_TRUE(SpinUntil([&] { return !Frame()->isVisible(); }, kMustComeMs));
    }
}

struct EndCase {
    const char* name;
    int32_t prepPending;
    int32_t prepareResult;
    int32_t faultBlock;  // -1 none
    int32_t faultResult;
    bool faultSilent;
    int abortAt;  // 0 none; else after this many firmware requests reached the switch
    bool escape;  // abort with Esc instead of the button
    const char* detail;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class FirmwareEndPages : public FirmwarePagesWire, public ::testing::WithParamInterface<EndCase> {};

TEST_P(FirmwareEndPages, EveryUnsuccessfulEndHasItsPage)
{
    const EndCase& c = GetParam();
    SIMKNOBS knobs;
    knobs.prepPendingCount = c.prepPending;
    knobs.prepareResult = c.prepareResult;
    knobs.recordFaultBlock = c.faultBlock;
    knobs.recordFaultResult = c.faultResult;
    knobs.recordFaultSilent = c.faultSilent;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
    auto* page = StartUpdate(MakeImage(4000));
    ASSERT_NE(page, nullptr);
    if (c.abortAt > 0) {
        ASSERT_TRUE(SpinUntil(
            [&] {
                return Count(MSG_FIRMWARE_PREPARE_REQUEST) + Count(MSG_FIRMWARE_DATA_REQUEST) >=
                       c.abortAt;
            },
            kMustComeMs));
        // Into the pause (the unanswered record waits from its sending on).
        if (c.prepPending > 0) {
            ASSERT_TRUE(SpinUntil([&] { return InPreparationPause(c.abortAt); }, kMustComeMs));
        }
        EXPECT_EQ(Shown(), page);
        if (c.escape)
            QTest::keyClick(page, Qt::Key_Escape);
        else
            Click(page->Button(CScreenSwitchFirmUpdating::IDC_FIRMUPDATING_ABORT));
        EXPECT_EQ(Count(MSG_FIRMWARE_ABORT_REQUEST), 1);
    }
    ExpectFailurePage(c.detail);
}

INSTANTIATE_TEST_SUITE_P(Ends, FirmwareEndPages,
                         ::testing::Values(EndCase{"AbortBetweenRequests", 100, RESULT_OK, -1, 0,
                                                   false, 2, false, "Firmware update is canceled."},
                                           EndCase{"EscapeBetweenRequests", 100, RESULT_OK, -1, 0,
                                                   false, 2, true, "Firmware update is canceled."},
                                           EndCase{"AbortDuringARecord", 0, RESULT_OK, 3, 0, true,
                                                   5, false, "Sending process has interrupted."},
                                           EndCase{"RecordFails", 0, RESULT_OK, 2,
                                                   RESULT_FLASH_WRITE_FAILED, false, 0, false,
                                                   "Failed to rewrite flash ROM."},
                                           EndCase{"PreparationBusy", 1, RESULT_BUSY, -1, 0, false,
                                                   0, false, "Switch is processing other tasks."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwarePagesWire, AFileThatDoesNotOpenLosesNothing)
{
    CScreenSwitchFirmUpdate* page = OpenFilePage();
    ASSERT_NE(page, nullptr);
    // The other switch's registration saves the file: it comes first.
    ASSERT_NE(WaitForSwitch(kSwitch24, kMustComeMs), nullptr);
    const std::string before = ConfigFileText();
    // Besides files that are not there: a named pipe and an endless device,
    // which must not hold up the window.
    const std::string fifo = dataFolder + "/pipe.img";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {std::string(), dataFolder + "/missing.img", dataFolder, fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        Type(page->Edit(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_PATH),
             QString::fromStdString(path));
        Click(page->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_EXECUTE));
        auto* message = WaitForPage<CScreenSwitchMessage>();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->title, "Update firmware");
        EXPECT_EQ(message->lines[0], "Failed to update firmware.");
        EXPECT_EQ(message->lines[1], "Cannot open the firmware file.");
        EXPECT_EQ(message->nextScreen, SCREEN_EQUIP);
        EXPECT_EQ(Frame()->idle.load(), 1);
        Click(message->Button(CResultScreen::IDC_RESULT_BUTTON));
        page = FilePageFromEquipPage();
        ASSERT_NE(page, nullptr);
    }
    EXPECT_EQ(Count(MSG_FIRMWARE_PREPARE_REQUEST), 0);
    EXPECT_EQ(ConfigFileText(), before);
    // Esc and Cancel on the file page lead back to the equipment page.
    QTest::keyClick(page, Qt::Key_Escape);
    page = FilePageFromEquipPage();
    ASSERT_NE(page, nullptr);
    Click(page->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_CANCEL));
    EXPECT_NE(WaitForPage<CScreenSwitchEquip>(), nullptr);
    // The file vanished between the pages, or became a pipe: the transfer
    // page says so.
    for (const std::string& path : {dataFolder + "/missing.img", fifo}) {
        SCOPED_TRACE(path);
        theApp.OpenSwitchFirmUpdatingScreen(node, path);
        ExpectFailurePage("Cannot open the firmware file.");
    }
    EXPECT_EQ(Count(MSG_FIRMWARE_PREPARE_REQUEST), 0);
}

TEST_F(FirmwarePagesWire, AChosenLongPathIsSentWholeAndReferOpensInTheLastFirmwareFolder)
{
    const pagewire::ScopedHome home(dataFolder);
    ForgetFileFolders();
    // 292 characters: more than can be typed into the edit.
    const std::string path = MakeLongPath(dataFolder, 292, ".img");
    ASSERT_EQ(path.size(), 292u);
    image = fwtest::WriteImageFile(path, 3000, 9);
    files.push_back(path);
    CScreenSwitchFirmUpdate* page = OpenFilePage();
    ASSERT_NE(page, nullptr);
    std::vector<std::string> folders;
    std::optional<std::string> answer = path;
    fileDialogHook = [&](QWidget*, const FILEDIALOGREQUEST& request) {
        folders.push_back(request.folder);
        return answer;
    };
    CEdit2* edit = page->Edit(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_PATH);
    Click(page->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_REFER));
    EXPECT_EQ(edit->text().toStdString(), path);
    // Refer again (cancelled): the dialog opens where the image was chosen.
    answer.reset();
    Click(page->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_REFER));
    EXPECT_EQ(folders, (std::vector<std::string>{dataFolder, path.substr(0, path.rfind('/'))}));
    EXPECT_EQ(edit->text().toStdString(), path);

    Click(page->Button(CScreenSwitchFirmUpdate::IDC_FIRMUPDATE_EXECUTE));
    auto* updating = WaitForPage<CScreenSwitchFirmUpdating>();
    ASSERT_NE(updating, nullptr) << "the chosen file did not open";
    EXPECT_EQ(updating->firmwarePath, path);
    ASSERT_NE(WaitForPage<CScreenSwitchReboot>(kMustComeMs), nullptr) << "no restart notice";
    const std::optional<CSimSwitch> after = sim->Snapshot(kSwitch8);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->lastFirmwareImage, image);
}

TEST_F(FirmwarePagesWire, ARefusedAbortLetsTheUpdateGoOn)
{
    SIMKNOBS knobs;
    knobs.prepPendingCount = 2;
    knobs.abortResult = RESULT_ILLEGAL_ACCESS;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
    auto* page = StartUpdate(MakeImage(5000));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return InPreparationPause(1); }, kMustComeMs));
    EXPECT_EQ(page->StatusLine(), "Preparing for firmware update.");
    Click(page->Button(CScreenSwitchFirmUpdating::IDC_FIRMUPDATING_ABORT));
    EXPECT_EQ(Shown(), page);
    EXPECT_TRUE(page->Button(CScreenSwitchFirmUpdating::IDC_FIRMUPDATING_ABORT)->isEnabled());
    auto* notice = WaitForPage<CScreenSwitchReboot>(kMustComeMs);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(Count(MSG_FIRMWARE_ABORT_REQUEST), 1);
    EXPECT_EQ(sim->Snapshot(kSwitch8)->lastFirmwareImage, image);
}

TEST_F(FirmwarePagesWire, TheSwitchLostMidwayEndsTheUpdateWithLostSwitchHub)
{
    ASSERT_NE(StartUpdateWaitingAtRecord3(), nullptr);
    // The switch falls silent and misses the searches the monitoring counts:
    // the lost-switch check removes it.
    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    {
        platform::Lock lock(node->csPoll);
        node->pollsSent += 10;
    }
    // At once: the unanswered record's try (TRANSACTION_WAIT_MS) is not
    // waited out. Judged less the worst wake delay the machine gave a
    // sleeping thread meanwhile.
    const testsupport::WakeLateness lateness;
    const auto start = std::chrono::steady_clock::now();
    theApp.CheckLostSwitches();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(NodeOf(kSwitch8), nullptr);
    EXPECT_LT(took - lateness.Worst(), std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms, worst wake delay " << lateness.Worst().count() << " ms";
    EXPECT_EQ(boxes, std::vector<std::string>{"Lost switch hub."});
    EXPECT_EQ(Frame()->idle.load(), 1);
    EXPECT_FALSE(Frame()->isVisible());
    Spin(700);  // a timer tick later: still no result page
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(theApp.screens.empty());
    EXPECT_EQ(Count(MSG_FIRMWARE_DATA_REQUEST), 4) << "nothing sent after the removal";
    // The frame and the main window can be closed again.
    EXPECT_EQ(theApp.IsSettingFrameIdle(), 1);
}

TEST_F(FirmwarePagesWire, ANetworkStopMidwayEndsTheUpdateWithoutAResultPage)
{
    ASSERT_NE(StartUpdateWaitingAtRecord3(), nullptr);
    theApp.StopNetwork();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_EQ(Frame()->idle.load(), 1);
    Spin(700);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(theApp.screens.empty());
    EXPECT_EQ(NodeOf(kSwitch8), nullptr);
    EXPECT_EQ(theApp.IsSettingFrameIdle(), 1);
    theApp.StartNetwork();
}

}  // namespace
