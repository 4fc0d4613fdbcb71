// The per-switch worker against simulated switches on a veth wire: what a
// status poll asks for and where it stops, what it stores and repaints, the
// identity fetch and its retry of missing items, the reflection request's
// gate, and how promptly a stop or an abort ends the worker's job.

#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "platform/Repaint.h"
#include "protocol/FunctionTable.h"
#include "tests/net/NodeWire.h"
#include "tests/net/QtWire.h"
#include "tests/net/RequestHold.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace nodetest;

namespace {

using testsupport::TileProbe;

// Ends the node's worker and takes the tile from it when the scope ends,
// also when an assertion ends it early: a tile of the scope outlives every
// repaint and message the worker posts to it.
class WorkerEndsBeforeTile {
public:
    explicit WorkerEndsBeforeTile(L2SWITCHNODE& node) : node(node) {}
    ~WorkerEndsBeforeTile()
    {
        node.StopThread();
        node.iconWnd = nullptr;
    }
    WorkerEndsBeforeTile(const WorkerEndsBeforeTile&) = delete;
    WorkerEndsBeforeTile& operator=(const WorkerEndsBeforeTile&) = delete;

private:
    L2SWITCHNODE& node;
};

class SwitchWorkerWire : public NodeWire {
protected:
    void SetUp() override
    {
        NodeWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        nettest::UseOffscreenApplication();
    }

    void TearDown() override { NodeWire::TearDown(); }

    // A node whose identity counts as fetched, polling wanted.
    L2SWITCHNODE& PollingNode(const SIMMAC& mac, QObject* tile = nullptr)
    {
        L2SWITCHNODE& n = MakeNode(mac, tile);
        n.macFetched = n.firmwareFetched = n.modelFetched = n.serialFetched = 1;
        n.infoComplete = 1;
        n.monitoring = 1;
        return n;
    }

    // The worker runs its jobs in turn, and a fetch with nothing left to
    // fetch sends nothing: once it has ended, every job asked before it has.
    void AfterQueuedJobs(L2SWITCHNODE& n)
    {
        n.RequestInfoFetch();
        ASSERT_TRUE(
            WaitUntil([&] { return n.fetchInfoPending.load() == 0; }, testsupport::kMustComeMs));
    }

    // The function names of the switch's function requests, oldest first.
    std::vector<std::string> Requested(const SIMMAC& mac) const
    {
        std::vector<std::string> names;
        for (const SIMREQUESTLOG& entry : FunctionRequests(mac)) {
            const FUNCTIONINFO* f = FindFunctionById(entry.functionId);
            names.push_back(f ? f->name : "?");
        }
        return names;
    }

