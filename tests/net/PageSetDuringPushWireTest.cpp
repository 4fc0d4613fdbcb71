// A user's action on a page while the switch's stored settings are pushed
// to it. The switch refuses every loopdetect-count set, and the simulated
// switches are held at the push's loopdetect-count set while the user acts.
// The check's next configuration check waits until the page has shown its
// result. The push lists, logs and resets only its own refused settings, never what
// a page sent meanwhile: a name the switch takes stays in the record, the
// file and on the switch through the check that follows; a name it refuses
// shows the page's failure and leaves the push's list as it was; a reset of
// the frame counters (a request that is no setting) runs beside the push.
// A VLAN removed on the VLAN-ID page at any moment of the check (its busy
// pause, the synchronisation, the push's loopdetect-count set, the final
// check; the switch answers none of them meanwhile) stops the check and is
// made once it has ended: the success page, the VLAN gone from the switch,
// the record and the name table, and the next check lists and logs only the
// push's own refusal.

#include "mainwnd/ConfigErrDlg.h"
#include "protocol/FunctionTable.h"
#include "screens/ResultPages.h"
#include "screens/ScreenSwitchEquip.h"
#include "screens/ScreenSwitchName.h"
#include "screens/ScreenSwitchVlanID.h"
#include "sim/SimFunctions.h"
#include "tests/net/PageWire.h"
#include "tests/net/PortPagesWire.h"
#include "tests/net/RequestHold.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using pagewire::kSwitch8;
using testsupport::kMustComeMs;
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

