#include "screens/QosUnitRules.h"

#include "switch/SwitchData.h"

#include <algorithm>

namespace {

bool IsSpeedIndex(int32_t choice)
{
    return choice >= 0 && choice < QOS_SPEED_INDEX_COUNT;
}

// The unit of a rate item: none (-1) for "do not use" and no selection, the
// switch's unit for "-", else the unit of the item's speed index.
int32_t UnitOfItem(int32_t item, int32_t dashUnit)
{
    if (item == QOS_RATE_ITEM_DASH)
        return dashUnit;
    if (item >= 1 && item <= QOS_SPEED_INDEX_COUNT)
        return QosSpeedUnitOfIndex(item - 1);
    return -1;
}

int32_t ChoiceOfItem(int32_t item)
{
    if (item >= 1 && item <= QOS_SPEED_INDEX_COUNT)
        return item - 1;
    return item == QOS_RATE_ITEM_DASH ? QOS_CHOICE_DASH : QOS_CHOICE_OFF;
}

// Greys every rate item whose unit differs from otherUnit (when it is set).
void MarkAvailable(int32_t (&enabled)[QOS_RATE_ITEM_COUNT], int32_t otherUnit, int32_t dashUnit)
{
    enabled[QOS_RATE_ITEM_OFF] = 1;
    for (int32_t item = 1; item < QOS_RATE_ITEM_COUNT; ++item) {
        const int32_t unit = UnitOfItem(item, dashUnit);
        enabled[item] = otherUnit >= 0 && otherUnit != unit ? 0 : 1;
    }
}

// The unit OK sends for the port's two choices, checked against the rates
// every other port uses; false on a conflict.
bool DecideUnit(const SWITCHDATA& d, int32_t port, int32_t portCount, QOSUNITRULES& rules)
{
    const int32_t shaping = rules.shapingChoice;
    const int32_t policing = rules.policingChoice;
    const bool ownIndex = IsSpeedIndex(shaping) || IsSpeedIndex(policing);
    int32_t unit = SPEED_UNIT_32M;
    if (IsSpeedIndex(shaping) && IsSpeedIndex(policing)) {
        unit = QosSpeedUnitOfIndex(shaping);
        if (QosSpeedUnitOfIndex(policing) != unit)
            return false;
    } else if (IsSpeedIndex(shaping)) {
        unit = QosSpeedUnitOfIndex(shaping);
    } else if (IsSpeedIndex(policing)) {
        unit = QosSpeedUnitOfIndex(policing);
    }

    bool otherDash = false;
    for (int32_t i = 0; i < portCount; ++i) {
        if (i == port)
            continue;
        const PORTSETTING& other = d.port[i];
        const int32_t uses[2][2] = {{other.shapingUse, other.shapingSpeedIndex},
                                    {other.policingUse, other.policingSpeedIndex}};
        for (const auto& [use, index] : uses) {
            if (use != 1)
                continue;
            if (index == QOS_SPEED_INDEX_NONE) {
                otherDash = true;
                continue;
            }
            if (QosSpeedUnitOfIndex(index) == unit)
                continue;
            if (ownIndex)
                return false;
            unit = d.qosSpeedUnit;
        }
    }
    const bool ownDash = shaping == QOS_CHOICE_DASH || policing == QOS_CHOICE_DASH;
    rules.speedUnitToSend = ownDash || otherDash ? -1 : unit;
    return true;
}

}  // namespace

int32_t QosRateItemOf(int32_t use, int32_t speedIndex)
{
    if (use == 0)
        return QOS_RATE_ITEM_OFF;
    return IsSpeedIndex(speedIndex) ? speedIndex + 1 : QOS_RATE_ITEM_DASH;
}

QOSUNITRULES EvaluateQosUnits(const SWITCHDATA& d, int32_t port, int32_t shapingItem,
                              int32_t policingItem)
{
    QOSUNITRULES rules;
    const int32_t portCount = std::clamp(d.portCount.load(), 0, SWITCH_PORT_MAX);
    if (port < 0 || port >= portCount)
        return rules;
    for (int32_t i = 0; i < portCount; ++i) {
        if (i != port && (d.port[i].shapingUse == 1 || d.port[i].policingUse == 1)) {
            rules.fixedUnit = d.qosSpeedUnit;
            break;
        }
    }
    const PORTSETTING& own = d.port[port];
    rules.shapingDashItem = own.shapingUse == 1 && own.shapingSpeedIndex == QOS_SPEED_INDEX_NONE;
    rules.policingDashItem = own.policingUse == 1 && own.policingSpeedIndex == QOS_SPEED_INDEX_NONE;
    const int32_t dashUnit = d.qosSpeedUnit;

    // Availability: each list offers the rates of the unit the other list
    // (or, failing that, the other ports) already takes.
    int32_t shapingUnit = UnitOfItem(shapingItem, dashUnit);
    int32_t policingUnit = UnitOfItem(policingItem, dashUnit);
    if (policingUnit == -1)
        policingUnit = rules.fixedUnit;
    MarkAvailable(rules.shapingEnabled, policingUnit, dashUnit);
    if (shapingUnit == -1 && rules.fixedUnit != -1)
        shapingUnit = rules.fixedUnit;
    MarkAvailable(rules.policingEnabled, shapingUnit, dashUnit);

    // OK: the rates exist on the 24-port model only.
    if (d.modelCode != MODEL_24PORT)
        return rules;
    rules.shapingChoice = ChoiceOfItem(shapingItem);
    rules.policingChoice = ChoiceOfItem(policingItem);
    if (!DecideUnit(d, port, portCount, rules)) {
        rules.conflict = 1;
        rules.speedUnitToSend = -1;
    }
    return rules;
}
