#pragma once
// What a simulated switch knows of each of the 54 protocol functions: how it
// may be accessed, the range a set must keep, the factory value, and whether
// the function counts in the settings checksum. One row per function, in
// Function ID order (which is also the order of the checksum stream).
// Constant data, read by every thread without a lock.

#include <cstddef>
#include <cstdint>

enum class SimAccess : uint8_t {
    Identity,  // get only: an identity text
    Setting,   // get, set, set-default
    Status,    // get only: a live status value
    Command,   // execute only
};

// How a set value is checked.
enum class SimRange : uint8_t {
    Plain,          // minValue to maxValue
    PortNumber,     // 1 to the model's port count
    TxCounterKind,  // the transmit counter kinds 0 to 17 and 26 to 28
    QosRate,        // a multiplier of at least 1 whose rate in the current unit is at most 1 Gbit/s
    Text,           // an octet string of minValue to maxValue octets
};

// Where the factory value comes from.
enum class SimDefault : uint8_t {
    Constant,    // defaultValue
    MirrorDest,  // the model's last port
    CounterRx,   // the receive default of the counter slot
    CounterTx,   // the transmit default of the counter slot
    SystemName,  // "%s_%s" of model name and serial number
};

struct SIMFUNCTIONROW {
    uint16_t functionId;
    SimAccess access;
    SimRange range;
    int64_t minValue;
    int64_t maxValue;
    SimDefault defaultRule;
    int64_t defaultValue;
    bool checksummed;     // counts in the settings checksum
    bool largeModelOnly;  // exists on the 24-port model only
};

inline constexpr size_t SIM_FUNCTION_COUNT = 54;
inline constexpr int32_t SIM_VLAN_ENTRIES = 256;

extern const SIMFUNCTIONROW g_simFunctions[SIM_FUNCTION_COUNT];

// The row of a Function ID, or nullptr.
const SIMFUNCTIONROW* FindSimFunction(uint16_t functionId);

// Factory counter kinds per slot (from 0).
inline constexpr int32_t SIM_COUNTER_DEFAULT_RX[5] = {0, 13, 2, 12, 20};
inline constexpr int32_t SIM_COUNTER_DEFAULT_TX[5] = {0, 13, 2, 12, 27};

// Function IDs the simulator's own code refers to by name.
enum SimFunctionId : uint16_t {
    SIMF_BOOT_ROM_VERSION = 0x0101,
    SIMF_FIRMWARE_REVISION = 0x0102,
    SIMF_SERIAL_NUMBER = 0x0103,
    SIMF_MODEL_NAME = 0x0104,
    SIMF_SYSTEM_MACADDRESS = 0x0105,
    SIMF_SYSTEM_NAME = 0x0106,
    SIMF_ENERGY_SAVING = 0x0107,
    SIMF_LED_BRIGHTNESS = 0x0108,
    SIMF_STATUS_LED_MODE = 0x0109,
    SIMF_STATUS_FAN = 0x010A,
    SIMF_RESTART = 0x010B,
    SIMF_PORT_SPEED = 0x0201,
    SIMF_PORT_USE = 0x0202,
    SIMF_STATUS_PORT_SPEED = 0x0206,
    SIMF_STATUS_MACADDRESS_ADDR = 0x0303,
    SIMF_STATUS_MACADDRESS_PORT = 0x0304,
    SIMF_CLEAR_MACADDRESS_TABLE = 0x0305,
    SIMF_VLAN_ID = 0x0401,
    SIMF_VLAN_ACCESS = 0x0403,
    SIMF_VLAN_TRUNK = 0x0404,
    SIMF_QOS_SPEED_UNIT = 0x0503,
    SIMF_MIRRORING_DEST = 0x0602,
    SIMF_COUNTER_FRAME_RX_TYPE = 0x0701,
    SIMF_COUNTER_FRAME_TX_TYPE = 0x0702,
    SIMF_STATUS_COUNTER_FRAME_RX = 0x0703,
    SIMF_STATUS_COUNTER_FRAME_TX = 0x0704,
    SIMF_STATUS_COUNTER_OCTET_RX = 0x0705,
    SIMF_STATUS_COUNTER_OCTET_TX = 0x0706,
    SIMF_CLEAR_COUNTER = 0x0707,
    SIMF_LOOPDETECT_LINKDOWN = 0x0803,
    SIMF_LOOPDETECT_RECOVERY_TIMER = 0x0804,
    SIMF_STATUS_LOOPDETECT_PORT = 0x0806,
    SIMF_STATUS_LOOPDETECT_RECOVERY_TIMER = 0x0807,
    SIMF_RESET_LOOPDETECT = 0x0808,
};
