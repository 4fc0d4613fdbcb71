// Random and mutated frames through the decoder. Each input lies in a heap
// buffer of exactly its size, so AddressSanitizer reports any read past it.
// Whatever decodes must hold counts within their records and encode again.

#include "tests/protocol/CodecTestSupport.h"

#include <random>

namespace {

// Codes a failed decode may report. The test below accepts no others, so a code new to the decoder
// must be added here too, or the first input that brings it out stops the run.
constexpr int32_t kCodecCodes[] = {ERR_RX_BAD_CLASS,       ERR_RX_BAD_PC,     ERR_RX_BAD_TAG,
                                   ERR_RX_BAD_APPLICATION, ERR_RX_BAD_LENGTH, ERR_BUFFER_EXHAUSTED,
                                   ERR_BAD_VALUE_TYPE,     ERR_BAD_INDEX_TYPE};

bool IsCodecCode(int32_t code)
{
    for (int32_t known : kCodecCodes) {
        if (code == known) {
            return true;
        }
    }
    return false;
}

// Octets that steer a BER reader into its corner cases.
constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x04, 0x05, 0x06, 0x1F, 0x20, 0x30, 0x40,
                                    0x60, 0x68, 0x7F, 0x80, 0x81, 0x82, 0x84, 0x85, 0x88, 0xFF};

// Source of the test's random choices, all drawn from one engine, so one draw more or less changes
// the inputs that follow. The standard fixes the engine's numbers but not how the distribution
// maps them, so an input number names the same octets under the same standard library.
struct Mutator {
    std::mt19937 random;

    // Draws evenly from 0 to n - 1. For n of 0 it returns 0 without a draw, because n - 1 would
    // wrap round to the largest size_t.
    size_t Below(size_t n)
    {
        return n ? std::uniform_int_distribution<size_t>(0, n - 1)(random) : 0;
    }

    // Half the draws are uniform, half come from kInteresting. With 20 entries there, a listed
    // octet turns up with a chance of 1/40 + 1/512, about 2.7 percent, against 0.2 percent for the
    // others.
    uint8_t Octet()
    {
        return Below(2) ? static_cast<uint8_t>(Below(256))
                        : kInteresting[Below(sizeof kInteresting)];
    }

    // Applies one of seven equally likely edits in place. An empty input stays empty under all but
    // the insertion, which needs no octet to start from.
    void Mutate(Bytes& bytes)
    {
        switch (Below(7)) {
        case 0:  // replace one octet
            if (!bytes.empty()) {
                bytes[Below(bytes.size())] = Octet();
            }
            break;
        case 1:  // flip one bit
            if (!bytes.empty()) {
                bytes[Below(bytes.size())] ^= static_cast<uint8_t>(1u << Below(8));
            }
            break;
        case 2:  // truncate
            bytes.resize(Below(bytes.size() + 1));
            break;
        case 3:  // insert
            bytes.insert(bytes.begin() + static_cast<long>(Below(bytes.size() + 1)), Octet());
            break;
        case 4:  // delete
            if (!bytes.empty()) {
                bytes.erase(bytes.begin() + static_cast<long>(Below(bytes.size())));
            }
            break;
        case 5: {  // overwrite a run with one octet (lengths of 0xFF.., zeros)
            if (bytes.empty()) {
                break;
            }
            const size_t at = Below(bytes.size());
            // A run of 1 to 6 octets, cut at the end: with 10 octets and at = 8, at most 2 are
            // overwritten.
            const size_t count = std::min(bytes.size() - at, 1 + Below(6));
            std::fill_n(bytes.begin() + static_cast<long>(at), count, Octet());
            break;
        }
        default: {  // duplicate a run
            if (bytes.empty()) {
                break;
            }
            const size_t at = Below(bytes.size());
            const size_t count = std::min(bytes.size() - at, 1 + Below(16));
            // Copied out first, because insert must not be given iterators into the vector it is
            // growing.
            const Bytes run(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(at + count));
            bytes.insert(bytes.begin() + static_cast<long>(Below(bytes.size() + 1)), run.begin(),
                         run.end());
            break;
        }
        }
    }
};

