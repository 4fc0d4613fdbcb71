#pragma once
// The switch node's operations on its record in use, as free functions over
// a SWITCHDATA so that they can be used and tested without a node: the node
// (L2SWITCHNODE) calls them from AttachData, UpdateModelInfo, SetMacAddress
// and UpdateSettingsChecksum. They run on the caller's thread and take no
// lock, like the node operations they serve.

#include "switch/SwitchData.h"

#include <cstdint>

// macText := the text of macAddress.
void RefreshRecordMacText(SWITCHDATA& record);

// modelCode, portCount and counterSlots from modelName (the model table).
void UpdateRecordModelInfo(SWITCHDATA& record);

// Per port, policingSpeedIndex and shapingSpeedIndex from the multipliers and
// qosSpeedUnit: the lowest index of the unit with that multiplier, else -2.
void RefreshRecordSpeedIndexes(SWITCHDATA& record);

// The derived fields a record gets when it is attached to a node: macText,
// the model fields and the two QoS speed indexes of every port.
void RefreshRecordDerivedFields(SWITCHDATA& record);

// Copies six octets into macAddress and refreshes macText.
void SetRecordMacAddress(SWITCHDATA& record, const uint8_t* mac);

// The neighbours a search response reports, as the record shows them: per
// port the MAC and whether there is one, and their count.
void CopyRecordNeighbours(SWITCHDATA& record, const SEARCHRESPONSE& response);

// settingsChecksum := the checksum of the record's settings; with syncToo 1
// also syncedChecksum. The system name is taken in the code page of the
// user-interface language.
void UpdateRecordSettingsChecksum(SWITCHDATA& record, int32_t syncToo);

// L2SWITCHNODE::AttachData: the node's data := record, its iconWnd :=
// window, then the record's derived fields are refreshed.
template <typename Window>
void AttachRecord(SWITCHDATA*& nodeData, Window*& nodeIconWnd, SWITCHDATA* record, Window* window)
{
    nodeData = record;
    nodeIconWnd = window;
    if (record)
        RefreshRecordDerivedFields(*record);
}
