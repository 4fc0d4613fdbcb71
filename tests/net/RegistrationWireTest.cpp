// Registration and removal of switches found by real searches on a veth wire
// in the test's private namespace: a new record saved at once, a stored one
// bound and idle, an identity slower than the wait, lost and removed
// switches gone with their tiles, one leave notice per switch at shutdown.
// The tiles are the real ones, on the offscreen platform.

#include "app/App.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "protocol/FunctionTable.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"
#include "mainwnd/SwitchTileHooks.h"
#include "mainwnd/WindowCoordination.h"
#include "mainwnd/L2SwitchDlg.h"
#include "tests/net/HeldTime.h"
#include "tests/net/NodeWire.h"
#include "tests/net/QtWire.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using nodetest::kSwitch24;
using nodetest::kSwitch8;
using nodetest::WaitUntil;

namespace {

// Stands in for the view: counts the layouts asked of it.
class LayoutCounter : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (platform::MessageOfEventType(e->type()) == UM_RELAYOUT) {
            ++layouts;
            return true;
        }
        return QObject::event(e);
    }
    int layouts = 0;
};

class RegistrationWire : public nodetest::NodeWire {
protected:
    void SetUp() override
    {
        nettest::UseOffscreenApplication();
        ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
        NodeWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        theApp.network.GetMacAddress(pcMacAddress, -1);
        // The windows' hooks, with every tile made kept in view.
        InstallSwitchTileHooks();
        InstallWindowCoordination();
        theApp.switchTileHooks.make = [this, make = theApp.switchTileHooks.make](L2SWITCHNODE* sw) {
            QObject* tile = make(sw);
            tiles[sw] = sw->iconDlg;
            return tile;
        };
    }

    void TearDown() override
    {
        theApp.ResetTopology();
        Settle();
        theApp.switchTileHooks = CNorvelApp::SWITCHTILEHOOKS{};
        {
            platform::Lock lock(theApp.configLock);
            theApp.configData.RemoveAllSwitches();
        }
        {
            platform::Lock lock(theApp.searchResponseLock);
            theApp.searchResponses.clear();
        }
        theApp.networkStopping = 0;
        if (!theApp.IsReceiveDispatchRunning())
            theApp.StartReceiveDispatch();
        NodeWire::TearDown();
    }

    // One monitoring cycle as the poll thread and the view run it: a search,
    // its answers (from count switches) processed on this thread.
    // Returns how long the processing held this thread, in milliseconds
    // (less the time the machine kept it from running).
    long Cycle(size_t count = 2)
    {
        theApp.PollSwitches();
        EXPECT_TRUE(WaitUntil(
            [&] {
                platform::Lock lock(theApp.searchResponseLock);
                return theApp.searchResponses.size() >= count;
            },
            testsupport::kMustComeMs))
            << "search answers missing";
        const heldtime::HELDTIME held;
        theApp.ProcessSearchResponses();
        const long took = static_cast<long>(held.Ms());
        Settle();
        return took;
    }

    // Delivers what registration and removal posted (the tiles' UM_REFLECT_END,
    // their deferred deletion).
    static void Settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int TilesGone() const
    {
        return static_cast<int>(std::count_if(
            tiles.begin(), tiles.end(), [](const auto& entry) { return entry.second.isNull(); }));
    }

    L2SWITCHNODE* NodeOf(const SIMMAC& mac) const
    {
        for (L2SWITCHNODE* sw : theApp.switchNodes)
            if (sw->data && std::memcmp(sw->data->macAddress, mac.data(), MAC_ADDRESS_SIZE) == 0)
                return sw;
        return nullptr;
    }

    SWITCHDATA* StoredRecordOf(const SIMMAC& mac) const
    {
        for (SWITCHDATA* record : theApp.configData.switches)
            if (std::memcmp(record->macAddress, mac.data(), MAC_ADDRESS_SIZE) == 0)
                return record;
        return nullptr;
    }

