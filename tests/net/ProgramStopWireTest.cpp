// A stop signal that comes while a page's worker waits on a silent switch:
// the window stays while the work runs, and the program's loop ends as soon
// as the work has ended, whether the switch answers at last or its requests
// fail. The signal is a real SIGTERM through the program's handler; the
// boxes are the program's own. (While the work runs the switch cannot be
// lost: its pending change keeps it.)

#include "mainwnd/AppMessageBox.h"
#include "mainwnd/ProgramStop.h"
#include "screens/ScreenSwitchName.h"
#include "sim/SimFunctions.h"
#include "tests/net/PageWire.h"

#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;
using Clock = std::chrono::steady_clock;
using Page = CScreenSwitchName;

constexpr int kWatchdogMs = 20000;

// The file without its name lines and settings checksums, which a rename
// changes.
std::string WithoutNameAndChecksums(const std::string& file)
{
    std::istringstream in(file);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("system-name") == std::string::npos && line.rfind("#[", 0) != 0)
            out += line + "\n";
    return out;
}

struct StopCase {
    const char* name;
    bool switchAnswers;  // else it stays silent and the request fails
};

class ProgramStopWire : public pagewire::PageWire,
                        public ::testing::WithParamInterface<StopCase> {};

TEST_P(ProgramStopWire, AStopDuringAPagesWorkIsCarriedOutWhenTheWorkEnds)
{
    const StopCase& c = GetParam();
    InstallStopSignals(*qApp);
    {
        // The silent switch is not lost meanwhile: its loss right after a
        // failed request would open a box or not, as the timing falls. (A
        // stop through a box opened meanwhile is the window tests' case.)
        platform::Lock lock(theApp.configLock);
        theApp.configData.watchInterval = 10;
        theApp.configData.watchDownCount = 10;
    }
    InstallAppMessageBox(theApp);
    const CNorvelApp::MessageBoxHook realBox = theApp.messageBoxHook;
    theApp.messageBoxHook = [&](const std::string& text, const std::string& caption,
                                CNorvelApp::BoxButtons buttons, CNorvelApp::BoxIcon icon) {
        boxes.push_back(text);
        return realBox(text, caption, buttons, icon);
    };

    L2SWITCHNODE* node = WaitForSwitch(kSwitch8);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(WaitForSwitch(kSwitch24), nullptr);
    theApp.OpenSwitchNameScreen(node);
    Page* page = WaitForPage<Page>();
    ASSERT_NE(page, nullptr);
    const std::string fileBefore = ConfigFileText();
    ASSERT_FALSE(fileBefore.empty());

    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    sim->ClearRequestLog(kSwitch8);
    Type(page->Edit(Page::IDC_NAME_EDIT), "stopped");
    Click(page->Button(Page::IDC_NAME_OK));
    ASSERT_TRUE(SpinUntil([&] { return !Requests(kSwitch8, SIMF_SYSTEM_NAME).empty(); }, 3000));
    ASSERT_EQ(Frame()->idle.load(), 0);

    bool openWhileBusy = false;
    bool timedOut = false;
    std::optional<Clock::time_point> workEnded;
    QTimer::singleShot(0, [&] {
        ::kill(::getpid(), SIGTERM);
        QTimer::singleShot(1000, [&] {
            openWhileBusy = frame->isVisible() && !frame->IsShutDown();
            if (c.switchAnswers)
                sim->SetSilent(kSwitch8, false);
        });
    });
    // Notes when the work has ended.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!workEnded && Frame()->idle.load() == 1)
            workEnded = Clock::now();
    });
    watch.start(5);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        QCoreApplication::exit(0);
    });
    watchdog.start(kWatchdogMs);

    RunUntilMainWindowClosed(*qApp);
    const Clock::time_point ended = Clock::now();
    watch.stop();
    watchdog.stop();

    EXPECT_TRUE(openWhileBusy) << "the window closed while the work ran";
    ASSERT_FALSE(timedOut) << "the stop was dropped";
    ASSERT_TRUE(workEnded.has_value());
    EXPECT_LT(ended - *workEnded, std::chrono::seconds(2));
    EXPECT_TRUE(frame->IsShutDown()) << "the window closed without Shutdown";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const std::string fileAfter = ConfigFileText();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    if (c.switchAnswers) {
        std::string simName;
        sim->GetSystemName(kSwitch8, simName);
        EXPECT_EQ(simName, "stopped");
        EXPECT_NE(fileAfter.find("system-name stopped"), std::string::npos) << fileAfter;
        EXPECT_EQ(WithoutNameAndChecksums(fileAfter), WithoutNameAndChecksums(fileBefore));
    } else {
        EXPECT_EQ(fileAfter, fileBefore);
    }
    theApp.messageBoxHook = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramStopWire,
                         ::testing::Values(StopCase{"the switch answers", true},
                                           StopCase{"the requests fail", false}),
                         [](const auto& info) {
                             return std::string(info.param.switchAnswers ? "Answers" : "Fails");
                         });

}  // namespace
