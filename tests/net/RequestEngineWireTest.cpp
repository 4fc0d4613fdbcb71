// The request engine over a veth wire: the tool's network interface on one
// end, a raw socket playing the switches on the other, so every answer can
// be shaped (late, from a third MAC, of another kind, of an old search).

#include "app/App.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "tests/net/EngineWire.h"
#include "tests/net/QtWire.h"
#include "tests/net/VethPair.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

using enginetest::ReceiveRequest;
using enginetest::ResponseFrame;
using enginetest::SwitchMessage;
using nettest::MessageRecorder;

namespace {

constexpr uint8_t kSwitchA[6] = {0x02, 0x51, 0x00, 0x00, 0x00, 0x0A};
constexpr uint8_t kSwitchB[6] = {0x02, 0x51, 0x00, 0x00, 0x00, 0x0B};
constexpr uint8_t kThirdMac[6] = {0x02, 0x51, 0x00, 0x00, 0x00, 0x0C};
constexpr uint8_t kMarkerMac[6] = {0x02, 0x51, 0x00, 0x00, 0x00, 0xEE};
// An answer the far end sends, or a frame the tool sends, must come.
constexpr int kAnswerWaitMs = testsupport::kMustComeMs;

size_t PendingCount(CNorvelApp& app)
{
    platform::Lock lock(app.pendingLock);
    return app.pendingRequests.size();
}

size_t SearchResponseCount(CNorvelApp& app)
{
    platform::Lock lock(app.searchResponseLock);
    return app.searchResponses.size();
}

template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs = kAnswerWaitMs)
{
    return enginetest::WaitUntil(pred, timeoutMs);
}

class RequestEngineWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        pair = std::make_unique<nettest::VethPair>("qvrtool0", "qvrfar0");
        ASSERT_TRUE(pair->IsValid()) << pair->Error();
        enginetest::ClearRequestState(*app);
        const std::string why = enginetest::OpenToolOn(*app, pair->Name());
        ASSERT_TRUE(why.empty()) << why;
        opened = true;
        far = std::make_unique<nettest::RawSocket>(pair->PeerName());
        ASSERT_TRUE(far->IsValid()) << far->Error();
    }

    void TearDown() override
    {
        far.reset();
        if (opened)
            enginetest::CloseTool(*app);
        enginetest::ClearRequestState(*app);
        pair.reset();
    }

    void FarSends(const SWITCHPACKET& packet)
    {
        const std::vector<uint8_t> frame = ResponseFrame(packet);
        ASSERT_FALSE(frame.empty());
        ASSERT_TRUE(far->Send(frame));
    }

    // Waits until everything the far end sent so far has been dispatched:
    // frames are dispatched in arrival order, so once a marker search
    // response of the current search is queued, all before it were routed.
    void Flush()
    {
        const size_t before = SearchResponseCount(*app);
        FarSends(SwitchMessage(MSG_SEARCH_RESPONSE, app->searchRequestId.load(), kMarkerMac,
                               pair->Mac()));
        ASSERT_TRUE(WaitUntil([&] { return SearchResponseCount(*app) > before; }))
            << "the marker frame was never dispatched";
        platform::Lock lock(app->searchResponseLock);
        app->searchResponses.remove_if(
            [](const SWITCHPACKET& p) { return std::memcmp(p.sourceMac, kMarkerMac, 6) == 0; });
    }

    int SendTo(SWITCHPACKET& packet, const uint8_t* mac, platform::Event* reply, int32_t id,
               ERRORINFO& error)
    {
        return app->SendRequest(packet, mac, reply, nullptr, 1, id, error, nullptr);
    }

    std::unique_ptr<nettest::VethPair> pair;
    // The program's own application object: a second one would take the
    // switch layer's host with it when it goes.
    CNorvelApp* const app = &theApp;
    bool opened = false;
    std::unique_ptr<nettest::RawSocket> far;
};

