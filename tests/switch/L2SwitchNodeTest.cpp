// Switch-node behaviour that needs no wire: the pending-change flag and its
// tick wrap, the judging of function responses, the notice handlers and
// their repaints, the waiter list, and transactions that must fail before
// anything is sent (aborted node, no adapter).

#include "switch/L2SwitchNode.h"

#include "TestSwitchHost.h"
#include "platform/Repaint.h"
#include "platform/Tick.h"
#include "tests/support/QtProbes.h"
#include "tests/support/Waits.h"
#include "protocol/FunctionTable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::TileProbe;

// Joins a node to a record of the chosen model. The record is declared before the node, so C++
// destroys the node first and it does not outlive the record it was attached to. The shared test
// host is not reset here: a test that scripts it or reads what it recorded resets it itself.
struct NodeFixture {
    explicit NodeFixture(const char* model = MODEL_NAME_8PORT, QObject* window = nullptr)
    {
        record.SetDefaults();
        // The name has to be in place before AttachData, which works out the fields that depend on
        // the model, such as the port count, from it.
        record.modelName = model;
        node.AttachData(&record, window);
    }
    SWITCHDATA record;
    L2SWITCHNODE node;
};

FUNCTIONREQUEST SetRequest(const char* function, int32_t operation)
{
    FUNCTIONREQUEST r{};
    // The looked-up entry is dereferenced without a check, so the function must be a name the
    // function table holds.
    r.functionId = FindFunctionByName(function)->functionId;
    r.operation = operation;
    // Of the operations only a set is marked as carrying a value. The others go out as VALUE_NULL,
    // and the 2 stored below then has no type that would announce it.
    r.valueType = operation == OP_SET ? VALUE_INTEGER : VALUE_NULL;
    r.value.integer = 2;
    r.indexType = INDEX_NONE;
    return r;
}

}  // namespace

TEST(L2SwitchNodePending, LapsesOnlyAfterTwoSecondsAcrossTheTickWrap)
{
    struct Row {
        const char* name;
        uint32_t setTick;
        uint32_t queryOffset;  // ms after the set
        int expected;
    };
    // The wrap rows rest on 32-bit unsigned arithmetic. 0xFFFFFC00 lies 1024 ms before the wrap,
    // so a query 2000 ms later comes at tick 976. Only the unsigned difference, 976 - 0xFFFFFC00 =
    // 2000, still gives the true age; comparing the two ticks directly would put the query before
    // the set. The limit itself counts as pending: 2000 gives 1 and 2001 gives 0.
    const Row rows[] = {
        {"right after the set", 1000, 0, 1},
        {"at exactly 2000 ms", 1000, 2000, 1},
        {"first query after 2000 ms", 1000, 2001, 0},
        {"long after", 1000, 600000, 0},
        {"set before the wrap, query at 2000 ms after it", 0xFFFFFC00u, 2000, 1},
        {"set before the wrap, query at 2001 ms after it", 0xFFFFFC00u, 2001, 0},
        {"set at the last tick", 0xFFFFFFFFu, 1500, 1},
    };
    for (const Row& r : rows) {
        L2SWITCHNODE node;
        node.settingChangePending = 1;
        // Flag and tick are written straight into the node, so the rows need neither a send nor
        // the real clock.
        node.settingChangeTick = r.setTick;
        EXPECT_EQ(node.IsSettingChangePending(r.setTick + r.queryOffset), r.expected) << r.name;
    }
}

TEST(L2SwitchNodePending, OnceLapsedStaysClearAndIsNotSetByAGet)
{
    L2SWITCHNODE node;
    node.settingChangePending = 1;
    node.settingChangeTick = 5000;
    // 7001 - 5000 = 2001 ms, just past the window, so this query has to clear the flag and not
    // merely answer 0. The next one, at an age of 1 ms, would otherwise answer 1 again.
    EXPECT_EQ(node.IsSettingChangePending(7001), 0);
    // A query that would lie inside the window again does not revive it.
    EXPECT_EQ(node.IsSettingChangePending(5001), 0);
}

