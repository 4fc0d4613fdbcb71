#pragma once
// A richly configured switch record for tests and benchmarks: something off
// its default in every setting the reflection writes, for the record's own
// port and counter counts.

#include "switch/SwitchData.h"
#include "switch/SwitchNodeData.h"

#include <cstdint>

namespace testsupport {

inline void ConfigureRichly(SWITCHDATA& d)
{
    const int32_t ports = d.portCount;
    d.systemName = "Core-Rack-A";
    d.energySaving = 1;
    d.ledBrightness = 1;
    d.vlanId[1] = 10;
    d.vlanId[2] = 20;
    d.vlanId[3] = 30;
    d.vlanId[4] = 4094;
    d.vlanMultipleUse = 1;
    d.qosSpeedUnit = SPEED_UNIT_1M;
    d.mirroringUse = 1;
    d.mirroringDest = 5;
    d.loopDetectCount = 10;
    d.loopDetectTime = 5;
    d.loopDetectLinkdown = LINKDOWN_RECOVERY;
    d.loopDetectRecoveryTimer = 600;
    for (int32_t p = 0; p < ports; ++p) {
        PORTSETTING& s = d.port[p];
        s.portSpeed = p % 7 == 0 ? SPEED_AUTO : p % 6 + 1;
        s.portUse = p == ports - 2 ? 0 : 1;
        s.autoCrossover = p % 5 == 1 ? 0 : 1;
        s.speedDownshift = p % 4 == 2 ? 0 : 1;
        s.flowControl = p % 3 == 0 ? 1 : 0;
        s.vlanPortMode = p < ports / 3 ? VLAN_MODE_ACCESS : p < 2 * ports / 3 ? VLAN_MODE_TRUNK : VLAN_MODE_HYBRID;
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
        s.policingSpeed = p % 4 == 0 ? 5 : 1;   // 5 Mbit/s or the default
        s.shapingUse = p % 3 == 1 ? 1 : 0;
        s.shapingSpeed = p % 4 == 1 ? 10 : 1;   // 10 Mbit/s or the default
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

}  // namespace testsupport