void CheckDecodedPacket(const SWITCHPACKET& packet)
{
    ASSERT_TRUE(IsMessageKind(packet.applicationNumber)) << packet.applicationNumber;
    const PACKETBODY& body = packet.body;
    switch (packet.applicationNumber) {
    case MSG_SEARCH_REQUEST:
        ASSERT_GE(body.searchRequest.knownMacCount, 0);
        ASSERT_LE(body.searchRequest.knownMacCount, SEARCH_KNOWN_MAC_MAX);
        break;
    case MSG_SEARCH_RESPONSE:
        ASSERT_GE(body.searchResponse.portMacCount, 0);
        ASSERT_LE(body.searchResponse.portMacCount, SEARCH_PORT_MAC_MAX);
        // The octet behind the longest text has to stay zero, so that a text of full length still
        // ends as a C string.
        ASSERT_EQ(body.searchResponse.text1[SEARCH_TEXT_SIZE], 0);
        ASSERT_EQ(body.searchResponse.text2[SEARCH_TEXT_SIZE], 0);
        // ClampResult must leave the stored result as it is, so a value it would change fails
        // here.
        ASSERT_EQ(body.searchResponse.result, ClampResult(body.searchResponse.result));
        break;
    case MSG_FIRMWARE_DATA_REQUEST:
        ASSERT_GE(body.firmwareBlock.dataLength, 0);
        ASSERT_LE(body.firmwareBlock.dataLength, static_cast<int32_t>(FIRMWARE_BLOCK_SIZE));
        break;
    case MSG_FUNCTION_REQUEST:
        ASSERT_GE(body.functionRequest.valueType, VALUE_INTEGER);
        ASSERT_LE(body.functionRequest.valueType, VALUE_NULL);
        ASSERT_GE(body.functionRequest.valueLength, 0);
        ASSERT_LE(body.functionRequest.valueLength, static_cast<int32_t>(FUNCTION_VALUE_SIZE));
        // A request decodes only if its function is in the table.
        ASSERT_NE(FindFunctionById(body.functionRequest.functionId), nullptr);
        break;
    case MSG_FUNCTION_RESPONSE:
        ASSERT_GE(body.functionResponse.valueType, VALUE_INTEGER);
        ASSERT_LE(body.functionResponse.valueType, VALUE_NULL);
        ASSERT_GE(body.functionResponse.valueLength, 0);
        ASSERT_LE(body.functionResponse.valueLength, static_cast<int32_t>(FUNCTION_VALUE_SIZE));
        ASSERT_EQ(body.functionResponse.result, ClampResult(body.functionResponse.result));
        break;
    case MSG_FIRMWARE_PREPARE_RESPONSE:
    case MSG_FIRMWARE_DATA_RESPONSE:
    case MSG_FIRMWARE_ABORT_RESPONSE:
    case MSG_CONFIG_SYNC_RESPONSE:
    case MSG_CONFIG_CHECK_RESPONSE:
        ASSERT_EQ(body.resultBody.result, ClampResult(body.resultBody.result));
        break;
    default:
        break;
    }
    // Whatever was accepted can be sent again.
    uint8_t buffer[1600];
    size_t length = 0;
    ERRORINFO error;
    ASSERT_TRUE(EncodeMessage(error, buffer, sizeof buffer, packet, length)) << error.code;
}

TEST(CodecRandomInput, MutatedAndRandomFramesNeverReadPastTheirEnd)
{
    std::vector<Bytes> seeds;
    for (const SAMPLE& sample : AllSamples()) {
        const Bytes wire = EncodeOrFail(sample.packet);
        seeds.push_back(wire);
        // Four header octets plus the length in octets 2 and 3: 30 82 00 2A gives 4 + 42 = 46.
        // Each sample is a seed twice, as encoded and cut to this length.
        const size_t message = 4 + static_cast<size_t>(wire[2] << 8 | wire[3]);
        seeds.emplace_back(wire.begin(), wire.begin() + static_cast<long>(message));
    }

    Mutator mutator{std::mt19937(0x51E812)};
    constexpr int kMutated = 300000;
    constexpr int kRandom = 50000;
    int decoded = 0;
    int failed = 0;
    for (int i = 0; i < kMutated + kRandom; ++i) {
        Bytes input;
        if (i < kMutated) {
            input = seeds[mutator.Below(seeds.size())];
            // Mostly one mutation, so that many inputs still decode.
            for (size_t n = mutator.Below(2) ? 1 : 2 + mutator.Below(3); n > 0; --n) {
                // Half the inputs get one mutation, the others 2 plus 0 to 2, so two to four.
                mutator.Mutate(input);
            }
        } else {
            input.resize(mutator.Below(90));
            for (uint8_t& octet : input) {
                octet = mutator.Octet();
            }
            if (!input.empty() && mutator.Below(2)) {
                input[0] = BER_SEQUENCE;
            }
        }
        // Cleared for each input, so the checks cannot see values left by an earlier decode.
        SWITCHPACKET packet = ZeroPacket();
        ERRORINFO error;
        if (DecodeBytes(error, input, packet)) {
            ++decoded;
            CheckDecodedPacket(packet);
            // An ASSERT in CheckDecodedPacket returns from that function alone, so the loop has to
            // look for the failure and end the test with the input's octets.
            if (::testing::Test::HasFatalFailure()) {
                FAIL() << "input " << i << ": " << ToHex(input);
            }
        } else {
            ++failed;
            ASSERT_TRUE(IsCodecCode(error.code)) << error.code << " for " << ToHex(input);
        }
    }
    // Both outcomes must be well represented, or the mutations miss the decoder.
    EXPECT_GT(decoded, kMutated / 10);
    // The threshold is 300000 / 10 = 30000 of the 350000 inputs, for either outcome.
    EXPECT_GT(failed, kMutated / 10);
    RecordProperty("decodedInputs", decoded);
    RecordProperty("failedInputs", failed);
}

}  // namespace
