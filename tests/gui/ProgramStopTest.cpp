// A stop signal ends the main window's loop however many boxes and dialogs
// are open: each leaves its loop, the window closes with the application's
// shutdown, and a stop while a page's worker runs waits until the work has
// ended. The signal is a real SIGTERM to this process, through the
// program's own handler; the boxes are the program's own.

#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "mainwnd/AppMessageBox.h"
#include "mainwnd/ConfigErrDlg.h"
#include "mainwnd/ProgramStop.h"
#include "platform/PostMessage.h"
#include "platform/Tick.h"
#include "platform/UserMessages.h"
#include "screens/InlineFrame.h"
#include "screens/SettingPages.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace {

constexpr int kWatchdogMs = testsupport::kMustComeMs;
constexpr const char* kFatalText = "Fatal communication error (-1).";

class ProgramStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theApp.language = 0;
        InstallStopSignals(*qApp);
        savedBoxHook = theApp.messageBoxHook;
        InstallAppMessageBox(theApp);
        savedTarget = theApp.messageTarget.load();
        target = std::make_unique<CAppMessageTarget>(theApp);
        theApp.messageTarget.store(target.get());
    }

    void TearDown() override
    {
        theApp.messageBoxHook = savedBoxHook;
        theApp.messageTarget.store(savedTarget);
        target.reset();
        // The close ran Shutdown: the next test finds the network as at start.
        theApp.networkStopping.store(0);
        if (!theApp.IsReceiveDispatchRunning())
            theApp.StartReceiveDispatch();
    }

    static void PostFatalCommError()
    {
        platform::PostMessage(theApp.messageTarget.load(), UM_FATAL_COMM_ERROR, 0, -1);
    }

    static int OpenModals()
    {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isModal())
                ++open;
        return open;
    }

    // Runs the main window's loop as the program does. start runs once the
    // loop runs; whenever ready() holds, SIGTERM is sent (once). A watchdog
    // ends every loop still open after kWatchdogMs, so that a stop that does
    // nothing fails here instead of hanging. lateMs: the longest the machine
    // delayed a sleeping thread beside the run.
    void RunUntilStopped(const std::function<void()>& start, const std::function<bool()>& ready)
    {
        const testsupport::WakeLateness lateness;
        QTimer::singleShot(0, start);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (signalled || !ready())
                return;
            signalled = true;
            modalsAtSignal = OpenModals();
            signalledAt = platform::GetTickCount();
            ::kill(::getpid(), SIGTERM);
        });
        poll.start(20);
        // Ends each open box in turn, then the window.
        std::function<void()> endAll = [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
                QTimer::singleShot(10, endAll);
            } else if (theApp.mainWindow) {
                theApp.mainWindow->close();
            }
        };
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            poll.stop();
            SettingPages()->Frame()->idle.store(1);
            endAll();
        });
        watchdog.start(kWatchdogMs);
        RunMainWindow(*qApp);
        endedAt = platform::GetTickCount();
        lateMs = lateness.WorstMs();
    }

    CNorvelApp::MessageBoxHook savedBoxHook;
    QObject* savedTarget = nullptr;
    std::unique_ptr<CAppMessageTarget> target;
    bool signalled = false;
    bool timedOut = false;
    int modalsAtSignal = 0;
    uint32_t signalledAt = 0;
    uint32_t endedAt = 0;
    uint32_t lateMs = 0;
};

bool FatalBoxOnTop()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() && box->text() == QString::fromLatin1(kFatalText);
}

TEST_F(ProgramStopTest, AStopEndsTheProgramThroughEveryOpenBox)
{
    const std::list<std::string> refused{"loopdetect-count 9"};
    struct ROW {
        const char* name;
        int modals;                   // open when the signal comes
        std::function<void()> start;  // opens them
    };
    const ROW rows[] = {
        {"the communication-error box", 1, [] { PostFatalCommError(); }},
        {"the communication-error box over the configuration-failed dialog", 2,
         [&refused] {
             QTimer::singleShot(50, [] { PostFatalCommError(); });
             theApp.ShowConfigFailedDialog("02:4E:00:00:08:01", &refused);
         }},
        {"the configuration-failed dialog alone", 1,
         [&refused] { theApp.ShowConfigFailedDialog("02:4E:00:00:08:01", &refused); }},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        signalled = timedOut = false;
        RunUntilStopped(row.start, [&] {
            return OpenModals() == row.modals &&
                   (FatalBoxOnTop() ||
                    dynamic_cast<CConfigErrDlg*>(QApplication::activeModalWidget()));
        });
        ASSERT_TRUE(signalled) << "the boxes never came up";
        EXPECT_EQ(modalsAtSignal, row.modals);
        EXPECT_FALSE(timedOut) << "the stop left a loop running";
        EXPECT_LT(endedAt - signalledAt, 5000u + lateMs);
        EXPECT_EQ(theApp.mainWindow, nullptr);
        EXPECT_EQ(theApp.networkStopping.load(), 1) << "the window closed without Shutdown";
        EXPECT_EQ(OpenModals(), 0);
        TearDown();
        SetUp();
    }
}

// The stop comes while the work runs: the window stays until the work ends,
// then the program ends without a second signal, also through a box that
// opened meanwhile.
TEST_F(ProgramStopTest, AStopWhileAPagesWorkerRunsIsCarriedOutWhenTheWorkEnds)
{
    for (const bool boxOpen : {false, true}) {
        SCOPED_TRACE(boxOpen ? "a box opened while the work ran" : "no box");
        bool openWhileBusy = false;
        bool shutDownWhileBusy = true;
        int modalsAtWorkEnd = -1;
        uint32_t workEndedAt = 0;
        timedOut = false;
        // The work ends 600 ms after the signal, and with a box only once
        // that box runs its loop (from within it).
        int workEndsAfter = boxOpen ? 2 : 1;
        const std::function<void()> endWork = [&] {
            if (--workEndsAfter != 0)
                return;
            openWhileBusy = theApp.mainWindow && theApp.mainWindow->isVisible();
            shutDownWhileBusy = theApp.networkStopping.load() == 1;
            modalsAtWorkEnd = OpenModals();
            workEndedAt = platform::GetTickCount();
            SettingPages()->Frame()->idle.store(1);
        };
        const CNorvelApp::MessageBoxHook realBox = theApp.messageBoxHook;
        theApp.messageBoxHook = [&](const std::string& text, const std::string& caption,
                                    CNorvelApp::BoxButtons buttons, CNorvelApp::BoxIcon icon) {
            QTimer::singleShot(0, endWork);
            return realBox(text, caption, buttons, icon);
        };
        RunUntilStopped(
            [&] {
                SettingPages()->Frame()->idle.store(0);
                ::kill(::getpid(), SIGTERM);
                if (boxOpen)
                    QTimer::singleShot(100, [] { PostFatalCommError(); });
                QTimer::singleShot(600, endWork);
            },
            [] { return false; });
        EXPECT_TRUE(openWhileBusy) << "the window closed while the work ran";
        EXPECT_FALSE(shutDownWhileBusy);
        EXPECT_EQ(modalsAtWorkEnd, boxOpen ? 1 : 0);
        ASSERT_FALSE(timedOut) << "the stop was dropped";
        EXPECT_LT(endedAt - workEndedAt, 2000u + lateMs);
        EXPECT_EQ(theApp.mainWindow, nullptr);
        EXPECT_EQ(theApp.networkStopping.load(), 1) << "the window closed without Shutdown";
        EXPECT_EQ(OpenModals(), 0);
        TearDown();
        SetUp();
    }
}

}  // namespace
