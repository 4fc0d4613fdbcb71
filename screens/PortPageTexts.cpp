/*
 * Maps stored port settings to list items and display texts, and list items back to stored values.
 * The tables are indexed by list item or by stored value, and each function shifts its argument to
 * fit its table. Text lookups mostly answer a value outside their table with "-", while the
 * conversions fall back to a default item or value, so a list with no selection still gives
 * something that can be stored.
 */
#include "screens/PortPageTexts.h"

#include "switch/CounterKinds.h"
#include "switch/SwitchData.h"

namespace {

constexpr const char* kNoValue = "-";

struct TWOLANGUAGES {
    const char* english;
    const char* japanese;

    // Any language other than 1 reads as English.
    const char* In(int32_t language) const { return language == 1 ? japanese : english; }
};

constexpr TWOLANGUAGES kDscpItems[DSCP_ITEM_COUNT] = {
    {"do not use", "使用しない"},
    {"priority level 4(highest priority)", "優先度４（最高優先度）"},
    {"priority level 3", "優先度３"},
    {"priority level 2", "優先度２"},
    {"priority level 1", "優先度１"},
};

// The remark values of each DSCP item.
struct DSCPVALUES {
    int32_t remarkType;
    int32_t remarkClass;
};
// The row order must match kDscpItems, since the same item indexes both: item 1, priority level 4,
// stores class 4, and item 4 stores class 1.
constexpr DSCPVALUES kDscpValues[DSCP_ITEM_COUNT] = {
    {REMARK_OFF, 0}, {REMARK_AF, 4}, {REMARK_AF, 3}, {REMARK_AF, 2}, {REMARK_AF, 1},
};

constexpr TWOLANGUAGES kRateOff = {"do not use", "使用しない"};
// Rates of the speed indexes 0 to 8, the same in both languages.
constexpr const char* kRates[QOS_SPEED_INDEX_COUNT] = {
    "128kbps", "512kbps", "1Mbps", "5Mbps", "10Mbps", "50Mbps", "100Mbps", "300Mbps", "540Mbps",
};

constexpr TWOLANGUAGES kPortModes[VLAN_MODE_COUNT] = {
    {"access port", "アクセスポート"},
    {"trunk port", "トランクポート"},
    {"hybrid port", "ハイブリッドポート"},
};

constexpr TWOLANGUAGES kPortSpeeds[PORT_SPEED_ITEM_COUNT] = {
    {"Auto-negotiation", "自動判別(auto)"},
    {"10BASE-T half duplex (10-hdx)", "10BASE-T半二重(10-hdx)"},
    {"10BASE-T full duplex (10-fdx)", "10BASE-T全二重(10-fdx)"},
    {"100BASE-TX half duplex (100-hdx)", "100BASE-TX半二重(100-hdx)"},
    {"100BASE-TX full duplex (100-fdx)", "100BASE-TX全二重(100-fdx)"},
    {"1000BASE-T full duplex (1000-fdx)", "1000BASE-T全二重(1000-fdx)"},
};

bool Within(int32_t value, int32_t count)
{
    return value >= 0 && value < count;
}

}  // namespace

const char* DscpItemText(int32_t item, int32_t language)
{
    return Within(item, DSCP_ITEM_COUNT) ? kDscpItems[item].In(language) : kNoValue;
}

int32_t DscpItemOf(int32_t remarkType, int32_t remarkClass)
{
    if (remarkType != REMARK_AF)
        return 0;
    // The item is 5 minus the class, so class 3 gives item 2. Class 4 shares the default with
    // unknown classes; a stored class 7 therefore shows as item 1, and DscpValuesOfItem turns that
    // item into class 4.
    switch (remarkClass) {
    case 1:
        return 4;
    case 2:
        return 3;
    case 3:
        return 2;
    default:
        return 1;
    }
}

void DscpValuesOfItem(int32_t item, int32_t& remarkType, int32_t& remarkClass)
{
    const DSCPVALUES& values = kDscpValues[Within(item, DSCP_ITEM_COUNT) ? item : 0];
    remarkType = values.remarkType;
    remarkClass = values.remarkClass;
}

const char* QosRateItemText(int32_t item, int32_t language)
{
    if (item == QOS_RATE_ITEM_OFF)
        return kRateOff.In(language);
    // Item 0 is the off entry, so the rates start one later: item 1 reads kRates[0], "128kbps",
    // and item 9 reads kRates[8], "540Mbps". Item 10 falls through to the dash.
    if (item >= 1 && item <= QOS_SPEED_INDEX_COUNT)
        return kRates[item - 1];
    return kNoValue;
}

const char* QosRateText(int32_t use, int32_t speedIndex, int32_t language)
{
    // Tested first, so the speed index is ignored while the function is off, even when it is out
    // of range.
    if (use == 0)
        return kRateOff.In(language);
    return Within(speedIndex, QOS_SPEED_INDEX_COUNT) ? kRates[speedIndex] : kNoValue;
}

const char* VlanPortModeText(int32_t mode, int32_t language)
{
    return Within(mode, VLAN_MODE_COUNT) ? kPortModes[mode].In(language) : kNoValue;
}

const char* PortSpeedItemText(int32_t item, int32_t language)
{
    return Within(item, PORT_SPEED_ITEM_COUNT) ? kPortSpeeds[item].In(language) : kNoValue;
}

int32_t PortSpeedToComboIndex(int32_t code)
{
    // Codes start at 1 and items at 0: code 4 gives item 3, "100BASE-TX half duplex (100-hdx)".
    return code >= SPEED_10_HDX && code <= SPEED_1000_FDX ? code - 1 : 0;
}

int32_t ComboIndexToPortSpeed(int32_t item)
{
    // Item 5 gives code 6; item -1 fails the lower bound and gives SPEED_AUTO.
    return item >= 1 && item < PORT_SPEED_ITEM_COUNT ? item + 1 : SPEED_AUTO;
}

const char* PortSpeedText(int32_t code, int32_t language)
{
    return code >= SPEED_AUTO && code <= SPEED_1000_FDX ? kPortSpeeds[code - 1].In(language)
                                                        : kNoValue;
}

std::string TxCounterName(int32_t kind)
{
    // The position is used without a range check here, so this relies on TxCounterTypeToIndex
    // returning a valid index for every kind.
    return CounterTypeNamesTx[TxCounterTypeToIndex(static_cast<uint32_t>(kind))];
}

std::string RxCounterName(int32_t kind)
{
    return Within(kind, COUNTER_NAMES_RX_COUNT) ? CounterTypeNamesRx[kind] : kNoValue;
}

int32_t TxCounterItemOf(int32_t kind)
{
    return TxCounterTypeToIndex(static_cast<uint32_t>(kind));
}

int32_t RxCounterItemOf(int32_t kind)
{
    return Within(kind, COUNTER_NAMES_RX_COUNT) ? kind : 0;
}

int32_t TxCounterKindOfItem(int32_t item)
{
    return TxCounterIndexToType(item);
}

int32_t RxCounterKindOfItem(int32_t item)
{
    // Receive items and kinds are the same numbers, so only the range needs checking.
    return Within(item, COUNTER_NAMES_RX_COUNT) ? item : 0;
}
