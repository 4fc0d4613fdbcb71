// The main frame: closing only while the setting frame is idle, and the
// network's stop on a power suspend and its restart on resume (once a second,
// at most ten times, then message 2040 and a close).

#include "MainWindowTestSupport.h"
#include "screens/InlineFrame.h"
#include "screens/SettingPages.h"
#include "tests/support/Waits.h"

#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>

namespace {

using mainwndtest::MainWindowFixture;

// The moment of the last timer event that reaches the main frame before its
// first restart attempt: the restart timer's own event.
class FirstAttemptMoment : public QObject {
public:
    explicit FirstAttemptMoment(CMainFrame& frame) : frame(frame)
    {
        frame.installEventFilter(this);
    }
    ~FirstAttemptMoment() override { frame.removeEventFilter(this); }
    uint32_t at = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && frame.restartAttempts == 0)
            at = platform::GetTickCount();
        return false;
    }

private:
    CMainFrame& frame;
};

class MainWindowFrameTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        savedBoxHook = theApp.messageBoxHook;
        theApp.messageBoxHook = [this](const std::string& text, const std::string& caption,
                                       CNorvelApp::BoxButtons, CNorvelApp::BoxIcon) {
            boxes.push_back(caption + "|" + text);
            return CNorvelApp::BOX_OK;
        };
    }

    void TearDown() override
    {
        theApp.messageBoxHook = savedBoxHook;
        if (SettingPages()->Frame())
            SetFrameIdle(1);
        MainWindowFixture::TearDown();
        // A close ran Shutdown: the next test finds the network as at start.
        theApp.networkStopping.store(0);
        if (!theApp.IsReceiveDispatchRunning())
            theApp.StartReceiveDispatch();
    }

    // The setting frame's busy flag, as a page's worker sets it.
    static void SetFrameIdle(int32_t idle) { SettingPages()->Frame()->idle.store(idle); }

    CNorvelApp::MessageBoxHook savedBoxHook;
    std::vector<std::string> boxes;
};

TEST_F(MainWindowFrameTest, CloseIsIgnoredWhileAWorkerRunsAndClosesAfterIt)
{
    ASSERT_NE(SettingPages()->Frame(), nullptr) << "the main frame creates the setting frame";
    SetFrameIdle(0);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(theApp.networkStopping.load(), 0);

    // The bottom dialog's Close button posts the same close.
    view->bottomDialog.closeButton->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());

    SetFrameIdle(1);
    view->bottomDialog.closeButton->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(theApp.networkStopping.load(), 1);  // Shutdown ran
}

TEST_F(MainWindowFrameTest, SuspendStopsPollingAndTenFailedRestartsEndTheProgram)
{
    frame->OnPowerBroadcast(CMainFrame::PBT_APMSUSPEND);
    EXPECT_EQ(theApp.networkStopping.load(), 1);
    {
        platform::Lock lock(view->pollLock);
        EXPECT_EQ(view->pollEnabled, 0);  // UM_SET_POLLING -1 reached the view
    }

    frame->restartAttempts = 7;
    const FirstAttemptMoment firstAttempt(*frame);
    const uint32_t resumed = platform::GetTickCount();
    frame->OnPowerBroadcast(CMainFrame::PBT_APMRESUMESUSPEND);
    EXPECT_EQ(frame->restartAttempts, 0);
    EXPECT_TRUE(frame->IsRestartTimerActive());
    // A timer of the same thread due 200 ms after the attempt's: timers are
    // handled in the order they fall due, however late a busy machine lets
    // the window thread get to them, so the attempt comes before it.
    const auto attemptsAtLaterTimer = std::make_shared<int32_t>(-1);
    QTimer::singleShot(
        CMainFrame::kRestartIntervalMs + 200, Qt::PreciseTimer, frame,
        [attemptsAtLaterTimer, this] { *attemptsAtLaterTimer = frame->restartAttempts; });
    // No adapter was chosen in this process: every restart fails. The
    // attempt's moment is its timer's event.
    ASSERT_TRUE(mainwndtest::SpinUntil([&] { return *attemptsAtLaterTimer != -1; },
                                       testsupport::kMustComeMs));
    EXPECT_EQ(*attemptsAtLaterTimer, 1) << "the first attempt comes after 1000 ms";
    EXPECT_GE(firstAttempt.at - resumed, 850u) << "the first attempt comes after 1000 ms";
    EXPECT_TRUE(frame->IsRestartTimerActive());
    EXPECT_TRUE(boxes.empty());

    // The remaining attempts, without waiting a second for each.
    for (int attempt = 2; attempt <= 9; ++attempt) {
        frame->OnTimer(CMainFrame::TIMER_NETWORK_RESTART);
        EXPECT_EQ(frame->restartAttempts, attempt);
        EXPECT_TRUE(frame->IsRestartTimerActive());
        EXPECT_TRUE(frame->isVisible());
    }
    frame->OnTimer(CMainFrame::TIMER_NETWORK_RESTART);
    EXPECT_EQ(frame->restartAttempts, 10);
    EXPECT_FALSE(frame->IsRestartTimerActive());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "QVR Configuration Tool|Failed to restart WinPCap. Application will be shut down.");
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainWindowFrameTest, GivingUpWhileAWorkerRunsLeavesTheWindowOpen)
{
    SetFrameIdle(0);
    frame->OnPowerBroadcast(CMainFrame::PBT_APMRESUMESUSPEND);
    frame->restartAttempts = 9;
    frame->OnTimer(CMainFrame::TIMER_NETWORK_RESTART);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(frame->isVisible());
}

}  // namespace
