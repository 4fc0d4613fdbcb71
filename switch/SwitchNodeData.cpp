/*
 * Fills the fields of a switch record that follow from its other fields, from the model table or
 * from a search response. RefreshRecordDerivedFields joins the MAC text, model and speed index
 * steps for a newly attached record; the setters redo just the step their own change touches.
 */
#include "switch/SwitchNodeData.h"

#include "switch/SwitchHost.h"
#include "switch/SettingsChecksum.h"

#include <algorithm>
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
    // Whole: the configuration writer may read the record on another thread.
    const int32_t unit = LoadSharedInt(record.qosSpeedUnit);
    // Walks the whole port array, not just portCount entries, so the result does not depend on
    // UpdateRecordModelInfo having run before.
    for (PORTSETTING& setting : record.port) {
        StoreSharedInt(setting.policingSpeedIndex,
                       QosSpeedIndexOf(unit, LoadSharedInt(setting.policingSpeed)));
        StoreSharedInt(setting.shapingSpeedIndex,
                       QosSpeedIndexOf(unit, LoadSharedInt(setting.shapingSpeed)));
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

void CopyRecordNeighbours(SWITCHDATA& record, const SEARCHRESPONSE& response)
{
    static constexpr uint8_t kNoMac[MAC_ADDRESS_SIZE] = {};
    std::memset(record.neighbourMac, 0, sizeof record.neighbourMac);
    std::memset(record.neighbourPresent, 0, sizeof record.neighbourPresent);
    record.neighbourCount = 0;
    // The count comes from the response, so it is bounded before it indexes the arrays.
    const int32_t count = std::clamp(response.portMacCount, 0, SWITCH_PORT_MAX);
    for (int32_t k = 0; k < count; ++k) {
        // An all-zero MAC means no neighbour. The port index is kept: with MACs at 0 and 2 only,
        // entry 1 stays zero and neighbourCount is 2.
        if (std::memcmp(response.portMacs[k], kNoMac, MAC_ADDRESS_SIZE) == 0)
            continue;
        std::memcpy(record.neighbourMac[k], response.portMacs[k], MAC_ADDRESS_SIZE);
        record.neighbourPresent[k] = 1;
        ++record.neighbourCount;
    }
}

void UpdateRecordSettingsChecksum(SWITCHDATA& record, int32_t syncToo)
{
    const int32_t value = ComputeSettingsChecksum(record, SwitchHost().GetLanguage());
    record.settingsChecksum = value;
    if (syncToo == 1)
        record.syncedChecksum = value;
}