    std::string ConfigFileText() const
    {
        std::ifstream in(ConfigFilePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    int IdentityFetches(const SIMMAC& mac) const
    {
        return sim->CountRequests(mac, MSG_FUNCTION_REQUEST,
                                  FindFunctionByName("model-name")->functionId);
    }

    // The tile made for each node (the key may be a deleted node).
    std::map<L2SWITCHNODE*, QPointer<CL2SwitchDlg>> tiles;
};

TEST_F(RegistrationWire, SwitchWithoutRecordGetsOneSavedAtOnceAndIsIdle)
{
    ASSERT_TRUE(StoredRecordOf(kSwitch8) == nullptr);
    Cycle();
    ASSERT_EQ(theApp.switchNodes.size(), 2u);
    for (const SIMMAC& mac : {kSwitch8, kSwitch24}) {
        L2SWITCHNODE* sw = NodeOf(mac);
        ASSERT_NE(sw, nullptr);
        SWITCHDATA* stored = StoredRecordOf(mac);
        ASSERT_NE(stored, nullptr);
        // The node works on the configuration's record, its own one is gone.
        EXPECT_EQ(sw->data, stored);
        EXPECT_EQ(sw->ownData, nullptr);
        EXPECT_EQ(stored->modelCode, mac == kSwitch8 ? MODEL_8PORT : MODEL_24PORT);
        EXPECT_EQ(stored->serialNumber.Get(),
                  mac == kSwitch8 ? nodetest::kSerial8 : nodetest::kSerial24);
        // Idle (the tile's first status poll may be running a request).
        EXPECT_TRUE(WaitUntil([&] { return stored->state.load() == SWSTATE_IDLE; },
                              testsupport::kMustComeMs));
        EXPECT_EQ(stored->configChecked, 1);
        EXPECT_EQ(stored->settingsChecksum, stored->syncedChecksum);
        EXPECT_EQ(sw->pollsAnswered, sw->pollsSent);
        // The tile was told at once: its UM_REFLECT_END resumed monitoring.
        ASSERT_FALSE(tiles[sw].isNull());
        EXPECT_EQ(tiles[sw]->node, sw);
        EXPECT_EQ(sw->iconWnd.load(), tiles[sw].data());
        EXPECT_EQ(sw->monitoring.load(), 1);
        EXPECT_NE(ConfigFileText().find(stored->macText.Get()), std::string::npos)
            << "record not saved";
    }
    // The next answers find both registered: no new node, no new fetch.
    const int fetches = IdentityFetches(kSwitch8);
    Cycle();
    EXPECT_EQ(theApp.switchNodes.size(), 2u);
    EXPECT_EQ(theApp.registeredNodes.size(), 2u);
    EXPECT_EQ(IdentityFetches(kSwitch8), fetches);
}

// Whole-file replacements of config_qvr.txt (each save renames its
// temporary file over it) since Start, seen through inotify.
class FileReplacements {
public:
    bool Start(const std::string& folder)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    }
    ~FileReplacements()
    {
        if (fd >= 0)
            close(fd);
    }
    // Replacements of name since the last call.
    int Take(const char* name)
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                    std::strcmp(event->name, name) == 0)
                    ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd = -1;
};

TEST_F(RegistrationWire, SwitchesRegisteredInOnePassAreSavedWithOneWrite)
{
    FileReplacements saves;
    ASSERT_TRUE(saves.Start(dataFolder));
    struct STEP {
        const char* what;
        bool forgetNodes;  // start again with the records stored
        int writes;
    };
    const STEP steps[] = {
        {"two new switches: two new records", false, 1},
        {"both registered already: nothing to save", false, 0},
        {"both found again with their records stored", true, 1},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.forgetNodes) {
            theApp.ResetTopology();
            Settle();
            ASSERT_TRUE(theApp.switchNodes.empty());
            saves.Take("config_qvr.txt");
        }
        Cycle();
        ASSERT_EQ(theApp.switchNodes.size(), 2u);
        EXPECT_EQ(saves.Take("config_qvr.txt"), step.writes);
        for (const SIMMAC& mac : {kSwitch8, kSwitch24}) {
            const SWITCHDATA* stored = StoredRecordOf(mac);
            ASSERT_NE(stored, nullptr);
            EXPECT_NE(ConfigFileText().find("switch select " + stored->macText.Get()),
                      std::string::npos)
                << "record not in the file";
        }
    }
}