// Two transactions wait at once, each with its own number; answers arriving
// in either order reach the right waiter, also when both go to one switch.
TEST_F(RequestEngineWire, TwoWaitingTransactionsGetTheirOwnResponses)
{
    struct Case {
        const char* name;
        const uint8_t* secondSwitch;
        bool answerInReverse;
    };
    const Case cases[] = {
        {"two switches, answered in order", kSwitchB, false},
        {"two switches, answered in reverse", kSwitchB, true},
        {"one switch, answered in reverse", kSwitchA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* targets[2] = {kSwitchA, c.secondSwitch};
        std::atomic<int> sent{0};
        SWITCHPACKET got[2]{};
        int taken[2] = {-1, -1};
        // Joined also when an assertion below ends the case early.
        std::jthread waiters[2];
        for (int i = 0; i < 2; ++i) {
            waiters[i] = std::jthread([&, i] {
                platform::Event reply;
                SWITCHPACKET request = enginetest::FunctionGetRequest();
                ERRORINFO error;
                const int32_t id = app->GetNextRequestId();
                if (!SendTo(request, targets[i], &reply, id, error))
                    return;
                ++sent;
                platform::WaitForEvent(reply, kAnswerWaitMs);
                taken[i] = app->TakeResponse(&got[i], &reply);
            });
        }
        SWITCHPACKET requests[2];
        ASSERT_TRUE(ReceiveRequest(*far, requests[0], kAnswerWaitMs));
        ASSERT_TRUE(ReceiveRequest(*far, requests[1], kAnswerWaitMs));
        ASSERT_NE(requests[0].sequenceId, requests[1].sequenceId);
        for (int k = 0; k < 2; ++k) {
            const SWITCHPACKET& r = requests[c.answerInReverse ? 1 - k : k];
            // The answer's value names the request it belongs to.
            FarSends(SwitchMessage(MSG_FUNCTION_RESPONSE, r.sequenceId, r.destinationMac,
                                   pair->Mac(), 1000 + r.sequenceId));
        }
        for (std::jthread& t : waiters)
            t.join();
        ASSERT_EQ(sent.load(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(taken[i], 1) << "waiter " << i;
            EXPECT_EQ(got[i].applicationNumber, MSG_FUNCTION_RESPONSE);
            EXPECT_EQ(got[i].body.functionResponse.value.integer, 1000 + got[i].sequenceId);
            EXPECT_EQ(std::memcmp(got[i].sourceMac, targets[i], 6), 0);
        }
        EXPECT_NE(got[0].sequenceId, got[1].sequenceId);
        EXPECT_EQ(PendingCount(*app), 0u);
    }
}

// Each try registers anew under the same number: an answer in the gap
// between tries is dropped, and the late answer to the first try, arriving
// while the second waits, ends the second try.
TEST_F(RequestEngineWire, LateAnswerToEarlierTryEndsTheNextTry)
{
    platform::Event reply;
    const int32_t id = app->GetNextRequestId();
    ERRORINFO error;
    SWITCHPACKET request = enginetest::FunctionGetRequest();

    ASSERT_EQ(SendTo(request, kSwitchA, &reply, id, error), 1) << error.code;
    SWITCHPACKET firstTry;
    ASSERT_TRUE(ReceiveRequest(*far, firstTry, kAnswerWaitMs));
    EXPECT_EQ(firstTry.sequenceId, id);
    EXPECT_EQ(platform::WaitForEvent(reply, 50), platform::kWaitTimeout);
    EXPECT_EQ(app->TakeResponse(nullptr, &reply), 0);  // the try timed out

    // Nobody waits now: this answer is dropped and wakes nobody.
    FarSends(SwitchMessage(MSG_FUNCTION_RESPONSE, id, kSwitchA, pair->Mac(), 111));
    Flush();
    EXPECT_EQ(PendingCount(*app), 0u);

    ASSERT_EQ(SendTo(request, kSwitchA, &reply, id, error), 1) << error.code;
    SWITCHPACKET secondTry;
    ASSERT_TRUE(ReceiveRequest(*far, secondTry, kAnswerWaitMs));
    EXPECT_EQ(secondTry.sequenceId, id);
    // The dropped gap answer left no signal behind for the second try.
    EXPECT_FALSE(reply.TryConsume());

    FarSends(SwitchMessage(MSG_FUNCTION_RESPONSE, firstTry.sequenceId, kSwitchA, pair->Mac(), 222));
    ASSERT_EQ(platform::WaitForEvent(reply, kAnswerWaitMs), 0);
    SWITCHPACKET response{};
    ASSERT_EQ(app->TakeResponse(&response, &reply), 1);
    EXPECT_EQ(response.body.functionResponse.value.integer, 222);
    EXPECT_EQ(PendingCount(*app), 0u);
}

// An answer that lands just after a try gave up (its event set, never waited
// for) must not wake the next try before that try's own answer is there.
TEST_F(RequestEngineWire, AnswerAfterTimeOutLeavesNoSignalForTheNextTry)
{
    platform::Event reply;
    const int32_t id = app->GetNextRequestId();
    ERRORINFO error;
    SWITCHPACKET request = enginetest::FunctionGetRequest();
    SWITCHPACKET seen;

    ASSERT_EQ(SendTo(request, kSwitchA, &reply, id, error), 1) << error.code;
    ASSERT_TRUE(ReceiveRequest(*far, seen, kAnswerWaitMs));
    FarSends(SwitchMessage(MSG_FUNCTION_RESPONSE, id, kSwitchA, pair->Mac(), 1));
    Flush();
    // The try's wait had already timed out: it drops the request unread.
    EXPECT_EQ(app->TakeResponse(nullptr, &reply), 1);

    ASSERT_EQ(SendTo(request, kSwitchA, &reply, id, error), 1) << error.code;
    ASSERT_TRUE(ReceiveRequest(*far, seen, kAnswerWaitMs));
    EXPECT_EQ(platform::WaitForEvent(reply, 50), platform::kWaitTimeout);
    SWITCHPACKET response{};
    EXPECT_EQ(app->TakeResponse(&response, &reply), 0);
}

// A request counts as waiting (and a search as current) before its frame
// leaves: with the interface's send lock held, SendPacket cannot return,
// yet the answer is dispatched to the waiter or queued for the search.
TEST_F(RequestEngineWire, AnswerDispatchedBeforeSendPacketReturns)
{
    struct Case {
        const char* name;
        bool search;
    };
    for (const Case c : {Case{"function response", false}, Case{"search response", true}}) {
        SCOPED_TRACE(c.name);
        platform::Event reply;
        std::atomic<int> result{-1};
        const int32_t previousSearch = app->searchRequestId.load();
        std::thread sender;
        {
            platform::Lock holdSend(app->network.sendLock);
            sender = std::thread([&] {
                ERRORINFO error;
                SWITCHPACKET packet;
                if (c.search) {
                    packet = SWITCHPACKET{};
                    packet.applicationNumber = MSG_SEARCH_REQUEST;
                    result = app->SendRequest(packet, kRequestMulticast, nullptr,
                                              &app->searchRequestId, 0, 0, error, nullptr);
                } else {
                    packet = enginetest::FunctionGetRequest();
                    result = SendTo(packet, kSwitchA, &reply, 4242, error);
                }
            });
            // No ASSERT in here: the sender must be released and joined.
            int32_t id = 4242;
            bool registered;
            if (c.search) {
                // The number the wait saw registered is the one answered.
                registered = WaitUntil([&] {
                    id = app->searchRequestId.load();
                    return id != previousSearch;
                });
            } else {
                registered = WaitUntil([&] { return PendingCount(*app) == 1; });
            }
            EXPECT_TRUE(registered) << "nothing registered before the send";
            if (registered) {
                FarSends(SwitchMessage(c.search ? MSG_SEARCH_RESPONSE : MSG_FUNCTION_RESPONSE, id,
                                       kSwitchA, pair->Mac(), 77));
                if (c.search)
                    EXPECT_TRUE(WaitUntil([&] { return SearchResponseCount(*app) == 1; }));
                else
                    EXPECT_EQ(platform::WaitForEvent(reply, kAnswerWaitMs), 0);
            }
            EXPECT_EQ(result.load(), -1) << "SendRequest returned while the send lock was held";
        }
        sender.join();
        EXPECT_EQ(result.load(), 1);
        if (!c.search) {
            SWITCHPACKET response{};
            EXPECT_EQ(app->TakeResponse(&response, &reply), 1);
            EXPECT_EQ(response.body.functionResponse.value.integer, 77);
        }
        SWITCHPACKET sentFrame;
        EXPECT_TRUE(ReceiveRequest(*far, sentFrame, kAnswerWaitMs));
        EXPECT_EQ(sentFrame.applicationNumber,
                  c.search ? MSG_SEARCH_REQUEST : MSG_FUNCTION_REQUEST);
        platform::Lock lock(app->searchResponseLock);
        app->searchResponses.clear();
    }
}

// Only answers to the latest search are queued and announced to the view;
// one carrying the previous search's number is dropped.
TEST_F(RequestEngineWire, SearchResponseOfPreviousSearchIsDropped)
{
    nettest::UseOffscreenApplication();
    MessageRecorder view;
    app->view = &view;

    int32_t searches[2];
    for (int32_t& id : searches) {
        SWITCHPACKET search{};
        search.applicationNumber = MSG_SEARCH_REQUEST;
        ERRORINFO error;
        ASSERT_EQ(app->SendRequest(search, kRequestMulticast, nullptr, &app->searchRequestId, 0, 0,
                                   error, nullptr),
                  1)
            << error.code;
        id = app->searchRequestId.load();
        SWITCHPACKET seen;
        ASSERT_TRUE(ReceiveRequest(*far, seen, kAnswerWaitMs));
        EXPECT_EQ(seen.sequenceId, id);
        EXPECT_EQ(seen.applicationNumber, MSG_SEARCH_REQUEST);
    }
    ASSERT_NE(searches[0], searches[1]);

    FarSends(SwitchMessage(MSG_SEARCH_RESPONSE, searches[0], kSwitchA, pair->Mac(), 1));
    FarSends(SwitchMessage(MSG_SEARCH_RESPONSE, searches[1], kSwitchB, pair->Mac(), 2));
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return !view.messages.empty();
    }));
    // Both frames were routed by now: the second one is queued, in order.
    QCoreApplication::processEvents();
    platform::Lock lock(app->searchResponseLock);
    ASSERT_EQ(app->searchResponses.size(), 1u);
    const SWITCHPACKET& queued = app->searchResponses.front();
    EXPECT_EQ(queued.sequenceId, searches[1]);
    EXPECT_EQ(std::memcmp(queued.sourceMac, kSwitchB, 6), 0);
    EXPECT_EQ(queued.body.searchResponse.settingsChecksum, 2);
    EXPECT_EQ(view.messages, std::vector<uint32_t>{UM_SEARCH_RESPONSES_QUEUED});
    app->view = nullptr;
}

