// A stop signal that comes while a page's worker waits on a silent switch:
// the window stays while the work runs, and the program's loop ends as soon
// as the work has ended, whether the switch answers at last or its requests
// fail. The signal is a real SIGTERM through the program's handler; the
// boxes are the program's own. (While the work runs the switch cannot be
// lost: its pending change keeps it.) And the program itself, whose wire
// helper is stopped (as a debugger or a starved machine can hold it): a
// SIGTERM ends it soon, with status 0 and its configuration file whole.

#include "mainwnd/AppMessageBox.h"
#include "mainwnd/ProgramStop.h"
#include "screens/ScreenSwitchName.h"
#include "sim/SimFunctions.h"
#include "tests/net/HelperProcesses.h"
#include "tests/net/PageWire.h"
#include "tests/net/QtWire.h"
#include "tests/net/TapWire.h"
#include "tests/support/Waits.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;
using Clock = std::chrono::steady_clock;
using Page = CScreenSwitchName;
using testsupport::kMustComeMs;

constexpr int kWatchdogMs = kMustComeMs;
// How long the program waits for its wire helper's answer to a send.
constexpr std::chrono::milliseconds kSendAnswerWait(2000);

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

// The moment a page's worker ended its work (its clock ticks, 0 before),
// noted by the worker itself through the pages' end hook while it lives.
std::atomic<Clock::rep> workEndedTicks{0};

class WorkEndNoted {
public:
    WorkEndNoted()
    {
        workEndedTicks = 0;
        CScreen::workerEndHook = [] {
            Clock::rep none = 0;
            workEndedTicks.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        };
    }
    ~WorkEndNoted() { CScreen::workerEndHook = nullptr; }
    WorkEndNoted(const WorkEndNoted&) = delete;
    WorkEndNoted& operator=(const WorkEndNoted&) = delete;

    static std::optional<Clock::time_point> When()
    {
        const Clock::rep ticks = workEndedTicks.load();
        if (ticks == 0)
            return std::nullopt;
        return Clock::time_point(Clock::duration(ticks));
    }
};

class ProgramStopWire : public pagewire::PageWire,
                        public ::testing::WithParamInterface<StopCase> {};

