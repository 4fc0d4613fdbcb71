// Simulated switches on the far end of a veth pair in the test's private
// namespace, asked by a raw socket on the near end as the tool would ask.

#include "protocol/FunctionTable.h"
#include "protocol/MessageCodec.h"
#include "sim/SimFunctions.h"
#include "sim/Simulator.h"
#include "tests/net/VethPair.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs two simulated switches, B below A, and talks to them in raw Ethernet frames. SetUp builds
// the veth pair, opens the near socket and starts the simulator on the far end. A test then builds
// a packet, passes it to Send, and collects with Receive what comes back to the response multicast
// address. The simulator is also steered and questioned directly, for settings, delays, silence
// and its request log, so a test can compare what went over the wire with what the switch saw.
constexpr SIMMAC MAC_A{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr SIMMAC MAC_B{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

// Copies six octets, so the caller must have made sure that many can be read; Receive checks the
// frame length first.
SIMMAC MacAt(const uint8_t* octets)
{
    SIMMAC mac{};
    std::memcpy(mac.data(), octets, 6);
    return mac;
}

struct RECEIVED {
    // Kept apart from the source address inside the packet, so that a test can check that the two
    // agree.
    SIMMAC ethernetSource{};
    SWITCHPACKET packet{};
    std::chrono::steady_clock::time_point when;
};

class SimWire : public ::testing::Test {
protected:
    // Each step needs the one before it: the socket and the simulator are opened on the two ends
    // of the pair. The near socket is open before the simulator starts, so no frame of the
    // switches can come too early for it. A failed ASSERT_ here keeps the test body from running.
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        pair = std::make_unique<nettest::VethPair>("qvrtool0", "qvrsim0");
        ASSERT_TRUE(pair->IsValid()) << pair->Error();
        tool = std::make_unique<nettest::RawSocket>(pair->Name());
        ASSERT_TRUE(tool->IsValid()) << tool->Error();
        sim = std::make_unique<CSimulator>(pair->PeerName());
        ERRORINFO error;
        SIMSWITCHCONFIG a;
        a.model = SIM_MODEL_8G;
        a.mac = MAC_A;
        a.serialNumber = "SN0001";
        ASSERT_TRUE(sim->AddSwitch(a, error)) << error.text;
        SIMSWITCHCONFIG b;
        b.model = SIM_MODEL_24G;
        b.mac = MAC_B;
        b.serialNumber = "SN0002";
        // B hangs on port 5 of A and reaches it through its own port 2. The search test finds
        // these again, counted from 0, as portMacs[4] of A and portMacs[1] of B.
        b.parentMac = MAC_A;
        b.parentPort = 5;
        b.uplinkPort = 2;
        ASSERT_TRUE(sim->AddSwitch(b, error)) << error.text;
        ASSERT_TRUE(sim->Start(error)) << error.text;
        std::memcpy(toolMac.data(), pair->Mac(), 6);
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp ended early, and then there may be no simulator yet.
        if (sim)
            sim->Stop();
    }

    // The packet is taken by value, so filling in the addresses leaves the caller's packet as it
    // was. The destination goes into the protocol packet only; the Ethernet frame is always sent
    // to the request multicast address, and the switches tell from the packet whom it is for.
    void Send(SWITCHPACKET packet, const SIMMAC& destination)
    {
        std::memcpy(packet.sourceMac, toolMac.data(), 6);
        std::memcpy(packet.destinationMac, destination.data(), 6);
        uint8_t message[1600];
        size_t length = 0;
        ERRORINFO error;
        ASSERT_TRUE(EncodeMessage(error, message, sizeof message, packet, length));
        const std::vector<uint8_t> frame =
            nettest::BuildFrame(SIM_REQUEST_MULTICAST.data(), toolMac.data(), SIM_ETHERTYPE,
                                std::vector<uint8_t>(message, message + length));
        ASSERT_TRUE(tool->Send(frame));
    }

    // Protocol frames to the response multicast that arrive within timeoutMs.
    std::vector<RECEIVED> Receive(size_t wanted, int timeoutMs)
    {
        // Returns as soon as the wanted number is reached, or with fewer when the time is up.
        // Frames after the last wanted one are left for the next call, which is how a test looks
        // for a surplus answer.
        std::vector<RECEIVED> received;
        // Fixed once for the whole call, so unrelated frames on the wire cannot stretch the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t frame[2048];
        while (received.size() < wanted) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            const int length = tool->Receive(frame, sizeof frame, static_cast<int>(left.count()));
            // The length is tested first because the other conditions read the 14-byte Ethernet
            // header. A receive that ends without a frame is passed over here too, and the loop
            // then looks at the time left. Bytes 12 and 13 hold the EtherType, high byte first.
            if (length < 14 || MacAt(frame) != SIM_RESPONSE_MULTICAST || frame[12] != 0xE8 ||
                frame[13] != 0x12)
                continue;
            RECEIVED item;
            item.when = std::chrono::steady_clock::now();
            item.ethernetSource = MacAt(frame + 6);
            ERRORINFO error;
            // The shortest Ethernet frame without its checksum is 60 bytes, so a short answer must
            // have been padded. These are EXPECT_ checks because ASSERT_ cannot be used in a
            // function that returns a value; a packet that fails to decode is still added to the
            // list.
            EXPECT_GE(length, 60);
            EXPECT_TRUE(
                DecodeMessage(error, frame + 14, static_cast<size_t>(length) - 14, item.packet));
            received.push_back(item);
        }
        return received;
    }

    // The name must be in the function table, since the entry found is used without a test for
    // null. The index type comes from that entry, and the value type is null because a get carries
    // no value.
    static SWITCHPACKET Get(const char* name, int32_t index1, int32_t sequenceId)
    {
        const FUNCTIONINFO* info = FindFunctionByName(name);
        SWITCHPACKET packet{};
        packet.applicationNumber = MSG_FUNCTION_REQUEST;
        packet.sequenceId = sequenceId;
        packet.body.functionRequest.operation = OP_GET;
        packet.body.functionRequest.functionId = info->functionId;
        packet.body.functionRequest.indexType = info->indexType;
        packet.body.functionRequest.index1 = index1;
        packet.body.functionRequest.valueType = VALUE_NULL;
        return packet;
    }

    // Destroyed in reverse order, so the simulator and the socket are gone before the veth pair
    // they use.
    std::unique_ptr<nettest::VethPair> pair;
    std::unique_ptr<nettest::RawSocket> tool;
    std::unique_ptr<CSimulator> sim;
    SIMMAC toolMac{};
};