TEST(L2SwitchNodePending, SetAndSetDefaultRaiseTheFlagEvenWhenTheSendFails)
{
    // No adapter is open in this test program, so every send fails; the
    // flag is raised before sending all the same, and only for writes.
    struct Row {
        const char* name;
        int32_t operation;
        int expected;
    };
    const Row rows[] = {
        {"set", OP_SET, 1},
        {"set-default", OP_SET_DEFAULT, 1},
        {"get", OP_GET, 0},
        {"execute", OP_EXECUTE, 0},
    };
    for (const Row& r : rows) {
        // A new node for each row: a flag raised by one row would still be inside its two seconds
        // when the next row asks, and the get and execute rows would then see it.
        NodeFixture f;
        FUNCTIONRESPONSE response{};
        EXPECT_EQ(f.node.SendFunctionRequest(SetRequest("energy-saving", r.operation), &response),
                  0)
            << r.name;
        EXPECT_EQ(f.node.IsSettingChangePending(), r.expected) << r.name;
    }
}

TEST(L2SwitchNodeTransact, FailedSendsGiveTheSendersErrorAtOnceAndRestoreTheState)
{
    // All five tries fail in the sender: no waits between them, and the
    // sender's own error (not "no response") is reported, code and detail.
    TestHost().Reset();
    // Code and detail are both scripted, so the checks below can tell the sender's error from the
    // node's own "no response" error.
    TestHost().sendError = ERRORINFO{ERR_TRANSMIT_FAILED, "code=-1"};
    NodeFixture f;
    // Given a known value first, so that the check after the call can show that a failed request
    // leaves the state as it found it.
    f.record.state = SWSTATE_IDLE;
    // A wait for a response after a failed send would last a whole
    // transaction wait (TRANSACTION_WAIT_MS) per try: judged beside what the
    // machine delays a thread meanwhile.
    const testsupport::WakeLateness lateness;
    // Read after the lateness thread has been started, so that the thread runs during the whole
    // timed span.
    const uint32_t start = platform::GetTickCount();
    FUNCTIONRESPONSE response{};
    EXPECT_EQ(f.node.SendFunctionRequest(SetRequest("energy-saving", OP_SET), &response), 0);
    // The unsigned difference stays right if the tick wraps during the call. The bound grows with
    // the machine's delay: a worst wake of 120 ms late allows 620 ms.
    EXPECT_LT(platform::GetTickCount() - start, 500u + lateness.WorstMs());
    const ERRORINFO error = f.node.GetLastError();
    EXPECT_EQ(error.code, ERR_TRANSMIT_FAILED);
    EXPECT_EQ(error.text, "code=-1");
    // GetLastError has already been called once here, so this also shows that reading the error
    // does not clear it.
    EXPECT_EQ(f.node.lastError.code, error.code);
    EXPECT_EQ(f.record.state.load(), SWSTATE_IDLE);
    // The host is shared by the tests of this program; the scripted send error must not reach the
    // next one.
    TestHost().Reset();
}

TEST(L2SwitchNodeTransact, FewerThanOneTryIsNoResponse)
{
    NodeFixture f;
    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_CONFIG_CHECK_REQUEST;
    // The 0 is the number of tries. With no try made there is no sender's error to pass on, so the
    // node has to supply the "no response" code itself.
    EXPECT_EQ(f.node.Transact(packet, 1, 0, 1, 7), 0);
    EXPECT_EQ(f.node.GetLastError().code, ERR_NO_RESPONSE);
    // A call that gives up early must not leave an event in the list, where later signals would go
    // on reaching it.
    EXPECT_TRUE(f.node.waiterEvents.empty());
}

TEST(L2SwitchNodeTransact, AbortedNodeFailsEveryLaterRequestWithWindowClosed)
{
    NodeFixture f;
    f.node.AbortAllRequests();
    EXPECT_EQ(f.node.abortRequests.load(), 1);
    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_CONFIG_CHECK_REQUEST;
    // Five tries are allowed, yet the abort is what gets reported, not an error of the sender: the
    // flag has to be looked at ahead of sending.
    EXPECT_EQ(f.node.Transact(packet, 1, 5, 0, 0), 0);
    EXPECT_EQ(f.node.GetLastError().code, ERR_WINDOW_CLOSED);
    // Also through an accessor, and a second time: the flag is never cleared.
    EXPECT_EQ(f.node.SetPortSpeed(0, 5, 0), 0);
    EXPECT_EQ(f.node.GetLastError().code, ERR_WINDOW_CLOSED);
    EXPECT_EQ(f.node.abortRequests.load(), 1);
}

