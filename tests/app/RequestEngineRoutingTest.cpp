// Routing of answers by the thread that took them from the receive queue:
// the waiter's event is set once pendingLock is free again, and a waiter
// that has taken its answer may destroy its event at once (ASan sees a set
// that comes after that); while the dispatch is stopped nothing is routed.
// Both work on the program's own application object and leave its request
// engine as they found it.

#include "app/App.h"
#include "protocol/MessageCodec.h"
#include "protocol/NetInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr uint8_t kSwitch[6] = {0x02, 0x52, 0x00, 0x00, 0x00, 0x01};

// A message from kSwitch as the capture thread queues it: a function
// response unless another kind is given.
RECVBUFFERDATA ResponseFrame(int32_t sequenceId, int32_t kind = MSG_FUNCTION_RESPONSE)
{
    SWITCHPACKET packet{};
    packet.applicationNumber = kind;
    packet.sequenceId = sequenceId;
    std::memcpy(packet.sourceMac, kSwitch, 6);
    packet.body.functionResponse.result = RESULT_OK;
    packet.body.functionResponse.valueType = VALUE_NULL;
    RECVBUFFERDATA frame;
    size_t length = 0;
    ERRORINFO error;
    EXPECT_EQ(EncodeMessage(error, frame.data + kEthernetHeaderOctets,
                            sizeof frame.data - kEthernetHeaderOctets, packet, length),
              1);
    std::memcpy(frame.data, kResponseMulticast, 6);
    std::memcpy(frame.data + 6, kSwitch, 6);
    frame.data[12] = kProtocolEtherType >> 8;
    frame.data[13] = kProtocolEtherType & 0xFF;
    frame.header[2] = frame.header[3] = static_cast<uint32_t>(kEthernetHeaderOctets + length);
    return frame;
}

bool Answered(CNorvelApp& app, int32_t sequenceId)
{
    platform::Lock lock(app.pendingLock);
    for (const PACKETINFO& info : app.pendingRequests)
        if (info.sequenceId == sequenceId)
            return info.answered == 1;
    return false;
}

TEST(RequestEngineRouting, AWaiterMayDestroyItsEventAsSoonAsItHasTakenTheAnswer)
{
    CNorvelApp& app = theApp;
    constexpr int32_t kRounds = 100000;
    std::atomic<int32_t> toAnswer{-1};
    std::atomic<bool> stop{false};
    // The router answers each request once, as the capture thread does.
    std::thread router([&] {
        int32_t answered = -1;
        while (!stop.load()) {
            const int32_t id = toAnswer.load();
            if (id == answered) {
                std::this_thread::yield();
                continue;
            }
            {
                platform::Lock lock(app.network.queueLock);
                app.network.receiveQueue.push_back(ResponseFrame(id));
            }
            app.ProcessReceivedFrames();
            answered = id;
        }
    });

    int32_t wrong = 0;
    for (int32_t id = 0; id < kRounds; ++id) {
        auto event = std::make_unique<platform::Event>();
        {
            platform::Lock lock(app.pendingLock);
            PACKETINFO& info = app.pendingRequests.emplace_back();
            info.sequenceId = id;
            info.event = event.get();
            info.answered = 0;
            std::memcpy(info.destinationMac, kSwitch, 6);
        }
        toAnswer.store(id);
        // Taken the moment it is marked answered: the router may not have
        // set the event yet.
        while (!Answered(app, id))
            std::this_thread::yield();
        SWITCHPACKET response{};
        if (app.TakeResponse(&response, event.get()) != 1 || response.sequenceId != id)
            ++wrong;
        event.reset();
    }
    stop.store(true);
    router.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(app.eventsBeingSet.load(), 0);
    platform::Lock lock(app.pendingLock);
    EXPECT_TRUE(app.pendingRequests.empty());
}

TEST(RequestEngineRouting, WhileTheDispatchIsStoppedWhatArrivesIsDropped)
{
    CNorvelApp& app = theApp;
    const int32_t searchRequestId = app.searchRequestId.exchange(7);
    platform::Event reply;
    {
        platform::Lock lock(app.pendingLock);
        PACKETINFO& info = app.pendingRequests.emplace_back();
        info.sequenceId = 3;
        info.event = &reply;
        info.answered = 0;
        std::memcpy(info.destinationMac, kSwitch, 6);
    }
    const auto arrive = [&] {
        platform::Lock lock(app.network.queueLock);
        app.network.receiveQueue.push_back(ResponseFrame(7, MSG_SEARCH_RESPONSE));
        app.network.receiveQueue.push_back(ResponseFrame(3));
    };
    const auto searchResponses = [&] {
        platform::Lock lock(app.searchResponseLock);
        return app.searchResponses.size();
    };

    app.StopReceiveDispatch();
    EXPECT_FALSE(app.IsReceiveDispatchRunning());
    arrive();
    app.ProcessReceivedFrames();
    EXPECT_EQ(app.network.GetPacketCount(), 0);
    EXPECT_EQ(searchResponses(), 0u);
    EXPECT_EQ(platform::WaitForEvent(reply, 0), platform::kWaitTimeout);

    app.StartReceiveDispatch();
    EXPECT_TRUE(app.IsReceiveDispatchRunning());
    arrive();
    app.ProcessReceivedFrames();
    EXPECT_EQ(searchResponses(), 1u);
    EXPECT_EQ(platform::WaitForEvent(reply, 0), 0);
    EXPECT_EQ(app.TakeResponse(nullptr, &reply), 1);

    app.searchRequestId = searchRequestId;
    platform::Lock lock(app.searchResponseLock);
    app.searchResponses.clear();
}

}  // namespace
