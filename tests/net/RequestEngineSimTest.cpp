// The request engine against simulated switches on the far end of a veth:
// many threads' transactions at once, and answers that come only after the
// try that asked has given up.

#include "app/App.h"
#include "sim/Simulator.h"
#include "tests/net/EngineWire.h"
#include "tests/net/VethPair.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

const SIMMAC kSwitch8{0x02, 0x52, 0x00, 0x00, 0x00, 0x08};
const SIMMAC kSwitch24{0x02, 0x52, 0x00, 0x00, 0x00, 0x24};

// What a switch node's transaction does: one number for every try, each try
// registered anew and dropped after its wait (waitsMs, one per try). Returns
// the try that got the answer (1 on), 0 when none came.
int Transact(CNorvelApp& app, SWITCHPACKET& packet, const SIMMAC& mac,
             std::initializer_list<uint32_t> waitsMs)
{
    platform::Event reply;
    const int32_t id = app.GetNextRequestId();
    int t = 0;
    for (const uint32_t waitMs : waitsMs) {
        ++t;
        SWITCHPACKET sent = packet;
        ERRORINFO error;
        if (!app.SendRequest(sent, mac.data(), &reply, nullptr, 1, id, error, nullptr))
            continue;
        if (platform::WaitForEvent(reply, waitMs) == 0 && app.TakeResponse(&packet, &reply))
            return t;
        app.TakeResponse(nullptr, &reply);
    }
    return 0;
}

std::string ValueText(const FUNCTIONRESPONSE& r)
{
    return std::string(reinterpret_cast<const char*>(r.value.octets),
                       static_cast<size_t>(r.valueLength));
}

class RequestEngineSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        pair = std::make_unique<nettest::VethPair>("qvrtool1", "qvrsim1");
        ASSERT_TRUE(pair->IsValid()) << pair->Error();
        sim = std::make_unique<CSimulator>(pair->PeerName());
        ERRORINFO error;
        for (const auto& [model, mac, serial] :
             {std::tuple{SIM_MODEL_8G, kSwitch8, "E8-0001"},
              std::tuple{SIM_MODEL_24G, kSwitch24, "E24-0001"}}) {
            SIMSWITCHCONFIG config;
            config.model = model;
            config.mac = mac;
            config.serialNumber = serial;
            ASSERT_EQ(sim->AddSwitch(config, error), 1) << error.text;
        }
        ASSERT_EQ(sim->Start(error), 1) << error.text;
        enginetest::ClearRequestState(*app);
        const std::string why = enginetest::OpenToolOn(*app, pair->Name());
        ASSERT_TRUE(why.empty()) << why;
        opened = true;
    }

    void TearDown() override
    {
        if (opened)
            enginetest::CloseTool(*app);
        enginetest::ClearRequestState(*app);
        sim.reset();
        pair.reset();
    }

    std::unique_ptr<nettest::VethPair> pair;
    std::unique_ptr<CSimulator> sim;
    // The program's own application object: a second one would take the
    // switch layer's host with it when it goes.
    CNorvelApp* const app = &theApp;
    bool opened = false;
};

// Four threads, each alternating between two switches: every answer is the
// addressed switch's own, under the request's number.
TEST_F(RequestEngineSim, ConcurrentTransactionsEachGetTheirAddresseesAnswer)
{
    std::string names[2];
    ASSERT_EQ(sim->GetSystemName(kSwitch8, names[0]), 1);
    ASSERT_EQ(sim->GetSystemName(kSwitch24, names[1]), 1);
    ASSERT_NE(names[0], names[1]);
    const SIMMAC* macs[2] = {&kSwitch8, &kSwitch24};

    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::atomic<int> wrong{0};
    std::atomic<int> lost{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const int which = (t + i) % 2;
                SWITCHPACKET packet = enginetest::FunctionGetRequest();
                // Each answer must come to the one try: a second would be
                // counted below.
                if (!Transact(*app, packet, *macs[which], {testsupport::kMustComeMs})) {
                    ++lost;
                    continue;
                }
                if (packet.applicationNumber != MSG_FUNCTION_RESPONSE ||
                    std::memcmp(packet.sourceMac, macs[which]->data(), 6) != 0 ||
                    packet.body.functionResponse.result != RESULT_OK ||
                    ValueText(packet.body.functionResponse) != names[which])
                    ++wrong;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_FUNCTION_REQUEST, 0x0106) +
                  sim->CountRequests(kSwitch24, MSG_FUNCTION_REQUEST, 0x0106),
              kThreads * kPerThread);
    platform::Lock lock(app->pendingLock);
    EXPECT_TRUE(app->pendingRequests.empty());
}

// A switch that answers 2 s late: the first try waits 1 s and gives up (no
// answer can come sooner), the second waits less than the delay, so that its
// own answer cannot end it. The answer to the first try, due a second into
// the second, arrives while it waits and ends it; a second is left either
// side for the machine's delays.
TEST_F(RequestEngineSim, SlowSwitchsLateAnswerEndsTheSecondTry)
{
    ASSERT_EQ(sim->SetDelay(kSwitch8, 2000), 1);
    SWITCHPACKET packet = enginetest::FunctionGetRequest();
    EXPECT_EQ(Transact(*app, packet, kSwitch8, {1000, 1990}), 2);
    EXPECT_EQ(packet.applicationNumber, MSG_FUNCTION_RESPONSE);
    EXPECT_EQ(std::memcmp(packet.sourceMac, kSwitch8.data(), 6), 0);
}

}  // namespace
