// The whole top page over a wire: the main window made as the program makes
// it, its poll thread searching the simulated switches on a veth, the tiles
// of the switches that answer stacked below the header with the bottom
// dialog under them, and the stack closed up again when a switch is lost.

#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "app/Topology.h"
#include "mainwnd/ConfigErrDlg.h"
#include "mainwnd/SwitchTileHooks.h"
#include "mainwnd/WindowCoordination.h"
#include "protocol/FunctionTable.h"
#include "mainwnd/L2SwitchDlg.h"
#include "mainwnd/MainFrame.h"
#include "mainwnd/NorvelView.h"
#include "switch/L2SwitchNode.h"
#include "tests/net/NodeWire.h"
#include "tests/net/QtWire.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using nodetest::kSwitch24;
using nodetest::kSwitch8;
using testsupport::kMustComeMs;

namespace {

constexpr int kTileHeight = 89;

class MainWindowWire : public nodetest::NodeWire {
protected:
    void SetUp() override
    {
        nettest::UseOffscreenApplication();
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication (run this test on its own, as ctest does)";
        NodeWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        theApp.network.GetMacAddress(pcMacAddress, -1);
        savedInterval = theApp.configData.watchInterval;
        savedDownCount = theApp.configData.watchDownCount;
        theApp.configData.watchInterval = 2;
        theApp.configData.watchDownCount = 2;
        theApp.messageBoxHook = [this](const std::string& text, const std::string&,
                                       CNorvelApp::BoxButtons, CNorvelApp::BoxIcon) {
            boxes.push_back(text);
            return CNorvelApp::BOX_OK;
        };
        // The application's thread messages (lost-switch checks) as at start-up.
        target = std::make_unique<CAppMessageTarget>(theApp);
        theApp.messageTarget.store(target.get());
        InstallSwitchTileHooks();
        InstallWindowCoordination();
        ASSERT_EQ(CreateMainWindow(), 1);
        frame = static_cast<CMainFrame*>(theApp.mainWindow);
        view = frame->view;
    }

    void TearDown() override
    {
        if (frame) {
            theApp.networkStopping = 1;
            theApp.ResetTopology();
            DestroyMainWindow();
            theApp.networkStopping = 0;
        }
        theApp.switchTileHooks = CNorvelApp::SWITCHTILEHOOKS{};
        theApp.messageTarget.store(nullptr);
        target.reset();
        theApp.messageBoxHook = nullptr;
        {
            platform::Lock lock(theApp.configLock);
            theApp.configData.RemoveAllSwitches();
            theApp.configData.watchInterval = savedInterval;
            theApp.configData.watchDownCount = savedDownCount;
        }
        {
            platform::Lock lock(theApp.searchResponseLock);
            theApp.searchResponses.clear();
        }
        if (!theApp.IsReceiveDispatchRunning())
            theApp.StartReceiveDispatch();
        NodeWire::TearDown();
    }

    L2SWITCHNODE* NodeOf(const SIMMAC& mac) const
    {
        for (L2SWITCHNODE* sw : theApp.switchNodes)
            if (sw->data && std::memcmp(sw->data->macAddress, mac.data(), MAC_ADDRESS_SIZE) == 0)
                return sw;
        return nullptr;
    }

    // Spins the event loop until pred holds (true) or ms have passed on the
    // clock (false).
    template <class Pred>
    bool SpinUntil(Pred pred, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!pred()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(20);
        }
        return true;
    }

    // A stored record of the 8-port switch holding a setting the switch
    // refuses: registration finds the checksums different, the reflection
    // writes the record and the refused line ends in the record's failed
    // commands, so the tile opens the "configuration failed" dialog.
    void StoreRecordTheSwitchPartlyRefuses()
    {
        auto* record = new SWITCHDATA;
        record->SetDefaults();
        record->modelName = MODEL_NAME_8PORT;
        std::memcpy(record->macAddress, kSwitch8.data(), MAC_ADDRESS_SIZE);
        record->macText = FormatMacAddress(record->macAddress);
        record->loopDetectCount = 9;
        NormalizeSwitchData(*record);
        {
            platform::Lock lock(theApp.configLock);
            theApp.configData.AddSwitch(record);
        }
        SIMREJECT reject;
        reject.functionId = FindFunctionByName("loopdetect-count")->functionId;
        reject.operation = OP_SET;
        reject.result = RESULT_FLASH_WRITE_FAILED;
        ASSERT_TRUE(sim->RejectFunction(kSwitch8, reject));
    }

    // Runs inDialog once the "configuration failed" dialog is open, inside
    // its loop (the tile's handler runs the dialog modally); true when that
    // happened and the dialog has ended within ms.
    bool WhileConfigFailedDialogIsOpen(const std::function<void(CConfigErrDlg&)>& inDialog, int ms)
    {
        bool ran = false;
        std::function<void()> poll = [&] {
            auto* dialog = dynamic_cast<CConfigErrDlg*>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(20, poll);
                return;
            }
            ran = true;
            inDialog(*dialog);
            if (QApplication::activeModalWidget() == dialog)
                dialog->reject();
        };
        QTimer::singleShot(20, poll);
        return SpinUntil([&] { return ran && !QApplication::activeModalWidget(); }, ms);
    }

    std::unique_ptr<CAppMessageTarget> target;
    CMainFrame* frame = nullptr;
    CNorvelView* view = nullptr;
    std::vector<std::string> boxes;
    int32_t savedInterval = 3;
    int32_t savedDownCount = 3;
};