TEST_F(RegistrationWire, StoredRecordWithEqualChecksumIsBoundAndIdle)
{
    // A stored record with a name of its own, which the switch also has.
    auto* stored = new SWITCHDATA();
    stored->SetDefaults();
    stored->modelName = MODEL_NAME_8PORT;
    std::memcpy(stored->macAddress, kSwitch8.data(), MAC_ADDRESS_SIZE);
    stored->macText = FormatMacAddress(kSwitch8.data());
    stored->systemName = "LabSwitch";
    stored->nameDefaulted = 1;
    stored->serialNumber = "stale";
    {
        platform::Lock lock(theApp.configLock);
        theApp.configData.AddSwitch(stored);
        ASSERT_EQ(theApp.SaveConfigFile(), 1);
    }
    ASSERT_TRUE(sim->SetSystemName(kSwitch8, "LabSwitch"));

    Cycle();
    L2SWITCHNODE* sw = NodeOf(kSwitch8);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->data, stored);
    EXPECT_EQ(theApp.configData.switches.size(), 2u);  // the 24-port one is new
    EXPECT_EQ(stored->systemName.Get(), "LabSwitch");
    EXPECT_EQ(stored->serialNumber.Get(), nodetest::kSerial8);  // as the switch reported
    EXPECT_EQ(stored->boundToSwitch, 1);
    EXPECT_EQ(stored->modelCode, MODEL_8PORT);
    EXPECT_TRUE(
        WaitUntil([&] { return stored->state.load() == SWSTATE_IDLE; }, testsupport::kMustComeMs));
    EXPECT_EQ(sw->monitoring.load(), 1);  // the tile's UM_REFLECT_END
    EXPECT_EQ(stored->failedCommands, nullptr);
    EXPECT_NE(ConfigFileText().find("LabSwitch"), std::string::npos);
}

TEST_F(RegistrationWire, StoredRecordWithOtherSettingsIsReflectedInTheSamePass)
{
    auto* stored = new SWITCHDATA();
    stored->SetDefaults();
    stored->modelName = MODEL_NAME_24PORT;
    std::memcpy(stored->macAddress, kSwitch24.data(), MAC_ADDRESS_SIZE);
    stored->macText = FormatMacAddress(kSwitch24.data());
    stored->systemName = "Rack2";
    stored->nameDefaulted = 1;
    {
        platform::Lock lock(theApp.configLock);
        theApp.configData.AddSwitch(stored);
        ASSERT_EQ(theApp.SaveConfigFile(), 1);
    }
    Cycle();
    L2SWITCHNODE* sw = NodeOf(kSwitch24);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->data, stored);
    // The switch's checksum differs: the reflection was asked for at once
    // and pushes the stored name, without a further search.
    std::string name;
    EXPECT_TRUE(WaitUntil([&] { return sim->GetSystemName(kSwitch24, name) && name == "Rack2"; },
                          testsupport::kMustComeMs))
        << "switch name is " << name;
    EXPECT_EQ(stored->systemName.Get(), "Rack2");
}

TEST_F(RegistrationWire, SlowIdentityIsRegisteredAtALaterAnswerWithoutASecondFetch)
{
    // Every answer of the 8-port switch takes 400 ms: its four identity
    // reads take far longer than the 500 ms registration waits.
    ASSERT_TRUE(sim->SetDelay(kSwitch8, 400));
    Cycle(2);
    L2SWITCHNODE* sw = NodeOf(kSwitch8);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->data->modelCode, 0);
    EXPECT_EQ(sw->data, sw->ownData);  // no record bound yet
    EXPECT_EQ(StoredRecordOf(kSwitch8), nullptr);
    ASSERT_EQ(tiles.count(sw), 1u);  // but it has a tile
    EXPECT_FALSE(tiles[sw].isNull());
    EXPECT_EQ(sw->monitoring.load(), 0);  // an unidentified tile ignores its UM_REFLECT_END
    ASSERT_EQ(sw->fetchInfoPending.load(), 1);

    // An answer while the fetch still runs: no second fetch and no second
    // wait (the retry returns at once, not after the registration's wait of
    // 500 ms), still unknown.
    EXPECT_LT(Cycle(2), 300);
    EXPECT_EQ(NodeOf(kSwitch8), sw);
    EXPECT_EQ(sw->data->modelCode, 0);

    ASSERT_TRUE(
        WaitUntil([&] { return sw->fetchInfoPending.load() == 0; }, testsupport::kMustComeMs));
    EXPECT_EQ(sw->infoComplete.load(), 1);
    Cycle(2);
    ASSERT_EQ(NodeOf(kSwitch8), sw);
    EXPECT_EQ(sw->data->modelCode, MODEL_8PORT);
    EXPECT_EQ(sw->data, StoredRecordOf(kSwitch8));
    EXPECT_EQ(IdentityFetches(kSwitch8), 1);
    EXPECT_EQ(theApp.switchNodes.size(), 2u);
}

