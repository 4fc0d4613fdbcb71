/*
 * Builds packets and wire octets for the codec tests and runs the encoder and decoder on them. A
 * packet starts as zero octets, gets its header in HeaderPacket and its body in AllSamples;
 * EncodeOrFail turns it into octets, and DecodeBytes takes octets back into a packet. Because
 * unused octets stay zero, a decoded body can be compared with its sample over BodySize octets.
 * The helpers keep no state between calls, so the samples are built anew each time. EncodeOrFail
 * and SampleNamed record a failure without ending the test and return an empty or zero value.
 */
#pragma once
// Helpers shared by the codec tests: hex fixtures, exact-size input buffers
// (so AddressSanitizer sees any read past the end) and one sample packet of
// every message kind and body variant.

#include "protocol/FunctionTable.h"
#include "protocol/MessageCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

// "30 82 00 2A" -> {0x30, 0x82, 0x00, 0x2A}; blanks are ignored.
inline Bytes Hex(std::string_view text)
{
    Bytes out;
    // The first digit of a pair waits here; -1 means that none is waiting.
    int high = -1;
    for (char c : text) {
        int nibble;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else {
            // Any other character is skipped, not blanks alone, and it does not end a pair: "3 0"
            // gives 0x30 as well.
            continue;
        }
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | nibble));
            high = -1;
        }
    }
    // A digit left without a partner adds nothing: "30 8" gives 0x30 alone.
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Writes upper-case pairs with single blanks between them, a form that Hex reads back. With a
// count of 0 data is not touched, so it may be null then.
inline std::string ToHex(const uint8_t* data, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) {
            out += ' ';
        }
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string ToHex(const Bytes& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

// A heap copy of exactly bytes.size() octets: one octet more is an over-read.
struct ExactInput {
    // An empty input still allocates one octet, but size stays 0 and get() does not hand that
    // octet out.
    explicit ExactInput(const Bytes& bytes)
        : size(bytes.size()), data(new uint8_t[bytes.empty() ? 1 : bytes.size()])
    {
        // An empty vector may return a null data(), and memcpy must not be given a null pointer
        // even for zero octets.
        if (!bytes.empty()) {
            std::memcpy(data.get(), bytes.data(), bytes.size());
        }
    }
    // A zero-length input is passed as a null pointer so nothing is readable.
    const uint8_t* get() const { return size ? data.get() : nullptr; }
    // The reader is given the bare pointer and count, so this object has to outlive it.
    BERREADER Reader() const { return BERREADER{get(), size}; }

    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// The exact-size copy lives until the call returns. packet is not cleared here, so a caller that
// compares whole bodies should pass in a ZeroPacket().
inline int DecodeBytes(ERRORINFO& error, const Bytes& bytes, SWITCHPACKET& packet)
{
    ExactInput input(bytes);
    return DecodeMessage(error, input.get(), input.size, packet);
}

inline SWITCHPACKET ZeroPacket()
{
    // Padding included, so whole bodies compare octet by octet.
    SWITCHPACKET packet;
    std::memset(static_cast<void*>(&packet), 0, sizeof packet);
    return packet;
}

// A failed encode is recorded without ending the test, and the result is then empty. Otherwise it
// holds just the octets that EncodeMessage counted in length, not the whole buffer.
inline Bytes EncodeOrFail(const SWITCHPACKET& packet)
{
    uint8_t buffer[1600];
    size_t length = 0;
    ERRORINFO error;
    if (!EncodeMessage(error, buffer, sizeof buffer, packet, length)) {
        ADD_FAILURE() << "encode of kind " << packet.applicationNumber << " failed with "
                      << error.code << " " << error.text;
        return {};
    }
    return Bytes(buffer, buffer + length);
}

// A first octet of 0x02 marks a locally administered unicast address, so these two do not come
// from a vendor's range.
constexpr uint8_t TOOL_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t SWITCH_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

// Source and destination are the same for requests and responses. The body stays zero, which is
// already complete for the kinds without one.
inline SWITCHPACKET HeaderPacket(int32_t kind, int32_t sequenceId)
{
    SWITCHPACKET packet = ZeroPacket();
    packet.sequenceId = sequenceId;
    std::memcpy(packet.sourceMac, TOOL_MAC, 6);
    std::memcpy(packet.destinationMac, SWITCH_MAC, 6);
    packet.applicationNumber = kind;
    return packet;
}

// Derives six different octets from the seed: seed 1 gives 08 15 22 2F 3C 49. Different seeds give
// different addresses, so list entries that change places or repeat can be told apart.
inline void FillMac(uint8_t* mac, uint8_t seed)
{
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(seed * 7 + i * 13 + 1);
    }
}

// Takes the ID and types from the function table, so samples follow the table when it changes. A
// name the table lacks gives ID 0, VALUE_NULL and INDEX_NONE without a failure being recorded
// here. Value, length and indexes are left zero for the caller to fill in.
inline FUNCTIONREQUEST MakeRequest(const char* name, int32_t operation)
{
    const FUNCTIONINFO* info = FindFunctionByName(name);
    FUNCTIONREQUEST request;
    std::memset(&request, 0, sizeof request);
    request.operation = operation;
    request.functionId = info ? info->functionId : 0;
    // Only a set carries a value: for "port-speed", OP_SET gives VALUE_INTEGER, while OP_GET gives
    // VALUE_NULL.
    request.valueType = (operation == OP_SET && info) ? info->valueType : int32_t{VALUE_NULL};
    request.indexType = info ? info->indexType : int32_t{INDEX_NONE};
    return request;
}

// SampleNamed returns the first match, so a name must be used once.
struct SAMPLE {
    std::string name;
    SWITCHPACKET packet;
};

// One or more well-formed packets of every message kind, in the canonical
// form a decode of their encoding gives back (unused octets zero).
inline std::vector<SAMPLE> AllSamples()
{
    std::vector<SAMPLE> samples;
    // Takes the packet by value, so a block can go on changing its packet after adding it.
    auto add = [&](std::string name, SWITCHPACKET packet) {
        samples.push_back({std::move(name), packet});
    };

    {
        SWITCHPACKET p = HeaderPacket(MSG_SEARCH_REQUEST, 1);
        p.body.searchRequest.searchParameter = 30;
        FillMac(p.body.searchRequest.managerMac, 1);
        add("SearchRequestNoKnownMacs", p);
        for (int i = 0; i < SEARCH_KNOWN_MAC_MAX; ++i) {
            FillMac(p.body.searchRequest.knownMacs[i], static_cast<uint8_t>(10 + i));
        }
        p.body.searchRequest.knownMacCount = SEARCH_KNOWN_MAC_MAX;
        add("SearchRequestEightKnownMacs", p);
    }
    {
        SWITCHPACKET p = HeaderPacket(MSG_SEARCH_RESPONSE, -7);
        SEARCHRESPONSE& r = p.body.searchResponse;
        r.result = RESULT_OK;
        FillMac(r.referenceMac, 3);
        r.settingsChecksum = -123456789;
        std::strcpy(r.text1, "QVR4300-24G");
        add("SearchResponseNoPorts", p);
        // Fills the text to its full size and leaves the zero octet behind it alone.
        std::memset(r.text1, 'A', SEARCH_TEXT_SIZE);
        std::memset(r.text2, 'b', SEARCH_TEXT_SIZE);
        for (int i = 0; i < SEARCH_PORT_MAC_MAX; ++i) {
            FillMac(r.portMacs[i], static_cast<uint8_t>(40 + i));
        }
        r.portMacCount = SEARCH_PORT_MAC_MAX;
        r.result = RESULT_PENDING;
        add("SearchResponseFull", p);
    }
    add("FirmwarePrepareRequest", HeaderPacket(MSG_FIRMWARE_PREPARE_REQUEST, 2));
    {
        SWITCHPACKET p = HeaderPacket(MSG_FIRMWARE_PREPARE_RESPONSE, 2);
        p.body.resultBody.result = RESULT_BUSY;
        add("FirmwarePrepareResponse", p);
    }
    // In minimal BER these contents need one, two and three length octets: 00, 81 C8 and 82 02 00.
    for (int32_t length : {0, 200, 512}) {
        SWITCHPACKET p = HeaderPacket(MSG_FIRMWARE_DATA_REQUEST, 3);
        p.body.firmwareBlock.blockNumber = length;
        for (int32_t i = 0; i < length; ++i) {
            // The pattern runs 7, 38, 69 and wraps at 256: octet 8 is 255, octet 9 is 286 - 256 =
            // 30. It repeats after 256 octets, so a shifted or shortened block shows.
            p.body.firmwareBlock.data[i] = static_cast<uint8_t>(i * 31 + 7);
        }
        p.body.firmwareBlock.dataLength = length;
        add("FirmwareData" + std::to_string(length), p);
    }
    {
        SWITCHPACKET p = HeaderPacket(MSG_FIRMWARE_DATA_RESPONSE, 3);
        p.body.resultBody.result = RESULT_CHECKSUM_MISMATCH;
        add("FirmwareDataResponse", p);
    }
    add("FirmwareAbortRequest", HeaderPacket(MSG_FIRMWARE_ABORT_REQUEST, 4));
    {
        SWITCHPACKET p = HeaderPacket(MSG_FIRMWARE_ABORT_RESPONSE, 4);
        p.body.resultBody.result = RESULT_OK;
        add("FirmwareAbortResponse", p);
    }
    {
        SWITCHPACKET p = HeaderPacket(MSG_FUNCTION_REQUEST, 5);
        p.body.functionRequest = MakeRequest("system-name", OP_GET);
        add("FunctionRequestGetName", p);

        // MakeRequest returns a cleared request, so nothing of the sample before it is carried
        // over.
        p.body.functionRequest = MakeRequest("system-name", OP_SET);
        // Eleven characters without the terminating zero; the length travels in valueLength.
        std::memcpy(p.body.functionRequest.value.octets, "core-switch", 11);
        p.body.functionRequest.valueLength = 11;
        add("FunctionRequestSetName", p);

        p.body.functionRequest = MakeRequest("system-name", OP_SET);
        std::memset(p.body.functionRequest.value.octets, 'x', FUNCTION_VALUE_SIZE);
        p.body.functionRequest.valueLength = static_cast<int32_t>(FUNCTION_VALUE_SIZE);
        add("FunctionRequestSetLongName", p);

        p.body.functionRequest = MakeRequest("port-speed", OP_SET);
        p.body.functionRequest.value.integer = -5;
        p.body.functionRequest.index1 = 24;
        add("FunctionRequestSetPortNegative", p);

        p.body.functionRequest = MakeRequest("vlan-trunk", OP_SET_DEFAULT);
        p.body.functionRequest.index1 = 3;
        p.body.functionRequest.index2 = 256;
        add("FunctionRequestDefaultTwoIndexes", p);

        p.body.functionRequest = MakeRequest("status-macaddress-addr", OP_GET);
        FillMac(p.body.functionRequest.indexMac, 9);
        add("FunctionRequestMacIndex", p);

        p.body.functionRequest = MakeRequest("restart", OP_EXECUTE);
        add("FunctionRequestExecute", p);

        p.body.functionRequest = MakeRequest("vlan-id", OP_SET);
        // The lowest 64-bit value takes eight content octets in BER, 80 followed by seven 00.
        p.body.functionRequest.value.integer = INT64_MIN;
        p.body.functionRequest.index1 = 1;
        add("FunctionRequestSetVlanIdMin", p);
    }
    {
        SWITCHPACKET p = HeaderPacket(MSG_FUNCTION_RESPONSE, 5);
        FUNCTIONRESPONSE& r = p.body.functionResponse;
        r.result = RESULT_OK;
        r.valueType = VALUE_INTEGER;
        // Needs more than 32 bits, so a codec that cut the value to int32_t would be noticed.
        r.value.integer = 0x123456789LL;
        add("FunctionResponseInteger", p);
        // r is reused for three samples, so each value is cleared before the next. Leftover octets
        // would break the canonical form, in which unused octets are zero.
        r.value.integer = 0;
        r.valueType = VALUE_OCTET_STRING;
        std::memcpy(r.value.octets, "1.02.003", 8);
        r.valueLength = 8;
        add("FunctionResponseString", p);
        std::memset(r.value.octets, 0, sizeof r.value.octets);
        r.valueLength = 0;
        r.valueType = VALUE_NULL;
        r.result = RESULT_ILLEGAL_PARAMETER;
        r.reserved = 77;
        add("FunctionResponseNull", p);
    }
    add("ConfigCheckRequest", HeaderPacket(MSG_CONFIG_CHECK_REQUEST, 7));
    {
        SWITCHPACKET p = HeaderPacket(MSG_CONFIG_CHECK_RESPONSE, 7);
        p.body.configCheckResponse.result = RESULT_OK;
        p.body.configCheckResponse.settingsChecksum = INT32_MIN;
        add("ConfigCheckResponse", p);
    }
    add("ConfigSyncRequest", HeaderPacket(MSG_CONFIG_SYNC_REQUEST, 8));
    {
        SWITCHPACKET p = HeaderPacket(MSG_CONFIG_SYNC_RESPONSE, 8);
        p.body.resultBody.result = RESULT_PENDING;
        add("ConfigSyncResponse", p);
    }
    add("LeaveNotice", HeaderPacket(MSG_LEAVE_NOTICE, 9));
    {
        SWITCHPACKET p = HeaderPacket(MSG_PORT_LINK_UP, 10);
        p.body.portLinkUp.port = 24;
        p.body.portLinkUp.linkStatus = 3;
        add("PortLinkUp", p);
    }
    {
        SWITCHPACKET p = HeaderPacket(MSG_PORT_LINK_DOWN, 11);
        p.body.portNotice.port = 1;
        add("PortLinkDown", p);
    }
    add("FanAlarm", HeaderPacket(MSG_FAN_ALARM, 12));
    {
        SWITCHPACKET p = HeaderPacket(MSG_PORT_LOOP_DETECTED, INT32_MAX);
        p.body.portNotice.port = 8;
        add("PortLoopDetected", p);
    }
    return samples;
}

// Builds the whole list on each call and returns a copy that the caller may change.
inline SWITCHPACKET SampleNamed(std::string_view name)
{
    for (const SAMPLE& sample : AllSamples()) {
        if (sample.name == name) {
            return sample.packet;
        }
    }
    ADD_FAILURE() << "no sample " << name;
    return ZeroPacket();
}

// Octets of the body member that a kind uses (0 for the empty bodies).
inline size_t BodySize(int32_t kind)
{
    switch (kind) {
    case MSG_SEARCH_REQUEST:
        return sizeof(SEARCHREQUEST);
    case MSG_SEARCH_RESPONSE:
        return sizeof(SEARCHRESPONSE);
    case MSG_FIRMWARE_DATA_REQUEST:
        return sizeof(FIRMWAREBLOCK);
    case MSG_FUNCTION_REQUEST:
        return sizeof(FUNCTIONREQUEST);
    case MSG_FUNCTION_RESPONSE:
        return sizeof(FUNCTIONRESPONSE);
    case MSG_CONFIG_CHECK_RESPONSE:
        return sizeof(CONFIGCHECKRESPONSE);
    case MSG_PORT_LINK_UP:
        return sizeof(PORTLINKUP);
    case MSG_FIRMWARE_PREPARE_RESPONSE:
    case MSG_FIRMWARE_DATA_RESPONSE:
    case MSG_FIRMWARE_ABORT_RESPONSE:
    case MSG_CONFIG_SYNC_RESPONSE:
        return sizeof(RESULTBODY);
    case MSG_PORT_LINK_DOWN:
    case MSG_PORT_LOOP_DETECTED:
        return sizeof(PORTNOTICE);
    // A kind not listed counts as having no body, so a new kind with one needs a case here, or
    // comparisons over BodySize octets would cover nothing.
    default:
        return 0;
    }
}