TEST(L2SwitchNodeFirmware, FailedRequestsReturnTheStateToIdle)
{
    struct Row {
        const char* name;
        int (*call)(L2SWITCHNODE&);
        int32_t stateBefore;
        int32_t stateAfter;
    };
    // The calls fail for want of an open adapter. A failed prepare or block must end in
    // SWSTATE_IDLE, and the block row starts from SWSTATE_FW_PREPARE so that the change can be
    // seen. The abort request does not touch the state: a node in SWSTATE_FW_TRANSFER stays there
    // although the request failed.
    const Row rows[] = {
        {"prepare",
         [](L2SWITCHNODE& n) {
             // Left without a value because the call is expected to fail and the test does not
             // read it.
             int32_t r;
             return n.FirmwarePrepare(&r);
         },
         SWSTATE_IDLE, SWSTATE_IDLE},
        {"block",
         [](L2SWITCHNODE& n) {
             FIRMWAREBLOCK b{};
             return n.FirmwareSendBlock(b, nullptr);
         },
         SWSTATE_FW_PREPARE, SWSTATE_IDLE},
        {"abort leaves the state alone",
         [](L2SWITCHNODE& n) {
             int32_t r;
             return n.FirmwareAbort(&r);
         },
         SWSTATE_FW_TRANSFER, SWSTATE_FW_TRANSFER},
    };
    for (const Row& r : rows) {
        NodeFixture f;
        f.record.state = r.stateBefore;
        EXPECT_EQ(r.call(f.node), 0) << r.name;
        EXPECT_EQ(f.record.state.load(), r.stateAfter) << r.name;
    }
}

TEST(L2SwitchNodeJudging, ResultAndValueTypeDecideTheOutcome)
{
    struct Row {
        const char* name;
        const char* function;
        int32_t operation;
        int32_t result;
        int32_t valueType;
        int expected;
        int32_t code;
    };
    // The result is judged before the value type. A get answered with result -1 and a proper
    // INTEGER still gives ERR_FATAL, and results the table of codes does not single out, here 100
    // and -1, share that code. With RESULT_OK the type decides: set, set-default and execute want
    // VALUE_NULL, while a get wants the type of the function asked for, an octet string for
    // system-name and an INTEGER for port-speed.
    const Row rows[] = {
        {"set answered with NULL", "port-speed", OP_SET, RESULT_OK, VALUE_NULL, 1, 0},
        {"set answered with an INTEGER", "port-speed", OP_SET, RESULT_OK, VALUE_INTEGER, 0,
         ERR_ILLEGAL_RESPONSE_VALUE},
        {"set-default answered with an INTEGER", "port-speed", OP_SET_DEFAULT, RESULT_OK,
         VALUE_INTEGER, 0, ERR_ILLEGAL_RESPONSE_VALUE},
        {"get of system-name with an OCTET STRING", "system-name", OP_GET, RESULT_OK,
         VALUE_OCTET_STRING, 1, 0},
        {"get of port-speed with NULL", "port-speed", OP_GET, RESULT_OK, VALUE_NULL, 0,
         ERR_ILLEGAL_RESPONSE_VALUE},
        {"get of port-speed with an INTEGER", "port-speed", OP_GET, RESULT_OK, VALUE_INTEGER, 1, 0},
        {"execute answered with NULL", "restart", OP_EXECUTE, RESULT_OK, VALUE_NULL, 1, 0},
        {"result 1", "port-speed", OP_SET, RESULT_BUSY, VALUE_NULL, 0, ERR_SWITCH_BUSY},
        {"result 4", "port-speed", OP_SET, RESULT_CHECKSUM_MISMATCH, VALUE_NULL, 0,
         ERR_CHECKSUM_MISMATCH},
        {"result 8", "port-speed", OP_SET, RESULT_ILLEGAL_PARAMETER, VALUE_NULL, 0,
         ERR_ILLEGAL_PARAMETER},
        {"result 100", "port-speed", OP_SET, RESULT_UNKNOWN, VALUE_NULL, 0, ERR_FATAL},
        {"result -1", "port-speed", OP_GET, -1, VALUE_INTEGER, 0, ERR_FATAL},
    };
    for (const Row& r : rows) {
        L2SWITCHNODE node;
        // An older error with a text is planted first. A failure must replace both parts, so a
        // text of "earlier" after the call would show that only the code was written.
        node.SetLastError(ERR_NO_RESPONSE, "earlier");
        FUNCTIONRESPONSE response{};
        response.result = r.result;
        response.valueType = r.valueType;
        EXPECT_EQ(node.CheckFunctionResponse(response, FindFunctionByName(r.function), r.operation),
                  r.expected)
            << r.name;
        // On success the error is not compared, so the 0 in the code column of those rows is only
        // a filler.
        if (r.expected == 0) {
            EXPECT_EQ(node.GetLastError().code, r.code) << r.name;
            EXPECT_EQ(node.GetLastError().text, "") << r.name;
        }
    }
}

