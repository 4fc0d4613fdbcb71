#include "switch/SwitchData.h"

#include "switch/SwitchHost.h"

#include <cstdio>

// ---- SHAREDTEXT ----

SHAREDTEXT& SHAREDTEXT::operator=(const SHAREDTEXT& other)
{
    if (this != &other)
        Set(other.Get());  // copied out first: the two locks are never held together
    return *this;
}

SHAREDTEXT& SHAREDTEXT::operator=(std::string_view text)
{
    Set(text);
    return *this;
}

std::string SHAREDTEXT::Get() const
{
    std::lock_guard<std::mutex> guard(lock);
    return value;
}

void SHAREDTEXT::Set(std::string_view text)
{
    std::string replacement(text);
    std::lock_guard<std::mutex> guard(lock);
    value.swap(replacement);
}

bool SHAREDTEXT::empty() const
{
    std::lock_guard<std::mutex> guard(lock);
    return value.empty();
}

bool SHAREDTEXT::operator==(std::string_view text) const
{
    std::lock_guard<std::mutex> guard(lock);
    return value == text;
}

bool SHAREDTEXT::operator==(const SHAREDTEXT& other) const
{
    if (this == &other)
        return true;
    return *this == std::string_view(other.Get());
}

// ---- Models ----

const SWITCHMODELINFO& GetModelInfo(int32_t modelCode)
{
    for (const SWITCHMODELINFO& model : SwitchModelTable) {
        if (model.modelCode == modelCode)
            return model;
    }
    return SwitchModelTable[0];
}

const SWITCHMODELINFO& GetModelInfoByName(std::string_view text)
{
    for (const SWITCHMODELINFO& model : SwitchModelTable) {
        if (model.modelName && text == model.modelName)
            return model;
    }
    return SwitchModelTable[0];
}

int32_t ModelCodeFromName(std::string_view text)
{
    return GetModelInfoByName(text).modelCode;
}

std::string DefaultSystemName(std::string_view modelName, std::string_view serialNumber)
{
    std::string name;
    name.reserve(modelName.size() + 1 + serialNumber.size());
    name.append(modelName).append("_").append(serialNumber);
    return name;
}

// ---- QoS speed table ----

int32_t QosSpeedUnitOfIndex(int32_t index)
{
    if (index < 0 || index >= QOS_SPEED_INDEX_COUNT)
        return QOS_SPEED_INDEX_NONE;
    return QosSpeedUnitTable[index];
}

int32_t QosSpeedIndexOf(int32_t speedUnit, int32_t multiplier)
{
    for (int32_t index = 0; index < QOS_SPEED_INDEX_COUNT; ++index) {
        if (QosSpeedUnitTable[index] == speedUnit && QosSpeedTable[index] == multiplier)
            return index;
    }
    return QOS_SPEED_INDEX_NONE;
}

// ---- Frame-counter kinds ----

const char* const CounterTypeNamesRx[COUNTER_NAMES_RX_COUNT] = {
    "packets",                          // 0
    "broadcast-and-multicast-packets",  // 1
    "total-error-packets",              // 2
    "broadcast-packets",                // 3
    "multicast-packets",                // 4
    "packets-64-octets",                // 5
    "packets-65-to-127-octets",         // 6
    "packets-128-to-255-octets",        // 7
    "packets-256-to-511-octets",        // 8
    "packets-512-to-1023-octets",       // 9
    "packets-1024-to-1526-octets",      // 10
    "pause",                            // 11
    "fifo-drops",                       // 12
    "total-good-packets",               // 13
    "class-0",                          // 14
    "class-1",                          // 15
    "class-2",                          // 16
    "class-3",                          // 17
    "backward-drops",                   // 18, receive only
    "classifier-drops",                 // 19
    "crc-align-errors",                 // 20
    "under-size-packets",               // 21
    "over-size-packets",                // 22
    "fragments",                        // 23
    "jabbers",                          // 24
    "control-packets",                  // 25
};

const char* const CounterTypeNamesTx[COUNTER_NAMES_TX_COUNT] = {
    "packets",                          // 0
    "broadcast-and-multicast-packets",  // 1
    "total-error-packets",              // 2
    "broadcast-packets",                // 3
    "multicast-packets",                // 4
    "packets-64-octets",                // 5
    "packets-65-to-127-octets",         // 6
    "packets-128-to-255-octets",        // 7
    "packets-256-to-511-octets",        // 8
    "packets-512-to-1023-octets",       // 9
    "packets-1024-to-1526-octets",      // 10
    "pause",                            // 11
    "fifo-drops",                       // 12
    "total-good-packets",               // 13
    "class-0",                          // 14
    "class-1",                          // 15
    "class-2",                          // 16
    "class-3",                          // 17
    "drops",                            // position 18: kind 26, send only
    "collisions",                       // position 19: kind 27
    "cfi-drop",                         // position 20: kind 28
};

// ---- Records ----

