/*
 * Turns a simulated switch's changed settings into octets and takes a table-driven CRC over them.
 * SimSettingsStream walks g_simFunctions in table order and appends what differs from the default;
 * SimSettingsChecksum then feeds the stream through SimCrc32Update in one go. The order of the
 * octets is part of the result, so a change to the row order, the loop order or the number format
 * changes the checksum.
 */
#include "sim/SimChecksum.h"

#include "sim/SimFunctions.h"
#include "sim/SimSwitch.h"

#include <array>

namespace {

// Entry n is what eight single-bit steps make of n: 128 is shifted seven times to 1, and the
// eighth step gives 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crcTable = MakeCrcTable();

// Keeps the low 32 bits, so -1 goes out as four octets of 0xFF.
void PutNumber(std::vector<uint8_t>& stream, int64_t number)
{
    const uint32_t bits = static_cast<uint32_t>(number);
    stream.push_back(static_cast<uint8_t>(bits >> 24));
    stream.push_back(static_cast<uint8_t>(bits >> 16));
    stream.push_back(static_cast<uint8_t>(bits >> 8));
    stream.push_back(static_cast<uint8_t>(bits));
}

// A VLAN entry holding 1 (no VLAN) or its own entry number is at the default.
bool IsAtDefault(const CSimSwitch& simSwitch, const SIMFUNCTIONROW& row, int32_t index1,
                 int32_t index2, int64_t value)
{
    if (row.functionId == SIMF_VLAN_ID)
        return value == 1 || value == index1;
    return value == simSwitch.DefaultValue(row, index1, index2);
}

}  // namespace

// Takes the running value and returns the next one, so a stream may be fed in pieces by passing
// the result back in.
uint32_t SimCrc32Update(uint32_t value, const uint8_t* octets, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        value = crcTable[(value ^ octets[i]) & 0xFF] ^ (value >> 8);
    return value;
}

std::vector<uint8_t> SimSettingsStream(const CSimSwitch& simSwitch)
{
    std::vector<uint8_t> stream;
    const bool largeModel = simSwitch.Config().model == SIM_MODEL_24G;
    for (const SIMFUNCTIONROW& row : g_simFunctions) {
        if (!row.checksummed || (row.largeModelOnly && !largeModel))
            continue;
        // The ID is written just before the function's first differing item, so a function at its
        // defaults adds nothing.
        bool idWritten = false;
        auto writeId = [&] {
            if (!idWritten) {
                stream.push_back(static_cast<uint8_t>(row.functionId >> 8));
                stream.push_back(static_cast<uint8_t>(row.functionId));
                idWritten = true;
            }
        };
        if (row.range == SimRange::Text) {
            const std::string& name = simSwitch.SystemName();
            if (name != simSwitch.DefaultSystemName()) {
                writeId();
                stream.insert(stream.end(), name.begin(), name.end());
            }
            continue;
        }
        int32_t first = 0;
        int32_t second = 0;
        simSwitch.IndexExtent(row.functionId, first, second);
        // An extent of 0 means the function has no such index: the loop then runs once, asks with
        // index 0 and writes no index. A single differing item with one index takes 2 + 4 + 4 = 10
        // octets.
        const int32_t firstEnd = first > 0 ? first : 1;
        const int32_t secondEnd = second > 0 ? second : 1;
        for (int32_t i1 = 1; i1 <= firstEnd; ++i1) {
            for (int32_t i2 = 1; i2 <= secondEnd; ++i2) {
                const int32_t index1 = first > 0 ? i1 : 0;
                const int32_t index2 = second > 0 ? i2 : 0;
                int64_t value = 0;
                if (!simSwitch.GetValue(row.functionId, index1, index2, value) ||
                    IsAtDefault(simSwitch, row, index1, index2, value))
                    continue;
                writeId();
                if (first > 0)
                    PutNumber(stream, index1);
                if (second > 0)
                    PutNumber(stream, index2);
                PutNumber(stream, value);
            }
        }
    }
    return stream;
}

int32_t SimSettingsChecksum(const CSimSwitch& simSwitch)
{
    const std::vector<uint8_t> stream = SimSettingsStream(simSwitch);
    // With no setting changed the stream is empty and the result is the start value, -1 as a
    // signed number.
    return static_cast<int32_t>(SimCrc32Update(0xFFFFFFFFu, stream.data(), stream.size()));
}
