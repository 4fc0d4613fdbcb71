// A user's action on a page while the switch's stored settings are pushed
// to it. The switch refuses every loopdetect-count set, and the simulated
// switches are held at the push's loopdetect-count set while the user acts.
// The check's next configuration check waits until the page has shown its
// result. The push lists, logs and resets only its own refused settings, never what
// a page sent meanwhile: a name the switch takes stays in the record, the
// file and on the switch through the check that follows; a name it refuses
// shows the page's failure and leaves the push's list as it was; a reset of
// the frame counters (a request that is no setting) runs beside the push.

#include "mainwnd/ConfigErrDlg.h"
#include "protocol/FunctionTable.h"
#include "screens/ResultPages.h"
#include "screens/ScreenSwitchEquip.h"
#include "screens/ScreenSwitchName.h"
#include "sim/SimFunctions.h"
#include "tests/net/PageWire.h"
#include "tests/net/RequestHold.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using pagewire::kSwitch8;
using Page = CScreenSwitchName;

constexpr const char* kFactoryName = "QVR4300-8G_S8-0001";
constexpr const char* kRefusedPortSpeed = "switch control function set port-speed 1 1000-fdx";
constexpr const char* kRefusedLoopCount = "switch control function set loopdetect-count 9";

// Each "configuration failed" dialog as it is shown: its lines are kept and
// the dialog is closed, as the user's OK would.
class FAILEDDIALOGS : public QObject {
public:
    FAILEDDIALOGS() { QCoreApplication::instance()->installEventFilter(this); }
    ~FAILEDDIALOGS() override { QCoreApplication::instance()->removeEventFilter(this); }
    FAILEDDIALOGS(const FAILEDDIALOGS&) = delete;
    FAILEDDIALOGS& operator=(const FAILEDDIALOGS&) = delete;

    std::vector<std::vector<std::string>> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = dynamic_cast<CConfigErrDlg*>(watched)) {
                shown.push_back(dialog->failedSettings);
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            }
        return false;
    }
};

enum class Action { Rename, RefusedRename, CounterReset };

struct PAGESETCASE {
    const char* name;
    Action action;
};

