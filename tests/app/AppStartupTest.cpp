// The application object's own parts that need no wire: the language taken
// from the locale, the dispatch of the application's thread messages on the
// user-interface thread, the fatal communication error, the message box
// without a window layer, and the single-instance lock and raise request.

#include "TopologyTestSupport.h"

#include "app/AppMessageTarget.h"
#include "platform/StringTable.h"
#include "app/SingleInstance.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ---- Language ----

// The language is decided while the global application object is built,
// before main: each case runs a fresh copy of this program with the
// environment set and checks there what the application object decided.
struct LocaleCase {
    const char* name;
    const char* lcAll;  // null: unset
    const char* lang;   // null: unset
    int32_t language;
};

class LanguageFromLocale : public ::testing::TestWithParam<LocaleCase> {};

// Sets or clears an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

// Exit code 0 when the application object built in this process chose
// expected, with its string lookups following it.
[[noreturn]] void CheckLanguageAndExit(int32_t expected)
{
    if (theApp.language != expected) {
        std::fprintf(stderr, "language %d, expected %d\n", theApp.language, expected);
        std::_Exit(1);
    }
    const std::string text = theApp.LoadLocalizedString(2539);
    const std::string wanted = LoadStringById(expected == 1 ? 12539 : 2539);
    if (wanted.empty() || text != wanted) {
        std::fprintf(stderr, "text 2539 is \"%s\"\n", text.c_str());
        std::_Exit(2);
    }
    // The title is the same in both languages.
    if (LoadStringById(STRING_ID_APP_TITLE) != "QVR Configuration Tool")
        std::_Exit(3);
    std::_Exit(0);
}

