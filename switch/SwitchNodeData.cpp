#include "switch/SwitchNodeData.h"

#include "switch/SwitchHost.h"
#include "switch/SettingsChecksum.h"

#include <cstring>

void RefreshRecordMacText(SWITCHDATA& record)
{
    record.macText.Set(FormatMacAddress(record.macAddress));
}

void UpdateRecordModelInfo(SWITCHDATA& record)
{
    const SWITCHMODELINFO& model = GetModelInfoByName(record.modelName.Get());
    record.modelCode = model.modelCode;
    record.portCount = model.portCount;
    record.counterSlots = model.counterSlots;
}

void RefreshRecordSpeedIndexes(SWITCHDATA& record)
{
    for (PORTSETTING& setting : record.port) {
        setting.policingSpeedIndex = QosSpeedIndexOf(record.qosSpeedUnit, setting.policingSpeed);
        setting.shapingSpeedIndex = QosSpeedIndexOf(record.qosSpeedUnit, setting.shapingSpeed);
    }
}

void RefreshRecordDerivedFields(SWITCHDATA& record)
{
    RefreshRecordMacText(record);
    UpdateRecordModelInfo(record);
    RefreshRecordSpeedIndexes(record);
}

void SetRecordMacAddress(SWITCHDATA& record, const uint8_t* mac)
{
    std::memcpy(record.macAddress, mac, sizeof record.macAddress);
    RefreshRecordMacText(record);
}

void UpdateRecordSettingsChecksum(SWITCHDATA& record, int32_t syncToo)
{
    const int32_t value = ComputeSettingsChecksum(record, SwitchHost().GetLanguage());
    record.settingsChecksum = value;
    if (syncToo == 1)
        record.syncedChecksum = value;
}
