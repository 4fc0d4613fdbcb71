// Transactions of the switch node against simulated switches on a veth
// wire: retries with one sequence number, sends that wait for nothing,
// interrupted, aborted and stopped waits, the state moves of a function
// request, the firmware requests, and the search request and leave notice.
// The retry cases take a few seconds each (every try waits 1000 ms).

#include "platform/Tick.h"
#include "protocol/FunctionTable.h"
#include "tests/net/NodeWire.h"
#include "tests/net/RequestHold.h"
#include "tests/support/Waits.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace nodetest;

namespace {

FUNCTIONREQUEST PortSpeedRequest(int32_t operation, int32_t port, int64_t value)
{
    FUNCTIONREQUEST r{};
    r.functionId = FindFunctionByName("port-speed")->functionId;
    r.operation = operation;
    r.valueType = operation == OP_SET ? VALUE_INTEGER : VALUE_NULL;
    r.value.integer = value;
    r.index1 = port;
    r.indexType = INDEX_PORT;
    return r;
}

size_t PendingCount()
{
    platform::Lock lock(theApp.pendingLock);
    return theApp.pendingRequests.size();
}

size_t WaiterCount(L2SWITCHNODE& node)
{
    platform::Lock lock(node.csWaiters);
    return node.waiterEvents.size();
}

using NodeTransactionWire = NodeWire;
using testsupport::kMustComeMs;

}  // namespace

TEST_F(NodeTransactionWire, DroppedAnswersAreRetriedWithTheSameSequenceNumber)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    ASSERT_TRUE(sim->SetDropNext(kSwitch8, 2));
    FUNCTIONRESPONSE response{};
    testsupport::WakeLateness lateness;
    const uint32_t start = platform::GetTickCount();
    ASSERT_EQ(node.SendFunctionRequest(PortSpeedRequest(OP_GET, 1, 0), &response), 1)
        << node.GetLastError().code;
    const uint32_t elapsed = platform::GetTickCount() - start;
    // Two tries waited out, the third woken by its answer: not a third
    // wait of 1000 ms, beyond what the machine delayed a sleeper meanwhile.
    EXPECT_GE(elapsed, 1900u);
    EXPECT_LT(elapsed, 2900u + lateness.WorstMs());
    EXPECT_EQ(response.result, RESULT_OK);
    EXPECT_EQ(response.valueType, VALUE_INTEGER);

    const auto requests = FunctionRequests(kSwitch8);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].sequenceId, requests[0].sequenceId);
    EXPECT_EQ(requests[2].sequenceId, requests[0].sequenceId);
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_EQ(WaiterCount(node), 0u);
}

TEST_F(NodeTransactionWire, ASilentSwitchGetsFiveTriesThenNoResponse)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    FUNCTIONRESPONSE response{};
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(node.SendFunctionRequest(PortSpeedRequest(OP_SET, 1, 5), &response), 0);
    EXPECT_GE(platform::GetTickCount() - start, 4900u);
    EXPECT_EQ(node.GetLastError().code, ERR_NO_RESPONSE);
    EXPECT_EQ(node.GetLastError().text, "");
    EXPECT_EQ(FunctionRequests(kSwitch8).size(), 5u);
    EXPECT_EQ(node.data->state.load(), SWSTATE_IDLE);
    EXPECT_EQ(PendingCount(), 0u);
}

TEST_F(NodeTransactionWire, WhileReflectingARequestGetsMoreThanFiveTriesAndKeepsTheState)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    node.data->state = SWSTATE_REFLECTING;
    ASSERT_TRUE(sim->SetDropNext(kSwitch8, 6));
    EXPECT_EQ(node.SetPortSpeed(2, 5, 0), 1) << node.GetLastError().code;
    EXPECT_EQ(FunctionRequests(kSwitch8).size(), 7u);
    EXPECT_EQ(node.data->state.load(), SWSTATE_REFLECTING);
    EXPECT_EQ(node.lastRequest.Get().index1, 3);
    EXPECT_EQ(node.lastRequest.Get().value.integer, 5);
}

