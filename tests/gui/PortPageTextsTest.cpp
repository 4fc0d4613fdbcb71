// The port pages' built-in texts and value mappings: every stored code maps
// to a list item or text inside its table, unknown codes included.

#include "screens/PortPageTexts.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PortPageTexts, SpeedCodesAndItems)
{
    // Unknown codes such as 0, 7 and -5 split two ways: the list falls back to item 0, the auto
    // entry, while the summary shows "-", so a bad code is not reported as auto-negotiation.
    const struct {
        int32_t code;
        int32_t item;
        const char* summary;
    } cases[] = {
        {SPEED_AUTO, 0, "Auto-negotiation"},
        {SPEED_10_HDX, 1, "10BASE-T half duplex (10-hdx)"},
        {SPEED_100_FDX, 4, "100BASE-TX full duplex (100-fdx)"},
        {SPEED_1000_FDX, 5, "1000BASE-T full duplex (1000-fdx)"},
        {0, 0, "-"},
        {7, 0, "-"},
        {-5, 0, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortSpeedToComboIndex(c.code), c.item) << c.code;
        EXPECT_STREQ(PortSpeedText(c.code, 0), c.summary) << c.code;
    }
    // The loop runs one step past both ends, -1 and PORT_SPEED_ITEM_COUNT, and both must give
    // SPEED_AUTO. Items 1 to 5 are their code minus one, so item 4 gives code 5.
    for (int32_t item = -1; item <= PORT_SPEED_ITEM_COUNT; ++item) {
        const int32_t code = ComboIndexToPortSpeed(item);
        EXPECT_EQ(code, item >= 1 && item <= 5 ? item + 1 : SPEED_AUTO) << item;
    }
    EXPECT_STREQ(PortSpeedItemText(0, 1), "自動判別(auto)");
    EXPECT_STREQ(PortSpeedItemText(5, 1), "1000BASE-T全二重(1000-fdx)");
}

TEST(PortPageTexts, DscpItemsRoundTrip)
{
    for (int32_t item = 0; item < DSCP_ITEM_COUNT; ++item) {
        int32_t type = -1;
        int32_t cls = -1;
        DscpValuesOfItem(item, type, cls);
        EXPECT_EQ(DscpItemOf(type, cls), item) << item;
    }
    // Starting both at -1 shows that the call writes its outputs even without a selection.
    int32_t type = -1;
    int32_t cls = -1;
    DscpValuesOfItem(-1, type, cls);  // no selection
    EXPECT_EQ(type, REMARK_OFF);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(DscpItemOf(REMARK_CS, 3), 0);  // class-selector remarking shows "do not use"
    // A class outside the table still means remarking is on, so it lands on item 1 and not on item
    // 0, "do not use".
    EXPECT_EQ(DscpItemOf(REMARK_AF, 0), 1);
    EXPECT_EQ(DscpItemOf(REMARK_AF, 9), 1);
    // The items run from high to low priority: item 1 is level 4, item 4 is level 1.
    EXPECT_STREQ(DscpItemText(1, 0), "priority level 4(highest priority)");
    EXPECT_STREQ(DscpItemText(4, 1), "優先度１");
}

TEST(PortPageTexts, RatesModesAndUnknownCodes)
{
    // The use flag comes first and wins: with 0 the speed index 5 is ignored.
    EXPECT_STREQ(QosRateText(0, 5, 0), "do not use");
    EXPECT_STREQ(QosRateText(1, 0, 0), "128kbps");
    EXPECT_STREQ(QosRateText(1, 8, 1), "540Mbps");
    EXPECT_STREQ(QosRateText(1, QOS_SPEED_INDEX_NONE, 0), "-");
    EXPECT_STREQ(QosRateText(1, 9, 0), "-");
    EXPECT_STREQ(QosRateItemText(QOS_RATE_ITEM_OFF, 1), "使用しない");
    // Items are the speed index plus one, because item 0 is "do not use": item 3 is index 2,
    // 1Mbps.
    EXPECT_STREQ(QosRateItemText(3, 0), "1Mbps");
    EXPECT_STREQ(QosRateItemText(QOS_RATE_ITEM_DASH, 0), "-");
    EXPECT_STREQ(VlanPortModeText(VLAN_MODE_HYBRID, 0), "hybrid port");
    EXPECT_STREQ(VlanPortModeText(VLAN_MODE_TRUNK, 1), "トランクポート");
    EXPECT_STREQ(VlanPortModeText(3, 0), "-");
}

TEST(PortPageTexts, CounterKindsNeverReadOutsideTheirTables)
{
    // Kinds 26 to 28 exist only for transmit and sit at items 18 to 20. A kind the transmit list
    // lacks, such as 20, falls back to "packets", whereas the receive side names it "-"; both then
    // select item 0.
    const struct {
        int32_t kind;
        const char* txName;
        int32_t txItem;
        const char* rxName;
        int32_t rxItem;
    } cases[] = {
        {0, "packets", 0, "packets", 0},
        {13, "total-good-packets", 13, "total-good-packets", 13},
        {20, "packets", 0, "crc-align-errors", 20},
        {25, "packets", 0, "control-packets", 25},
        {26, "drops", 18, "-", 0},
        {27, "collisions", 19, "-", 0},
        {28, "cfi-drop", 20, "-", 0},
        {29, "packets", 0, "-", 0},
        {-1, "packets", 0, "-", 0},
        {1000000, "packets", 0, "-", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TxCounterName(c.kind), c.txName) << c.kind;
        EXPECT_EQ(TxCounterItemOf(c.kind), c.txItem) << c.kind;
        EXPECT_EQ(RxCounterName(c.kind), c.rxName) << c.kind;
        EXPECT_EQ(RxCounterItemOf(c.kind), c.rxItem) << c.kind;
    }
    EXPECT_EQ(TxCounterKindOfItem(19), 27);
    EXPECT_EQ(TxCounterKindOfItem(-1), 0);
    EXPECT_EQ(RxCounterKindOfItem(20), 20);
    // Receive items equal their kinds up to 25, so 26 is the first index past that list and must
    // give kind 0.
    EXPECT_EQ(RxCounterKindOfItem(26), 0);
    EXPECT_EQ(RxCounterKindOfItem(-1), 0);
}

}  // namespace