TEST_P(LanguageFromLocale, DecidedWhenTheApplicationObjectIsBuilt)
{
    const LocaleCase& c = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnvScope all("LC_ALL", c.lcAll);
    EnvScope numeric("LC_NUMERIC", nullptr);
    EnvScope lang("LANG", c.lang);
    EXPECT_EXIT(CheckLanguageAndExit(c.language), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageFromLocale,
    ::testing::Values(LocaleCase{"JapaneseLcAll", "ja_JP.UTF-8", "en_US.UTF-8", 1},
                      LocaleCase{"JapaneseLang", nullptr, "ja_JP.UTF-8", 1},
                      LocaleCase{"EnglishOverridesJapaneseLang", "en_US.UTF-8", "ja_JP.UTF-8", 0},
                      LocaleCase{"GermanIsEnglish", "de_DE.UTF-8", nullptr, 0},
                      LocaleCase{"PlainC", "C", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A second application object (a test's) that goes away leaves the host
// installed after it in place.
TEST(ApplicationObject, LeavesAHostInstalledAfterItInstalled)
{
    {
        CNorvelApp second;
        InstallSwitchHost(&theApp);
    }
    EXPECT_EQ(&SwitchHost(), static_cast<ISwitchHost*>(&theApp));
}

// ---- Message boxes and the fatal communication error ----

struct BOXSHOWN {
    std::string text;
    std::string caption;
    CNorvelApp::BoxButtons buttons;
    CNorvelApp::BoxIcon icon;
    std::thread::id thread;
};

// Records the boxes the application shows and the close requests, in order,
// on a QCoreApplication of its own (the target's thread is this one).
class AppMessagesTest : public TopologyTest {
protected:
    void SetUp() override
    {
        TopologyTest::SetUp();
        qapp = std::make_unique<QCoreApplication>(argc, argv);
        theApp.language = 0;
        theApp.messageBoxHook = [this](const std::string& text, const std::string& caption,
                                       CNorvelApp::BoxButtons buttons, CNorvelApp::BoxIcon icon) {
            boxes.push_back({text, caption, buttons, icon, std::this_thread::get_id()});
            events.push_back("box");
            return CNorvelApp::BOX_OK;
        };
        theApp.closeMainWindowHook = [this] { events.push_back("close"); };
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        theApp.messageBoxHook = nullptr;
        theApp.closeMainWindowHook = nullptr;
        theApp.language = 0;
        target.reset();
        qapp.reset();
        TopologyTest::TearDown();
    }

    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> qapp;
    std::unique_ptr<CAppMessageTarget> target;
    std::vector<BOXSHOWN> boxes;
    std::vector<std::string> events;
};

struct FatalCase {
    const char* name;
    int32_t language;
    intptr_t result;
    const char* text;
};

class FatalCommError : public AppMessagesTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalCommError, ShowsTheReadResultThenAsksTheWindowToClose)
{
    const FatalCase& c = GetParam();
    theApp.language = c.language;
    theApp.OnFatalCommError(0, c.result);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    // The caption is the title in either language.
    EXPECT_EQ(boxes[0].caption, "QVR Configuration Tool");
    EXPECT_EQ(boxes[0].icon, CNorvelApp::BoxIcon::Error);
    EXPECT_EQ(boxes[0].buttons, CNorvelApp::BoxButtons::Ok);
    EXPECT_EQ(events, (std::vector<std::string>{"box", "close"}));
}

INSTANTIATE_TEST_SUITE_P(
    Results, FatalCommError,
    ::testing::Values(FatalCase{"ReadError", 0, -1, "Fatal communication error (-1)."},
                      FatalCase{"LoopBroken", 0, -2, "Fatal communication error (-2)."},
                      FatalCase{"Japanese", 1, -1,
                                "\xE8\x87\xB4\xE5\x91\xBD\xE7\x9A\x84\xE3\x81\xAA\xE9\x80\x9A"
                                "\xE4\xBF\xA1\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xE3\x81\x8C"
                                "\xE7\x99\xBA\xE7\x94\x9F\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97"
                                "\xE3\x81\x9F (-1)\xE3\x80\x82"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppMessagesTest, WithoutAWindowLayerABoxAnswersOkOnlyForAnOkBox)
{
    theApp.messageBoxHook = nullptr;
    EXPECT_EQ(
        theApp.ShowMessageBox("t", "c", CNorvelApp::BoxButtons::Ok, CNorvelApp::BoxIcon::Error),
        CNorvelApp::BOX_OK);
    // Nobody could have agreed to the operation.
    EXPECT_EQ(theApp.ShowMessageBox("t", "c", CNorvelApp::BoxButtons::OkCancel,
                                    CNorvelApp::BoxIcon::Question),
              CNorvelApp::BOX_CANCEL);
}

// ---- Thread messages ----

// One application thread message, posted from another thread: what makes its
// handler's effect visible, and the effect.
struct DispatchCase {
    const char* name;
    uint32_t message;
};

class ThreadMessage : public AppMessagesTest, public ::testing::WithParamInterface<DispatchCase> {
protected:
    // Posts from a thread of its own, as the capture thread, the poll thread
    // or the adapter watcher do.
    void PostFromAnotherThread(uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        std::thread poster(
            [&] { EXPECT_EQ(platform::PostMessage(target.get(), message, wParam, lParam), 1); });
        poster.join();
    }
};

TEST_P(ThreadMessage, RunsItsHandlerOnTheUserInterfaceThread)
{
    const DispatchCase& c = GetParam();
    target = std::make_unique<CAppMessageTarget>(theApp);
    ASSERT_EQ(CAppMessageTarget::HandlesMessage(c.message), 1);

    // A switch directly below the PC, to be removed by the tree handlers.
    Feed({Root(1)});
    FakeSwitch root;
    root.Register(NodeOf(Mac(1)));

    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    int tilesAsked = 0;
    switch (c.message) {
    case UM_CHECK_LOST_SWITCHES:
        root.node.pollsSent = 3;  // three unanswered searches: lost
        break;
    case UM_ADAPTER_STATUS:
        wParam = 2;  // down
        break;
    case UM_FORGET_ROOT_SWITCH:
        wParam = root.node.instanceId;
        break;
    case UM_FATAL_COMM_ERROR:
        lParam = -1;
        break;
    case UM_CONFIG_FILE_PROBLEM:
        // A worker's failed save left its text to be shown.
        theApp.configSaveNotice.Queue("The configuration file could not be saved.");
        break;
    case UM_ADD_SWITCHES:
        // A newly placed switch waits in the queue; the tile maker shows
        // that registration ran for it.
        Feed({Root(4)});
        ASSERT_NE(NodeOf(Mac(4)), nullptr);
        theApp.switchTileHooks.make = [&](L2SWITCHNODE*) {
            ++tilesAsked;
            return static_cast<QObject*>(nullptr);
        };
        break;
    case UM_FRAMES_RECEIVED: {
        // One queued search response to the latest search.
        theApp.searchRequestId = 77;
        SWITCHPACKET response = PacketOf(Root(3));
        response.sequenceId = 77;
        uint8_t message[1600];
        size_t length = 0;
        ERRORINFO error;
        ASSERT_TRUE(EncodeMessage(error, message, sizeof message, response, length));
        RECVBUFFERDATA frame;
        std::memcpy(frame.data, kResponseMulticast, 6);
        std::memcpy(frame.data + 6, Mac(3).data(), 6);
        frame.data[12] = 0xE8;
        frame.data[13] = 0x12;
        std::memcpy(frame.data + 14, message, length);
        frame.header[2] = frame.header[3] = static_cast<uint32_t>(14 + length);
        platform::Lock lock(theApp.network.queueLock);
        theApp.network.receiveQueue.push_back(frame);
        break;
    }
    default:
        FAIL() << "no case for message " << c.message;
    }

    auto effectSeen = [&] {
        switch (c.message) {
        case UM_FATAL_COMM_ERROR:
            return boxes.size() == 1 && boxes[0].text == "Fatal communication error (-1)." &&
                   events.back() == "close";
        case UM_CONFIG_FILE_PROBLEM:
            return boxes.size() == 1 &&
                   boxes[0].text == "The configuration file could not be saved." &&
                   boxes[0].icon == CNorvelApp::BoxIcon::Error;
        case UM_FRAMES_RECEIVED: {
            platform::Lock lock(theApp.searchResponseLock);
            return theApp.searchResponses.size() == 1;
        }
        case UM_ADD_SWITCHES: {
            platform::Lock lock(theApp.addSwitchLock);
            return tilesAsked == 1 && theApp.addSwitchQueue.empty();
        }
        default:
            return NodeOf(Mac(1)) == nullptr && !root.Listed();
        }
    };

    PostFromAnotherThread(c.message, wParam, lParam);
    // Nothing happens before the user-interface thread takes its messages.
    EXPECT_FALSE(effectSeen());
    QCoreApplication::sendPostedEvents(target.get());
    EXPECT_TRUE(effectSeen());
    for (const BOXSHOWN& box : boxes)
        EXPECT_EQ(box.thread, std::this_thread::get_id());

    {
        platform::Lock lock(theApp.searchResponseLock);
        theApp.searchResponses.clear();
    }
    theApp.searchRequestId = -1;
    theApp.switchTileHooks.make = nullptr;
    theApp.configSaveNotice.Clear();
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ThreadMessage,
    ::testing::Values(DispatchCase{"FatalCommError", UM_FATAL_COMM_ERROR},
                      DispatchCase{"FramesReceived", UM_FRAMES_RECEIVED},
                      DispatchCase{"AddSwitches", UM_ADD_SWITCHES},
                      DispatchCase{"CheckLostSwitches", UM_CHECK_LOST_SWITCHES},
                      DispatchCase{"AdapterStatus", UM_ADAPTER_STATUS},
                      DispatchCase{"ForgetRootSwitch", UM_FORGET_ROOT_SWITCH},
                      DispatchCase{"ConfigFileProblem", UM_CONFIG_FILE_PROBLEM}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppMessagesTest, OnlyTheApplicationsOwnMessageEventsRunAHandler)
{
    target = std::make_unique<CAppMessageTarget>(theApp);
    Feed({Root(1)});
    FakeSwitch root;
    root.Register(NodeOf(Mac(1)));
    // The window layer's messages are not the application's.
    for (uint32_t message : {UM_RELOAD, UM_RELAYOUT, UM_SEARCH_RESPONSES_QUEUED, UM_SETTING_DONE}) {
        EXPECT_EQ(CAppMessageTarget::HandlesMessage(message), 0) << message;
        platform::PostMessage(target.get(), message, 2, -1);
    }
    // An event of a handled number that carries no parameters is not one.
    QCoreApplication::postEvent(target.get(),
                                new QEvent(platform::MessageEventType(UM_FATAL_COMM_ERROR)));
    QCoreApplication::postEvent(target.get(),
                                new QEvent(platform::MessageEventType(UM_ADAPTER_STATUS)));
    QCoreApplication::sendPostedEvents(target.get());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(root.Listed());
}

// ---- Single instance ----

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvr-single-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        runtime = std::make_unique<EnvScope>("XDG_RUNTIME_DIR", root.c_str());
        qapp = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override
    {
        qapp.reset();
        runtime.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Lets the first instance's socket take its requests, until done holds:
    // the request must come, so the wait ends only when it never does.
    void PumpUntil(const std::function<bool()>& done)
    {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kMustComeMs);
        while (!done() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::string root;
    std::unique_ptr<EnvScope> runtime;
    std::unique_ptr<QCoreApplication> qapp;
};

TEST_F(SingleInstanceTest, ALaterInstanceEndsAndTheFirstIsAskedToRaise)
{
    int raised = 0;
    CSingleInstance first([&] { ++raised; });
    ASSERT_EQ(first.Acquire("QVR Configuration Tool"), 1);
    EXPECT_TRUE(std::filesystem::exists(root + "/QVR Configuration Tool.lock"));

    int raisedSecond = 0;
    {
        CSingleInstance second([&] { ++raisedSecond; });
        EXPECT_EQ(second.Acquire("QVR Configuration Tool"), 0);
    }
    PumpUntil([&] { return raised > 0; });
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(raisedSecond, 0);

    // Another title is another program.
    CSingleInstance other(nullptr);
    EXPECT_EQ(other.Acquire("Another Tool"), 1);
}

TEST_F(SingleInstanceTest, TheLockGoesWithTheFirstInstance)
{
    {
        CSingleInstance first(nullptr);
        ASSERT_EQ(first.Acquire("QVR Configuration Tool"), 1);
    }
    // The socket left behind is replaced, and the new first one is reachable.
    int raised = 0;
    CSingleInstance next([&] { ++raised; });
    ASSERT_EQ(next.Acquire("QVR Configuration Tool"), 1);
    CSingleInstance later(nullptr);
    EXPECT_EQ(later.Acquire("QVR Configuration Tool"), 0);
    PumpUntil([&] { return raised > 0; });
    EXPECT_EQ(raised, 1);
}

TEST_F(SingleInstanceTest, ALockOfADeadProcessIsTakenOver)
{
    // A crashed instance leaves its lock file behind: a process id that no
    // longer runs.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    {
        std::FILE* f = std::fopen((root + "/QVR Configuration Tool.lock").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%d\ntest\n%s\n", static_cast<int>(child),
                     QSysInfo::machineHostName().toStdString().c_str());
        std::fclose(f);
    }
    CSingleInstance first(nullptr);
    EXPECT_EQ(first.Acquire("QVR Configuration Tool"), 1);
}

struct FolderCase {
    const char* name;
    mode_t mode;  // of the folder given as XDG_RUNTIME_DIR; 0: unset
    bool usesGiven;
};

class RuntimeFolderChoice : public SingleInstanceTest,
                            public ::testing::WithParamInterface<FolderCase> {};

TEST_P(RuntimeFolderChoice, OnlyAPrivateFolderOfThisUser)
{
    const FolderCase& c = GetParam();
    const std::string given = root + "/run";
    ASSERT_EQ(mkdir(given.c_str(), 0700), 0);
    ASSERT_EQ(chmod(given.c_str(), c.mode ? c.mode : 0700), 0);
    EnvScope env("XDG_RUNTIME_DIR", c.mode ? given.c_str() : nullptr);

    const std::string folder = CSingleInstance::RuntimeFolder();
    ASSERT_FALSE(folder.empty());
    if (c.usesGiven) {
        EXPECT_EQ(folder, given + "/");
        return;
    }
    EXPECT_NE(folder, given + "/");
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, RuntimeFolderChoice,
                         ::testing::Values(FolderCase{"Private", 0700, true},
                                           FolderCase{"OpenToOthers", 0777, false},
                                           FolderCase{"ReadableByGroup", 0750, false},
                                           FolderCase{"Unset", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