TEST(L2SwitchNodeNotices, ChangeTheRightPortAndRequestARepaint)
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are declared ahead of it and outlive it. Only one application object may exist at a time;
    // being local, it is gone before the next test makes its own.
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);

    struct Row {
        const char* name;
        void (*fire)(L2SWITCHNODE&);
        int32_t port;
        int32_t linkStatus;
        int32_t loopStatus;
        int32_t fanAlarm;  // also: the host hears of the changed equipment once
    };
    // The status columns apply to the port of the row, and the other ports must keep their
    // starting values. The loop row expects link status 3, the starting value, because a loop
    // notice changes only the loop status. Port -1 matches no index, so the fan alarm must leave
    // all ports alone.
    const Row rows[] = {
        {"link up with status 5 on port 4", [](L2SWITCHNODE& n) { n.SetPortLinkStatus(4, 5); }, 4,
         5, 0, 0},
        {"link down on port 0", [](L2SWITCHNODE& n) { n.ClearPortLinkStatus(0); }, 0, 0, 0, 0},
        {"loop on port 23", [](L2SWITCHNODE& n) { n.SetPortLoopDetected(23); }, 23, 3,
         LOOP_STATUS_LINKDOWN, 0},
        {"fan alarm", [](L2SWITCHNODE& n) { n.OnFanAlarm(); }, -1, 0, 0, 1},
    };
    for (const Row& r : rows) {
        // The host lives longer than a row, so equipment changes it recorded earlier would
        // otherwise be counted in this one.
        TestHost().Reset();
        TileProbe tile;
        NodeFixture f(MODEL_NAME_24PORT, &tile);
        // A starting value other than 0 makes a cleared link visible, and differs from the 5 of
        // the link-up row too.
        for (int p = 0; p < SWITCH_PORT_MAX; ++p)
            f.record.portStatus[p].linkStatus = 3;
        r.fire(f.node);
        for (int p = 0; p < SWITCH_PORT_MAX; ++p) {
            const bool target = p == r.port;
            EXPECT_EQ(f.record.portStatus[p].linkStatus.load(), target ? r.linkStatus : 3)
                << r.name << " port " << p;
            EXPECT_EQ(f.record.portStatus[p].loopStatus.load(), target ? r.loopStatus : 0)
                << r.name << " port " << p;
        }
        EXPECT_EQ(f.record.fanAlarm.load(), r.fanAlarm) << r.name;
        const std::vector<L2SWITCHNODE*> expectedNotices =
            r.fanAlarm ? std::vector<L2SWITCHNODE*>{&f.node} : std::vector<L2SWITCHNODE*>{};
        EXPECT_EQ(TestHost().EquipmentChanges(), expectedNotices) << r.name;
        // Repaints are posted to the tile and no event loop runs here, so they are delivered by
        // hand. Without this call the count would stay 0.
        QCoreApplication::sendPostedEvents(&tile);
        EXPECT_EQ(tile.repaints, 1) << r.name;
    }
}