    static int Repaints(TileProbe& tile)
    {
        QCoreApplication::sendPostedEvents(&tile);
        return tile.repaints;
    }
};

// What one status poll asks: the fan first on the 24-port model, then link
// and loop of ports 1 to `ports`; a failed read at stopAfter ends it there.
std::vector<std::string> PollSequence(bool fan, int ports, int stopAfter = -1)
{
    std::vector<std::string> out;
    if (fan)
        out.push_back("status-fan");
    for (int p = 1; p <= ports; ++p) {
        for (const char* f : {"status-port-speed", "status-loopdetect-port"}) {
            out.push_back(f);
            if (static_cast<int>(out.size()) == stopAfter)
                return out;
        }
    }
    return out;
}

struct POLLCASE {
    const char* name;
    SIMMAC mac;
    int32_t monitoring;
    int32_t modelCode;     // -1: as identified
    const char* rejected;  // a status read the switch refuses, or null
    int32_t rejectedPort;  // from 1
    std::vector<std::string> expected;
};

TEST_F(SwitchWorkerWire, PollAsksInOrderAndStopsAtTheFirstFailedRead)
{
    const std::vector<POLLCASE> cases = {
        {"24-port model: fan first, then every port", kSwitch24, 1, -1, nullptr, 0,
         PollSequence(true, 24)},
        {"8-port model: never the fan", kSwitch8, 1, -1, nullptr, 0, PollSequence(false, 8)},
        {"failed link read of port 3 ends the poll", kSwitch8, 1, -1, "status-port-speed", 3,
         PollSequence(false, 8, 5)},
        {"failed loop read of port 2 ends the poll", kSwitch24, 1, -1, "status-loopdetect-port", 2,
         PollSequence(true, 24, 5)},
        {"monitoring off sends nothing", kSwitch24, 0, -1, nullptr, 0, {}},
        {"unidentified switch sends nothing", kSwitch8, 1, 0, nullptr, 0, {}},
    };
    for (const POLLCASE& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearRequestLog(c.mac);
        sim->ClearRejects(c.mac);
        if (c.rejected) {
            SIMREJECT reject;
            reject.functionId = FindFunctionByName(c.rejected)->functionId;
            reject.index1 = c.rejectedPort;
            sim->RejectFunction(c.mac, reject);
        }
        L2SWITCHNODE& n = PollingNode(c.mac);
        n.monitoring = c.monitoring;
        if (c.modelCode >= 0)
            n.data->modelCode = c.modelCode;
        n.RequestPoll();
        AfterQueuedJobs(n);
        EXPECT_EQ(Requested(c.mac), c.expected);
        n.StopThread();
    }
}

TEST_F(SwitchWorkerWire, PollStoresChangesAndRepaintsOnlyWhenSomethingChanged)
{
    TileProbe tile;
    L2SWITCHNODE& n = PollingNode(kSwitch24, &tile);
    const WorkerEndsBeforeTile ends(n);
    n.RequestPoll();  // brings the record in line with the switch
    AfterQueuedJobs(n);
    const std::thread::id worker = n.workerThread.get_id();
    EXPECT_NE(worker, std::thread::id());

    const int before = Repaints(tile);
    n.RequestPoll();
    AfterQueuedJobs(n);
    EXPECT_EQ(Repaints(tile), before) << "nothing changed, nothing repainted";

    ASSERT_TRUE(sim->SetLinkStatus(kSwitch24, 3, SPEED_100_FDX));
    ASSERT_TRUE(sim->FireFanAlarm(kSwitch24));  // no node listens: only the poll sees it
    n.RequestPoll();
    AfterQueuedJobs(n);
    EXPECT_EQ(n.data->portStatus[2].linkStatus.load(), SPEED_100_FDX);
    EXPECT_EQ(n.data->fanAlarm.load(), 1);
    // One per change, then once more at the end.
    EXPECT_EQ(Repaints(tile), before + 3);
    EXPECT_EQ(n.workerThread.get_id(), worker) << "later jobs reuse the worker";
}

TEST_F(SwitchWorkerWire, PollRequestsDuringAPollAreDropped)
{
    L2SWITCHNODE& n = PollingNode(kSwitch8);
    sim->SetDelay(kSwitch8, 20);  // 16 reads: about 320 ms
    // The switch takes the poll's first read only once both later requests
    // are made: they come while the poll waits for that read's answer.
    const auto hold = std::make_shared<nettest::REQUESTHOLD>(
        kSwitch8, nettest::MOMENT{"FirstRead", MSG_FUNCTION_REQUEST, 0, 1});
    sim->SetRequestGate(
        [hold](const SIMMAC& to, const SIMREQUESTLOG& request) { hold->Pass(to, request); });
    // Let go also when an assertion ends the test early.
    struct GOES {
        nettest::REQUESTHOLD& hold;
        ~GOES() { hold.Go(); }
    } const goes{*hold};
    n.RequestPoll();
    ASSERT_TRUE(WaitUntil([&] { return hold->Reached(); }, testsupport::kMustComeMs));
    n.RequestPoll();
    n.RequestPoll();
    hold->Go();
    sim->SetRequestGate(nullptr);
    AfterQueuedJobs(n);
    EXPECT_EQ(Requested(kSwitch8), PollSequence(false, 8));
}

TEST_F(SwitchWorkerWire, IdentityFetchReadsWhatIsMissingInOrder)
{
    L2SWITCHNODE& n = MakeNode(kSwitch24);
    SWITCHDATA& d = *n.data;
    d.modelName = MODEL_NAME_UNKNOWN;
    d.serialNumber = "";
    d.firmwareRevision = "";

    SIMREJECT reject;
    reject.functionId = FindFunctionByName("model-name")->functionId;
    sim->RejectFunction(kSwitch24, reject);
    n.RequestInfoFetch();
    EXPECT_EQ(n.fetchInfoPending.load(), 1);
    // The end of the fetch is signalled, also of one that missed a part,
    // once it is no longer pending.
    ASSERT_EQ(platform::WaitForEvent(n.infoFetchedEvent, testsupport::kMustComeMs), 0);
    EXPECT_EQ(n.fetchInfoPending.load(), 0);
    EXPECT_EQ(Requested(kSwitch24),
              (std::vector<std::string>{"system-macaddress", "firmware-revision", "model-name",
                                        "serial-number"}));
    EXPECT_EQ(n.infoComplete.load(), 0);
    EXPECT_EQ(n.modelFetched.load(), 0);
    EXPECT_EQ(n.serialFetched.load(), 1);
    EXPECT_EQ(d.serialNumber.Get(), kSerial24);
    EXPECT_EQ(d.firmwareRevision.Get(), "1.00.00");
    EXPECT_EQ(d.macText.Get(), FormatSimMac(kSwitch24));

    sim->ClearRejects(kSwitch24);
    sim->ClearRequestLog(kSwitch24);
    n.RequestInfoFetch();
    ASSERT_EQ(platform::WaitForEvent(n.infoFetchedEvent, testsupport::kMustComeMs), 0);
    EXPECT_EQ(n.fetchInfoPending.load(), 0);
    EXPECT_EQ(Requested(kSwitch24), std::vector<std::string>{"model-name"});
    EXPECT_EQ(n.infoComplete.load(), 1);
    EXPECT_EQ(d.modelName.Get(), MODEL_NAME_24PORT);
    // While the fetch runs the identity getters neither recompute nor save.
    EXPECT_FALSE(std::filesystem::exists(ConfigFilePath()));
}

TEST_F(SwitchWorkerWire, ReflectRequestNeedsAKnownModelAndIsNotAskedTwice)
{
    L2SWITCHNODE& unknown = MakeNode(kSwitch8);
    unknown.data->modelName = MODEL_NAME_UNKNOWN;
    EXPECT_EQ(unknown.RequestReflect(5), 0);
    EXPECT_EQ(unknown.GetLastError().code, ERR_UNKNOWN_MODEL);
    EXPECT_FALSE(unknown.workerThread.joinable()) << "a refused request starts no worker";

    L2SWITCHNODE& n = MakeNode(kSwitch24);
    sim->SetCheckBusy(kSwitch24, 1000000);
    ASSERT_EQ(n.RequestReflect(7), 1);
    ASSERT_TRUE(WaitUntil([&] { return n.switchBusy.load() == 1; }, testsupport::kMustComeMs));
    EXPECT_EQ(n.reflecting.load(), 1);
    EXPECT_EQ(n.RequestReflect(9), 1);
    EXPECT_EQ(n.reflectParam.load(), 7) << "the running check is not asked again";
}

// A stop or an abort ends the worker's job at once, also in the check's
// pauses between busy answers (a second each) and in a wait for a silent
// switch (a second per try). At once allows for the worker's wake on the
// stop and the test's on the worker's end, each as late as the machine
// wakes a sleeping thread: still far below the second a wait would last.
struct STOPCASE {
    const char* name;
    bool busy;   // the switch keeps answering the check busy; else it is silent
    bool abort;  // AbortAllRequests instead of StopThread
};

TEST_F(SwitchWorkerWire, StopAndAbortEndTheCheckPromptly)
{
    const STOPCASE cases[] = {
        {"stop while the switch answers busy", true, false},
        {"abort while the switch answers busy", true, true},
        {"stop while waiting for a silent switch", false, false},
    };
    for (const STOPCASE& c : cases) {
        SCOPED_TRACE(c.name);
        TileProbe tile;
        L2SWITCHNODE& n = MakeNode(kSwitch8, &tile);
        const WorkerEndsBeforeTile ends(n);
        sim->SetCheckBusy(kSwitch8, c.busy ? 1000000 : 0);
        sim->SetSilent(kSwitch8, !c.busy);
        ASSERT_EQ(n.RequestReflect(1), 1);
        if (c.busy)
            ASSERT_TRUE(
                WaitUntil([&] { return n.switchBusy.load() == 1; }, testsupport::kMustComeMs));
        else
            ASSERT_TRUE(
                WaitUntil([&] { return n.reflecting.load() == 1; }, testsupport::kMustComeMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // inside a wait

        const testsupport::WakeLateness lateness;
        const auto start = std::chrono::steady_clock::now();
        if (c.abort) {
            n.AbortAllRequests();
            ASSERT_TRUE(
                WaitUntil([&] { return n.reflecting.load() == 0; }, testsupport::kMustComeMs));
        } else {
            n.StopThread();
            EXPECT_FALSE(n.workerThread.joinable());
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_LT(ms, 250 + 2 * lateness.Worst().count());
        EXPECT_EQ(n.reflecting.load(), 0);
        EXPECT_EQ(n.switchBusy.load(), 0);
        EXPECT_EQ(n.data->modelCode, MODEL_UNKNOWN) << "a check that did not end is no success";
        EXPECT_EQ(n.data->state.load(), SWSTATE_IDLE);
        QCoreApplication::sendPostedEvents(&tile);
        EXPECT_EQ(tile.messages, std::vector<uint32_t>{UM_REFLECT_END});
    }
}

TEST_F(SwitchWorkerWire, StopEndsAnIdleWorkerAndALaterJobStartsANewOne)
{
    L2SWITCHNODE& n = PollingNode(kSwitch8);
    n.RequestPoll();
    AfterQueuedJobs(n);
    // The worker's wake on the stop and the test's on its end, each as late
    // as the machine wakes a sleeping thread.
    const testsupport::WakeLateness lateness;
    const auto start = std::chrono::steady_clock::now();
    n.StopThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(100) + 2 * lateness.Worst());
    EXPECT_FALSE(n.workerThread.joinable());

    sim->ClearRequestLog(kSwitch8);
    n.RequestPoll();  // quitEvent is left set by the stop; the new worker must not see it
    AfterQueuedJobs(n);
    EXPECT_EQ(Requested(kSwitch8), PollSequence(false, 8));
}

}  // namespace