void PORTSETTING::SetDefaults()
{
    portUse = 1;
    autoCrossover = 1;
    portSpeed = SPEED_AUTO;
    speedDownshift = 1;
    flowControl = 0;
    mirroringSrcTx = 0;
    mirroringSrcRx = 0;
    loopDetectUse = 1;
    dscpRemarkType = REMARK_OFF;
    dscpRemarkClass = 0;
    shapingUse = 0;
    shapingSpeedIndex = 2;
    shapingSpeed = 1;
    policingUse = 0;
    policingSpeedIndex = 2;
    policingSpeed = 1;
    vlanPortMode = VLAN_MODE_ACCESS;
    vlanAccess = 0;
    for (int32_t& member : vlanTrunk)
        member = TRUNK_LEAVE;
    for (int32_t& member : vlanMultiple)
        member = 0;
    for (int32_t slot = 0; slot < COUNTER_SLOT_MAX; ++slot) {
        counterTxType[slot] = CounterTypeDefaultTx[slot];
        counterRxType[slot] = CounterTypeDefaultRx[slot];
    }
}

void PORTSTATUS::SetDefaults()
{
    linkStatus = LINK_DOWN;
    loopStatus = LOOP_STATUS_NORMAL;
    octetsTx = 0;
    octetsRx = 0;
    for (int32_t slot = 0; slot < COUNTER_SLOT_MAX; ++slot) {
        framesTx[slot] = 0;
        framesRx[slot] = 0;
    }
}

void SWITCHDATA::SetDefaults()
{
    for (uint8_t& octet : macAddress)
        octet = 0;
    settingsChecksum = -1;
    syncedChecksum = -1;
    configChecked = 0;
    state = SWSTATE_UNCHECKED;
    systemName.Set("");
    modelName.Set(MODEL_NAME_UNKNOWN);
    serialNumber.Set("");
    firmwareRevision.Set("");
    energySaving = 0;
    ledBrightness = 0;
    fanAlarm = 0;
    mirroringDest = 7;
    loopDetectCount = 3;
    loopDetectLinkdown = LINKDOWN_NONE;
    loopDetectRecoveryTimer = 300;
    qosSpeedUnit = SPEED_UNIT_32M;
    mirroringUse = 0;
    for (int32_t& id : vlanId)
        id = 1;
    vlanMultipleUse = 0;
    macText.Set(FormatMacAddress(macAddress));
    modelCode = MODEL_UNKNOWN;
    portCount = 0;
    counterSlots = 0;
    for (auto& mac : neighbourMac) {
        for (uint8_t& octet : mac)
            octet = 0;
    }
    for (int32_t& present : neighbourPresent)
        present = 0;
    neighbourCount = 0;
    macAddressAging = 1;
    macAddressAgingTimer = 300;
    loopDetectTime = 3;
    for (PORTSETTING& setting : port)
        setting.SetDefaults();
    for (PORTSTATUS& status : portStatus)
        status.SetDefaults();
    boundToSwitch = 0;
    nameDefaulted = 0;
    mirrorDestDefaulted = 0;
    delete failedCommands;
    failedCommands = nullptr;
}

// ---- Operations on a record ----

std::string FormatMacAddress(const uint8_t* mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

void AppendFailedCommand(SWITCHDATA& record, const std::string& line)
{
    if (!record.failedCommands)
        record.failedCommands = new std::list<std::string>();
    record.failedCommands->push_back(line);
}

void NormalizeSwitchData(SWITCHDATA& record)
{
    const std::string modelName = record.modelName.Get();

    if (!record.nameDefaulted) {
        const std::string serialNumber = record.serialNumber.Get();
        if (!modelName.empty() && !serialNumber.empty())
            record.systemName.Set(DefaultSystemName(modelName, serialNumber));
        record.nameDefaulted = 1;
    }

    const SWITCHMODELINFO& model = GetModelInfoByName(modelName);
    if (!record.mirrorDestDefaulted) {
        record.mirroringDest = model.normalizedMirroringDest;
        record.mirrorDestDefaulted = 1;
        return;
    }

    const int32_t lastPort = model.portCount - 1;
    switch (model.modelCode) {
    case MODEL_24PORT:
        if (record.mirroringDest > lastPort)
            record.mirroringDest = lastPort;
        break;
    case MODEL_8PORT:
        if (record.mirroringDest > lastPort) {
            // A destination the 8-port model cannot have: refused like a
            // rejected setting, so the user sees it in the failed list and log.
            const std::string message =
                SwitchHost().LoadLocalizedString(2111);  // "Illegal parameter."
            char line[96];
            std::snprintf(line, sizeof line, "%s %s %s %s %s %lld", "switch", "control", "function",
                          "set", "mirroring-dest",
                          static_cast<long long>(record.mirroringDest) + 1);
            AppendFailedCommand(record, line);
            SwitchHost().WriteErrorLog(record.macText.Get(), line, message);
            record.mirroringDest = lastPort;
        }
        break;
    default:
        record.mirroringDest = model.normalizedMirroringDest;
        break;
    }
}
