/*
 * Drives a CSimulator in memory, so a test needs neither sockets nor hardware. SetUp configures
 * two switches; a test then builds a SWITCHPACKET with one of the static builders and passes it to
 * Send, Call or ResultOf, which encode it, hand it to the simulator and decode what the outbox
 * holds. Value and Checksum ask the simulator directly, so a test can compare an answer with the
 * state behind it. All of this goes through the one sim member, so the order of requests within a
 * test matters.
 */
#pragma once
// A small segment without a wire: an 8-port switch right below the PC and a
// 24-port switch below its port 3, fed encoded requests as the tool would
// send them; the answers are decoded from the outbox.

#include "protocol/FunctionTable.h"
#include "protocol/MessageCodec.h"
#include "sim/SimFunctions.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace simtest {

inline constexpr SIMMAC PC_MAC{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
inline constexpr SIMMAC MAC_A{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};  // 8G below the PC
inline constexpr SIMMAC MAC_B{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};  // 24G below A's port 3

// octets must point to at least six readable bytes.
inline SIMMAC MacAt(const uint8_t* octets)
{
    SIMMAC mac{};
    std::memcpy(mac.data(), octets, 6);
    return mac;
}

// Keeps the Ethernet header's addresses apart from those inside the decoded packet, so a test can
// check each separately.
struct ANSWER {
    SIMMAC ethernetSource{};
    SIMMAC ethernetDestination{};
    uint16_t etherType = 0;
    size_t frameLength = 0;
    uint32_t delayMs = 0;
    SWITCHPACKET packet{};
};

class SimSegment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ERRORINFO error;
        SIMSWITCHCONFIG a;
        a.model = SIM_MODEL_8G;
        a.mac = MAC_A;
        a.serialNumber = "SN0001";
        // A failed ASSERT leaves SetUp at once, and googletest then skips the test body.
        ASSERT_TRUE(sim.AddSwitch(a, error)) << error.text;
        SIMSWITCHCONFIG b;
        b.model = SIM_MODEL_24G;
        b.mac = MAC_B;
        b.serialNumber = "SN0002";
        b.parentMac = MAC_A;
        b.parentPort = 3;
        b.uplinkPort = 1;
        ASSERT_TRUE(sim.AddSwitch(b, error)) << error.text;
    }

    // Encodes the packet from the PC to destination, hands it to the
    // segment and returns every frame sent in answer.
    std::vector<ANSWER> Send(SWITCHPACKET packet, const SIMMAC& destination)
    {
        // Both address fields are overwritten here, so values a test put there do not survive;
        // packet is a copy, so the caller's own stays unchanged.
        std::memcpy(packet.sourceMac, PC_MAC.data(), 6);
        std::memcpy(packet.destinationMac, destination.data(), 6);
        uint8_t buffer[1600];
        size_t length = 0;
        ERRORINFO error;
        EXPECT_TRUE(EncodeMessage(error, buffer, sizeof buffer, packet, length)) << error.code;
        sim.HandleMessage(buffer, length, PC_MAC);
        return Answers();
    }

    // Call it directly to collect frames after acting on sim without Send.
    std::vector<ANSWER> Answers()
    {
        std::vector<ANSWER> answers;
        for (const SIMFRAME& frame : sim.TakeOutbox()) {
            ANSWER answer;
            std::memcpy(answer.ethernetDestination.data(), frame.octets.data(), 6);
            std::memcpy(answer.ethernetSource.data(), frame.octets.data() + 6, 6);
            // The EtherType follows the two addresses, high octet first: 0x08 and 0x00 give
            // 0x0800. These reads need a frame of at least 14 octets.
            answer.etherType = static_cast<uint16_t>(frame.octets[12] << 8 | frame.octets[13]);
            answer.frameLength = frame.octets.size();
            answer.delayMs = frame.delayMs;
            ERRORINFO error;
            EXPECT_TRUE(DecodeMessage(error, frame.Message(), frame.MessageLength(), answer.packet))
                << error.code;
            answers.push_back(answer);
        }
        return answers;
    }

    static SWITCHPACKET Empty(int32_t kind, int32_t sequenceId = 7)
    {
        // Value-initialisation zeroes the packet, so fields a builder does not set go out as zero.
        SWITCHPACKET packet{};
        packet.applicationNumber = kind;
        packet.sequenceId = sequenceId;
        return packet;
    }

    static SWITCHPACKET Function(const char* name, int32_t operation, int32_t index1 = 0,
                                 int32_t index2 = 0, int64_t value = 0, int32_t sequenceId = 5)
    {
        const FUNCTIONINFO* info = FindFunctionByName(name);
        // EXPECT records the failure but carries on, hence the null checks on info below.
        EXPECT_NE(info, nullptr) << name;
        SWITCHPACKET packet = Empty(MSG_FUNCTION_REQUEST, sequenceId);
        FUNCTIONREQUEST& request = packet.body.functionRequest;
        request.operation = operation;
        request.functionId = info ? info->functionId : 0;
        request.indexType = info ? info->indexType : INDEX_NONE;
        request.index1 = index1;
        request.index2 = index2;
        // The switch reads a value of the function's own type for every
        // operation but get and set-default.
        const bool carriesValue = operation != OP_GET && operation != OP_SET_DEFAULT;
        request.valueType = carriesValue && info ? info->valueType : VALUE_NULL;
        // For a function of another type the value argument is dropped; text goes through SetText.
        if (request.valueType == VALUE_INTEGER)
            request.value.integer = value;
        return packet;
    }

    static SWITCHPACKET SetText(const char* name, const std::string& text)
    {
        SWITCHPACKET packet = Function(name, OP_SET);
        FUNCTIONREQUEST& request = packet.body.functionRequest;
        request.valueType = VALUE_OCTET_STRING;
        // The length excludes the terminating zero, so "abc" gives 3. The text must fit in
        // request.value.octets.
        request.valueLength = static_cast<int32_t>(text.size());
        std::memcpy(request.value.octets, text.data(), text.size());
        return packet;
    }

    static SWITCHPACKET Search(int32_t sequenceId = 11)
    {
        SWITCHPACKET packet = Empty(MSG_SEARCH_REQUEST, sequenceId);
        packet.body.searchRequest.searchParameter = 30;
        // The manager's address also travels in the body; Send fills only the header's address
        // fields.
        std::memcpy(packet.body.searchRequest.managerMac, PC_MAC.data(), 6);
        return packet;
    }

    // The one function response of a request to one switch.
    FUNCTIONRESPONSE Call(SWITCHPACKET packet, const SIMMAC& destination = MAC_A)
    {
        const std::vector<ANSWER> answers = Send(packet, destination);
        EXPECT_EQ(answers.size(), 1u);
        // EXPECT_EQ does not stop the test, so this guard keeps answers[0] from being read when
        // nothing came back.
        if (answers.size() != 1)
            return FUNCTIONRESPONSE{-1, 0, {}, -1, 0};
        EXPECT_EQ(answers[0].packet.applicationNumber, MSG_FUNCTION_RESPONSE);
        return answers[0].packet.body.functionResponse;
    }

    // The result of a request whose answer has one result (kinds 3 to 13).
    int32_t ResultOf(SWITCHPACKET packet, const SIMMAC& destination = MAC_A)
    {
        const std::vector<ANSWER> answers = Send(packet, destination);
        EXPECT_EQ(answers.size(), 1u);
        // A -1 caused by a wrong number of answers comes with a failure already recorded.
        return answers.size() == 1 ? answers[0].packet.body.resultBody.result : -1;
    }

    int64_t Value(const SIMMAC& mac, uint16_t functionId, int32_t index1 = 0, int32_t index2 = 0)
    {
        // Shows up in a test's comparison if GetValue leaves value unwritten.
        int64_t value = -999;
        EXPECT_TRUE(sim.GetValue(mac, functionId, index1, index2, value));
        return value;
    }

    int32_t Checksum(const SIMMAC& mac)
    {
        int32_t checksum = 0;
        EXPECT_TRUE(sim.GetChecksum(mac, checksum));
        return checksum;
    }

    static std::string Text(const FUNCTIONRESPONSE& response)
    {
        // Built from the length, so the octets need no terminator and embedded zeros are kept.
        return std::string(reinterpret_cast<const char*>(response.value.octets),
                           static_cast<size_t>(response.valueLength));
    }

    // googletest constructs a new fixture for each test, so no switch state carries over between
    // tests.
    CSimulator sim;
};

}  // namespace simtest
