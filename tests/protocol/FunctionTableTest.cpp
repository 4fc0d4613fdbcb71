// Lookups in the table of protocol functions.

#include "protocol/FunctionTable.h"
#include "protocol/MessageBodies.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The rows repeat the expected values by hand, so a wrong ID or type in the table shows up, which
// comparing the table with itself would not reveal.
TEST(FunctionTable, FindsEntriesByName)
{
    const struct {
        const char* name;
        uint16_t id;
        int32_t valueType;
        int32_t indexType;
    } rows[] = {
        {"boot-rom-version", 0x0101, VALUE_OCTET_STRING, INDEX_NONE},
        {"system-name", 0x0106, VALUE_OCTET_STRING, INDEX_NONE},
        {"port-speed", 0x0201, VALUE_INTEGER, INDEX_PORT},
        {"status-macaddress-addr", 0x0303, VALUE_INTEGER, INDEX_MAC_ADDRESS},
        {"status-macaddress-port", 0x0304, VALUE_OCTET_STRING, INDEX_PORT},
        {"vlan-id", 0x0401, VALUE_INTEGER, INDEX_VLAN_ENTRY},
        {"vlan-trunk", 0x0404, VALUE_INTEGER, INDEX_PORT_VLAN_ENTRY},
        {"vlan-multiple", 0x0406, VALUE_INTEGER, INDEX_PORT_GROUP},
        {"counter-frame-tx-type", 0x0702, VALUE_INTEGER, INDEX_PORT_COUNTER},
        {"status-loopdetect-recovery-timer", 0x0807, VALUE_INTEGER, INDEX_PORT},
        {"reset-loopdetect", 0x0808, VALUE_NULL, INDEX_NONE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const FUNCTIONINFO* entry = FindFunctionByName(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->functionId, row.id);
        EXPECT_EQ(entry->valueType, row.valueType);
        EXPECT_EQ(entry->indexType, row.indexType);
        // Compares addresses: both lookups have to return the same row, not an equal copy.
        EXPECT_EQ(FindFunctionById(row.id), entry);
    }
    EXPECT_STREQ(FindFunctionById(0x0808)->name, "reset-loopdetect");
}

TEST(FunctionTable, NearMissesFindNothing)
{
    // The match is exact over the whole name: other case, added blanks, a mere beginning or an
    // extra letter all miss.
    for (const char* name :
         {"Port-Speed", "port-speed ", " port-speed", "port", "", "port-speedx", "PORT-SPEED"}) {
        EXPECT_EQ(FindFunctionByName(name), nullptr) << '"' << name << '"';
    }
    // A name with an embedded zero is not the name before it.
    EXPECT_EQ(FindFunctionByName(std::string_view("port-speed\0", 11)), nullptr);
    // IDs beside the real ones: 0x0100 lies just before 0x0101, 0x0809 just after 0x0808, and
    // 0x0901 is in a group past the last. 0x0102 << 8 is 0x10200, which becomes 0x0200 in
    // uint16_t.
    for (uint16_t id : {0x0100, 0x010C, 0x0000, 0xFFFF, 0x0207, 0x0809, 0x0901, 0x0102 << 8}) {
        EXPECT_EQ(FindFunctionById(id), nullptr) << std::hex << id;
    }
}

TEST(FunctionTable, EveryEntryIsFoundAgainAndOnlyCommandsCarryNoValue)
{
    std::set<std::string> commands;
    uint16_t previous = 0;
    for (const FUNCTIONINFO& entry : g_functionTable) {
        SCOPED_TRACE(entry.name);
        // Finding this very row also rules out duplicates: of two rows with one name or ID, a
        // lookup returns one and the other fails here.
        EXPECT_EQ(FindFunctionByName(entry.name), &entry);
        EXPECT_EQ(FindFunctionById(entry.functionId), &entry);
        // Rows run in Function ID order, groups 1 to 8.
        EXPECT_GT(entry.functionId, previous);
        previous = entry.functionId;
        // The high octet of the ID is its group: 0x0808 >> 8 = 8.
        const int group = entry.functionId >> 8;
        EXPECT_GE(group, 1);
        EXPECT_LE(group, 8);
        EXPECT_NE(entry.indexType, INDEX_NUMBER);
        EXPECT_NE(entry.indexType, INDEX_NUMBER_PAIR);
        if (entry.valueType == VALUE_NULL) {
            commands.insert(entry.name);
        }
    }
    // A new function without a value has to be added to this set; the order of names does not
    // matter.
    EXPECT_EQ(commands, (std::set<std::string>{"restart", "clear-macaddress-table", "clear-counter",
                                               "reset-loopdetect"}));
    EXPECT_EQ(InitFunctionTable(), 1);
}

}  // namespace