TEST_F(NodeTransactionWire, ARequestWithoutResponseBufferReturnsOnceSent)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    ASSERT_TRUE(sim->SetDelay(kSwitch8, 300));
    testsupport::WakeLateness lateness;
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(node.SendFunctionRequest(PortSpeedRequest(OP_SET, 2, 3), nullptr), 1);
    // Not held for the answer, 300 ms late.
    EXPECT_LT(platform::GetTickCount() - start, 200u + lateness.WorstMs());
    EXPECT_EQ(node.IsSettingChangePending(), 1);
    // The late answer finds no waiter left behind (nor a dangling event). A
    // read behind it: the switch answers in order, so once the read's answer
    // is in, the late one has been dealt with.
    FUNCTIONRESPONSE response{};
    ASSERT_EQ(node.SendFunctionRequest(PortSpeedRequest(OP_GET, 2, 0), &response), 1)
        << node.GetLastError().code;
    EXPECT_EQ(PendingCount(), 0u);
    // The set went out once, not retried for want of an answer.
    const auto requests = FunctionRequests(kSwitch8);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].operation, OP_SET);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const SIMREQUESTLOG& r) { return r.operation == OP_SET; }),
              1);
}

TEST_F(NodeTransactionWire, StateMovesOfAFunctionRequest)
{
    struct Row {
        const char* name;
        int32_t before;
        int32_t during;
        int32_t after;
    };
    const Row rows[] = {
        {"idle", SWSTATE_IDLE, SWSTATE_REQUEST, SWSTATE_IDLE},
        {"unchecked", SWSTATE_UNCHECKED, SWSTATE_UNCHECKED, SWSTATE_UNCHECKED},
        {"first check", SWSTATE_FIRST_CHECK, SWSTATE_FIRST_CHECK, SWSTATE_FIRST_CHECK},
        {"reflect prepare", SWSTATE_REFLECT_PREPARE, SWSTATE_REFLECT_PREPARE,
         SWSTATE_REFLECT_PREPARE},
        {"reflected", SWSTATE_REFLECTED, SWSTATE_REFLECTED, SWSTATE_REFLECTED},
    };
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    // The state during the request is read while the switch holds it.
    static constexpr nettest::MOMENT kFirstRequest{"the row's request", MSG_FUNCTION_REQUEST, 0, 1};
    for (const Row& r : rows) {
        node.data->state = r.before;
        const auto hold = std::make_shared<nettest::REQUESTHOLD>(kSwitch8, kFirstRequest);
        sim->SetRequestGate(
            [hold](const SIMMAC& to, const SIMREQUESTLOG& request) { hold->Pass(to, request); });
        std::atomic<int> result{-1};
        std::thread request([&] {
            FUNCTIONRESPONSE response{};
            result = node.SendFunctionRequest(PortSpeedRequest(OP_GET, 1, 0), &response);
        });
        EXPECT_TRUE(WaitUntil([&] { return hold->Reached(); }, kMustComeMs))
            << r.name << ": nothing sent";
        EXPECT_EQ(node.data->state.load(), r.during) << r.name;
        hold->Go();
        request.join();
        EXPECT_EQ(result.load(), 1) << r.name;
        EXPECT_EQ(node.data->state.load(), r.after) << r.name;
    }
    sim->SetRequestGate(nullptr);
}

TEST_F(NodeTransactionWire, SignalAllWaitersEndsAWaitingRequestAndAbortStopsLaterOnes)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    std::atomic<int> result{-1};
    std::atomic<uint32_t> endedAt{0};
    // Joined also when the assertion below ends the body early.
    std::jthread page([&] {
        result = node.SetPortSpeed(0, 5, 1);
        endedAt = platform::GetTickCount();
    });
    ASSERT_TRUE(
        WaitUntil([&] { return WaiterCount(node) == 1 && FunctionRequests(kSwitch8).size() == 1; },
                  kMustComeMs));
    testsupport::WakeLateness lateness;
    const uint32_t signalledAt = platform::GetTickCount();
    node.SignalAllWaiters();
    page.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(node.lastError.code, ERR_SEND_INTERRUPTED);
    // Ended by the signal, not by its try's 1000 ms.
    EXPECT_LT(endedAt.load() - signalledAt, 300u + lateness.WorstMs());
    EXPECT_EQ(node.data->port[0].portSpeed, 1);
    EXPECT_EQ(PendingCount(), 0u);

    node.AbortAllRequests();
    sim->ClearRequestLog(kSwitch8);
    EXPECT_EQ(node.SetPortSpeed(0, 5, 0), 0);
    EXPECT_EQ(node.GetLastError().code, ERR_WINDOW_CLOSED);
    EXPECT_EQ(node.GetModelName(), 0);
    EXPECT_EQ(node.GetLastError().code, ERR_WINDOW_CLOSED);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(FunctionRequests(kSwitch8).empty());
}

