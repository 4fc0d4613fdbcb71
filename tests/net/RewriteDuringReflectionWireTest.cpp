// The stored record of a switch rewritten by the user while the switch's
// configuration check runs: the equipment page's factory default and the
// load page's OK, each at several moments of a reflection that the switch
// partly refuses (every vlan-trunk set). The rewrite waits for the check's
// end, stands whole, loses no failed-command list, and the switch ends up
// holding the rewritten record. A registration that a search response asks
// for meanwhile leaves the record to the check. With the wire helper stopped
// during the check, forgetting the switch and its factory default still
// keep the window thread briefly. The simulated switches are held at the
// chosen request by the segment's request gate.

#include "protocol/FunctionTable.h"
#include "screens/ResultPages.h"
#include "screens/ScreenAdminLoadConfig.h"
#include "screens/ScreenSwitchEquip.h"
#include "sim/SimFunctions.h"
#include "tests/net/PageWire.h"
#include "tests/net/RequestHold.h"
#include "tests/net/RewriteWire.h"
#include "tests/net/StalledHelperWire.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

using pagewire::kSwitch24;

using nettest::MOMENT;
using nettest::REQUESTHOLD;

// The moments of the reflection at which the user acts.
const MOMENT kMoments[] = {
    // The first check is answered busy; the action comes in the pause.
    {"BusyPause", 0, 0, 0},
    {"Synchronisation", MSG_CONFIG_SYNC_REQUEST, 0, 2},
    {"FirstSetting", MSG_FUNCTION_REQUEST, SIMF_VLAN_ID, 1},
    {"After40Refusals", MSG_FUNCTION_REQUEST, SIMF_VLAN_TRUNK, 41},
    {"FinalCheck", MSG_CONFIG_CHECK_REQUEST, 0, 2},
};

enum class Action { FactoryDefault, Load, Forget };

std::string ActionName(Action action)
{
    switch (action) {
    case Action::FactoryDefault:
        return "FactoryDefault";
    case Action::Load:
        return "Load";
    case Action::Forget:
        return "Forget";
    }
    return {};
}

using stalledwire::HELDTIME;
using testsupport::kMustComeMs;

class RewriteDuringReflection : public stalledwire::StalledHelperWire,
                                public ::testing::WithParamInterface<std::tuple<Action, MOMENT>> {
protected:
    void TearDown() override
    {
        if (sim)
            sim->SetRequestGate(nullptr);
        if (hold)
            hold->Go();
        StalledHelperWire::TearDown();
    }

    // Reads each value whole: the check the rewrite asked for may be
    // writing the record meanwhile.
    static bool AnyTrunkJoined(const SWITCHDATA& d)
    {
        for (const PORTSETTING& setting : d.port)
            for (const int32_t member : setting.vlanTrunk)
                if (LoadSharedInt(member) != TRUNK_LEAVE)
                    return true;
        return false;
    }

    int64_t SimValue(uint16_t functionId, int32_t index1) const
    {
        int64_t value = -1;
        EXPECT_TRUE(sim->GetValue(kSwitch24, functionId, index1, 0, value));
        return value;
    }

    // The switch holds the stored record: same checksum and system name.
    bool SwitchHolds(const SWITCHDATA& d) const
    {
        return rewritewire::SwitchHolds(*sim, kSwitch24, d);
    }

    // The switch lost its settings (the stored ones, many trunks, differ
    // from it): a check is asked for and held at the moment, in its pause
    // or at its request.
    void StartHeldReflection(L2SWITCHNODE& node, const MOMENT& moment)
    {
        hold = std::make_unique<REQUESTHOLD>(kSwitch24, moment);
        if (moment.kind == 0) {
            ASSERT_TRUE(sim->SetCheckBusy(kSwitch24, 1000));
            node.reflectRetryPauseMs = 60000;
        } else {
            ASSERT_TRUE(sim->SetSyncPending(kSwitch24, 3));
            node.reflectRetryPauseMs = 2;
            sim->SetRequestGate([this](const SIMMAC& to, const SIMREQUESTLOG& request) {
                hold->Pass(to, request);
            });
        }
        // The tile has handled the end of the registration's check first, as
        // the window thread does before it handles a later search response.
        ASSERT_TRUE(SpinUntil([&] { return node.monitoring.load() == 1; }, kMustComeMs));
        QCoreApplication::sendPostedEvents(node.iconDlg);
        // Many settings the switch lacks; each vlan-trunk set is refused
        // where the case asks for it.
        rewritewire::ConfigureManyTrunks(*node.data, "before-reset", 100);
        node.UpdateSettingsChecksum(1);
        ASSERT_EQ(node.RequestReflect(0), 1);
        ASSERT_TRUE(SpinUntil(
            [&] { return moment.kind == 0 ? node.switchBusy.load() == 1 : hold->Reached(); },
            kMustComeMs))
            << moment.name;
    }

    std::unique_ptr<REQUESTHOLD> hold;
};