// What a push's case shares: the push of settings the switch lacks, the
// dialogs the check's end shows and what the push leaves in the record, the
// error log and on the switch.
class PushWire : public pagewire::PageWire {
protected:
    static size_t Occurrences(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    static uint16_t Fn(const char* name) { return FindFunctionByName(name)->functionId; }

    // The tile has handled the end of the registration's check, as the
    // window thread does before it handles a later search response.
    void WaitForCheckEnd(L2SWITCHNODE& node)
    {
        ASSERT_TRUE(SpinUntil([&] { return node.monitoring.load() == 1; }, kMustComeMs));
        QCoreApplication::sendPostedEvents(node.iconDlg);
    }

    // The record gets loopdetect-count 9 (and whatever lacking adds), which
    // the switch lacks, with its checksum; a check is asked for that pushes
    // them.
    void RequestPush(L2SWITCHNODE& node, const std::function<void(SWITCHDATA&)>& lacking = {})
    {
        if (lacking)
            lacking(*node.data);
        StoreSharedInt(node.data->loopDetectCount, 9);
        node.UpdateSettingsChecksum(1);
        ASSERT_EQ(node.RequestReflect(0), 1);
    }

    // The check that writes the record has ended once its failed-command
    // list shows: it lists exactly lines, the error log holds each of them
    // once and nothing else, and loopdetect-count is back at its default.
    void ExpectOnlyRefusalsListed(const SWITCHDATA& record, const std::vector<std::string>& lines)
    {
        ASSERT_TRUE(SpinUntil([&] { return !dialogs->shown.empty(); }, kMustComeMs))
            << "no configuration-failed dialog";
        EXPECT_EQ(dialogs->shown.front(), lines);
        const std::string log = FileText(dataFolder + "/error_log.txt");
        for (const std::string& line : lines)
            EXPECT_EQ(Occurrences(log, line), 1u) << log;
        EXPECT_EQ(Occurrences(log, "Executed command:"), lines.size()) << log;
        EXPECT_EQ(LoadSharedInt(record.loopDetectCount), 3);
    }

    void ExpectSwitchHolds(const SWITCHDATA& record)
    {
        int32_t checksum = 0;
        ASSERT_TRUE(sim->GetChecksum(kSwitch8, checksum));
        EXPECT_EQ(checksum, record.settingsChecksum.load()) << "the switch holds the record";
    }

    // Made by the case, once the application is; lives until the fixture
    // has closed the window: a check's end during the teardown shows its
    // dialog too.
    std::unique_ptr<FAILEDDIALOGS> dialogs;
};

enum class Action { Rename, RefusedRename, CounterReset };

struct PAGESETCASE {
    const char* name;
    Action action;
};

class PageSetDuringPush : public PushWire, public ::testing::WithParamInterface<PAGESETCASE> {
protected:
    void TearDown() override
    {
        if (sim)
            sim->SetRequestGate(nullptr);
        for (auto* held : {hold.get(), checkHold.get()})
            if (held)
                held->Go();
        PushWire::TearDown();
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

    nettest::MOMENT atLoopCount{"loopdetect-count", MSG_FUNCTION_REQUEST, Fn("loopdetect-count"),
                                1};
    // The second configuration check from the push's start: the push's
    // final one, or the first of the check after a stopped push.
    nettest::MOMENT atNextCheck{"next check", MSG_CONFIG_CHECK_REQUEST, 0, 2};
    std::unique_ptr<nettest::REQUESTHOLD> hold;
    std::unique_ptr<nettest::REQUESTHOLD> checkHold;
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

    // Once the tile has handled the end of the registration's check, the
    // record gets settings the switch lacks, and a check pushes them; it is
    // held at its loopdetect-count set, after port 1's speed was refused.
    ASSERT_NO_FATAL_FAILURE(WaitForCheckEnd(*node));
    hold = std::make_unique<nettest::REQUESTHOLD>(kSwitch8, atLoopCount);
    checkHold = std::make_unique<nettest::REQUESTHOLD>(kSwitch8, atNextCheck);
    sim->SetRequestGate([this](const SIMMAC& to, const SIMREQUESTLOG& request) {
        hold->Pass(to, request);
        checkHold->Pass(to, request);
    });
    ASSERT_NO_FATAL_FAILURE(RequestPush(
        *node, [](SWITCHDATA& d) { StoreSharedInt(d.port[0].portSpeed, SPEED_1000_FDX); }));
    ASSERT_TRUE(SpinUntil([&] { return hold->Reached(); }, kMustComeMs));

    // The user acts while the push waits for the switch: the switches go on
    // once the push has stopped or the page's request to the switch is on
    // its way too.
    Click(button);
    ASSERT_TRUE(SpinUntil([&] { return node->reflecting.load() == 0 || PendingTo(kSwitch8) >= 2; },
                          kMustComeMs));
    hold->Go();

    if (c.action == Action::RefusedRename) {
        auto* failed = WaitForPage<CScreenSwitchMessage>();
        ASSERT_NE(failed, nullptr) << "the page's refusal is the page's failure";
        EXPECT_EQ(failed->lines[0], "Switch name configuration error.");
        EXPECT_EQ(failed->lines[1], "Illegal parameter.");
    } else {
        EXPECT_NE(WaitForPage<CScreenSwitch3SecondWait>(), nullptr) << "no success page";
    }
    checkHold->Go();

    ASSERT_NO_FATAL_FAILURE(
        ExpectOnlyRefusalsListed(*record, {kRefusedPortSpeed, kRefusedLoopCount}));
    L2SWITCHNODE* now = NodeOf(kSwitch8);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->data, record);
    EXPECT_EQ(now->reflecting.load(), 0);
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
    ExpectSwitchHolds(*record);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageSetDuringPush,
                         ::testing::Values(PAGESETCASE{"NameTaken", Action::Rename},
                                           PAGESETCASE{"NameRefused", Action::RefusedRename},
                                           PAGESETCASE{"CounterReset", Action::CounterReset}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the check is when the user presses OK.
enum class At { BusyPause, Synchronisation, PushedSetting, FinalCheck };

struct REMOVALCASE {
    const char* name;
    At at;
};

class VlanIdRemovalDuringPush : public PushWire, public ::testing::WithParamInterface<REMOVALCASE> {
protected:
    using VlanId = CScreenSwitchVlanID;

    void TearDown() override
    {
        if (sim)
            sim->SetRequestGate(nullptr);
        if (answers)
            answers->Go();
        PushWire::TearDown();
    }

    // The request whose answer the switch keeps back; none in the busy
    // pause, where the check waits between two questions.
    static nettest::MOMENT MomentOf(At at)
    {
        switch (at) {
        case At::BusyPause:
            break;
        case At::Synchronisation:
            return {"synchronisation", MSG_CONFIG_SYNC_REQUEST, 0, 1};
        case At::PushedSetting:
            return {"loopdetect-count", MSG_FUNCTION_REQUEST, Fn("loopdetect-count"), 1};
        case At::FinalCheck:
            return {"final check", MSG_CONFIG_CHECK_REQUEST, 0, 2};
        }
        return {"busy pause", 0, 0, 0};
    }

    int64_t SimValue(uint16_t functionId, int32_t index1) const
    {
        int64_t value = -1;
        EXPECT_TRUE(sim->GetValue(kSwitch8, functionId, index1, 0, value));
        return value;
    }

    // Once OK is pressed: every setting sent to the switch but the held
    // request's own tries again, as "name set|def index", and those of them
    // sent while a check of the switch ran.
    void NoteSetting(L2SWITCHNODE& node, const nettest::MOMENT& moment, const SIMMAC& to,
                     const SIMREQUESTLOG& request)
    {
        if (!okPressed.load() || to != kSwitch8 || request.kind != MSG_FUNCTION_REQUEST ||
            (request.operation != OP_SET && request.operation != OP_SET_DEFAULT) ||
            nettest::IsMomentKind(kSwitch8, moment, to, request))
            return;
        const FUNCTIONINFO* f = FindFunctionById(request.functionId);
        const std::string line = std::string(f ? f->name : "?") +
                                 (request.operation == OP_SET ? " set " : " def ") +
                                 std::to_string(request.index1);
        std::lock_guard<std::mutex> guard(settingsLock);
        settingsAfterOk.push_back(line);
        if (node.reflecting.load() == 1)
            settingsDuringCheck.push_back(line);
    }

    std::unique_ptr<nettest::ANSWERHOLD> answers;
    std::atomic<bool> okPressed{false};
    std::mutex settingsLock;
    std::vector<std::string> settingsAfterOk;
    std::vector<std::string> settingsDuringCheck;
};

TEST_P(VlanIdRemovalDuringPush, WaitsForTheCheckToStopAndIsMade)
{
    const REMOVALCASE& c = GetParam();
    dialogs = std::make_unique<FAILEDDIALOGS>();
    L2SWITCHNODE* node = WaitForSwitch(kSwitch8);
    ASSERT_NE(node, nullptr);
    SWITCHDATA* record = node->data;
    ASSERT_NO_FATAL_FAILURE(WaitForCheckEnd(*node));

    // VLAN 50 in the name table, in the switch's VLAN table (slot 49) and
    // port 2's access VLAN, in the record and on the switch.
    ASSERT_EQ(theApp.AddOrRenameVlan(50, nullptr, nullptr), 1);
    ASSERT_EQ(node->SetVlanId(49, 50, 0), 1);
    ASSERT_EQ(node->SetVlanAccess(1, 49, 0), 1);
    node->UpdateSettingsChecksum(1);
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    ASSERT_EQ(SimValue(SIMF_VLAN_ACCESS, 2), 50);

    ASSERT_EQ(theApp.OpenSwitchVlanIDScreen(node), 1);
    auto* page = WaitForPage<VlanId>();
    ASSERT_NE(page, nullptr);
    const auto entry = std::find_if(page->entries.begin(), page->entries.end(),
                                    [](const TAGVLANINFO& e) { return e.vid == 50; });
    ASSERT_NE(entry, page->entries.end());
    QAbstractButton* remove = page->CheckButton(
        VlanId::IDC_VLANID_DEL_FIRST + static_cast<int32_t>(entry - page->entries.begin()));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(remove->isChecked());

    // The switch refuses every loopdetect-count set. The push of it starts,
    // and the check is held at the case's moment.
    ASSERT_TRUE(sim->RejectFunction(
        kSwitch8, SIMREJECT{Fn("loopdetect-count"), 0, OP_SET, RESULT_FLASH_WRITE_FAILED}));
    const nettest::MOMENT moment = MomentOf(c.at);
    if (moment.kind == 0) {
        ASSERT_TRUE(sim->SetCheckBusy(kSwitch8, 1000));
        node->reflectRetryPauseMs = 60000;
    } else {
        answers = std::make_unique<nettest::ANSWERHOLD>(*sim, kSwitch8, moment);
    }
    sim->SetRequestGate([this, node, moment](const SIMMAC& to, const SIMREQUESTLOG& request) {
        if (answers)
            answers->Pass(to, request);
        NoteSetting(*node, moment, to, request);
    });
    ASSERT_NO_FATAL_FAILURE(RequestPush(*node));
    ASSERT_TRUE(SpinUntil(
        [&] { return moment.kind == 0 ? node->switchBusy.load() == 1 : answers->Reached(); },
        kMustComeMs))
        << moment.name;

    // The window is blocked while OK runs: the check's stop and the
    // removal's own requests.
    using Clock = std::chrono::steady_clock;
    const auto msSince = [](Clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
    };
    const Clock::time_point pressed = Clock::now();
    okPressed = true;
    Click(page->Button(VlanId::IDC_VLANID_OK));
    const auto blocked = msSince(pressed);
    auto* result = WaitForPage<CResultScreen>();
    std::cout << "[ measured ] " << c.name << ": OK blocked the window " << blocked
              << " ms; the result page after " << msSince(pressed) << " ms\n";
    ASSERT_NE(result, nullptr) << "no result page";
    ASSERT_NE(dynamic_cast<CScreenSwitch3SecondWait*>(result), nullptr)
        << result->lines[0] << " / " << result->lines[1];
    EXPECT_EQ(result->title, CScreen::Str(2302));
    EXPECT_EQ(result->lines[0], CScreen::Str(2414));
    {
        std::lock_guard<std::mutex> guard(settingsLock);
        EXPECT_EQ(settingsAfterOk,
                  (std::vector<std::string>{"vlan-access def 2", "vlan-id def 50"}));
        EXPECT_TRUE(settingsDuringCheck.empty())
            << "sent beside the check: " << settingsDuringCheck.front();
    }
    if (answers)
        answers->Go();
    ASSERT_TRUE(sim->SetCheckBusy(kSwitch8, 0));
    node->reflectRetryPauseMs = 1000;

    EXPECT_EQ(porttest::TableVids(), (std::vector<int32_t>{1}));
    EXPECT_EQ(LoadSharedInt(record->vlanId[49]), 1);
    EXPECT_EQ(LoadSharedInt(record->port[1].vlanAccess), 0);
    EXPECT_EQ(SimValue(SIMF_VLAN_ACCESS, 2), 1);

    // The stopped check ended as an interrupted one: the switch's next
    // registration checks it again, and that check lists and logs only the
    // push's own refusal.
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyRefusalsListed(*record, {kRefusedLoopCount}));
    EXPECT_EQ(NodeOf(kSwitch8), node);
    EXPECT_EQ(LoadSharedInt(record->vlanId[49]), 1);
    EXPECT_EQ(LoadSharedInt(record->port[1].vlanAccess), 0);
    EXPECT_EQ(porttest::TableVids(), (std::vector<int32_t>{1}));
    const std::string file = ConfigFileText();
    EXPECT_EQ(Occurrences(file, "vid=50"), 0u) << file;
    EXPECT_EQ(Occurrences(file, "loopdetect-count"), 0u) << file;
    ExpectSwitchHolds(*record);
}

INSTANTIATE_TEST_SUITE_P(Moments, VlanIdRemovalDuringPush,
                         ::testing::Values(REMOVALCASE{"BusyPause", At::BusyPause},
                                           REMOVALCASE{"Synchronisation", At::Synchronisation},
                                           REMOVALCASE{"PushedSetting", At::PushedSetting},
                                           REMOVALCASE{"FinalCheck", At::FinalCheck}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
