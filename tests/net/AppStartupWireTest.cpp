// The application's start-up, stop and restart in the test's private network
// namespace. The wire is a tap device: one Ethernet adapter whose far end is
// a descriptor of this test, so the tool sees exactly one usable adapter.
// Data folder and runtime folder are temporary folders of the test.

#include "app/App.h"
#include "platform/StringTable.h"
#include "app/SingleInstance.h"
#include "app/Topology.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "switch/L2SwitchNode.h"
#include "tests/app/TopologyTestSupport.h"
#include "tests/net/EngineWire.h"
#include "tests/net/VethPair.h"
#include "tests/net/QtWire.h"
#include "tests/net/TapWire.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nettest::TapWire;
using testsupport::kMustComeMs;

// Runs the Qt event loop of the calling thread in short turns until done() holds. The condition is
// tested before the deadline, so one that is already true returns at once without handling an
// event, and one that becomes true during the last turn still counts. Events posted to objects of
// the test's thread, such as the view, arrive during these turns.
template <class Pred>
bool PumpUntil(Pred done, int timeoutMs = kMustComeMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A file that cannot be opened gives the same empty string as an empty file, so a caller to whom
// the difference matters asks std::filesystem::exists as well.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Stands in for the view: keeps the messages it gets with their wParam.
class ViewRecorder : public QObject {
public:
    std::vector<std::pair<uint32_t, uintptr_t>> messages;
    // Without wParam every recorded message of that number counts; with it both values must match.
    // After the messages (A, 1), (A, 2) and (B, 1), Count(A) is 2 and Count(A, 1) is 1.
    int Count(uint32_t message, std::optional<uintptr_t> wParam = std::nullopt) const
    {
        int n = 0;
        for (const auto& [m, w] : messages)
            n += m == message && (!wParam || *wParam == w);
        return n;
    }

protected:
    bool event(QEvent* e) override
    {
        // An event type that maps to message 0 is an ordinary Qt event and keeps its normal
        // handling in QObject.
        if (platform::MessageOfEventType(e->type()) == 0)
            return QObject::event(e);
        // The type number alone does not prove the class of the event, hence the checked cast. An
        // event with a message type but another class is consumed without being recorded.
        if (const auto* m = dynamic_cast<platform::MessageEvent*>(e))
            messages.emplace_back(m->message, m->wParam);
        return true;
    }
};

struct BOXSHOWN {
    std::string text;
    std::string caption;
    CNorvelApp::BoxIcon icon;
};

// theApp and the adapter chooser are global to the process and outlive the fixture. SetUp
// therefore points them at this fixture's folders, hooks and view, and TearDown has to undo all of
// that before the fixture is destroyed, or the next test would call into a dead object.
class AppStartupWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        nettest::UseOffscreenApplication();
        char pattern[] = "/tmp/qvr-start-XXXXXX";
        // mkdtemp writes the final name into the array it is given, so pattern must be writable
        // and root may take its value after the call, not before.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The trailing slash belongs to the value: tests compare it as a prefix of the
        // configuration path. Unlike runtimeDir, this folder is not created here.
        dataDir = root + "/data/";
        runtimeDir = root + "/run";
        // The convention for XDG_RUNTIME_DIR asks for a folder that its owner alone can access,
        // hence mode 0700.
        ASSERT_EQ(mkdir(runtimeDir.c_str(), 0700), 0);
        // Both variables must be set before InitInstance runs. The tests that start the program as
        // a child override them in the child's environment.
        setenv("QVR_DATA_DIR", dataDir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);

        savedChooser = CNetInterface::adapterChooser;
        // Answers in place of the adapter dialog. With chooserAnswer 1 it reports index 1, the
        // second row, and returns 1 for a choice made; with -1 it returns 0 for cancelled. The
        // answer is read at the time of the call, so a test may set it until just before
        // InitInstance.
        CNetInterface::adapterChooser = [this](const ROWS& rows, int* chosen) {
            chooserRows.push_back(rows.size());
            *chosen = chooserAnswer;
            return chooserAnswer >= 0 ? 1 : 0;
        };
        // Records the box and answers OK at once. A real modal box would wait for a user and block
        // the test.
        theApp.messageBoxHook = [this](const std::string& text, const std::string& caption,
                                       CNorvelApp::BoxButtons, CNorvelApp::BoxIcon icon) {
            boxes.push_back({text, caption, icon});
            return CNorvelApp::BOX_OK;
        };
        theApp.closeMainWindowHook = [this] { ++closeRequests; };
        theApp.raiseWindowHook = [this] { ++raiseRequests; };
        theApp.view = &view;
        theApp.language = 0;
        // Set last: if an assertion above leaves SetUp early, TearDown sees false and does not
        // touch the application.
        started = true;
    }

    void TearDown() override
    {
        if (!started)
            return;
        // The application is shut down while the hooks, the view and the folders still exist,
        // because the shutdown may yet use them. They are taken away further down.
        theApp.Shutdown();
        theApp.ExitInstance();
        // Back to the state the application object was built in.
        theApp.networkStopping = 0;
        // The next test starts the same application object again, so the stop flags are cleared
        // and the dispatch thread is started by hand instead of by a new construction.
        theApp.network.SetStopping(false);
        theApp.StartReceiveDispatch();
        theApp.network.notifyEvent = nullptr;
        // Given up so that a later start in this same process can set up its own instance check.
        theApp.singleInstance.reset();
        theApp.messageBoxHook = nullptr;
        theApp.closeMainWindowHook = nullptr;
        theApp.raiseWindowHook = nullptr;
        theApp.view = nullptr;
        theApp.language = 0;
        theApp.searchRequestId = -1;
        {
            // The dispatch thread is running again by now and may add to this queue, so even the
            // clean-up takes the lock.
            platform::Lock lock(theApp.searchResponseLock);
            theApp.searchResponses.clear();
        }
        CNetInterface::adapterChooser = savedChooser;
        unsetenv("QVR_DATA_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        // With an error code remove_all reports a failure instead of throwing, so a leftover file
        // cannot fail the test here.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A search response from switch n to the latest search, as its frame.
    static std::vector<uint8_t> SearchResponseFrame(uint8_t n, int32_t sequenceId)
    {
        // pcMacAddress is read at the time of the call, so a frame is built after InitInstance has
        // taken over the adapter's address.
        return enginetest::ResponseFrame(enginetest::SwitchMessage(MSG_SEARCH_RESPONSE, sequenceId,
                                                                   Mac(n).data(), pcMacAddress));
    }

    // The dispatch thread fills the queue while the test reads it, hence the lock. The count
    // covers all responses since the queue was last cleared.
    static size_t QueuedSearchResponses()
    {
        platform::Lock lock(theApp.searchResponseLock);
        return theApp.searchResponses.size();
    }

    // Frames reach the receive-dispatch thread through capture: a search
    // response sent on the wire ends in the application's queue. The adapter
    // watcher re-opens the adapter a quiet second after the adapter list
    // changed (a tap made anew, say), and a frame that arrives while it does
    // finds no socket: after each re-open the response is sent again.
    static ::testing::AssertionResult CaptureDelivers(TapWire& tap, int32_t sequenceId)
    {
        // The response has to belong to the latest search, so the id is set before the first frame
        // goes out.
        theApp.searchRequestId = sequenceId;
        // Responses from earlier calls stay in the queue, so arrival is measured against this
        // count and not against zero.
        const size_t before = QueuedSearchResponses();
        // Read before the first send: a re-open that happens during or after that send then shows
        // as a change and leads to another send. Read afterwards, it could already include the
        // re-open that lost the frame.
        uint32_t reopens = theApp.adapterReopenCount.load();
        bool sendFailed = !tap.Send(SearchResponseFrame(9, sequenceId));
        const bool arrived = PumpUntil([&] {
            // A failed send ends the wait at once, since no response can be expected. That is why
            // sendFailed is looked at before arrived below. After a resend two responses may come
            // in, so the test is for more than before, not for exactly one more.
            if (sendFailed || QueuedSearchResponses() > before)
                return true;
            if (const uint32_t now = theApp.adapterReopenCount.load(); now != reopens) {
                // Remembering the new count gives one resend per observed change: when it goes
                // from 0 to 1, one frame is sent, and the next one waits for another change.
                reopens = now;
                sendFailed = !tap.Send(SearchResponseFrame(9, sequenceId));
            }
            return false;
        });
        if (sendFailed)
            return ::testing::AssertionFailure() << "cannot send on the tap";
        if (!arrived)
            return ::testing::AssertionFailure() << "the search response did not arrive";
        return ::testing::AssertionSuccess();
    }

    using ROWS = std::vector<std::pair<std::string, std::string>>;
    std::string root, dataDir, runtimeDir;
    // The chooser is a static member shared by all tests, so the previous one is kept here and put
    // back in TearDown.
    CNetInterface::AdapterChooser savedChooser;
    std::vector<size_t> chooserRows;  // rows offered, per call
    int chooserAnswer = -1;           // -1: cancel
    std::vector<BOXSHOWN> boxes;
    int closeRequests = 0;
    int raiseRequests = 0;
    ViewRecorder view;
    bool started = false;
};

TEST_F(AppStartupWire, StartsUpToTheWindowOnTheOnlyAdapter)
{
    TapWire tap("qvrtap0");
    ASSERT_TRUE(tap.IsValid()) << tap.Error();

    ASSERT_EQ(theApp.InitInstance(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(chooserRows.empty()) << "the only adapter is taken without asking";
    // The tap is the one usable adapter in the namespace, so its name must be the one that was
    // opened.
    EXPECT_EQ(theApp.network.openAdapter.deviceName, tap.Name());
    EXPECT_TRUE(theApp.network.IsOpen());
    EXPECT_TRUE(theApp.network.IsCapturing());
    EXPECT_EQ(std::memcmp(pcMacAddress, tap.Mac(), 6), 0);
    EXPECT_TRUE(theApp.IsAdapterWatcherRunning());
    EXPECT_TRUE(theApp.IsReceiveDispatchRunning());
    EXPECT_EQ(topologyNodeCount, 0);
    EXPECT_EQ(rootPortList.first, nullptr);
    EXPECT_FALSE(theApp.GetVersion().empty());
    EXPECT_NE(theApp.messageTarget.load(), nullptr);
    // The checks above read states; this one proves the whole path from the wire through capture
    // and dispatch. The number becomes the latest search id and that of the response.
    EXPECT_TRUE(CaptureDelivers(tap, 41));
}

// One start with its expected end. Despite the name, a row may describe success: SecondChosen has
// two adapters, answer 1 and result 1, and no box.
struct FailureCase {
    const char* name;
    int adapters;       // taps in the namespace
    int chooserAnswer;  // -1 cancels
    int32_t language;
    int result;           // of InitInstance
    const char* boxText;  // null: no box
};

// Takes the set-up and hooks from AppStartupWire and adds the parameter, so SetUp has already run
// when the test body reads its case.
class StartUpChoice : public AppStartupWire, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartUpChoice, EndsWithTheErrorMessageOrSilentlyWhenCancelled)
{
    const FailureCase& c = GetParam();
    // The taps must exist until the checks are done, so they are owned by the test body. They go
    // away before TearDown runs.
    std::vector<std::unique_ptr<TapWire>> taps;
    for (int i = 0; i < c.adapters; ++i) {
        taps.push_back(std::make_unique<TapWire>(("qvrtap" + std::to_string(i)).c_str()));
        ASSERT_TRUE(taps.back()->IsValid()) << taps.back()->Error();
    }
    // Both values must be in place before InitInstance, as SetUp left the language at 0 and the
    // chooser at cancel.
    chooserAnswer = c.chooserAnswer;
    theApp.language = c.language;

    EXPECT_EQ(theApp.InitInstance(), c.result);
    // With two taps the expected vector is one element of value 2: a single call that offered two
    // rows. With none, this check is left out.
    if (c.adapters > 1) {
        EXPECT_EQ(chooserRows, std::vector<size_t>{static_cast<size_t>(c.adapters)});
    }
    if (!c.boxText) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.boxText);
        EXPECT_EQ(boxes[0].caption, "QVR Configuration Tool");
        EXPECT_EQ(boxes[0].icon, CNorvelApp::BoxIcon::Error);
    }
    // Capture runs exactly in the case that succeeds; a missing adapter and a cancelled choice
    // both leave it off.
    EXPECT_EQ(theApp.network.IsCapturing(), c.result == 1);
    // The answer indexes the application's own adapter list, so answer 1 must have opened
    // adapters[1].
    if (c.result == 1)
        EXPECT_EQ(theApp.network.openAdapter.deviceName,
                  theApp.network.adapters[static_cast<size_t>(c.chooserAnswer)].deviceName);
    else
        EXPECT_FALSE(theApp.IsAdapterWatcherRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, StartUpChoice,
    ::testing::Values(FailureCase{"NoUsableAdapter", 0, -1, 0, 0, "Cannot connect to network."},
                      FailureCase{
                          "NoUsableAdapterJapanese", 0, -1, 1, 0,
                          "\xE3\x83\x8D\xE3\x83\x83\xE3\x83\x88\xE3\x83\xAF\xE3\x83\xBC\xE3\x82\xAF"
                          "\xE3\x81\xAB\xE6\x8E\xA5\xE7\xB6\x9A\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE"
                          "\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82"},
                      FailureCase{"ChoiceCancelled", 2, -1, 0, 0, nullptr},
                      FailureCase{"SecondChosen", 2, 1, 0, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppStartupWire, AnExistingConfigurationFileIsRewrittenAMissingOneIsNotWritten)
{
    TapWire tap("qvrtap0");
    ASSERT_TRUE(tap.IsValid()) << tap.Error();
    const std::string path = CNorvelApp::GetConfigFilePath();
    // rfind with position 0 can match at the start alone, which makes this a prefix test. It stops
    // the test before it creates a file outside the temporary folder.
    ASSERT_EQ(path.rfind(dataDir, 0), 0u) << path;

    // No file: defaults, none written, no error left behind.
    ASSERT_EQ(theApp.InitInstance(), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(theApp.lastError.code, ERR_NONE);
    // The same steps as at the start of TearDown, but the hooks, the view and the folders stay,
    // because the second start below needs them.
    theApp.Shutdown();
    theApp.ExitInstance();
    theApp.networkStopping = 0;
    theApp.StartReceiveDispatch();
    theApp.singleInstance.reset();

    // An empty file is a file: it is read and at once written out whole.
    std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(theApp.InitInstance(), 1);
    // Read before the reference is made. The reference comes from the settings now in memory and
    // goes to another path, so the comparison does not depend on the format or on the default
    // values.
    const std::string written = ReadWhole(path);
    EXPECT_FALSE(written.empty());
    const std::string expectedPath = root + "/expected.txt";
    ASSERT_EQ(theApp.WriteConfigFile(theApp.configData, expectedPath), 1);
    EXPECT_EQ(written, ReadWhole(expectedPath));
}

TEST_F(AppStartupWire, ASecondInstanceEndsSilentlyAndRaisesTheFirst)
{
    TapWire tap("qvrtap0");
    ASSERT_TRUE(tap.IsValid()) << tap.Error();
    ASSERT_EQ(theApp.InitInstance(), 1);

    // The second instance has a configuration file of its own: had it gone
    // past the check, it would have rewritten it.
    const std::string childData = root + "/child/";
    std::filesystem::create_directories(childData);
    std::ofstream(childData + "config_qvr.txt").flush();

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The runtime folder is shared with the instance in this process while the data folder
    // differs, so the child can meet the first instance without touching its settings.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDir));
    env.insert("QVR_DATA_DIR", QString::fromStdString(childData));
    // In a build with AddressSanitizer a leak report would go to standard error and change the
    // exit code, and both are checked below.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    second.setProcessEnvironment(env);
    // The first instance lives in this process and needs its events handled while the child runs.
    // The wait below therefore alternates pumping with waits of 5 ms instead of blocking until the
    // end.
    second.start(QStringLiteral(QVR_CONFIG_TOOL_PATH), {});
    ASSERT_TRUE(second.waitForStarted(kMustComeMs)) << second.errorString().toStdString();
    // The end may be seen by the events pumped between two waits; a wait
    // after that returns false, so the state tells it too.
    const bool ended = PumpUntil(
        [&] { return second.state() == QProcess::NotRunning || second.waitForFinished(5); });
    // The child is ended before the assertion can leave the test, so it does not run on while the
    // folders are removed.
    if (!ended) {
        second.kill();
        second.waitForFinished(2000);
    }
    ASSERT_TRUE(ended) << "the second instance did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError().toStdString(), "");
    EXPECT_EQ(second.readAllStandardOutput().toStdString(), "");
    // Waits for the first request and then checks the exact number, so that a second request which
    // has already come is noticed too.
    EXPECT_TRUE(PumpUntil([&] { return raiseRequests > 0; }));
    EXPECT_EQ(raiseRequests, 1);
    EXPECT_EQ(ReadWhole(childData + "config_qvr.txt"), "");
    EXPECT_TRUE(boxes.empty());
}

// Two switches directly below the PC, as registration leaves them.
class NetworkRestart : public AppStartupWire {
protected:
    // To be called after InitInstance, because the reports carry pcMacAddress. The switches are
    // fed into the topology first and registered afterwards, since Register needs the node that
    // NodeOf finds.
    void PlaceSwitches()
    {
        for (uint8_t n : {1, 2}) {
            Report report{Mac(n), Mac(n), Ports(8, {})};
            // Of the eight ports, the first one lists the PC's address, and this places the switch
            // directly below the PC.
            std::memcpy(report.ports[0].data(), pcMacAddress, MAC_ADDRESS_SIZE);
            Feed({report});
            ASSERT_NE(NodeOf(Mac(n)), nullptr);
        }
        {
            platform::Lock lock(theApp.addSwitchLock);
            // The nodes are registered by hand below, so requests waiting in this queue are
            // dropped under its lock.
            theApp.addSwitchQueue.clear();
        }
        first.Register(NodeOf(Mac(1)));
        second.Register(NodeOf(Mac(2)));
        ASSERT_EQ(theApp.switchNodes.size(), 2u);
    }

    // Members and not locals of a test, so they still exist while TearDown shuts the application
    // down.
    FakeSwitch first, second;
};

TEST_F(NetworkRestart, StopSendsOneLeaveNoticePerSwitchAndStartBringsCaptureBack)
{
    auto tap = std::make_unique<TapWire>("qvrtap0");
    ASSERT_TRUE(tap->IsValid()) << tap->Error();
    ASSERT_EQ(theApp.InitInstance(), 1);
    PlaceSwitches();
    tap->CountSent(MSG_LEAVE_NOTICE, 50);  // whatever went out before

    // Nothing is pumped between this call and the next check, so the polling message must have
    // reached the view within StopNetwork itself.
    ASSERT_EQ(theApp.StopNetwork(), 1);
    // Polling was stopped synchronously, before anything else.
    EXPECT_EQ(view.Count(UM_SET_POLLING, static_cast<uintptr_t>(-1)), 1);
    EXPECT_EQ(tap->CountSent(MSG_LEAVE_NOTICE, 500), 2);
    EXPECT_TRUE(theApp.switchNodes.empty());
    EXPECT_EQ(topologyNodeCount, 0);
    EXPECT_EQ(theApp.networkStopping.load(), 1);
    EXPECT_EQ(first.node.abortRequests.load(), 1);
    EXPECT_EQ(second.node.abortRequests.load(), 1);
    EXPECT_FALSE(theApp.network.IsOpen());
    EXPECT_FALSE(theApp.IsReceiveDispatchRunning());
    // The watcher is the part that outlives a stop; capture and dispatch end and are brought back
    // by StartNetwork.
    EXPECT_TRUE(theApp.IsAdapterWatcherRunning());

    ASSERT_EQ(theApp.StartNetwork(), 1);
    EXPECT_EQ(theApp.networkStopping.load(), 0);
    EXPECT_TRUE(theApp.network.IsOpen());
    EXPECT_TRUE(theApp.network.IsCapturing());
    EXPECT_TRUE(theApp.IsReceiveDispatchRunning());
    // Unlike the polling message, the reload is waited for with the event loop running, so it may
    // arrive after StartNetwork has returned.
    EXPECT_TRUE(PumpUntil([&] { return view.Count(UM_RELOAD) == 1; }));
    EXPECT_TRUE(CaptureDelivers(*tap, 52));
}

TEST_F(NetworkRestart, StartFailsWithTheNetworksErrorWhileTheAdapterIsGone)
{
    auto tap = std::make_unique<TapWire>("qvrtap0");
    ASSERT_TRUE(tap->IsValid()) << tap->Error();
    ASSERT_EQ(theApp.InitInstance(), 1);
    ASSERT_EQ(theApp.StopNetwork(), 1);
    // The adapter goes after StopNetwork has closed it, so no capture is reading from it at that
    // moment and the failure shows in StartNetwork.
    tap.reset();

    // Cleared first, so that an error found afterwards comes from the StartNetwork call below.
    theApp.lastError.Set(ERR_NONE);
    EXPECT_EQ(theApp.StartNetwork(), 0);
    EXPECT_NE(theApp.lastError.code, ERR_NONE);
    EXPECT_EQ(theApp.lastError.code, theApp.network.lastError.code);
    EXPECT_FALSE(theApp.network.IsCapturing());
    EXPECT_EQ(view.Count(UM_RELOAD), 0);
    // The main frame tries again a second later: the adapter is back.
    tap = std::make_unique<TapWire>("qvrtap0");
    ASSERT_TRUE(tap->IsValid()) << tap->Error();
    // A failed start can be repeated directly, without another StopNetwork in between.
    EXPECT_EQ(theApp.StartNetwork(), 1);
    EXPECT_TRUE(CaptureDelivers(*tap, 63));
}

TEST_F(AppStartupWire, AFatalCommunicationErrorPausesCaptureAndAsksToClose)
{
    TapWire tap("qvrtap0");
    ASSERT_TRUE(tap.IsValid()) << tap.Error();
    ASSERT_EQ(theApp.InitInstance(), 1);
    // Shows that frames do arrive before the error and leaves a response in the queue, so the
    // silence checked later has a meaning.
    ASSERT_TRUE(CaptureDelivers(tap, 71));

    // As the capture thread's failed read would post it.
    ASSERT_EQ(platform::PostMessage(theApp.messageTarget.load(), UM_FATAL_COMM_ERROR, 0, -1), 1);
    ASSERT_TRUE(PumpUntil([&] { return closeRequests == 1; }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fatal communication error (-1).");

    // Taken after the close request has arrived, when capture should be paused; frames delivered
    // earlier are thus part of the baseline.
    const uint64_t delivered = theApp.network.GetDeliveredFrameCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tap.Send(SearchResponseFrame(9, 71)));
    // That nothing arrives cannot be waited for as a condition, so the frames get a fixed 300 ms
    // in which they could have been delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(theApp.network.GetDeliveredFrameCount(), delivered);
    EXPECT_EQ(QueuedSearchResponses(), 1u);
}

// The program itself: its adapter vanishes, so it shows the communication
// error box; a SIGTERM then ends it through the box, with status 0.
TEST_F(AppStartupWire, AStopEndsTheProgramWhileTheCommunicationErrorBoxIsOpen)
{
    // Held by pointer so that the adapter can vanish in the middle of the test.
    auto tap = std::make_unique<TapWire>("qvrtap0");
    ASSERT_TRUE(tap->IsValid()) << tap->Error();
    const std::string toolData = root + "/tool/";
    const std::string toolRuntime = root + "/toolrun";
    ASSERT_EQ(mkdir(toolRuntime.c_str(), 0700), 0);

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The program gets a runtime folder of its own, apart from the one set for this process, so
    // its instance check has nothing here to meet.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(toolRuntime));
    env.insert("QVR_DATA_DIR", QString::fromStdString(toolData));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(QVR_CONFIG_TOOL_PATH), {});
    ASSERT_TRUE(tool.waitForStarted(kMustComeMs)) << tool.errorString().toStdString();
    // Called ahead of assertions that may leave the test, so the program does not stay behind. It
    // does nothing once the program has ended.
    const auto stopTool = [&] {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(2000);
        }
    };

    // Its first search shows it runs with the adapter open.
    const bool searching = tap->WaitForSent(MSG_SEARCH_REQUEST, kMustComeMs);
    if (!searching)
        stopTool();
    ASSERT_TRUE(searching) << "the program sent no search; its output:\n"
                           << tool.readAllStandardError().toStdString();

    // The adapter goes: the capture thread's read fails and the box opens.
    tap.reset();
    // The box belongs to another process and cannot be observed from here, so the test gives it
    // time to open.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    ASSERT_EQ(tool.state(), QProcess::Running) << "the program ended without a stop";

    ::kill(static_cast<pid_t>(tool.processId()), SIGTERM);
    const bool ended = tool.waitForFinished(kMustComeMs);
    // The result is already stored in ended, so killing a program that hangs does not hide the
    // failure.
    stopTool();
    ASSERT_TRUE(ended) << "the program still ran " << kMustComeMs / 1000 << " s after SIGTERM";
    // Qt reports a process killed by a signal as a crash. A normal exit therefore shows that the
    // program handled SIGTERM and left by itself.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

}  // namespace