TEST_F(SimWire, SearchIsAnsweredByBothSwitchesWithTheirNeighbours)
{
    SWITCHPACKET search{};
    search.applicationNumber = MSG_SEARCH_REQUEST;
    search.sequenceId = 1234;
    search.body.searchRequest.searchParameter = 30;
    std::memcpy(search.body.searchRequest.managerMac, toolMac.data(), 6);
    Send(search, SIM_REQUEST_MULTICAST);
    const std::vector<RECEIVED> answers = Receive(2, testsupport::kMustComeMs);
    ASSERT_EQ(answers.size(), 2u);
    const RECEIVED* a = nullptr;
    const RECEIVED* b = nullptr;
    for (const RECEIVED& answer : answers) {
        EXPECT_EQ(answer.packet.applicationNumber, MSG_SEARCH_RESPONSE);
        EXPECT_EQ(answer.packet.sequenceId, 1234);
        EXPECT_EQ(answer.ethernetSource, MacAt(answer.packet.sourceMac));
        // Whatever does not come from A lands in b. Two answers from A would leave b null, and a
        // stranger's answer is caught by the comparison with MAC_B below.
        EXPECT_EQ(MacAt(answer.packet.destinationMac), toolMac);
        (answer.ethernetSource == MAC_A ? a : b) = &answer;
    }
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->ethernetSource, MAC_B);
    const SEARCHRESPONSE& ra = a->packet.body.searchResponse;
    const SEARCHRESPONSE& rb = b->packet.body.searchResponse;
    EXPECT_EQ(MacAt(ra.referenceMac), MAC_A);
    EXPECT_EQ(MacAt(ra.portMacs[0]), toolMac);  // learned from the search
    EXPECT_EQ(MacAt(ra.portMacs[4]), MAC_B);
    // B names A as its reference too, while A names itself.
    EXPECT_EQ(MacAt(rb.referenceMac), MAC_A);
    EXPECT_EQ(MacAt(rb.portMacs[1]), MAC_A);
    // Nothing is attached to port 1 of B, so its entry stays zero.
    EXPECT_TRUE(IsZeroMac(MacAt(rb.portMacs[0])));
    EXPECT_EQ(ra.portMacCount, 8);
    EXPECT_EQ(rb.portMacCount, 24);
    EXPECT_EQ(ra.settingsChecksum, -1);
    EXPECT_EQ(sim->CountRequests(MAC_A, MSG_SEARCH_REQUEST), 1);
    EXPECT_EQ(sim->CountRequests(MAC_B, MSG_SEARCH_REQUEST), 1);
}