TEST_P(RewriteDuringReflection, WaitsForTheCheckAndTheSwitchFollowsTheRewrittenRecord)
{
    const auto& [action, moment] = GetParam();
    L2SWITCHNODE* node = WaitForSwitch(kSwitch24, testsupport::kMustComeMs);
    ASSERT_NE(node, nullptr);
    const uint64_t id = node->instanceId;
    SWITCHDATA* record = node->data;

    // The page the user acts on is open before the check begins.
    const std::string path = dataFolder + "/load-24.txt";
    QPushButton* button = nullptr;
    if (action == Action::FactoryDefault) {
        button = OpenFactoryDefault(node);
        ASSERT_NE(button, nullptr);
    } else {
        rewritewire::WriteLoadFile(path, kSwitch24);
        ASSERT_EQ(theApp.OpenAdminLoadConfigScreen(node), 1);
        auto* page = WaitForPage<CScreenAdminLoadConfig>(testsupport::kMustComeMs);
        ASSERT_NE(page, nullptr);
        Type(page->Edit(CScreenAdminLoadConfig::IDC_LOADCFG_PATH), QString::fromStdString(path));
        button = page->Button(CScreenAdminLoadConfig::IDC_LOADCFG_OK);
    }

    SIMREJECT reject;
    reject.functionId = SIMF_VLAN_TRUNK;
    reject.operation = OP_SET;
    ASSERT_TRUE(sim->RejectFunction(kSwitch24, reject));
    ASSERT_NO_FATAL_FAILURE(StartHeldReflection(*node, moment));
    ASSERT_EQ(node->reflecting.load(), 1);
    // The switch is ready for the next check; the running one stays where
    // it is (in its pause, or held at its request).
    ASSERT_TRUE(sim->SetCheckBusy(kSwitch24, 0));
    ASSERT_TRUE(sim->SetSyncPending(kSwitch24, 0));
    node->reflectRetryPauseMs = 2;

    // The click waits for the check's end a second at most: held by it, and
    // not by the machine, the window thread stays below a second and a half.
    const testsupport::WakeLateness lateness;
    const HELDTIME held;
    Click(button);
    EXPECT_LT(held.Ms(), 1500 + lateness.Worst().count())
        << "the window waits about a second at most (" << held.WithheldMs()
        << " ms more waiting to run)";
    // The check ended before the record was rewritten, and none runs on the
    // rewritten record yet but the one the load asked for.
    if (action == Action::FactoryDefault) {
        EXPECT_EQ(node->reflecting.load(), 0) << "the check still runs";
        EXPECT_EQ(record->systemName.Get(), "QVR4300-24G_S24-0001");
        EXPECT_EQ(record->state.load(), SWSTATE_UNCHECKED);
        EXPECT_EQ(record->configChecked.load(), 0);
        EXPECT_EQ(record->modelCode.load(), MODEL_UNKNOWN);
    } else {
        EXPECT_NE(WaitForPage<CScreenSwitchReboot>(kMustComeMs), nullptr)
            << "the loaded file is pushed";
        EXPECT_EQ(record->systemName.Get(), "loaded-24");
        EXPECT_EQ(LoadSharedInt(record->loopDetectCount), 9);
        EXPECT_EQ(LoadSharedInt(record->vlanId[2]), 300);
    }
    EXPECT_FALSE(AnyTrunkJoined(*record));
    EXPECT_EQ(record->failedCommands, nullptr) << "the refused lines belong to settings now gone";

    // Let the switches go on; the switch then takes the rewritten record.
    hold->Go();
    if (action == Action::FactoryDefault) {
        // Forgotten, registered again, and given the factory settings.
        ASSERT_TRUE(SpinUntil([&] { return NodeReplaced(kSwitch24, id); }, kMustComeMs));
        ASSERT_NE(WaitForSwitch(kSwitch24, kMustComeMs), nullptr);
    }
    EXPECT_TRUE(SpinUntil([&] { return SwitchHolds(*record); }, kMustComeMs))
        << moment.name << ": the switch does not hold the rewritten record";
    L2SWITCHNODE* now = NodeOf(kSwitch24);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(SpinUntil([&] { return now->reflecting.load() == 0; }, kMustComeMs));
    EXPECT_EQ(now->data, record);
    EXPECT_FALSE(AnyTrunkJoined(*record));
    if (action == Action::FactoryDefault) {
        EXPECT_EQ(record->systemName.Get(), "QVR4300-24G_S24-0001");
        EXPECT_EQ(LoadSharedInt(record->vlanId[2]), 1);
        EXPECT_EQ(SimValue(SIMF_VLAN_ID, 3), 1);
    } else {
        EXPECT_EQ(LoadSharedInt(record->loopDetectCount), 9);
        EXPECT_EQ(SimValue(FindFunctionByName("loopdetect-count")->functionId, 0), 9);
        EXPECT_EQ(SimValue(SIMF_VLAN_ID, 3), 300);
    }
    EXPECT_EQ(SimValue(SIMF_VLAN_ID, 2), 1);
    EXPECT_EQ(record->failedCommands, nullptr);
}

