#pragma once
// The settings checksum the tool and every switch compute over the settings
// that differ from their factory defaults: CRC-32/JAMCRC over one octet
// stream made by walking the 32 checksum functions in a fixed order. The
// stream is a contract with the switch, so its order, conditions and
// encodings live in one table (SettingsChecksumTable) walked by one routine.
// Stateless: any thread may compute the checksum of a record it may read.

#include "switch/SwitchData.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The reflected CRC-32 step (polynomial 0xEDB88320) over count octets,
// without inversion before or after: start with 0xFFFFFFFF and keep the
// result as is to get CRC-32/JAMCRC.
uint32_t Crc32Update(uint32_t value, const uint8_t* octets, size_t count);

// How the items of one checksum function are laid out.
enum ChecksumItems : int32_t {
    ITEMS_SYSTEM_NAME,   // the system name against the default name; its ANSI octets
    ITEMS_SWITCH,        // one switch-wide value: value
    ITEMS_PORT,          // per port 1..portCount: port, value
    ITEMS_VLAN_ENTRY,    // per VLAN table entry 1..256: entry, VLAN ID
    ITEMS_PORT_VLAN,     // per port, per VLAN entry 1..256: port, entry, value
    ITEMS_PORT_GROUP,    // per port, per group 1..portCount: port, group, value
    ITEMS_PORT_COUNTER,  // per port, per counter slot 1..counterSlots: port, slot, kind
};

// What an item's value is compared with to decide whether it differs.
enum ChecksumDefault : int32_t {
    DEFAULT_FIXED,        // defaultValue
    DEFAULT_VLAN_ENTRY,   // 1 or the item's own entry number
    DEFAULT_MIRROR_DEST,  // 23 for "QVR4300-24G", 7 for any other model name
    DEFAULT_COUNTER_RX,   // CounterTypeDefaultRx of the slot
    DEFAULT_COUNTER_TX,   // CounterTypeDefaultTx of the slot
};

// One checksum function. value reads the stored value of an item (0-based
// port and second index; unused ones are 0).
struct CHECKSUMFUNCTION {
    const char* functionName;
    uint16_t functionId;
    int32_t items;  // ChecksumItems
    int32_t (*value)(const SWITCHDATA& record, int32_t port, int32_t index);
    int32_t defaultRule;   // ChecksumDefault
    int32_t defaultValue;  // for DEFAULT_FIXED
    int32_t sendOffset;    // added to the value sent (1 where a 0-based value goes 1-based)
    int32_t only24Port;    // 1: counts only when modelName is exactly "QVR4300-24G"
};

constexpr size_t SETTINGS_CHECKSUM_FUNCTION_COUNT = 32;

extern const CHECKSUMFUNCTION SettingsChecksumTable[SETTINGS_CHECKSUM_FUNCTION_COUNT];

// The octet stream of a record's non-default settings. language selects the
// code page of the system name (1 Japanese: code page 932, else Latin-1).
std::vector<uint8_t> SettingsChecksumStream(const SWITCHDATA& record, int32_t language);

// The checksum of a record's settings, as the signed 32-bit value records
// keep (-1 when every setting is at its default).
int32_t ComputeSettingsChecksum(const SWITCHDATA& record, int32_t language);