TEST_F(NodeTransactionWire, QuitEndsARunningRequestAndStillReachesTheWorker)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    // A worker waiting for its jobs, as the switch's worker does; on quit it
    // signals quitEvent again for whoever else waits on it.
    std::atomic<int> workerWoke{-1};
    node.workerThread = std::thread([&] {
        workerWoke = platform::WaitForEvents(
            {&node.pollEvent, &node.reflectEvent, &node.fetchInfoEvent, &node.quitEvent},
            platform::kInfinite);
        if (workerWoke == 3)
            node.quitEvent.Set();
    });
    std::atomic<int> result{-1};
    std::thread page([&] { result = node.SetLoopDetectTime(10, 1); });
    // No ASSERT before the stop: both threads must end before the locals go.
    EXPECT_TRUE(WaitUntil([&] { return WaiterCount(node) == 1; }, kMustComeMs));

    node.StopThread();  // signals quitEvent once and waits for the worker
    EXPECT_EQ(workerWoke.load(), 3);
    page.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(node.lastError.code, ERR_WINDOW_CLOSED);
    EXPECT_EQ(node.data->loopDetectTime, 3);
    // Whoever consumed the stop last set it again.
    EXPECT_EQ(platform::WaitForEvent(node.quitEvent, 0), 0);
}

TEST_F(NodeTransactionWire, FirmwareRequestsMoveTheState)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    SIMKNOBS knobs;
    knobs.prepPendingCount = 1;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));

    int32_t result = -1;
    ASSERT_EQ(node.FirmwarePrepare(&result), 1);
    EXPECT_EQ(result, RESULT_PENDING);
    EXPECT_EQ(node.data->state.load(), SWSTATE_FW_PREPARE);  // whatever the answer's result
    ASSERT_EQ(node.FirmwarePrepare(&result), 1);
    EXPECT_EQ(result, RESULT_OK);

    FIRMWAREBLOCK block{};
    block.blockNumber = 0;
    block.dataLength = 4;
    ASSERT_EQ(node.FirmwareSendBlock(block, &result), 1);
    EXPECT_EQ(node.data->state.load(), SWSTATE_FW_TRANSFER);
    ASSERT_EQ(node.FirmwareAbort(&result), 1);
    EXPECT_EQ(node.data->state.load(), SWSTATE_FW_TRANSFER);  // the abort leaves it
    EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_FIRMWARE_PREPARE_REQUEST), 2);
    EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_FIRMWARE_DATA_REQUEST), 1);
    EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_FIRMWARE_ABORT_REQUEST), 1);

    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    node.data->state = SWSTATE_FW_TRANSFER;
    EXPECT_EQ(node.FirmwareSendBlock(block, nullptr), 1);  // no out argument: sent is enough
    EXPECT_EQ(node.data->state.load(), SWSTATE_FW_TRANSFER);
}

TEST_F(NodeTransactionWire, SearchRequestAndLeaveNoticeGoToEverySwitch)
{
    SEARCHREQUEST body{};
    body.searchParameter = 30;
    std::memcpy(body.managerMac, pair->Mac(), 6);
    const int32_t before = theApp.searchRequestId.load();
    ASSERT_EQ(SendSearchRequest(body, &theApp.searchRequestId), 1);
    const int32_t sent = theApp.searchRequestId.load();
    EXPECT_NE(sent, before);
    // The answers as the wait saw them: both carry the number sent.
    std::vector<SWITCHPACKET> answers;
    ASSERT_TRUE(WaitUntil(
        [&] {
            platform::Lock lock(theApp.searchResponseLock);
            answers.assign(theApp.searchResponses.begin(), theApp.searchResponses.end());
            return answers.size() == 2;
        },
        kMustComeMs));
    for (const SWITCHPACKET& p : answers)
        EXPECT_EQ(p.sequenceId, sent);
    {
        platform::Lock lock(theApp.searchResponseLock);
        theApp.searchResponses.clear();
    }

    ASSERT_EQ(SendLeaveNotice(), 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return sim->CountRequests(kSwitch8, MSG_LEAVE_NOTICE) == 1 &&
                   sim->CountRequests(kSwitch24, MSG_LEAVE_NOTICE) == 1;
        },
        kMustComeMs));
    EXPECT_EQ(PendingCount(), 0u);
}
