#pragma once
// Records and file texts for the configuration writer and reader tests.

#include "app/ConfigData.h"
#include "switch/SwitchData.h"

#include <sys/fsuid.h>
#include <unistd.h>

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

// Fills a record with a non-default value for every kind of setting line.
inline void FillRich(SWITCHDATA& r)
{
    const bool big = r.portCount == 24;
    const int last = r.portCount - 1;
    r.nameDefaulted = 1;
    r.systemName = "core-sw_1";
    r.energySaving = 1;
    r.ledBrightness = 1;
    r.port[0].portSpeed = 2;
    r.port[last].portSpeed = 6;
    r.port[1].portUse = 0;
    r.port[2].autoCrossover = 0;
    r.port[3].speedDownshift = 0;
    r.port[last].flowControl = 1;
    r.vlanId[1] = 100;
    r.vlanId[2] = 3;  // equal to its slot number: restored by the read
    r.vlanId[255] = 4094;
    r.port[0].vlanPortMode = 1;
    r.port[1].vlanPortMode = 2;
    r.port[0].vlanAccess = 1;
    r.port[1].vlanAccess = 2;
    r.port[0].vlanTrunk[1] = 1;
    r.port[0].vlanTrunk[255] = 1;
    r.vlanMultipleUse = 1;
    r.port[2].vlanMultiple[0] = 1;
    r.port[2].vlanMultiple[last] = 1;
    r.port[3].dscpRemarkType = 1;
    r.port[4].dscpRemarkClass = 4;
    if (big) {
        r.qosSpeedUnit = 0;
        r.port[5].policingUse = 1;
        r.port[5].policingSpeed = 4;
        r.port[6].shapingUse = 1;
        r.port[6].shapingSpeed = 31;
    }
    r.mirroringUse = 1;
    r.mirrorDestDefaulted = 1;
    r.mirroringDest = 2;
    r.port[4].mirroringSrcRx = 1;
    r.port[5].mirroringSrcTx = 1;
    r.port[6].counterRxType[0] = 25;
    r.port[6].counterRxType[2] = 18;
    r.port[7].counterTxType[1] = 26;
    r.port[7].counterTxType[2] = 17;
    if (big) {
        r.port[7].counterTxType[4] = 28;
        r.port[20].loopDetectUse = 0;
    }
    r.loopDetectCount = 65535;
    r.loopDetectTime = 60;
    r.loopDetectLinkdown = 2;
    r.loopDetectRecoveryTimer = 86400;
    r.port[last].loopDetectUse = 0;
}

// count richly set 24-port switches (MACs 00:11:22:33:44:50 on, serial
// numbers SN-0 on), added to data: a file of some kilobytes per switch.
inline void AddRichSwitches(CConfigData& data, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(0x50 + i)};
        SWITCHDATA* record = MakeRecord("QVR4300-24G", ("SN-" + std::to_string(i)).c_str(), mac);
        FillRich(*record);
        data.AddSwitch(record);
    }
}

// The user the tests stand for when they run as root.
inline constexpr uid_t kNobody = 65534;

// Runs step as a user would: when the test runs as root (whom no file is
// refused), with this thread's file-system identity that of nobody for the
// step (the tool's other threads do nothing with files meanwhile). false
// when root's identity could not be taken back.
template <class Step>
bool AsTheUser(Step step)
{
    const bool root = geteuid() == 0;
    if (root)
        setfsuid(kNobody);
    step();
    if (!root)
        return true;
    setfsuid(0);
    return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == 0;
}