// TakeResponse for an event that was never registered finds nothing and
// leaves the packet and the registered waiters alone.
TEST_F(RequestEngineWire, TakeResponseOfUnknownEventChangesNothing)
{
    platform::Event reply;
    platform::Event stranger;
    SWITCHPACKET request = enginetest::FunctionGetRequest();
    ERRORINFO error;
    ASSERT_EQ(SendTo(request, kSwitchA, &reply, 9, error), 1);

    SWITCHPACKET untouched;
    std::memset(static_cast<void*>(&untouched), 0x5A, sizeof untouched);
    SWITCHPACKET probe = untouched;
    EXPECT_EQ(app->TakeResponse(&probe, &stranger), 0);
    EXPECT_EQ(app->TakeResponse(nullptr, &stranger), 0);
    EXPECT_EQ(std::memcmp(&probe, &untouched, sizeof probe), 0);
    EXPECT_EQ(PendingCount(*app), 1u);

    FarSends(SwitchMessage(MSG_FUNCTION_RESPONSE, 9, kSwitchA, pair->Mac(), 5));
    ASSERT_EQ(platform::WaitForEvent(reply, kAnswerWaitMs), 0);
    EXPECT_EQ(app->TakeResponse(nullptr, &reply), 1);
    EXPECT_EQ(PendingCount(*app), 0u);
}