class PageSetDuringPush : public pagewire::PageWire,
                          public ::testing::WithParamInterface<PAGESETCASE> {
protected:
    void TearDown() override
    {
        if (sim)
            sim->SetRequestGate(nullptr);
        for (auto* held : {hold.get(), checkHold.get()})
            if (held)
                held->Go();
        PageWire::TearDown();
    }

    static size_t Occurrences(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // The requests to one switch that wait for its answer.
    static size_t PendingTo(const SIMMAC& mac)
    {
        platform::Lock lock(theApp.pendingLock);
        return static_cast<size_t>(std::count_if(
            theApp.pendingRequests.begin(), theApp.pendingRequests.end(), [&](const PACKETINFO& p) {
                return std::memcmp(p.destinationMac, mac.data(), MAC_ADDRESS_SIZE) == 0;
            }));
    }

    static uint16_t Fn(const char* name) { return FindFunctionByName(name)->functionId; }

    nettest::MOMENT atLoopCount{"loopdetect-count", MSG_FUNCTION_REQUEST, Fn("loopdetect-count"),
                                1};
    // The second configuration check from the push's start: the push's
    // final one, or the first of the check after a stopped push.
    nettest::MOMENT atNextCheck{"next check", MSG_CONFIG_CHECK_REQUEST, 0, 2};
    std::unique_ptr<nettest::REQUESTHOLD> hold;
    std::unique_ptr<nettest::REQUESTHOLD> checkHold;
    // Lives until the fixture has closed the window: a check's end during
    // the teardown shows its dialog too.
    std::unique_ptr<FAILEDDIALOGS> dialogs;
};

TEST_P(PageSetDuringPush, ThePushActsOnlyOnItsOwnRefusedSetting)
{
    const PAGESETCASE& c = GetParam();
    const bool renames = c.action != Action::CounterReset;
    dialogs = std::make_unique<FAILEDDIALOGS>();
    L2SWITCHNODE* node = WaitForSwitch(kSwitch8);
    ASSERT_NE(node, nullptr);
    SWITCHDATA* record = node->data;
    QPushButton* button = nullptr;
    if (renames) {
        theApp.OpenSwitchNameScreen(node);
        Page* page = WaitForPage<Page>();
        ASSERT_NE(page, nullptr);
        Type(page->Edit(Page::IDC_NAME_EDIT), "page-name");
        button = page->Button(Page::IDC_NAME_OK);
    } else {
        theApp.OpenSwitchEquipScreen(node);
        auto* page = WaitForPage<CScreenSwitchEquip>();
        ASSERT_NE(page, nullptr);
        button = page->Button(CScreenSwitchEquip::IDC_EQUIP_RESET_COUNTER);
    }

    // The switch refuses port 1's speed and every loopdetect-count set (and
    // in one case the name too).
    for (const SIMREJECT& reject :
         {SIMREJECT{Fn("port-speed"), 1, OP_SET, RESULT_ILLEGAL_PARAMETER},
          SIMREJECT{Fn("loopdetect-count"), 0, OP_SET, RESULT_FLASH_WRITE_FAILED}}) {
        ASSERT_TRUE(sim->RejectFunction(kSwitch8, reject));
    }
    if (c.action == Action::RefusedRename) {
        ASSERT_TRUE(
            sim->RejectFunction(kSwitch8, {SIMF_SYSTEM_NAME, 0, -1, RESULT_ILLEGAL_PARAMETER}));
    }

    // The tile has handled the end of the registration's check. Then the
    // record gets settings the switch lacks, and a check pushes them; it is
    // held at its loopdetect-count set, after port 1's speed was refused.
    ASSERT_TRUE(SpinUntil([&] { return node->monitoring.load() == 1; }, 5000));
    QCoreApplication::sendPostedEvents(node->iconDlg);
    hold = std::make_unique<nettest::REQUESTHOLD>(kSwitch8, atLoopCount);
    checkHold = std::make_unique<nettest::REQUESTHOLD>(kSwitch8, atNextCheck);
    sim->SetRequestGate([this](const SIMMAC& to, const SIMREQUESTLOG& request) {
        hold->Pass(to, request);
        checkHold->Pass(to, request);
    });
    StoreSharedInt(record->port[0].portSpeed, SPEED_1000_FDX);
    StoreSharedInt(record->loopDetectCount, 9);
    node->UpdateSettingsChecksum(1);
    ASSERT_EQ(node->RequestReflect(0), 1);
    ASSERT_TRUE(SpinUntil([&] { return hold->Reached(); }, 20000));

    // The user acts while the push waits for the switch: the switches go on
    // once the push has stopped or the page's request to the switch is on
    // its way too.
    Click(button);
    ASSERT_TRUE(
        SpinUntil([&] { return node->reflecting.load() == 0 || PendingTo(kSwitch8) >= 2; }, 5000));
    hold->Go();

    if (c.action == Action::RefusedRename) {
        auto* failed = WaitForPage<CScreenSwitchMessage>(10000);
        ASSERT_NE(failed, nullptr) << "the page's refusal is the page's failure";
        EXPECT_EQ(failed->lines[0], "Switch name configuration error.");
        EXPECT_EQ(failed->lines[1], "Illegal parameter.");
    } else {
        EXPECT_NE(WaitForPage<CScreenSwitch3SecondWait>(10000), nullptr) << "no success page";
    }
    checkHold->Go();

    // The check that writes the record has ended once its failed-command
    // list shows.
    ASSERT_TRUE(SpinUntil([&] { return !dialogs->shown.empty(); }, 30000))
        << "no configuration-failed dialog";
    EXPECT_EQ(dialogs->shown.front(),
              (std::vector<std::string>{kRefusedPortSpeed, kRefusedLoopCount}));
    L2SWITCHNODE* now = NodeOf(kSwitch8);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->data, record);
    EXPECT_EQ(now->reflecting.load(), 0);

    const std::string log = FileText(dataFolder + "/error_log.txt");
    EXPECT_EQ(Occurrences(log, kRefusedLoopCount), 1u) << log;
    EXPECT_EQ(Occurrences(log, kRefusedPortSpeed), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Executed command:"), 2u) << log;
    EXPECT_EQ(LoadSharedInt(record->loopDetectCount), 3);
    EXPECT_EQ(LoadSharedInt(record->port[0].portSpeed), SPEED_AUTO);

    const std::string name = c.action == Action::Rename ? "page-name" : kFactoryName;
    std::string simName;
    ASSERT_TRUE(sim->GetSystemName(kSwitch8, simName));
    EXPECT_EQ(record->systemName.Get(), name);
    EXPECT_EQ(simName, name);
    const std::string file = ConfigFileText();
    EXPECT_EQ(Occurrences(file, "system-name"), c.action == Action::Rename ? 1u : 0u) << file;
    EXPECT_EQ(Occurrences(file, "system-name page-name"), c.action == Action::Rename ? 1u : 0u)
        << file;
    EXPECT_EQ(Occurrences(file, "loopdetect-count"), 0u) << file;
    int32_t checksum = 0;
    ASSERT_TRUE(sim->GetChecksum(kSwitch8, checksum));
    EXPECT_EQ(checksum, record->settingsChecksum.load()) << "the switch holds the record";
}

INSTANTIATE_TEST_SUITE_P(Cases, PageSetDuringPush,
                         ::testing::Values(PAGESETCASE{"NameTaken", Action::Rename},
                                           PAGESETCASE{"NameRefused", Action::RefusedRename},
                                           PAGESETCASE{"CounterReset", Action::CounterReset}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