TEST(L2SwitchNodeNotices, RepaintsFromAnotherThreadArriveAndNoTileIsHarmless)
{
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);

    TileProbe tile;
    NodeFixture f(MODEL_NAME_8PORT, &tile);
    std::thread dispatch([&] {
        f.node.SetPortLinkStatus(1, 6);
        f.node.InvalidateIcon();
    });
    // Joining first makes sure both requests have been posted before the events are delivered;
    // otherwise the count could be read too early.
    dispatch.join();
    QCoreApplication::sendPostedEvents(&tile);
    // One for the link status and one for the direct call: two requests made before any delivery
    // are not merged into one repaint.
    EXPECT_EQ(tile.repaints, 2);

    // Built with the default null window. The notice must still change the record when there is no
    // tile to repaint.
    NodeFixture without;
    without.node.SetPortLinkStatus(2, 4);
    without.node.InvalidateIcon();
    EXPECT_EQ(without.record.portStatus[2].linkStatus.load(), 4);
}

TEST(L2SwitchNodeWaiters, SignalWakesEveryRegisteredWaiterAndRemoveUnlinks)
{
    L2SWITCHNODE node;
    platform::Event* a = node.AddWaiterEvent();
    platform::Event* b = node.AddWaiterEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(node.waiterEvents.size(), 2u);
    node.SignalAllWaiters();
    // A timeout of 0 only looks at the event without waiting, so the result 0 means it had already
    // been signalled.
    EXPECT_EQ(platform::WaitForEvent(*a, 0), 0);
    EXPECT_EQ(platform::WaitForEvent(*b, 0), 0);
    node.RemoveWaiterEvent(a);
    EXPECT_EQ(node.waiterEvents.size(), 1u);
    EXPECT_EQ(node.waiterEvents.front(), b);
    // b stays listed: the destructor closes it.
}

TEST(L2SwitchNodeWaiters, AnEventKeptForReuseComesBackUnsetAndOnlyListedOnesAreSignalled)
{
    L2SWITCHNODE node;
    // A transaction that ended by its answer before it saw the signal.
    platform::Event* first = node.AddWaiterEvent();
    ASSERT_NE(first, nullptr);
    // Nobody waits on the event, so it is still set when it is removed. If AddWaiterEvent handed
    // it out again like that, the next transaction would wake at once from a signal that was not
    // meant for it.
    node.SignalAllWaiters();
    node.RemoveWaiterEvent(first);
    platform::Event* again = node.AddWaiterEvent();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(platform::WaitForEvent(*again, 0), platform::kWaitTimeout);

    // A removed event is no longer signalled; the listed one is.
    platform::Event* gone = node.AddWaiterEvent();
    ASSERT_NE(gone, nullptr);
    // The earlier event is still listed, so it must not be given to a second waiter: only removed
    // events may be reused.
    EXPECT_NE(gone, again);
    node.RemoveWaiterEvent(gone);
    node.SignalAllWaiters();
    EXPECT_EQ(platform::WaitForEvent(*again, 0), 0);
    // This may be the event removed just above. Finding it unset shows that the signal passed by
    // an event that was not listed at that moment.
    platform::Event* reused = node.AddWaiterEvent();
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(platform::WaitForEvent(*reused, 0), platform::kWaitTimeout);
    EXPECT_EQ(node.waiterEvents.size(), 2u);
}

TEST(L2SwitchNodePolls, MarkAliveMatchesTheSearchCount)
{
    L2SWITCHNODE node;
    node.pollsSent = 7;
    node.pollsAnswered = 4;
    // Three polls are unanswered here, 7 sent against 4 answered. A sign of life closes the whole
    // gap at once instead of adding one.
    node.MarkAlive();
    EXPECT_EQ(node.pollsAnswered, 7);
}

TEST(L2SwitchNodeWorker, StopThreadEndsAWorkerWaitingForItsJobs)
{
    L2SWITCHNODE node;
    // Starts at -1, which is no index of the event list, so a worker that never woke cannot be
    // taken for one that did.
    std::atomic<int> woke{-1};
    node.workerThread = std::thread([&] {
        woke = platform::WaitForEvents(
            {&node.pollEvent, &node.reflectEvent, &node.fetchInfoEvent, &node.quitEvent},
            platform::kInfinite);
    });
    // The quit signal may come before the worker has begun to wait, so the event has to hold it
    // until then. Index 3 is the place of quitEvent in the worker's list.
    node.StopThread();
    // StopThread must have joined the worker by now. Destroying a node whose std::thread is still
    // joinable would end the program.
    EXPECT_FALSE(node.workerThread.joinable());
    EXPECT_EQ(woke.load(), 3);
    node.StopThread();  // no thread: nothing to do
}