// A search response that would register the switch again while its check
// waits for the answer to its first setting (a check the switch accepts
// whole): the registration leaves the record to the check (no state,
// checksum or end notice of its own), and the check ends with the switch
// holding the record.
using RegistrationDuringReflection = RewriteDuringReflection;

TEST_F(RegistrationDuringReflection, LeavesTheRecordToTheRunningCheck)
{
    L2SWITCHNODE* node = WaitForSwitch(kSwitch24, testsupport::kMustComeMs);
    ASSERT_NE(node, nullptr);
    const uint64_t id = node->instanceId;
    SWITCHDATA* record = node->data;
    ASSERT_NO_FATAL_FAILURE(StartHeldReflection(*node, kMoments[2]));
    ASSERT_EQ(record->state.load(), SWSTATE_REFLECTING);
    ASSERT_EQ(record->modelCode.load(), MODEL_UNKNOWN);

    // Its checksum agrees with the record: a registration would take the
    // switch for idle.
    SWITCHPACKET response{};
    std::copy(kSwitch24.begin(), kSwitch24.end(), response.sourceMac);
    response.body.searchResponse.settingsChecksum = record->settingsChecksum.load();
    ASSERT_EQ(theApp.RegisterDiscoveredSwitch(node->treeNode, response), 1);
    EXPECT_EQ(node->data, record);
    EXPECT_EQ(record->state.load(), SWSTATE_REFLECTING) << "the registration took over the check";
    EXPECT_EQ(record->modelCode.load(), MODEL_UNKNOWN);

    hold->Go();
    EXPECT_TRUE(SpinUntil([&] { return node->reflecting.load() == 0; }, kMustComeMs));
    EXPECT_TRUE(SpinUntil([&] { return SwitchHolds(*record); }, kMustComeMs))
        << "the switch does not hold the record";
    ASSERT_FALSE(NodeReplaced(kSwitch24, id));
    EXPECT_EQ(node->data, record);
    EXPECT_TRUE(AnyTrunkJoined(*record));
}

