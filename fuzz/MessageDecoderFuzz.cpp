// The message decoder on any octets: it must never read past the input
// (libFuzzer hands over an exact-size heap copy, AddressSanitizer watches
// it), fail only with a codec error, keep the counts of what it accepts
// within their records, and what it accepts must encode again into octets
// that decode to the same message.

#include "fuzz/FuzzCheck.h"
#include "protocol/FunctionTable.h"
#include "protocol/MessageCodec.h"

#include <cstring>

namespace {

// The closed list of codes a rejected input may report; a code the decoder returns that is missing
// here aborts the run, so a new one must be added here as well.
bool IsCodecCode(int32_t code)
{
    for (int32_t known :
         {ERR_RX_BAD_CLASS, ERR_RX_BAD_PC, ERR_RX_BAD_TAG, ERR_RX_BAD_APPLICATION,
          ERR_RX_BAD_LENGTH, ERR_BUFFER_EXHAUSTED, ERR_BAD_VALUE_TYPE, ERR_BAD_INDEX_TYPE})
        if (code == known)
            return true;
    return false;
}

// Looks only at the body member that the application number selects. The counts are signed, hence
// the test against zero as well as the maximum.
bool CountsWithinRecord(const SWITCHPACKET& packet)
{
    const PACKETBODY& body = packet.body;
    switch (packet.applicationNumber) {
    case MSG_SEARCH_REQUEST:
        return body.searchRequest.knownMacCount >= 0 &&
               body.searchRequest.knownMacCount <= SEARCH_KNOWN_MAC_MAX;
    case MSG_SEARCH_RESPONSE:
        // Index SEARCH_TEXT_SIZE is the place after the longest text, so a zero there ends even a
        // text that fills its field.
        return body.searchResponse.portMacCount >= 0 &&
               body.searchResponse.portMacCount <= SEARCH_PORT_MAC_MAX &&
               body.searchResponse.text1[SEARCH_TEXT_SIZE] == 0 &&
               body.searchResponse.text2[SEARCH_TEXT_SIZE] == 0;
    case MSG_FIRMWARE_DATA_REQUEST:
        return body.firmwareBlock.dataLength >= 0 &&
               body.firmwareBlock.dataLength <= static_cast<int32_t>(FIRMWARE_BLOCK_SIZE);
    // A request must also name a function the table knows; the response below is checked for its
    // length alone.
    case MSG_FUNCTION_REQUEST:
        return body.functionRequest.valueLength >= 0 &&
               body.functionRequest.valueLength <= static_cast<int32_t>(FUNCTION_VALUE_SIZE) &&
               FindFunctionById(body.functionRequest.functionId) != nullptr;
    case MSG_FUNCTION_RESPONSE:
        return body.functionResponse.valueLength >= 0 &&
               body.functionResponse.valueLength <= static_cast<int32_t>(FUNCTION_VALUE_SIZE);
    default:
        return IsMessageKind(packet.applicationNumber) != 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SWITCHPACKET packet;
    ERRORINFO error;
    // Rejection is a normal outcome: with a listed code the input is done, and the round trip is
    // skipped.
    if (!DecodeMessage(error, data, size, packet)) {
        FUZZ_CHECK(IsCodecCode(error.code), "error code %d", error.code);
        return 0;
    }
    FUZZ_CHECK(CountsWithinRecord(packet), "kind %d", packet.applicationNumber);

    uint8_t first[1600];
    size_t firstLength = 0;
    FUZZ_CHECK(EncodeMessage(error, first, sizeof first, packet, firstLength),
               "encode failed with %d", error.code);
    SWITCHPACKET again;
    // Only the firstLength octets written are decoded, not the whole 1600-octet buffer.
    FUZZ_CHECK(DecodeMessage(error, first, firstLength, again), "re-decode failed with %d",
               error.code);
    uint8_t second[1600];
    size_t secondLength = 0;
    FUZZ_CHECK(EncodeMessage(error, second, sizeof second, again, secondLength),
               "re-encode failed with %d", error.code);
    // The two encodings are compared, not the packet structs or the input itself. Lengths go
    // first: with 60 and 64 octets the check fails before memcmp runs.
    FUZZ_CHECK(firstLength == secondLength && std::memcmp(first, second, firstLength) == 0,
               "kind %d encodes differently after a round trip", packet.applicationNumber);
    return 0;
}
