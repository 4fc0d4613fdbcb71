#include "sim/SimFunctions.h"

namespace {

using A = SimAccess;
using R = SimRange;
using D = SimDefault;

constexpr SIMFUNCTIONROW Identity(uint16_t id)
{
    return {id, A::Identity, R::Plain, 0, 0, D::Constant, 0, false, false};
}
constexpr SIMFUNCTIONROW Status(uint16_t id, bool largeModelOnly = false)
{
    return {id, A::Status, R::Plain, 0, 0, D::Constant, 0, false, largeModelOnly};
}
constexpr SIMFUNCTIONROW Command(uint16_t id)
{
    return {id, A::Command, R::Plain, 0, 0, D::Constant, 0, false, false};
}
// A setting counted in the checksum, range minValue to maxValue.
constexpr SIMFUNCTIONROW Counted(uint16_t id, int64_t minValue, int64_t maxValue,
                                 int64_t defaultValue, bool largeModelOnly = false)
{
    return {id,          A::Setting,   R::Plain, minValue,      maxValue,
            D::Constant, defaultValue, true,     largeModelOnly};
}
constexpr SIMFUNCTIONROW OnOff(uint16_t id, int64_t defaultValue, bool largeModelOnly = false)
{
    return Counted(id, 0, 1, defaultValue, largeModelOnly);
}

}  // namespace

// Ranges are the device's: what a set must keep to be accepted.
constexpr SIMFUNCTIONROW g_simFunctions[SIM_FUNCTION_COUNT] = {
    Identity(0x0101),                                                     // boot-rom-version
    Identity(0x0102),                                                     // firmware-revision
    Identity(0x0103),                                                     // serial-number
    Identity(0x0104),                                                     // model-name
    Identity(0x0105),                                                     // system-macaddress
    {0x0106, A::Setting, R::Text, 0, 64, D::SystemName, 0, true, false},  // system-name
    OnOff(0x0107, 0),                                                     // energy-saving
    OnOff(0x0108, 0),          // led-brightness: 0 normal, 1 economy
    Status(0x0109),            // status-led-mode
    Status(0x010A, true),      // status-fan
    Command(0x010B),           // restart
    Counted(0x0201, 1, 6, 1),  // port-speed: 1 auto, 2 to 6 fixed
    OnOff(0x0202, 1),          // port-use
    OnOff(0x0203, 1),          // port-auto-crossover
    OnOff(0x0204, 1),          // port-speed-downshift
    OnOff(0x0205, 0),          // port-flow-control
    Status(0x0206),            // status-port-speed
    {0x0301, A::Setting, R::Plain, 0, 1, D::Constant, 1, false, false},  // macaddress-aging
    {0x0302, A::Setting, R::Plain, 10, 1000000, D::Constant, 300, false,
     false},                                  // macaddress-aging-timer
    Status(0x0303),                           // status-macaddress-addr
    Status(0x0304),                           // status-macaddress-port
    Command(0x0305),                          // clear-macaddress-table
    Counted(0x0401, 1, 4094, 1),              // vlan-id: an empty entry holds 1
    Counted(0x0402, 0, 2, 0),                 // vlan-port-mode: access, trunk, hybrid
    Counted(0x0403, 1, SIM_VLAN_ENTRIES, 1),  // vlan-access: the VLAN table entry
    OnOff(0x0404, 0),                         // vlan-trunk: 1 join, 0 leave
    OnOff(0x0405, 0),                         // vlan-multiple-use
    OnOff(0x0406, 0),                         // vlan-multiple
    Counted(0x0501, 0, 2, 0),                 // qos-dscp-remark-type: off, af, cs
    Counted(0x0502, 0, 4, 0),                 // qos-dscp-remark-class
    Counted(0x0503, 0, 3, 3, true),           // qos-speed-unit: 128k, 1M, 10M, 32M
    OnOff(0x0504, 0, true),                   // qos-policing-use
    {0x0505, A::Setting, R::QosRate, 1, 0, D::Constant, 1, true, true},        // qos-policing-speed
    OnOff(0x0506, 0, true),                                                    // qos-shaping-use
    {0x0507, A::Setting, R::QosRate, 1, 0, D::Constant, 1, true, true},        // qos-shaping-speed
    OnOff(0x0601, 0),                                                          // mirroring-use
    {0x0602, A::Setting, R::PortNumber, 0, 0, D::MirrorDest, 0, true, false},  // mirroring-dest
    OnOff(0x0603, 0),                                                          // mirroring-src-rx
    OnOff(0x0604, 0),                                                          // mirroring-src-tx
    {0x0701, A::Setting, R::Plain, 0, 25, D::CounterRx, 0, true, false},  // counter-frame-rx-type
    {0x0702, A::Setting, R::TxCounterKind, 0, 28, D::CounterTx, 0, true,
     false},                         // counter-frame-tx-type
    Status(0x0703),                  // status-counter-frame-rx
    Status(0x0704),                  // status-counter-frame-tx
    Status(0x0705),                  // status-counter-octet-rx
    Status(0x0706),                  // status-counter-octet-tx
    Command(0x0707),                 // clear-counter
    Counted(0x0801, 3, 65535, 3),    // loopdetect-count
    Counted(0x0802, 2, 60, 3),       // loopdetect-time
    Counted(0x0803, 0, 2, 0),        // loopdetect-linkdown: none, linkdown, linkdown-recovery
    Counted(0x0804, 1, 86400, 300),  // loopdetect-recovery-timer
    OnOff(0x0805, 1),                // loopdetect-port-use
    Status(0x0806),                  // status-loopdetect-port
    Status(0x0807),                  // status-loopdetect-recovery-timer
    Command(0x0808),                 // reset-loopdetect
};

const SIMFUNCTIONROW* FindSimFunction(uint16_t functionId)
{
    for (const SIMFUNCTIONROW& row : g_simFunctions) {
        if (row.functionId == functionId)
            return &row;
    }
    return nullptr;
}