TEST(L2SwitchNodeRecord, OwnDataIsMadeOnceAndAttachRefreshesDerivedFields)
{
    L2SWITCHNODE node;
    SWITCHDATA* own = node.GetOwnData();
    EXPECT_EQ(node.GetOwnData(), own);
    own->SetDefaults();
    own->modelName = MODEL_NAME_24PORT;
    own->qosSpeedUnit = 1;
    // The fields checked next are derived ones that the test never sets. Attaching has to work
    // them out from the model name and settings given above.
    node.AttachData(own, nullptr);
    EXPECT_EQ(node.data, own);
    EXPECT_EQ(own->portCount, 24);
    EXPECT_EQ(own->counterSlots, 5);
    EXPECT_EQ(own->port[0].policingSpeedIndex, 2);
    const uint8_t mac[6] = {0x02, 0xAB, 0x00, 0x10, 0xFE, 0x01};
    node.SetMacAddress(mac);
    // Each octet becomes two upper-case hex digits with a leading zero, so 0x02 gives "02" and
    // 0xFE gives "FE".
    EXPECT_EQ(own->macText.Get(), "02:AB:00:10:FE:01");
    // The destructor deletes ownData (checked by the sanitizer build).
}

// A save on another thread that comes in the moment the factory default lets
// go of the record readers' locks (the stand-in host runs it there and waits
// for it) normalises the record as the configuration writer does: it must
// see the record whole, so the default system name survives in it.
TEST(L2SwitchNodeRecord, FactoryDefaultIsOneStepForASaveOnAnotherThread)
{
    L2SWITCHNODE node;
    SWITCHDATA* record = node.GetOwnData();
    record->SetDefaults();
    record->modelName = MODEL_NAME_24PORT;
    record->serialNumber = "S24-0001";
    record->firmwareRevision = "1.02.00";
    node.AttachData(record, nullptr);
    const uint8_t mac[6] = {0x02, 0x4E, 0x00, 0x00, 0x24, 0x01};
    node.SetMacAddress(mac);
    // From here on the record gets values the factory default has to replace, while the model
    // name, serial number, firmware revision and MAC address set above have to survive it.
    record->systemName = "office";
    record->nameDefaulted = 1;
    record->loopDetectCount = 9;
    AppendFailedCommand(*record, "switch control function set loopdetect-count 9");

    int unlocks = 0;
    std::string savedName;
    TestHost().afterRecordReadersUnlock = [&] {
        ++unlocks;
        // The readers' lock is recursive, so taking it again on the same thread would succeed even
        // while it was held. Only another thread shows that it has really been let go.
        std::thread save([&] {
            std::lock_guard<std::recursive_mutex> readers(TestHost().recordReaders);
            NormalizeSwitchData(*record);
            savedName = record->systemName.Get();
        });
        // Waiting inside the hook holds the factory default at this point until the save is done,
        // so a second step made after the unlock would come too late for the saved name.
        save.join();
    };
    node.RewriteToFactoryDefaults();
    // The hook refers to locals of this test and the host outlives them, so it must be taken out
    // before the test ends.
    TestHost().afterRecordReadersUnlock = nullptr;

    // A rewrite done in two locked parts would let go of the lock twice and give a save room in
    // between.
    EXPECT_EQ(unlocks, 1);
    // The default name is the model name, an underscore and the serial number. It comes out right
    // only if the save finds all of these already back in the record.
    EXPECT_EQ(savedName, "QVR4300-24G_S24-0001") << "the save saw the record half rewritten";
    EXPECT_EQ(record->systemName.Get(), "QVR4300-24G_S24-0001");
    EXPECT_EQ(record->modelName.Get(), MODEL_NAME_24PORT);
    EXPECT_EQ(record->serialNumber.Get(), "S24-0001");
    EXPECT_EQ(record->firmwareRevision.Get(), "1.02.00");
    EXPECT_EQ(record->macText.Get(), "02:4E:00:00:24:01");
    EXPECT_EQ(record->portCount, 24);
    EXPECT_EQ(record->modelCode, MODEL_UNKNOWN) << "registered again by the next search";
    EXPECT_EQ(record->loopDetectCount, 3);
    EXPECT_EQ(record->failedCommands, nullptr);
}
