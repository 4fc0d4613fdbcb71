// The whole top page over a wire: the main window made as the program makes
// it, its poll thread searching the simulated switches on a veth, the tiles
// of the switches that answer stacked below the header with the bottom
// dialog under them, and the stack closed up again when a switch is lost.

#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "app/Topology.h"
#include "mainwnd/SwitchTileHooks.h"
#include "mainwnd/WindowCoordination.h"
#include "mainwnd/L2SwitchDlg.h"
#include "mainwnd/MainFrame.h"
#include "mainwnd/NorvelView.h"
#include "switch/L2SwitchNode.h"
#include "tests/net/NodeWire.h"
#include "tests/net/QtWire.h"

#include <QApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using nodetest::kSwitch24;
using nodetest::kSwitch8;

namespace {

constexpr int kTileHeight = 89;

class MainWindowWire : public nodetest::NodeWire {
protected:
    void SetUp() override
    {
        nettest::MakeOffscreenApplication(app);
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
        if (!theApp.IsReceiveThreadRunning())
            theApp.StartReceiveThread();
        NodeWire::TearDown();
    }

    L2SWITCHNODE* NodeOf(const SIMMAC& mac) const
    {
        for (L2SWITCHNODE* sw : theApp.switchNodes)
            if (sw->data && std::memcmp(sw->data->macAddress, mac.data(), MAC_ADDRESS_SIZE) == 0)
                return sw;
        return nullptr;
    }

    template <class Pred>
    bool SpinUntil(Pred pred, int ms)
    {
        for (int waited = 0; !pred(); waited += 20) {
            if (waited > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(20);
        }
        return true;
    }

    std::unique_ptr<QApplication> app;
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
        8000))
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
    ASSERT_TRUE(SpinUntil([&] { return NodeOf(kSwitch8) == nullptr; }, 12000));
    ASSERT_TRUE(SpinUntil([&] { return view->bottomDialog.y() == 161 + kTileHeight; }, 1000));
    L2SWITCHNODE* remaining = NodeOf(kSwitch24);
    ASSERT_NE(remaining, nullptr);
    ASSERT_NE(remaining->iconDlg, nullptr);
    EXPECT_EQ(remaining->iconDlg->y(), 161);
    EXPECT_TRUE(boxes.empty()) << boxes.front();  // no page was open: no "Lost switch hub."
}

}  // namespace