TEST_P(ProgramStopWire, AStopDuringAPagesWorkIsCarriedOutWhenTheWorkEnds)
{
    const StopCase& c = GetParam();
    InstallStopSignals(*qApp);
    const WorkEndNoted workEnd;
    {
        // The silent switch is not lost meanwhile: its loss right after a
        // failed request would open a box or not, as the timing falls. (A
        // stop through a box opened meanwhile is the window tests' case.)
        // Saved at once, so that the file holds it whether the switches'
        // registrations save before or after this.
        platform::Lock lock(theApp.configLock);
        theApp.configData.watchInterval = 10;
        theApp.configData.watchDownCount = 10;
        ASSERT_EQ(theApp.SaveConfigFile(), 1);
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
    ASSERT_TRUE(
        SpinUntil([&] { return !Requests(kSwitch8, SIMF_SYSTEM_NAME).empty(); }, kMustComeMs));
    ASSERT_EQ(Frame()->idle.load(), 0);

    // The stop is looked at every 50 ms once the work has ended; what a loaded
    // machine adds to that is measured beside it.
    const testsupport::WakeLateness lateness;
    bool openWhileBusy = false;
    bool timedOut = false;
    QTimer::singleShot(0, [&] {
        ::kill(::getpid(), SIGTERM);
        QTimer::singleShot(1000, [&] {
            openWhileBusy = frame->isVisible() && !frame->IsShutDown();
            if (c.switchAnswers)
                sim->SetSilent(kSwitch8, false);
        });
    });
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
    watchdog.stop();
    const std::optional<Clock::time_point> workEnded = WorkEndNoted::When();

    EXPECT_TRUE(openWhileBusy) << "the window closed while the work ran";
    ASSERT_FALSE(timedOut) << "the stop was dropped";
    ASSERT_TRUE(workEnded.has_value()) << "the page's worker never ended";
    EXPECT_GT(ended, *workEnded) << "the window closed before the work ended";
    std::cout << "[ measured ] the loop ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(ended - *workEnded).count()
              << " ms after the work" << std::endl;
    EXPECT_LT(ended - *workEnded, std::chrono::seconds(2) + 3 * lateness.Worst());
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

// The program's own process on a tap adapter, with simulated switches
// answering through the test: frames the program sends are handed to the
// simulator, its answers written back to the tap.
class ToolProcessStop : public ::testing::Test {
protected:
    static constexpr int kSwitches = 4;

    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        nettest::UseOffscreenApplication();
        char pattern[] = "/tmp/qvr-stop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/run").c_str(), 0700), 0);
        tap = std::make_unique<nettest::TapWire>("qvrtap0");
        ASSERT_TRUE(tap->IsValid()) << tap->Error();
        ERRORINFO error;
        for (uint8_t n = 1; n <= kSwitches; ++n) {
            SIMSWITCHCONFIG config;
            config.model = n % 2 ? SIM_MODEL_8G : SIM_MODEL_24G;
            config.mac = SIMMAC{0x02, 0x4E, 0x00, 0x00, 0x40, n};
            config.serialNumber = "STOP-" + std::to_string(n);
            ASSERT_TRUE(sim.AddSwitch(config, error)) << error.text;
        }
        pump = std::thread([this] {
            uint8_t frame[2048];
            while (!pumpStop) {
                const int n = tap->Receive(frame, sizeof frame, 20);
                if (n > 0)
                    sim.HandleFrame(frame, static_cast<size_t>(n));
                for (const SIMFRAME& answer : sim.TakeOutbox())
                    tap->Send(answer.octets);
            }
        });
    }

    void TearDown() override
    {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(5000);
        }
        if (helper > 0 && ::kill(helper, 0) == 0)
            ::kill(helper, SIGKILL);
        pumpStop = true;
        if (pump.joinable())
            pump.join();
        tap.reset();
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }

    std::string ConfigFile() const
    {
        std::ifstream in(root + "/data/config_qvr.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static int Records(const std::string& file)
    {
        int count = 0;
        for (size_t at = file.find("switch select "); at != std::string::npos;
             at = file.find("switch select ", at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<nettest::TapWire> tap;
    CSimulator sim;
    std::thread pump;
    std::atomic<bool> pumpStop{false};
    std::string root;
    QProcess tool;
    pid_t helper = -1;
};

TEST_F(ToolProcessStop, ASigtermEndsTheProgramSoonWhileItsWireHelperIsStopped)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root + "/run"));
    env.insert("QVR_DATA_DIR", QString::fromStdString(root + "/data"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(QVR_CONFIG_TOOL_PATH), {});
    ASSERT_TRUE(tool.waitForStarted(kMustComeMs)) << tool.errorString().toStdString();
    const pid_t toolPid = static_cast<pid_t>(tool.processId());

    // Every switch registered, and the file settled: unchanged for a second.
    std::string file;
    const auto registered = [&] {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end && tool.state() == QProcess::Running) {
            const std::string now = ConfigFile();
            if (Records(now) == kSwitches && now == file)
                return true;
            file = now;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return false;
    };
    ASSERT_TRUE(registered()) << Records(file) << " switches in the file; the program's output:\n"
                              << tool.readAllStandardError().toStdString();

    const auto helpers = nettest::HelperChildrenOf(toolPid);
    ASSERT_EQ(helpers.size(), 1u) << ::testing::PrintToString(helpers);
    helper = helpers[0].first;
    ASSERT_EQ(::kill(helper, SIGSTOP), 0);
    ASSERT_EQ(tool.state(), QProcess::Running);

    const auto signalled = Clock::now();
    ASSERT_EQ(::kill(toolPid, SIGTERM), 0);
    const bool ended = tool.waitForFinished(kMustComeMs);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    ASSERT_TRUE(ended) << "the program still ran " << kMustComeMs / 1000 << " s after SIGTERM";
    std::cout << "[ measured ] ended " << took.count() << " ms after SIGTERM" << std::endl;
    // The first send to the stopped helper waits its answer out; the sends
    // after it must not wait again (one wait per switch would be seconds
    // more).
    EXPECT_LT(took, 2 * kSendAnswerWait);
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(ConfigFile(), file);
    // The stopped helper went with the program.
    EXPECT_TRUE(::kill(helper, 0) != 0 && errno == ESRCH) << "the wire helper outlived the program";
}

}  // namespace
