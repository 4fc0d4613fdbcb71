#pragma once
// Configured switch records for tests and benchmarks, for the record's own
// port and counter counts: richly (something off its default in every
// setting the reflection writes) and fully (every one of those settings off
// its default everywhere).

#include "switch/SwitchData.h"
#include "switch/SwitchNodeData.h"

#include <cstdint>

namespace testsupport {

// The switch-wide settings off their defaults, with this name and QoS unit.
inline void ConfigureSwitchWide(SWITCHDATA& d, const char* name, int32_t qosSpeedUnit)
{
    d.systemName = name;
    d.energySaving = 1;
    d.ledBrightness = 1;
    d.vlanMultipleUse = 1;
    d.qosSpeedUnit = qosSpeedUnit;
    d.mirroringUse = 1;
    d.mirroringDest = 5;
    d.loopDetectCount = 10;
    d.loopDetectTime = 5;
    d.loopDetectLinkdown = LINKDOWN_RECOVERY;
    d.loopDetectRecoveryTimer = 600;
}

inline void ConfigureRichly(SWITCHDATA& d)
{
    const int32_t ports = d.portCount;
    ConfigureSwitchWide(d, "Core-Rack-A", SPEED_UNIT_1M);
    d.vlanId[1] = 10;
    d.vlanId[2] = 20;
    d.vlanId[3] = 30;
    d.vlanId[4] = 4094;
    for (int32_t p = 0; p < ports; ++p) {
        PORTSETTING& s = d.port[p];
        s.portSpeed = p % 7 == 0 ? SPEED_AUTO : p % 6 + 1;
        s.portUse = p == ports - 2 ? 0 : 1;
        s.autoCrossover = p % 5 == 1 ? 0 : 1;
        s.speedDownshift = p % 4 == 2 ? 0 : 1;
        s.flowControl = p % 3 == 0 ? 1 : 0;
        s.vlanPortMode = p < ports / 3       ? VLAN_MODE_ACCESS
                         : p < 2 * ports / 3 ? VLAN_MODE_TRUNK
                                             : VLAN_MODE_HYBRID;
        s.vlanAccess = s.vlanPortMode == VLAN_MODE_ACCESS && p % 2 == 1 ? 2 : 0;
        if (s.vlanPortMode != VLAN_MODE_ACCESS) {
            s.vlanTrunk[1] = 1;
            s.vlanTrunk[3] = p % 2;
            s.vlanTrunk[4] = 1;
        }
        for (int32_t g = 0; g < ports; ++g)
            s.vlanMultiple[g] = (p + g) % 5 == 0 ? 1 : 0;
        s.dscpRemarkType = p % 3;
        s.dscpRemarkClass = p % 5;
        s.policingUse = p % 2;
        s.policingSpeed = p % 4 == 0 ? 5 : 1;  // 5 Mbit/s or the default
        s.shapingUse = p % 3 == 1 ? 1 : 0;
        s.shapingSpeed = p % 4 == 1 ? 10 : 1;  // 10 Mbit/s or the default
        s.mirroringSrcRx = p < 2 ? 1 : 0;
        s.mirroringSrcTx = p == 2 ? 1 : 0;
        s.loopDetectUse = p == 6 ? 0 : 1;
    }
    d.port[0].counterRxType[0] = 5;
    d.port[3].counterRxType[2] = 25;
    d.port[1].counterTxType[d.counterSlots - 1] = 26;
    d.port[2].counterTxType[1] = 28;
    RefreshRecordSpeedIndexes(d);
}

// Every setting the reflection writes off its factory value, everywhere.
inline void ConfigureFully(SWITCHDATA& d)
{
    const int32_t ports = d.portCount;
    ConfigureSwitchWide(d, "Core-Rack-Full", SPEED_UNIT_10M);
    // Slot 0 is VLAN 1 and is never written.
    for (int32_t slot = 1; slot < VLAN_SLOT_COUNT; ++slot)
        d.vlanId[slot] = 1000 + slot;
    for (int32_t p = 0; p < ports; ++p) {
        PORTSETTING& s = d.port[p];
        s.portSpeed = SPEED_100_FDX;
        s.portUse = 0;
        s.autoCrossover = 0;
        s.speedDownshift = 0;
        s.flowControl = 1;
        s.vlanPortMode = VLAN_MODE_HYBRID;
        s.vlanAccess = 1 + p;
        for (int32_t slot = 0; slot < VLAN_SLOT_COUNT; ++slot)
            s.vlanTrunk[slot] = TRUNK_JOIN;
        for (int32_t g = 0; g < ports; ++g)
            s.vlanMultiple[g] = 1;
        s.dscpRemarkType = REMARK_AF;
        s.dscpRemarkClass = 3;
        s.policingUse = 1;
        s.policingSpeed = 10;
        s.shapingUse = 1;
        s.shapingSpeed = 30;
        s.mirroringSrcRx = 1;
        s.mirroringSrcTx = 1;
        s.loopDetectUse = 0;
        for (int32_t c = 0; c < d.counterSlots; ++c) {
            s.counterRxType[c] = 3 + c;
            s.counterTxType[c] = 4 + c;
        }
    }
    RefreshRecordSpeedIndexes(d);
}

}  // namespace testsupport