TEST_F(MainWindowWire, TilesOfAnsweringSwitchesStackAndCloseUpWhenOneIsLost)
{
    // The first search goes out at once; both switches answer and register.
    ASSERT_TRUE(SpinUntil(
        [&] {
            L2SWITCHNODE* eight = NodeOf(kSwitch8);
            L2SWITCHNODE* big = NodeOf(kSwitch24);
            return eight && big && eight->iconDlg && big->iconDlg && eight->iconDlg->isVisible() &&
                   big->iconDlg->isVisible();
        },
        kMustComeMs))
        << "switch tiles missing; nodes: " << theApp.switchNodes.size();
    CL2SwitchDlg* first = theApp.GetActiveNodeIcon(0);
    CL2SwitchDlg* second = theApp.GetActiveNodeIcon(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->y(), 161);
    EXPECT_EQ(second->y(), 161 + kTileHeight);
    EXPECT_EQ(view->bottomDialog.y(), 161 + 2 * kTileHeight);
    EXPECT_EQ(first->parentWidget(), &view->topDialog);

    // The 8-port switch stops answering: after two unanswered cycles it is
    // lost and the other tile moves up to the header.
    ASSERT_TRUE(sim->RemoveSwitch(kSwitch8));
    ASSERT_TRUE(SpinUntil([&] { return NodeOf(kSwitch8) == nullptr; }, kMustComeMs));
    ASSERT_TRUE(
        SpinUntil([&] { return view->bottomDialog.y() == 161 + kTileHeight; }, kMustComeMs));
    L2SWITCHNODE* remaining = NodeOf(kSwitch24);
    ASSERT_NE(remaining, nullptr);
    ASSERT_NE(remaining->iconDlg, nullptr);
    EXPECT_EQ(remaining->iconDlg->y(), 161);
    EXPECT_TRUE(boxes.empty()) << boxes.front();  // no page was open: no "Lost switch hub."
}

TEST_F(MainWindowWire, ProgramEndingWhileTheConfigurationFailedDialogIsOpenLeavesTheTileAlone)
{
    StoreRecordTheSwitchPartlyRefuses();
    // The program is asked to end while the dialog is open (as SIGTERM asks
    // it): the window closes, which removes every switch and deletes the
    // tiles in the dialog's loop; the dialog then ends as the application's
    // quit ends it. The tile's handler must not touch its deleted self.
    bool tileGoneInTheLoop = false;
    const bool shown = WhileConfigFailedDialogIsOpen(
        [&](CConfigErrDlg& dialog) {
            L2SWITCHNODE* eight = NodeOf(kSwitch8);
            const QPointer<CL2SwitchDlg> tile = eight ? eight->iconDlg : nullptr;
            EXPECT_EQ(dialog.macText, "02:4E:00:00:08:01");
            ASSERT_FALSE(tile.isNull());
            ASSERT_TRUE(theApp.closeMainWindowHook);
            theApp.closeMainWindowHook();
            tileGoneInTheLoop =
                SpinUntil([&] { return tile.isNull() && !frame->isVisible(); }, kMustComeMs);
        },
        2 * kMustComeMs);  // the dialog, then the wait inside it
    ASSERT_TRUE(shown) << "no configuration-failed dialog came up";
    EXPECT_TRUE(tileGoneInTheLoop);
    EXPECT_TRUE(theApp.switchNodes.empty());
    EXPECT_EQ(theApp.networkStopping.load(), 1) << "the window's close shut the application down";
}

TEST_F(MainWindowWire, DiscoveryAndLostSwitchesGoOnWhileTheConfigurationFailedDialogIsOpen)
{
    StoreRecordTheSwitchPartlyRefuses();
    bool checked = false;
    const bool shown = WhileConfigFailedDialogIsOpen(
        [&](CConfigErrDlg& dialog) {
            // The 24-port switch registers (searches go on) and, lost, goes.
            ASSERT_TRUE(SpinUntil([&] { return NodeOf(kSwitch24) && NodeOf(kSwitch24)->iconDlg; },
                                  kMustComeMs));
            ASSERT_TRUE(sim->RemoveSwitch(kSwitch24));
            ASSERT_TRUE(SpinUntil([&] { return NodeOf(kSwitch24) == nullptr; }, kMustComeMs))
                << "a lost switch waited for the dialog";
            // The dialog's own switch may go too; the dialog stays open.
            L2SWITCHNODE* eight = NodeOf(kSwitch8);
            const QPointer<CL2SwitchDlg> tile = eight ? eight->iconDlg : nullptr;
            ASSERT_FALSE(tile.isNull());
            ASSERT_TRUE(sim->RemoveSwitch(kSwitch8));
            ASSERT_TRUE(SpinUntil([&] { return NodeOf(kSwitch8) == nullptr && tile.isNull(); },
                                  kMustComeMs));
            EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
            checked = true;
        },
        4 * kMustComeMs);  // the dialog, then the three waits inside it
    ASSERT_TRUE(shown) << "no configuration-failed dialog came up";
    EXPECT_TRUE(checked);
    EXPECT_TRUE(theApp.switchNodes.empty());
}

}  // namespace