// What reaches a waiter: a response with its number from the switch the
// request went to, of whatever response kind (the waiter judges the kind).
// The right number from any other MAC, requests, notices and frames that do
// not decode are dropped.
TEST_F(RequestEngineWire, OnlyTheAddresseesResponseReachesTheWaiter)
{
    struct Case {
        const char* name;
        int32_t requestKind;
        int32_t arrivingKind;
        const uint8_t* from;
        bool undecodable;
        bool handed;
    };
    const Case cases[] = {
        {"function response from the addressee", MSG_FUNCTION_REQUEST, MSG_FUNCTION_RESPONSE,
         kSwitchA, false, true},
        {"function response from a third MAC", MSG_FUNCTION_REQUEST, MSG_FUNCTION_RESPONSE,
         kThirdMac, false, false},
        {"function response from another managed switch", MSG_FUNCTION_REQUEST,
         MSG_FUNCTION_RESPONSE, kSwitchB, false, false},
        {"function response to a firmware request", MSG_FIRMWARE_PREPARE_REQUEST,
         MSG_FUNCTION_RESPONSE, kSwitchA, false, true},
        {"config check response to a function request", MSG_FUNCTION_REQUEST,
         MSG_CONFIG_CHECK_RESPONSE, kSwitchA, false, true},
        {"firmware data response", MSG_FIRMWARE_DATA_REQUEST, MSG_FIRMWARE_DATA_RESPONSE, kSwitchA,
         false, true},
        {"a request carrying the number", MSG_FUNCTION_REQUEST, MSG_FUNCTION_REQUEST, kSwitchA,
         false, false},
        {"a link-up notice carrying the number", MSG_FUNCTION_REQUEST, MSG_PORT_LINK_UP, kSwitchA,
         false, false},
        {"a frame that does not decode", MSG_FUNCTION_REQUEST, MSG_FUNCTION_RESPONSE, kSwitchA,
         true, false},
    };
    int32_t id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        platform::Event reply;
        SWITCHPACKET request = enginetest::KindRequest(c.requestKind);
        ERRORINFO error;
        ASSERT_EQ(SendTo(request, kSwitchA, &reply, id, error), 1) << error.code;
        SWITCHPACKET seen;
        ASSERT_TRUE(ReceiveRequest(*far, seen, kAnswerWaitMs));
        ASSERT_EQ(seen.applicationNumber, c.requestKind);

        const SWITCHPACKET arriving = SwitchMessage(c.arrivingKind, id, c.from, pair->Mac(), 64);
        std::vector<uint8_t> frame = ResponseFrame(arriving);
        ASSERT_FALSE(frame.empty());
        if (c.undecodable)
            frame[14] = 0x31;  // no SEQUENCE identifier
        ASSERT_TRUE(far->Send(frame));
        Flush();

        EXPECT_EQ(reply.TryConsume(), c.handed);
        SWITCHPACKET response{};
        ASSERT_EQ(app->TakeResponse(&response, &reply), c.handed ? 1 : 0);
        if (c.handed) {
            EXPECT_EQ(response.applicationNumber, c.arrivingKind);
            EXPECT_EQ(response.sequenceId, id);
        }
        EXPECT_EQ(PendingCount(*app), 0u);
    }
}

