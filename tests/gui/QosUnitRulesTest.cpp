// The QoS page's speed-unit rules: which rate items each list offers for the
// selections and the other ports' rates, and what OK does (conflict, the
// choices, the unit to send). One table over a 24-port record.

#include "screens/QosUnitRules.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Rate items: 0 off, 1 128k, 2 512k (unit 0), 3 1M, 4 5M, 5 10M (unit 1),
// 6 50M, 7 100M, 8 300M (unit 2), 9 540M (unit 3), 10 "-".
constexpr int32_t OFF = 0;
constexpr int32_t R128K = 1;
constexpr int32_t R1M = 3;
constexpr int32_t R5M = 4;
constexpr int32_t R50M = 6;
constexpr int32_t R540M = 9;
constexpr int32_t DASH = 10;
constexpr int32_t NONE = -1;

// The defaults leave every port without a rate in use. With 24 ports the valid indexes are 0 to
// 23, which makes port 24 the first one outside the record.
SWITCHDATA Record(int32_t model)
{
    SWITCHDATA d;
    d.SetDefaults();
    d.modelCode = model;
    d.portCount = model == MODEL_24PORT ? 24 : 8;
    d.counterSlots = model == MODEL_24PORT ? 5 : 3;
    return d;
}

// Takes a stored speed index, not a list item; the item is one higher. Index 3 is 5Mbps, shown as
// item 4 (R5M), and index 5 is 50Mbps, item 6 (R50M).
void UseShaping(SWITCHDATA& d, int32_t port, int32_t index)
{
    d.port[port].shapingUse = 1;
    d.port[port].shapingSpeedIndex = index;
}

void UsePolicing(SWITCHDATA& d, int32_t port, int32_t index)
{
    d.port[port].policingUse = 1;
    d.port[port].policingSpeedIndex = index;
}

// One row: the record and the selections going in, then everything EvaluateQosUnits must answer.
// An empty prepare leaves the record as Record made it.
struct QOSCASE {
    const char* name;
    int32_t model;
    std::function<void(SWITCHDATA&)> prepare;
    int32_t port;
    int32_t shapingItem;
    int32_t policingItem;
    // Expected: per item 0 to 10, '1' choosable, '0' greyed.
    const char* shapingEnabled;
    const char* policingEnabled;
    // The unit that rates on other ports impose on this one, or -1 when no other port uses a rate.
    int32_t fixedUnit;
    // Choices are speed indexes, not items: R1M (item 3) gives 2. Off or undecided gives -1, and a
    // kept "-" rate gives -2.
    int32_t shapingChoice;
    int32_t policingChoice;
    int32_t conflict;
    // -1 means that no unit is sent: on a conflict, with a raw rate involved, on the 8-port model
    // or for a port outside the record.
    int32_t unitToSend;
};

// The parameter is a reference to an array of exactly QOS_RATE_ITEM_COUNT entries, so an array of
// another size does not compile.
std::string Mask(const int32_t (&enabled)[QOS_RATE_ITEM_COUNT])
{
    std::string mask;
    for (const int32_t e : enabled)
        mask += e ? '1' : '0';
    return mask;
}

// Cases print as their names (in test lists and failures).
void PrintTo(const QOSCASE& c, std::ostream* os)
{
    *os << c.name;
}

