// Encode and decode of the messages the tool handles most: a function
// request, a search response and a firmware data request.

#include "protocol/FunctionTable.h"
#include "protocol/MessageCodec.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Fills what the three makers below share; each then fills the body member that belongs to its
// kind.
SWITCHPACKET Header(int32_t kind)
{
    SWITCHPACKET packet;
    packet.sequenceId = 1234;
    const uint8_t tool[6] = {0x02, 0, 0, 0, 0, 0x01};
    const uint8_t target[6] = {0x02, 0, 0, 0, 0, 0x02};
    std::memcpy(packet.sourceMac, tool, 6);
    std::memcpy(packet.destinationMac, target, 6);
    packet.applicationNumber = kind;
    return packet;
}

// The id and index type come from the function table, so the request matches the table's entry for
// this name.
SWITCHPACKET FunctionRequest()
{
    SWITCHPACKET packet = Header(MSG_FUNCTION_REQUEST);
    FUNCTIONREQUEST& r = packet.body.functionRequest;
    const FUNCTIONINFO* info = FindFunctionByName("vlan-trunk");
    r.operation = OP_SET;
    r.functionId = info->functionId;
    r.valueType = VALUE_INTEGER;
    r.value.integer = 4094;
    r.indexType = info->indexType;
    r.index1 = 24;
    r.index2 = 200;
    return packet;
}

// Every port MAC entry is filled, so the codec handles the longest list this body can carry.
SWITCHPACKET SearchResponse()
{
    SWITCHPACKET packet = Header(MSG_SEARCH_RESPONSE);
    SEARCHRESPONSE& r = packet.body.searchResponse;
    r.settingsChecksum = 0x1234567;
    std::strcpy(r.text1, "QVR4300-24G");
    std::strcpy(r.text2, "core switch");
    for (int i = 0; i < SEARCH_PORT_MAC_MAX; ++i) {
        for (int k = 0; k < 6; ++k) {
            // Neighbouring entries differ: entry 3 holds 3, 4, 5, 6, 7, 8.
            r.portMacs[i][k] = static_cast<uint8_t>(i + k);
        }
    }
    r.portMacCount = SEARCH_PORT_MAC_MAX;
    return packet;
}

SWITCHPACKET FirmwareData()
{
    SWITCHPACKET packet = Header(MSG_FIRMWARE_DATA_REQUEST);
    FIRMWAREBLOCK& b = packet.body.firmwareBlock;
    b.blockNumber = 77;
    for (size_t i = 0; i < FIRMWARE_BLOCK_SIZE; ++i) {
        // The cast keeps the low octet: i = 20 gives 260, stored as 4. As 13 is odd, the pattern
        // runs through all 256 values before it repeats.
        b.data[i] = static_cast<uint8_t>(i * 13);
    }
    b.dataLength = static_cast<int32_t>(FIRMWARE_BLOCK_SIZE);
    return packet;
}

// Make is a template argument, so each message gets its own benchmark. The packet is built once
// before the loop, leaving its construction out of the measured time.
template <SWITCHPACKET (*Make)()>
void BM_Encode(benchmark::State& state)
{
    const SWITCHPACKET packet = Make();
    uint8_t buffer[1600];
    ERRORINFO error;
    size_t length = 0;
    for (auto _ : state) {
        if (!EncodeMessage(error, buffer, sizeof buffer, packet, length)) {
            state.SkipWithError("encode failed");
            break;
        }
        // Makes the results count as used; otherwise the optimizer could drop work whose output
        // nobody reads.
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(length);
    }
    // The same packet is encoded each time, so the last length stands for every iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

// Encodes the message once, untimed, to get the input; if that fails, it returns before the loop
// and the benchmark is reported as an error.
template <SWITCHPACKET (*Make)()>
void BM_Decode(benchmark::State& state)
{
    uint8_t buffer[1600];
    ERRORINFO error;
    size_t length = 0;
    if (!EncodeMessage(error, buffer, sizeof buffer, Make(), length)) {
        state.SkipWithError("encode failed");
        return;
    }
    // Declared outside the loop and reused, so constructing a packet is not timed.
    SWITCHPACKET packet;
    for (auto _ : state) {
        if (!DecodeMessage(error, buffer, length, packet)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(packet);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

BENCHMARK_TEMPLATE(BM_Encode, FunctionRequest);
BENCHMARK_TEMPLATE(BM_Decode, FunctionRequest);
BENCHMARK_TEMPLATE(BM_Encode, SearchResponse);
BENCHMARK_TEMPLATE(BM_Decode, SearchResponse);
BENCHMARK_TEMPLATE(BM_Encode, FirmwareData);
BENCHMARK_TEMPLATE(BM_Decode, FirmwareData);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace; it runs the benchmarks registered
// above during static initialization.
BENCHMARK_MAIN();