// Several threads fail at once, each in its own way; every caller reads its
// own code and detail, and the thread that succeeds meanwhile sees success.
TEST_F(RequestEngineWire, SendErrorsOfConcurrentThreadsStayApart)
{
    struct Case {
        const char* name;
        int32_t valueType;
        int32_t indexType;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"sent", VALUE_NULL, INDEX_NONE, ERR_NONE, ""},
        {"bad value type", 7, INDEX_NONE, ERR_BAD_VALUE_TYPE, "value type=7"},
        {"bad index type", VALUE_NULL, 9, ERR_BAD_INDEX_TYPE, "index type=9"},
    };
    constexpr int kRounds = 300;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    int mismatches[std::size(cases)] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        threads.emplace_back([&, i] {
            const Case& c = cases[i];
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                SWITCHPACKET packet = enginetest::FunctionGetRequest();
                packet.body.functionRequest.valueType = c.valueType;
                packet.body.functionRequest.indexType = c.indexType;
                ERRORINFO error;
                const int ok =
                    app->SendRequest(packet, kSwitchA, nullptr, nullptr, 0, 0, error, nullptr);
                if (ok != (c.code == ERR_NONE ? 1 : 0) ||
                    (!ok && (error.code != c.code || error.text != c.text)))
                    ++mismatches[i];
            }
        });
    }
    go = true;
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(mismatches[i], 0) << cases[i].name;
}

}  // namespace