// Each list is greyed by the other list's selection. With shaping at 1Mbps and policing at 50Mbps,
// shaping offers off and items 6 to 8, while policing offers off and items 3 to 5, so neither
// selection is open in its own list.
const std::vector<QOSCASE>& Cases()
{
    static const std::vector<QOSCASE> cases = {
        {"nothing used anywhere: all offered, unit 32M sent", MODEL_24PORT, nullptr, 4, OFF, OFF,
         "11111111111", "11111111111", -1, -1, -1, 0, SPEED_UNIT_32M},
        {"no selection counts as do not use", MODEL_24PORT, nullptr, 4, NONE, NONE, "11111111111",
         "11111111111", -1, -1, -1, 0, SPEED_UNIT_32M},
        {"shaping 1Mbps leaves policing only the 1M unit", MODEL_24PORT, nullptr, 4, R1M, OFF,
         "11111111111", "10011100000", -1, 2, -1, 0, SPEED_UNIT_1M},
        {"policing 540Mbps leaves shaping only 540Mbps", MODEL_24PORT, nullptr, 0, OFF, R540M,
         "10000000011", "11111111111", -1, -1, 8, 0, SPEED_UNIT_32M},
        {"another port's 5Mbps fixes the unit of both lists", MODEL_24PORT,
         [](SWITCHDATA& d) {
             d.qosSpeedUnit = SPEED_UNIT_1M;
             UseShaping(d, 9, 3);
         },
         4, OFF, OFF, "10011100001", "10011100001", SPEED_UNIT_1M, -1, -1, 0, SPEED_UNIT_1M},
        {"a stored 50Mbps against another port's 5Mbps is a conflict", MODEL_24PORT,
         [](SWITCHDATA& d) {
             // The port's own selection goes before the unit fixed by others: policing follows the
             // 50Mbps chosen for shaping and offers items 6 to 8, while shaping, with policing
             // off, follows port 9's 1M unit.
             d.qosSpeedUnit = SPEED_UNIT_1M;
             UseShaping(d, 9, 3);
             UseShaping(d, 4, 5);
         },
         4, R50M, OFF, "10011100001", "10000011100", SPEED_UNIT_1M, 5, -1, 1, -1},
        {"the port's own two rates in two units are a conflict", MODEL_24PORT, nullptr, 2, R1M,
         R50M, "10000011100", "10011100000", -1, 2, 5, 1, -1},
        {"the same unit on both rates is fine", MODEL_24PORT, nullptr, 2, R1M, R5M, "10011100000",
         "10011100000", -1, 2, 3, 0, SPEED_UNIT_1M},
        {"other ports in use only by policing also fix the unit", MODEL_24PORT,
         [](SWITCHDATA& d) {
             // Port 23 is the last one and uses policing alone, so the search has to reach the end
             // of the record and look at both kinds of rate.
             d.qosSpeedUnit = SPEED_UNIT_128K;
             UsePolicing(d, 23, 1);
         },
         0, OFF, R128K, "11100000001", "11100000001", SPEED_UNIT_128K, -1, 0, 0, SPEED_UNIT_128K},
        {"the port itself does not fix its own unit", MODEL_24PORT,
         [](SWITCHDATA& d) {
             // Port 4 is also the port being evaluated; counting its stored 5Mbps would fix the
             // unit at 1M and keep the user from changing it.
             d.qosSpeedUnit = SPEED_UNIT_1M;
             UseShaping(d, 4, 3);
         },
         4, OFF, OFF, "11111111111", "11111111111", -1, -1, -1, 0, SPEED_UNIT_32M},
        {"both off takes the unit other ports use, however many", MODEL_24PORT,
         [](SWITCHDATA& d) {
             // Index 5 is 50Mbps and index 0 is 128kbps, so the two ports disagree; the fixed unit
             // is read from qosSpeedUnit and not worked out from their rates.
             d.qosSpeedUnit = SPEED_UNIT_10M;
             UseShaping(d, 1, 5);
             UsePolicing(d, 2, 0);  // stale unit on another port: the switch's unit stays
         },
         0, OFF, OFF, "10000011101", "10000011101", SPEED_UNIT_10M, -1, -1, 0, SPEED_UNIT_10M},
        {"a kept raw rate sends no unit", MODEL_24PORT,
         [](SWITCHDATA& d) {
             // The kept rate has no index to tell its unit, so policing is limited by the switch's
             // stored 10M unit: off, items 6 to 8 and "-".
             d.qosSpeedUnit = SPEED_UNIT_10M;
             UseShaping(d, 6, QOS_SPEED_INDEX_NONE);
         },
         6, DASH, OFF, "11111111111", "10000011101", -1, -2, -1, 0, -1},
        {"another port's raw rate sends no unit either", MODEL_24PORT,
         [](SWITCHDATA& d) {
             // A raw rate still counts as a rate in use and fixes the unit at 32M. 540Mbps fits
             // it, giving choice 8 without a conflict, yet no unit is sent.
             d.qosSpeedUnit = SPEED_UNIT_32M;
             UsePolicing(d, 7, QOS_SPEED_INDEX_NONE);
         },
         0, R540M, OFF, "10000000011", "10000000011", SPEED_UNIT_32M, 8, -1, 0, -1},
        {"the 8-port model decides no rate", MODEL_8PORT, nullptr, 1, R1M, R50M, "10000011100",
         "10011100000", -1, -1, -1, 0, -1},
        {"a port outside the record decides nothing", MODEL_24PORT, nullptr, 24, R1M, R50M,
         "00000000000", "00000000000", -1, -1, -1, 0, -1},
    };
    return cases;
}

class QosUnitRulesTest : public ::testing::TestWithParam<QOSCASE> {};

TEST_P(QosUnitRulesTest, OffersAndDecides)
{
    const QOSCASE& c = GetParam();
    SWITCHDATA d = Record(c.model);
    // A row with nullptr holds an empty std::function, and calling that would throw.
    if (c.prepare)
        c.prepare(d);
    const QOSUNITRULES rules = EvaluateQosUnits(d, c.port, c.shapingItem, c.policingItem);
    EXPECT_EQ(Mask(rules.shapingEnabled), c.shapingEnabled);
    EXPECT_EQ(Mask(rules.policingEnabled), c.policingEnabled);
    EXPECT_EQ(rules.fixedUnit, c.fixedUnit);
    EXPECT_EQ(rules.shapingChoice, c.shapingChoice);
    EXPECT_EQ(rules.policingChoice, c.policingChoice);
    EXPECT_EQ(rules.conflict, c.conflict);
    EXPECT_EQ(rules.speedUnitToSend, c.unitToSend);
}

// GoogleTest accepts only letters, digits and underscores here and needs unique names, so two rows
// must differ in more than punctuation. "shaping 1Mbps" becomes "shaping_1Mbps".
INSTANTIATE_TEST_SUITE_P(Table, QosUnitRulesTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Both rates lack an index, but only shaping is in use, so only its list gets the "-" item.
TEST(QosUnitRules, DashItemOnlyForAStoredRateWithoutIndex)
{
    SWITCHDATA d = Record(MODEL_24PORT);
    UseShaping(d, 3, QOS_SPEED_INDEX_NONE);
    d.port[3].policingUse = 0;
    d.port[3].policingSpeedIndex = QOS_SPEED_INDEX_NONE;  // off: no "-" item
    const QOSUNITRULES rules = EvaluateQosUnits(d, 3, DASH, OFF);
    EXPECT_EQ(rules.shapingDashItem, 1);
    EXPECT_EQ(rules.policingDashItem, 0);
    EXPECT_EQ(QosRateItemOf(1, QOS_SPEED_INDEX_NONE), DASH);
    EXPECT_EQ(QosRateItemOf(0, QOS_SPEED_INDEX_NONE), OFF);
    EXPECT_EQ(QosRateItemOf(1, 8), R540M);
    // Index 8 is the last rate; 12 plus one would be item 13, past the end of the list.
    EXPECT_EQ(QosRateItemOf(1, 12), DASH);  // a damaged index shows "-"
}

}  // namespace
