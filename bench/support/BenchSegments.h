#pragma once
// The segments of simulated switches the benchmarks register: two switches
// (a QVR4300-8G below the PC, a QVR4300-24G below the 8G) and eight (a
// QVR4300-24G below the PC and seven switches below its ports 2 to 8).

#include "sim/Simulator.h"

#include <cstdint>
#include <vector>

namespace benchwire {

inline SIMSWITCHCONFIG SwitchConfig(int32_t model, const SIMMAC& mac, const char* serial,
                                    const SIMMAC& parent = {}, int32_t parentPort = 0)
{
    SIMSWITCHCONFIG config;
    config.model = model;
    config.mac = mac;
    config.serialNumber = serial;
    config.parentMac = parent;
    config.parentPort = parentPort;
    config.uplinkPort = 1;
    return config;
}

// The switches' configurations and MACs, in the order they are added.
struct SEGMENT {
    std::vector<SIMSWITCHCONFIG> configs;
    std::vector<SIMMAC> macs;

    void Add(const SIMSWITCHCONFIG& config)
    {
        configs.push_back(config);
        macs.push_back(config.mac);
    }
};

inline SEGMENT TwoSwitches()
{
    constexpr SIMMAC eight{0x02, 0x4E, 0x00, 0x00, 0x08, 0x01};
    constexpr SIMMAC twentyFour{0x02, 0x4E, 0x00, 0x00, 0x24, 0x01};
    SEGMENT segment;
    segment.Add(SwitchConfig(SIM_MODEL_8G, eight, "S8-0001"));
    segment.Add(SwitchConfig(SIM_MODEL_24G, twentyFour, "S24-0001", eight, 2));
    return segment;
}

inline SEGMENT EightSwitches()
{
    static const char* const kSerials[] = {"M-0001", "M-0002", "M-0003", "M-0004",
                                           "M-0005", "M-0006", "M-0007"};
    const SIMMAC root{0x02, 0x4E, 0x00, 0x01, 0x00, 0x01};
    SEGMENT segment;
    segment.Add(SwitchConfig(SIM_MODEL_24G, root, "M24-0000"));
    for (int i = 1; i < 8; ++i) {
        const SIMMAC mac{0x02, 0x4E, 0x00, 0x01, 0x00, static_cast<uint8_t>(0x01 + i)};
        segment.Add(
            SwitchConfig(i % 2 ? SIM_MODEL_8G : SIM_MODEL_24G, mac, kSerials[i - 1], root, i + 1));
    }
    return segment;
}

// Adds the segment's switches and starts the simulator; false with the
// reason printed.
inline bool StartSegment(CSimulator& sim, const SEGMENT& segment)
{
    ERRORINFO error;
    for (const SIMSWITCHCONFIG& config : segment.configs)
        if (!sim.AddSwitch(config, error)) {
            std::fprintf(stderr, "simulator: %s\n", error.text.c_str());
            return false;
        }
    if (!sim.Start(error)) {
        std::fprintf(stderr, "simulator: %s\n", error.text.c_str());
        return false;
    }
    return true;
}

}  // namespace benchwire
