// Factory default and configuration load clicked while configuration checks
// run, over several rounds with random knobs: answer delays, busy and pending
// answers, refused vlan-trunk sets, a silence of the switch around the click,
// and a restart of the other switch that lost its settings (so that its push
// runs, and saves the file, meanwhile). Each click keeps the window thread
// at most 1.5 s and either rewrites the record or tells that a configuration
// check is in progress; then both switches end holding the records in use,
// which keep what the click left, and the configuration file reads back.
// The seed (QVR_STRESS_SEED, else a random one) is printed with every failure.

#include "mainwnd/ConfigErrDlg.h"
#include "protocol/FunctionTable.h"
#include "screens/ResultPages.h"
#include "screens/ScreenAdminLoadConfig.h"
#include "screens/ScreenSwitchEquip.h"
#include "sim/SimFunctions.h"
#include "tests/net/PageWire.h"
#include "tests/net/RewriteWire.h"
#include "tests/net/StalledHelperWire.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;

constexpr int kRounds = 6;
constexpr int kSettleMs = 60000;  // generous: a round's checks end long before

// What a round does besides the click.
struct ROUNDKNOBS {
    bool load = false;          // the load page's OK, else factory default
    uint32_t delayMs = 0;       // every answer of the 24-port switch
    int32_t checkBusy = 0;      // first checks answered busy
    int32_t syncPending = 0;    // synchronisations answered pending
    bool refuseTrunks = false;  // every vlan-trunk set refused
    int clickAfterMs = 0;       // from the check's request to the click
    int silentMs = 0;           // the 24-port switch silent this long before the click
    bool restartOther = false;  // the 8-port switch lost its settings meanwhile
    uint32_t otherDelayMs = 0;  // every answer of the 8-port switch

    std::string Text() const
    {
        return std::string(load ? "load" : "factory-default") +
               " delay=" + std::to_string(delayMs) + " busy=" + std::to_string(checkBusy) +
               " pending=" + std::to_string(syncPending) +
               " refuse=" + std::to_string(refuseTrunks) +
               " click-after=" + std::to_string(clickAfterMs) +
               " silent=" + std::to_string(silentMs) +
               " restart-other=" + std::to_string(restartOther) +
               " other-delay=" + std::to_string(otherDelayMs);
    }
};

class RewriteStress : public pagewire::PageWire {
protected:
    void SetUp() override
    {
        PageWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const char* text = std::getenv("QVR_STRESS_SEED"))
            seed = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
        else
            seed = std::random_device{}();
        rng.seed(seed);
        loadPath = dataFolder + "/load-24.txt";
        rewritewire::WriteLoadFile(loadPath, kSwitch24);
        // A check that ends with refused settings shows them in a modal
        // dialog; the user closes it.
        closer = std::make_unique<QTimer>();
        QObject::connect(closer.get(), &QTimer::timeout, [this] {
            if (auto* dialog = dynamic_cast<CConfigErrDlg*>(QApplication::activeModalWidget())) {
                ++refusedDialogs;
                dialog->reject();
            }
        });
        closer->start(50);
    }

    void TearDown() override
    {
        closer.reset();
        if (sim) {
            sim->SetSilent(kSwitch24, false);
            sim->SetKnobsAll(SIMKNOBS{});
        }
        PageWire::TearDown();
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

    // The switch is registered, no check runs on it and it holds its record.
    bool Settled(const SIMMAC& mac, const SWITCHDATA* record)
    {
        const L2SWITCHNODE* node = NodeOf(mac);
        return node && node->data == record && node->reflecting.load() == 0 &&
               node->data->state.load() == SWSTATE_IDLE && node->data->modelCode.load() != 0 &&
               rewritewire::SwitchHolds(*sim, mac, *record);
    }

    int64_t SimValue(const SIMMAC& mac, uint16_t functionId, int32_t index1) const
    {
        int64_t value = -1;
        EXPECT_TRUE(sim->GetValue(mac, functionId, index1, 0, value));
        return value;
    }

    bool InProgressShown(size_t boxesBefore) const
    {
        const std::string text = theApp.GetErrorMessage(ERR_CONFIG_SYNC_IN_PROGRESS, {});
        return std::count(boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore), boxes.end(),
                          text) > 0;
    }

    ROUNDKNOBS RandomKnobs(int round)
    {
        ROUNDKNOBS k;
        k.load = round % 2 == 1;  // both actions in every run
        k.delayMs = static_cast<uint32_t>(Pick(0, 6));
        k.checkBusy = Pick(0, 2);
        k.syncPending = Pick(0, 3);
        k.refuseTrunks = Pick(0, 1) == 1;
        k.clickAfterMs = Pick(0, 600);
        k.silentMs = Pick(0, 2) == 0 ? Pick(100, 1500) : 0;
        k.restartOther = Pick(0, 1) == 1;
        k.otherDelayMs = static_cast<uint32_t>(Pick(0, 4));
        return k;
    }

    uint32_t seed = 0;
    std::mt19937 rng;
    std::unique_ptr<QTimer> closer;
    int refusedDialogs = 0;
    int unclicked = 0;  // rounds whose page a refused-settings dialog closed
    std::string loadPath;
};