// The wire helper stopped while the check waits at its synchronisation or at
// a setting of its push: the check's every send then lasts its whole
// deadline (2 s). Forgetting the switch keeps the window thread at most 3 s
// (one send and no more) and the tree free for the poll thread meanwhile;
// factory default, clicked again while refused, finds the check ended within
// 4 s (within the send in flight), each click keeping the window thread at
// most 1.5 s (its wait for the check's end is a second). Held means less the
// time the machine kept the thread from running; the check's own end may
// come as late as the machine wakes a thread. Running again, the helper
// lets the switch register again.
using StalledHelperDuringReflection = RewriteDuringReflection;

TEST_P(StalledHelperDuringReflection, EndsTheCheckWithinASend)
{
    const auto& [action, moment] = GetParam();
    L2SWITCHNODE* node = WaitForSwitch(kSwitch24, testsupport::kMustComeMs);
    ASSERT_NE(node, nullptr);
    const uint64_t id = node->instanceId;
    QPushButton* factoryDefault = nullptr;
    if (action == Action::FactoryDefault) {
        factoryDefault = OpenFactoryDefault(node);
        ASSERT_NE(factoryDefault, nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(StartHeldReflection(*node, moment));
    ASSERT_NO_FATAL_FAILURE(StopHelper());
    // The switch answers the held request into the stopped helper; the
    // check's next try, a second later, waits in its send.
    hold->Go();
    Spin(1500);
    ASSERT_EQ(node->reflecting.load(), 1);

    if (action == Action::Forget) {
        // The poll thread's reads of the tree, timed while the window
        // thread forgets the switch.
        std::atomic<bool> forgetting{true};
        std::atomic<int64_t> longestRead{0};
        std::thread poller([&] {
            while (forgetting.load()) {
                const HELDTIME read;
                SEARCHREQUEST request;
                theApp.BuildSearchRequest(request);
                longestRead = std::max(longestRead.load(), read.Ms());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const testsupport::WakeLateness lateness;
        const HELDTIME held;
        theApp.OnForgetRootSwitch(node);
        const int64_t heldMs = held.Ms();
        forgetting = false;
        poller.join();
        EXPECT_LE(heldMs, 3000 + lateness.Worst().count())
            << moment.name << ": forgetting kept the window thread (" << held.WithheldMs()
            << " ms more waiting to run)";
        EXPECT_LT(longestRead.load(), 500) << "the poll thread waited for the tree meanwhile";
        EXPECT_EQ(NodeOf(kSwitch24), nullptr);
    } else {
        const testsupport::WakeLateness lateness;
        const stalledwire::FACTORYCLICKS clicks =
            ClickFactoryDefaultWhileRefused(factoryDefault, kMustComeMs);
        EXPECT_LE(clicks.longestMs, 1500 + lateness.Worst().count())
            << "a click kept the window thread";
        EXPECT_FALSE(clicks.refused) << moment.name << ": still refused after " << clicks.count
                                     << " clicks in " << clicks.wallMs << " ms";
        EXPECT_LE(clicks.tookMs, 4000 + lateness.Worst().count())
            << moment.name << ": " << clicks.count << " clicks before one went through, held "
            << clicks.tookMs << " ms of " << clicks.wallMs;
        EXPECT_EQ(node->reflecting.load(), 0);
    }

    ASSERT_NO_FATAL_FAILURE(ContinueHelper());
    ASSERT_TRUE(SpinUntil([&] { return NodeReplaced(kSwitch24, id); }, kMustComeMs));
    EXPECT_NE(WaitForSwitch(kSwitch24, 60000), nullptr) << "not registered again";
}

INSTANTIATE_TEST_SUITE_P(Moments, RewriteDuringReflection,
                         ::testing::Combine(::testing::Values(Action::FactoryDefault, Action::Load),
                                            ::testing::ValuesIn(kMoments)),
                         [](const auto& info) {
                             return ActionName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The synchronisation and the push's first setting.
INSTANTIATE_TEST_SUITE_P(Moments, StalledHelperDuringReflection,
                         ::testing::Combine(::testing::Values(Action::Forget,
                                                              Action::FactoryDefault),
                                            ::testing::Values(kMoments[1], kMoments[2])),
                         [](const auto& info) {
                             return ActionName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