// Without a wire: an adapter is selected but capture never started, so every
// valid frame fails in the network interface while other threads fail in the
// encoder; a failed try leaves no waiting request behind.
TEST(RequestEngine, FailedSendsKeepTheirOwnErrorAndLeaveNoWaiter)
{
    CNorvelApp& app = theApp;
    enginetest::ClearRequestState(app);
    NIFINFO adapter;
    adapter.deviceName = "qvr-none";
    std::memcpy(adapter.physicalAddress, kSwitchB, 6);
    app.network.adapters.push_back(adapter);
    app.network.selectedIndex = 0;

    struct Case {
        const char* name;
        int32_t kind;
        int32_t valueType;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"no capture thread", MSG_FUNCTION_REQUEST, VALUE_NULL, ERR_CAPTURE_THREAD_MISSING, ""},
        {"bad value type", MSG_FUNCTION_REQUEST, 5, ERR_BAD_VALUE_TYPE, "value type=5"},
        {"no message kind", 17, VALUE_NULL, ERR_BAD_APPLICATION, ""},
    };
    constexpr int kRounds = 500;
    std::atomic<bool> go{false};
    int mismatches[std::size(cases)] = {};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(cases); ++i) {
        threads.emplace_back([&, i] {
            const Case& c = cases[i];
            platform::Event reply;
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                SWITCHPACKET packet = enginetest::FunctionGetRequest();
                packet.applicationNumber = c.kind;
                packet.body.functionRequest.valueType = c.valueType;
                ERRORINFO error;
                const int ok =
                    app.SendRequest(packet, kSwitchA, &reply, nullptr, 1, round, error, nullptr);
                if (ok != 0 || error.code != c.code || error.text != c.text ||
                    app.TakeResponse(nullptr, &reply) != 0)
                    ++mismatches[i];
            }
        });
    }
    go = true;
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(mismatches[i], 0) << cases[i].name;
    EXPECT_EQ(PendingCount(app), 0u);

    // No adapter selected: the sender's MAC is missing. Neither that sender
    // nor the poll's search replaces the failure of the open the window
    // thread made meanwhile.
    app.network.selectedIndex = -1;
    ASSERT_EQ(app.network.OpenAdapter(), 0);
    SWITCHPACKET packet = enginetest::FunctionGetRequest();
    ERRORINFO error;
    EXPECT_EQ(app.SendRequest(packet, kSwitchA, nullptr, nullptr, 0, 0, error, nullptr), 0);
    EXPECT_EQ(error.code, ERR_DEVICE_INDEX_RANGE);
    app.PollSwitches();
    EXPECT_EQ(app.network.lastError.code, ERR_DEVICE_NOT_SELECTED);
    app.network.adapters.clear();
    enginetest::ClearRequestState(app);
}

// Sequence numbers count up from 0 and wrap after 2^32 without a gap.
TEST(RequestEngine, SequenceNumbersWrapAround)
{
    CNorvelApp& app = theApp;
    const uint32_t next = app.nextRequestId;
    app.nextRequestId = 0;
    EXPECT_EQ(app.GetNextRequestId(), 0);
    EXPECT_EQ(app.GetNextRequestId(), 1);
    app.nextRequestId = 0xFFFFFFFEu;
    EXPECT_EQ(app.GetNextRequestId(), -2);
    EXPECT_EQ(app.GetNextRequestId(), -1);
    EXPECT_EQ(app.GetNextRequestId(), 0);
    app.nextRequestId = next;
}