TEST_F(RewriteStress, ClicksDuringChecksKeepTheWindowResponsiveAndLoseNoSetting)
{
    SCOPED_TRACE("QVR_STRESS_SEED=" + std::to_string(seed));
    L2SWITCHNODE* node8 = WaitForSwitch(kSwitch8, testsupport::kMustComeMs);
    L2SWITCHNODE* node24 = WaitForSwitch(kSwitch24, testsupport::kMustComeMs);
    ASSERT_NE(node8, nullptr);
    ASSERT_NE(node24, nullptr);
    SWITCHDATA* record8 = node8->data;
    SWITCHDATA* record24 = node24->data;
    const uint16_t loopDetectCount = FindFunctionByName("loopdetect-count")->functionId;

    // The 8-port switch takes many settings; a restart that loses them makes
    // its next check push them all again.
    rewritewire::ConfigureManyTrunks(*record8, "eight-kept", 200);
    node8->UpdateSettingsChecksum(1);
    ASSERT_EQ(node8->RequestReflect(0), 1);
    ASSERT_TRUE(SpinUntil([&] { return Settled(kSwitch8, record8); }, kSettleMs));

    const auto stressStart = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        const ROUNDKNOBS k = RandomKnobs(round);
        const std::string roundText = "round " + std::to_string(round) + ": " + k.Text();
        SCOPED_TRACE(roundText);
        // Printed as it starts, so that a run that hangs shows where.
        std::printf("[ stress   ] seed %u, %s\n", seed, roundText.c_str());
        std::fflush(stdout);
        L2SWITCHNODE* node = WaitForSwitch(kSwitch24, kSettleMs);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->data, record24);
        const uint64_t id = node->instanceId;

        // The tiles have handled the ends of the last checks (a refused
        // setting's dialog closes the setting frame), then the page the user
        // acts on is open before the check begins.
        ASSERT_TRUE(SpinUntil([&] { return node->monitoring.load() == 1; }, kSettleMs));
        QCoreApplication::sendPostedEvents();
        QPointer<CScreen> page;
        QPushButton* button = nullptr;
        if (k.load) {
            ASSERT_EQ(theApp.OpenAdminLoadConfigScreen(node), 1);
            auto* load = WaitForPage<CScreenAdminLoadConfig>(testsupport::kMustComeMs);
            ASSERT_NE(load, nullptr);
            Type(load->Edit(CScreenAdminLoadConfig::IDC_LOADCFG_PATH),
                 QString::fromStdString(loadPath));
            button = load->Button(CScreenAdminLoadConfig::IDC_LOADCFG_OK);
            page = load;
        } else {
            DoubleClickTile(node);
            auto* equip = WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs);
            ASSERT_NE(equip, nullptr);
            button = equip->Button(CScreenSwitchEquip::IDC_EQUIP_FACTORY_DEFAULT);
            page = equip;
        }

        // The switch is set for the round; the record takes many settings it
        // does not hold, and a check is asked for.
        ASSERT_TRUE(sim->ChangeKnobs(kSwitch24, [&](SIMKNOBS& knobs) {
            knobs.delayMs = k.delayMs;
            knobs.checkBusyCount = k.checkBusy;
            knobs.syncPendingCount = k.syncPending;
        }));
        ASSERT_TRUE(sim->ClearRejects(kSwitch24));
        if (k.refuseTrunks) {
            SIMREJECT reject;
            reject.functionId = SIMF_VLAN_TRUNK;
            reject.operation = OP_SET;
            ASSERT_TRUE(sim->RejectFunction(kSwitch24, reject));
        }
        ASSERT_TRUE(sim->SetDelay(kSwitch8, k.otherDelayMs));
        node->reflectRetryPauseMs = static_cast<uint32_t>(Pick(2, 50));
        rewritewire::ConfigureManyTrunks(*record24, "round-" + std::to_string(round), 100 + round);
        node->UpdateSettingsChecksum(1);
        ASSERT_EQ(node->RequestReflect(0), 1);
        if (k.restartOther) {
            ASSERT_TRUE(sim->FactoryReset(kSwitch8));
        }

        // The check runs meanwhile; the switch may fall silent before the click.
        const int silentAfterMs = std::max(0, k.clickAfterMs - k.silentMs);
        Spin(silentAfterMs);
        if (k.silentMs > 0) {
            ASSERT_TRUE(sim->SetSilent(kSwitch24, true));
        }
        Spin(k.clickAfterMs - silentAfterMs);

        // A check that ended meanwhile with refused settings has closed the
        // page with its dialog: then there is nothing to click.
        const bool clickable = page && Shown() == page.data() && !page->IsClosed();
        const size_t boxesBefore = boxes.size();
        if (clickable) {
            // Its wait for the check's end lasts a second: held by it, and not
            // by the machine, the window thread stays below a second and a half.
            const testsupport::WakeLateness lateness;
            const stalledwire::HELDTIME held;
            Click(button);
            EXPECT_LE(held.Ms(), 1500 + lateness.Worst().count())
                << "the click kept the window thread (" << held.WithheldMs()
                << " ms more waiting to run)";
        }
        ASSERT_TRUE(sim->SetSilent(kSwitch24, false));

        // The click either rewrote the record or said that a check runs.
        bool rewritten = false;
        if (!clickable) {
            ++unclicked;
        } else if (k.load) {
            CScreen* shown = nullptr;
            ASSERT_TRUE(SpinUntil(
                [&] {
                    shown = Shown();
                    return dynamic_cast<CScreenSwitchReboot*>(shown) ||
                           dynamic_cast<CScreenSwitchMessage*>(shown);
                },
                testsupport::kMustComeMs));
            if (auto* message = dynamic_cast<CScreenSwitchMessage*>(shown)) {
                const std::string text = theApp.GetErrorMessage(ERR_CONFIG_SYNC_IN_PROGRESS, {});
                EXPECT_NE(std::find(message->lines.begin(), message->lines.end(), text),
                          message->lines.end())
                    << "a failed load tells why: " << message->lines[0] << " / "
                    << message->lines[1] << " / " << message->lines[2];
            } else {
                rewritten = true;
            }
        } else {
            rewritten = !InProgressShown(boxesBefore);
            if (rewritten) {
                // Forgotten at once, then registered again.
                EXPECT_TRUE(SpinUntil([&] { return NodeReplaced(kSwitch24, id); },
                                      testsupport::kMustComeMs));
            }
        }

        // Both switches end holding the records in use.
        EXPECT_TRUE(SpinUntil([&] { return Settled(kSwitch24, record24); }, kSettleMs))
            << "the 24-port switch does not hold the record in use";
        EXPECT_TRUE(SpinUntil([&] { return Settled(kSwitch8, record8); }, kSettleMs))
            << "the 8-port switch does not hold the record in use";
        if (HasFailure())
            return;  // the next round would start from an unknown state

        // What the click left is kept, in the record and on the switch.
        const auto vlanId = [&](int32_t slot) { return LoadSharedInt(record24->vlanId[slot]); };
        if (!rewritten) {
            EXPECT_EQ(record24->systemName.Get(), "round-" + std::to_string(round));
            EXPECT_EQ(vlanId(5), 105 + round);
            EXPECT_EQ(SimValue(kSwitch24, SIMF_VLAN_ID, 6), 105 + round);
        } else if (k.load) {
            EXPECT_EQ(record24->systemName.Get(), "loaded-24");
            EXPECT_EQ(LoadSharedInt(record24->loopDetectCount), 9);
            EXPECT_EQ(vlanId(2), 300);
            EXPECT_EQ(vlanId(5), 1);
            EXPECT_EQ(SimValue(kSwitch24, loopDetectCount, 0), 9);
            EXPECT_EQ(SimValue(kSwitch24, SIMF_VLAN_ID, 3), 300);
        } else {
            EXPECT_EQ(record24->systemName.Get(), "QVR4300-24G_S24-0001");
            EXPECT_EQ(vlanId(2), 1);
            EXPECT_EQ(vlanId(5), 1);
            EXPECT_EQ(SimValue(kSwitch24, SIMF_VLAN_ID, 6), 1);
        }
        EXPECT_EQ(record8->systemName.Get(), "eight-kept");
        EXPECT_EQ(LoadSharedInt(record8->vlanId[5]), 205);
        EXPECT_EQ(SimValue(kSwitch8, SIMF_VLAN_ID, 6), 205);

        // The file reads back with both switches as they are now. A plain
        // read also takes the file's monitoring settings and VLAN names into
        // the application, so it holds the lock a save takes.
        CConfigData read;
        {
            platform::Lock lock(theApp.configLock);
            ASSERT_EQ(theApp.ReadConfigFile(read, ConfigFilePath(), nullptr, SWITCH_PORT_MAX,
                                            COUNTER_SLOT_MAX),
                      1);
        }
        int found = 0;
        for (SWITCHDATA* stored : read.switches) {
            const SWITCHDATA* live = nullptr;
            if (std::equal(stored->macAddress, stored->macAddress + MAC_ADDRESS_SIZE,
                           record24->macAddress))
                live = record24;
            else if (std::equal(stored->macAddress, stored->macAddress + MAC_ADDRESS_SIZE,
                                record8->macAddress))
                live = record8;
            if (!live)
                continue;
            ++found;
            // The file leaves out the default name; the binding applies it.
            NormalizeSwitchData(*stored);
            EXPECT_EQ(stored->systemName.Get(), live->systemName.Get());
            EXPECT_EQ(stored->vlanId[2], LoadSharedInt(live->vlanId[2]));
            EXPECT_EQ(stored->vlanId[5], LoadSharedInt(live->vlanId[5]));
            EXPECT_EQ(stored->loopDetectCount, LoadSharedInt(live->loopDetectCount));
        }
        EXPECT_EQ(found, 2) << ConfigFileText();
    }
    std::printf(
        "[ stress   ] %d rounds (%d unclicked) in %lld ms, %d refused-settings dialogs, "
        "seed %u\n",
        kRounds, unclicked,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - stressStart)
                                   .count()),
        refusedDialogs, seed);
}

}  // namespace
