#pragma once
// The speed-unit rules of the QoS page. Shaping and policing rates are
// multiples of one unit the whole switch shares (qosSpeedUnit), so a port's
// two rates and the rates every other port uses must agree on it. Given the
// switch record, the port and the two list selections, EvaluateQosUnits
// decides which rate items stay choosable, and what OK does: refuse the
// combination, or which unit to send with which rates. Pure; any thread.

#include "screens/PortPageTexts.h"

#include <cstdint>

struct SWITCHDATA;

constexpr int32_t QOS_CHOICE_OFF = -1;   // "do not use" or no selection
constexpr int32_t QOS_CHOICE_DASH = -2;  // the "-" item: the stored raw rate is kept

struct QOSUNITRULES {
    // -1 when no other port has shaping or policing in use, else the
    // switch's qosSpeedUnit.
    int32_t fixedUnit = -1;
    // Whether the list holds the "-" item: the port's function is in use
    // with a stored rate that matches no speed index.
    int32_t shapingDashItem = 0;
    int32_t policingDashItem = 0;
    // Per list item (QOS_RATE_ITEM_OFF to QOS_RATE_ITEM_DASH): 1 choosable,
    // 0 greyed for its unit. Item 0 is always choosable.
    int32_t shapingEnabled[QOS_RATE_ITEM_COUNT] = {};
    int32_t policingEnabled[QOS_RATE_ITEM_COUNT] = {};
    // What OK does with the selections (24-port model only; the 8-port model
    // sends DSCP alone): the speed index 0 to 8, QOS_CHOICE_DASH or
    // QOS_CHOICE_OFF per function; 1 when the combination needs two units
    // (nothing is sent); the unit to send, -1 for none.
    int32_t shapingChoice = QOS_CHOICE_OFF;
    int32_t policingChoice = QOS_CHOICE_OFF;
    int32_t conflict = 0;
    int32_t speedUnitToSend = -1;
};

// The list item that shows a stored rate: 0 when the function is off, the
// "-" item for a stored rate without an index, else the index's item.
int32_t QosRateItemOf(int32_t use, int32_t speedIndex);

// The rules for port of record with the shaping and policing list items
// selected (-1 for no selection).
QOSUNITRULES EvaluateQosUnits(const SWITCHDATA& record, int32_t port, int32_t shapingItem,
                              int32_t policingItem);
