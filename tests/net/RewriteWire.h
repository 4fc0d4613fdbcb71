#pragma once
// What the wire tests of rewrites during configuration checks share: a
// record with many settings the switch lacks, the file the load page reads,
// and whether a simulated switch holds a record.

#include "sim/Simulator.h"
#include "switch/SwitchData.h"

#include <fstream>
#include <string>

namespace rewritewire {

// Many non-default settings, so that a push takes a while: VLAN IDs
// vidBase + 1 to vidBase + 20 in slots 1 to 20, and ports 0 to 7 trunks that
// join all of them (160 vlan-trunk sets).
inline void ConfigureManyTrunks(SWITCHDATA& d, const std::string& name, int32_t vidBase)
{
    d.systemName = name;
    for (int32_t slot = 1; slot <= 20; ++slot)
        d.vlanId[slot] = vidBase + slot;
    for (int32_t p = 0; p < 8; ++p) {
        d.port[p].vlanPortMode = VLAN_MODE_TRUNK;
        for (int32_t slot = 1; slot <= 20; ++slot)
            d.port[p].vlanTrunk[slot] = TRUNK_JOIN;
    }
}

// The switch's file for the load page: system name "loaded-24",
// loopdetect-count 9 and VLAN 300 in slot 3.
inline void WriteLoadFile(const std::string& path, const SIMMAC& mac)
{
    std::ofstream(path, std::ios::binary)
        << "switch select " << FormatSimMac(mac) << "\r\n"
        << "#switch control function get model-name QVR4300-24G\r\n"
        << "switch control function set system-name loaded-24\r\n"
        << "switch control function set loopdetect-count 9\r\n"
        << "switch control function set vlan-id 3 300\r\n";
}

// The switch holds the record: same settings checksum and system name.
inline bool SwitchHolds(const CSimulator& sim, const SIMMAC& mac, const SWITCHDATA& d)
{
    int32_t checksum = 0;
    std::string name;
    return sim.GetChecksum(mac, checksum) && sim.GetSystemName(mac, name) &&
           checksum == d.settingsChecksum.load() && name == d.systemName.Get();
}

}  // namespace rewritewire