TEST_F(SimWire, GetIsAnsweredByTheAddressedSwitchWithItsSequenceNumber)
{
    // Set inside the simulator and not by a request, so the log checked at the end holds the get
    // alone.
    ASSERT_TRUE(sim->SetValue(MAC_B, SIMF_PORT_SPEED, 7, 0, 4));
    // The sequence number uses the upper half of its 32 bits: cut to 16 bits it would come back as
    // 1.
    Send(Get("port-speed", 7, 0x7FFF0001), MAC_B);
    const std::vector<RECEIVED> answers = Receive(1, testsupport::kMustComeMs);
    ASSERT_EQ(answers.size(), 1u);
    // Waits the full 800 ms when all is well, as nothing more may come.
    EXPECT_TRUE(Receive(1, 800).empty()) << "a second answer";
    EXPECT_EQ(answers[0].ethernetSource, MAC_B);
    EXPECT_EQ(answers[0].packet.applicationNumber, MSG_FUNCTION_RESPONSE);
    EXPECT_EQ(answers[0].packet.sequenceId, 0x7FFF0001);
    EXPECT_EQ(answers[0].packet.body.functionResponse.result, RESULT_OK);
    EXPECT_EQ(answers[0].packet.body.functionResponse.valueType, VALUE_INTEGER);
    EXPECT_EQ(answers[0].packet.body.functionResponse.value.integer, 4);
    const std::vector<SIMREQUESTLOG> log = sim->GetRequestLog(MAC_B);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].functionId, SIMF_PORT_SPEED);
    EXPECT_EQ(log[0].index1, 7);
    EXPECT_TRUE(sim->GetRequestLog(MAC_A).empty());
}

TEST_F(SimWire, DelaySilenceAndNoticesAtRunTime)
{
    ASSERT_TRUE(sim->SetDelay(MAC_A, 300));
    // Taken before the send, so the time spent sending can only lengthen the measured span. The
    // check below allows 10 ms less than the delay.
    const auto sent = std::chrono::steady_clock::now();
    Send(Get("port-use", 1, 1), MAC_A);
    std::vector<RECEIVED> answers = Receive(1, testsupport::kMustComeMs);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_GE(answers[0].when - sent, std::chrono::milliseconds(290));
    EXPECT_EQ(answers[0].packet.sequenceId, 1);

    ASSERT_TRUE(sim->SetDelay(MAC_A, 0));
    ASSERT_TRUE(sim->SetSilent(MAC_A, true));
    Send(Get("port-use", 1, 2), MAC_A);
    EXPECT_TRUE(Receive(1, 500).empty());
    ASSERT_TRUE(sim->SetSilent(MAC_A, false));
    Send(Get("port-use", 1, 3), MAC_A);
    answers = Receive(1, testsupport::kMustComeMs);
    ASSERT_EQ(answers.size(), 1u);
    // A request that comes during silence is dropped, not kept: were number 2 answered late, it
    // would arrive here ahead of number 3.
    EXPECT_EQ(answers[0].packet.sequenceId, 3);

    // The notice comes without any request.
    ASSERT_TRUE(sim->FireLinkDown(MAC_B, 2));
    answers = Receive(1, testsupport::kMustComeMs);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].ethernetSource, MAC_B);
    EXPECT_EQ(answers[0].packet.applicationNumber, MSG_PORT_LINK_DOWN);
    EXPECT_EQ(answers[0].packet.body.portNotice.port, 2);
}

TEST_F(SimWire, CountersMoveOnTheirOwn)
{
    // A's port 1 (the PC) is up; the wire thread lets traffic run once a second.
    Send(Get("status-counter-octet-rx", 1, 1), MAC_A);
    std::vector<RECEIVED> first = Receive(1, testsupport::kMustComeMs);
    ASSERT_EQ(first.size(), 1u);
    const int64_t before = first[0].packet.body.functionResponse.value.integer;
    // Asked again until an answer shows a tick, without guessing when it comes.
    int64_t later = before;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kMustComeMs);
    // Numbering goes on from 2 because the first get used 1. Only one request is open at a time,
    // so each answer must carry the number just sent. The loop ends at the first value above the
    // starting one, or when the time is up, and the last check tells the two apart.
    for (int32_t sequence = 2; later <= before && std::chrono::steady_clock::now() < end;
         ++sequence) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Send(Get("status-counter-octet-rx", 1, sequence), MAC_A);
        std::vector<RECEIVED> again = Receive(1, testsupport::kMustComeMs);
        ASSERT_EQ(again.size(), 1u);
        ASSERT_EQ(again[0].packet.sequenceId, sequence);
        later = again[0].packet.body.functionResponse.value.integer;
        ASSERT_GE(later, before) << "a counter went back";
    }
    EXPECT_GT(later, before) << "no traffic in " << testsupport::kMustComeMs << " ms";
}

}  // namespace
