/*
 * Defines the constant function table and searches it by name or by Function ID. The lookups walk
 * the rows from the top and return a pointer into the table, which stays valid for the whole run
 * and is not the caller's to free. A compile-time check compares the rows pairwise, so a clash of
 * names or IDs stops the build instead of hiding the later row. Since the data is constant, the
 * lookups do not depend on InitFunctionTable having run.
 */
#include "protocol/FunctionTable.h"

#include "protocol/MessageBodies.h"

namespace {

// One-letter forms of the VALUE_ codes that keep the table's type column narrow. The unnamed
// namespace confines them to this source file.
constexpr int32_t I = VALUE_INTEGER;
constexpr int32_t S = VALUE_OCTET_STRING;
constexpr int32_t N = VALUE_NULL;

}  // namespace

// Group numbers (high octet): 1 system, 2 port, 3 MAC address table, 4 VLAN,
// 5 QoS, 6 mirroring, 7 frame counters, 8 loop detection.
constexpr FUNCTIONINFO g_functionTable[FUNCTION_TABLE_SIZE] = {
    {"boot-rom-version", 0x0101, S, INDEX_NONE},
    {"firmware-revision", 0x0102, S, INDEX_NONE},
    {"serial-number", 0x0103, S, INDEX_NONE},
    {"model-name", 0x0104, S, INDEX_NONE},
    {"system-macaddress", 0x0105, S, INDEX_NONE},
    {"system-name", 0x0106, S, INDEX_NONE},
    {"energy-saving", 0x0107, I, INDEX_NONE},
    {"led-brightness", 0x0108, I, INDEX_NONE},
    {"status-led-mode", 0x0109, I, INDEX_NONE},
    {"status-fan", 0x010A, I, INDEX_NONE},
    {"restart", 0x010B, N, INDEX_NONE},
    {"port-speed", 0x0201, I, INDEX_PORT},
    {"port-use", 0x0202, I, INDEX_PORT},
    {"port-auto-crossover", 0x0203, I, INDEX_PORT},
    {"port-speed-downshift", 0x0204, I, INDEX_PORT},
    {"port-flow-control", 0x0205, I, INDEX_PORT},
    {"status-port-speed", 0x0206, I, INDEX_PORT},
    {"macaddress-aging", 0x0301, I, INDEX_NONE},
    {"macaddress-aging-timer", 0x0302, I, INDEX_NONE},
    {"status-macaddress-addr", 0x0303, I, INDEX_MAC_ADDRESS},
    {"status-macaddress-port", 0x0304, S, INDEX_PORT},
    {"clear-macaddress-table", 0x0305, N, INDEX_NONE},
    {"vlan-id", 0x0401, I, INDEX_VLAN_ENTRY},
    {"vlan-port-mode", 0x0402, I, INDEX_PORT},
    {"vlan-access", 0x0403, I, INDEX_PORT},
    {"vlan-trunk", 0x0404, I, INDEX_PORT_VLAN_ENTRY},
    {"vlan-multiple-use", 0x0405, I, INDEX_NONE},
    {"vlan-multiple", 0x0406, I, INDEX_PORT_GROUP},
    {"qos-dscp-remark-type", 0x0501, I, INDEX_PORT},
    {"qos-dscp-remark-class", 0x0502, I, INDEX_PORT},
    {"qos-speed-unit", 0x0503, I, INDEX_NONE},
    {"qos-policing-use", 0x0504, I, INDEX_PORT},
    {"qos-policing-speed", 0x0505, I, INDEX_PORT},
    {"qos-shaping-use", 0x0506, I, INDEX_PORT},
    {"qos-shaping-speed", 0x0507, I, INDEX_PORT},
    {"mirroring-use", 0x0601, I, INDEX_NONE},
    {"mirroring-dest", 0x0602, I, INDEX_NONE},
    {"mirroring-src-rx", 0x0603, I, INDEX_PORT},
    {"mirroring-src-tx", 0x0604, I, INDEX_PORT},
    {"counter-frame-rx-type", 0x0701, I, INDEX_PORT_COUNTER},
    {"counter-frame-tx-type", 0x0702, I, INDEX_PORT_COUNTER},
    {"status-counter-frame-rx", 0x0703, I, INDEX_PORT_COUNTER},
    {"status-counter-frame-tx", 0x0704, I, INDEX_PORT_COUNTER},
    {"status-counter-octet-rx", 0x0705, I, INDEX_PORT},
    {"status-counter-octet-tx", 0x0706, I, INDEX_PORT},
    {"clear-counter", 0x0707, N, INDEX_NONE},
    {"loopdetect-count", 0x0801, I, INDEX_NONE},
    {"loopdetect-time", 0x0802, I, INDEX_NONE},
    {"loopdetect-linkdown", 0x0803, I, INDEX_NONE},
    {"loopdetect-recovery-timer", 0x0804, I, INDEX_NONE},
    {"loopdetect-port-use", 0x0805, I, INDEX_PORT},
    {"status-loopdetect-port", 0x0806, I, INDEX_PORT},
    {"status-loopdetect-recovery-timer", 0x0807, I, INDEX_PORT},
    {"reset-loopdetect", 0x0808, N, INDEX_NONE},
};

namespace {

// The lookups return the first match; the table holds no duplicates, so the
// first match is the only one. Checked once here, at compile time.
constexpr bool TableHasNoDuplicates()
{
    // Starting b at a + 1 visits each pair once and never compares a row with itself: 54 rows make
    // 54 * 53 / 2 = 1431 comparisons.
    for (size_t a = 0; a < FUNCTION_TABLE_SIZE; ++a) {
        for (size_t b = a + 1; b < FUNCTION_TABLE_SIZE; ++b) {
            // The string_view makes this a comparison of characters. Two plain const char*
            // operands would compare addresses.
            if (g_functionTable[a].functionId == g_functionTable[b].functionId ||
                std::string_view(g_functionTable[a].name) == g_functionTable[b].name) {
                return false;
            }
        }
    }
    return true;
}
// A new row also needs FUNCTION_TABLE_SIZE raised, because more initialisers than the array has
// places do not compile.
static_assert(TableHasNoDuplicates(), "two function table rows share a name or an ID");

}  // namespace

const FUNCTIONINFO* FindFunctionByName(std::string_view name)
{
    // Comparing a string_view checks length and characters, so "vlan" does not match "vlan-id",
    // and name needs no terminating zero.
    for (const FUNCTIONINFO& entry : g_functionTable) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

const FUNCTIONINFO* FindFunctionById(uint16_t id)
{
    // The whole 16-bit ID must match: 0x0402 finds "vlan-port-mode", while 0x0400, a bare group
    // number, finds nothing. DecodeFunctionRequest takes the value and index types from the row
    // found here, so callers must handle nullptr.
    for (const FUNCTIONINFO& entry : g_functionTable) {
        if (entry.functionId == id) {
            return &entry;
        }
    }
    return nullptr;
}

int InitFunctionTable()
{
    return 1;
}

void DestroyFunctionTable() {}
