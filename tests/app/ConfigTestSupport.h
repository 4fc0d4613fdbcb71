#pragma once
// Records and file texts for the configuration writer and reader tests.

#include "switch/SwitchData.h"

#include <cstdint>
#include <initializer_list>
#include <string>

// A record with factory defaults and the given identity, as registration
// leaves it for the model.
inline SWITCHDATA* MakeRecord(const char* model, const char* serial, const uint8_t (&mac)[6],
                              const char* firmware = "1.0.0")
{
    auto* record = new SWITCHDATA;
    record->SetDefaults();
    record->modelName = model;
    record->serialNumber = serial;
    record->firmwareRevision = firmware;
    for (int i = 0; i < 6; ++i)
        record->macAddress[i] = mac[i];
    record->macText = FormatMacAddress(mac);
    const SWITCHMODELINFO& info = GetModelInfoByName(model);
    record->portCount = info.portCount;
    record->counterSlots = info.counterSlots;
    return record;
}

// The lines as the file holds them: each ends in CR LF.
inline std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

inline constexpr uint8_t kMacA[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr uint8_t kMacB[6] = {0x0A, 0xBC, 0xDE, 0xF0, 0x01, 0x02};