TEST_F(RegistrationWire, LostAndRemovedSwitchesGoWithTheirTiles)
{
    Cycle();
    ASSERT_EQ(theApp.switchNodes.size(), 2u);
    L2SWITCHNODE* eight = NodeOf(kSwitch8);
    L2SWITCHNODE* big = NodeOf(kSwitch24);
    ASSERT_NE(eight, nullptr);
    ASSERT_NE(big, nullptr);

    // The 8-port switch stops answering: lost after the configured count.
    LayoutCounter view;
    theApp.view = &view;
    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    for (int i = 0; i < theApp.configData.watchDownCount; ++i) {
        Cycle(1);
        EXPECT_EQ(NodeOf(kSwitch8) != nullptr, true) << "gone before the check, cycle " << i;
        theApp.CheckLostSwitches();
    }
    Settle();
    theApp.view = nullptr;
    EXPECT_GE(view.layouts, 1);  // the remaining tiles are restacked
    EXPECT_EQ(NodeOf(kSwitch8), nullptr);
    EXPECT_EQ(std::count(theApp.registeredNodes.begin(), theApp.registeredNodes.end(), eight), 0);
    Settle();
    EXPECT_EQ(TilesGone(), 1);
    EXPECT_TRUE(tiles[eight].isNull());
    EXPECT_EQ(FindTopologyNode(kSwitch8.data()), nullptr);
    // Its record stays in the configuration data.
    EXPECT_NE(StoredRecordOf(kSwitch8), nullptr);
    EXPECT_EQ(NodeOf(kSwitch24), big);

    // A switch forgotten (after a restart) goes at once, without a notice.
    const int noticesBefore = sim->CountRequests(kSwitch24, MSG_LEAVE_NOTICE);
    theApp.OnForgetRootSwitch(big);
    EXPECT_TRUE(theApp.switchNodes.empty());
    EXPECT_TRUE(theApp.registeredNodes.empty());
    Settle();
    EXPECT_EQ(TilesGone(), 2);
    EXPECT_EQ(sim->CountRequests(kSwitch24, MSG_LEAVE_NOTICE), noticesBefore);

    // The silent switch answers again and is registered anew on its record.
    ASSERT_TRUE(sim->SetSilent(kSwitch8, false));
    Cycle();
    L2SWITCHNODE* again = NodeOf(kSwitch8);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->data, StoredRecordOf(kSwitch8));
    EXPECT_TRUE(WaitUntil([&] { return again->data->state.load() == SWSTATE_IDLE; },
                          testsupport::kMustComeMs));
}

TEST_F(RegistrationWire, ShutdownSendsOneLeaveNoticePerSwitch)
{
    Cycle();
    ASSERT_EQ(theApp.switchNodes.size(), 2u);
    theApp.Shutdown();
    EXPECT_TRUE(theApp.switchNodes.empty());
    EXPECT_TRUE(theApp.registeredNodes.empty());
    Settle();
    EXPECT_EQ(TilesGone(), 2);
    // Every notice goes to the request multicast: each switch hears both.
    EXPECT_TRUE(WaitUntil([&] { return sim->CountRequests(kSwitch8, MSG_LEAVE_NOTICE) >= 2; },
                          testsupport::kMustComeMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_LEAVE_NOTICE), 2);
    EXPECT_EQ(sim->CountRequests(kSwitch24, MSG_LEAVE_NOTICE), 2);
}

}  // namespace
