// The QoS, frame-counter and multiple-VLAN pages over a wire: what each run
// sends, the conflict page of two speed units, the 8-port model's DSCP
// alone, counters transmit slots first, group labels and the function
// switched on or off after the memberships, and the stop at a failure.

#include "screens/ComboBox2.h"
#include "screens/ScreenSwitchFrameCounter.h"
#include "screens/ScreenSwitchMultiVlan.h"
#include "screens/ScreenSwitchPort.h"
#include "screens/ScreenSwitchQoS.h"
#include "tests/net/PortPagesWire.h"

#include <QAbstractButton>

using namespace porttest;

namespace {

using QoS = CScreenSwitchQoS;
using Counter = CScreenSwitchFrameCounter;
using Multi = CScreenSwitchMultiVlan;

// One page run: prepare, act on the page, the requests, the result.
template <class Page>
struct PAGECASE {
    // Doubles as the printed text and, through CaseName, as the test's name. GoogleTest takes no
    // two equal names in one suite, so a new row needs a sentence of its own.
    const char* name;
    SIMMAC mac;
    // Counted from 0, while the requests count from 1: port 3 here appears as "set 4" on the wire.
    int32_t port;
    // Fills the switch's record before the page opens; nullptr keeps what Prepare sets up by
    // itself.
    std::function<void(L2SWITCHNODE&)> prepare;
    // The request name the switch is to refuse, or nullptr for a run without a refusal.
    const char* reject;
    // Runs on the open page before OK is clicked. Some rows also use it to check what the page
    // shows at first, because the click comes right after.
    std::function<void(Page&)> act;
    // The expected requests in sending order. A refused request is listed too, as the last one,
    // since it did reach the switch.
    std::vector<std::string> requests;
    bool success;
    std::function<void(const SWITCHDATA&)> check;
};

// Cases print as their names (in test lists and failures).
template <class Page>
void PrintTo(const PAGECASE<Page>& c, std::ostream* os)
{
    *os << c.name;
}

// Chooses by program, which a QComboBox accepts even for a greyed item; the test of two units
// relies on this. The page must have the combo, as the pointer is not checked.
void Select(CScreen& page, int32_t id, int item)
{
    page.Combo(id)->setCurrentIndex(item);
}

// Rate items: 3 "1Mbps", 6 "50Mbps", 9 "540Mbps".
const std::vector<PAGECASE<QoS>>& QosCases()
{
    static const std::vector<PAGECASE<QoS>> cases = {
        {"shaping 1Mbps sends the unit, then the use (the multiplier is already 1)",
         kSwitch24,
         0,
         nullptr,
         nullptr,
         [](QoS& p) { Select(p, QoS::IDC_QOS_SHAPING, 3); },
         {"qos-speed-unit set =1", "qos-shaping-use set 1 =1"},
         true,
         [](const SWITCHDATA& d) {
             // One rate has three numbers: 1Mbps is item 3 in the list, index 2 in the record and
             // multiplier 1 in the request. With the multiplier at 1 already, no speed request
             // follows.
             EXPECT_EQ(d.qosSpeedUnit, SPEED_UNIT_1M);
             EXPECT_EQ(d.port[0].shapingSpeedIndex, 2);
         }},
        {"540Mbps for both on a 32M switch sends no unit",
         kSwitch24,
         3,
         nullptr,
         nullptr,
         [](QoS& p) {
             // The request carries a multiplier of the unit, not the item: 17 steps of 32M make
             // 544, listed as 540Mbps. The switch is on the 32M unit already, so the list starts
             // with the use.
             Select(p, QoS::IDC_QOS_SHAPING, 9);
             Select(p, QoS::IDC_QOS_POLICING, 9);
         },
         {"qos-shaping-use set 4 =1", "qos-shaping-speed set 4 =17", "qos-policing-use set 4 =1",
          "qos-policing-speed set 4 =17"},
         true,
         nullptr},
        {"both off on a switch without rates sends the 32M unit back and both off",
         kSwitch24,
         5,
         [](L2SWITCHNODE& n) {
             // Port 6 is made the sole user of a rate. Once it is switched off nothing needs the
             // 1M unit, so the unit goes back to its default as well.
             n.SetQosSpeedUnit(SPEED_UNIT_1M, 0);
             n.SetQosShapingUse(5, 1, 0);
             n.SetQosShapingSpeed(5, 3, 0);
         },
         nullptr,
         [](QoS& p) {
             // The stored index 3 shows as item 4, one higher, because item 0 means off.
             EXPECT_EQ(p.Combo(QoS::IDC_QOS_SHAPING)->currentIndex(), 4);
             Select(p, QoS::IDC_QOS_SHAPING, 0);
         },
         {"qos-speed-unit def", "qos-shaping-use def 6", "qos-shaping-speed def 6"},
         true,
         nullptr},
        {"DSCP priority level 3 on the 8-port model sends the two DSCP values alone",
         kSwitch8,
         1,
         nullptr,
         nullptr,
         [](QoS& p) { Select(p, QoS::IDC_QOS_DSCP, 2); },
         {"qos-dscp-remark-type set 2 =1", "qos-dscp-remark-class set 2 =3"},
         true,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[1].dscpRemarkClass, 3); }},
        {"class-selector remarking shows do not use and is switched off",
         kSwitch8,
         2,
         [](L2SWITCHNODE& n) {
             // The page has no item for this remark type and shows item 0. OK then writes what is
             // shown, so two requests go out although nothing was chosen.
             n.SetQosDscpRemarkType(2, REMARK_CS, 0);
             n.SetQosDscpRemarkClass(2, 2, 0);
         },
         nullptr,
         [](QoS& p) { EXPECT_EQ(p.Combo(QoS::IDC_QOS_DSCP)->currentIndex(), 0); },
         {"qos-dscp-remark-type def 3", "qos-dscp-remark-class def 3"},
         true,
         nullptr},
        {"a refused rate stops the page",
         kSwitch24,
         7,
         nullptr,
         "qos-shaping-use",
         [](QoS& p) {
             // Both rates are chosen so that the stop is visible: after the refused shaping use,
             // neither the shaping speed nor any policing request may follow.
             Select(p, QoS::IDC_QOS_SHAPING, 9);
             Select(p, QoS::IDC_QOS_POLICING, 9);
         },
         {"qos-shaping-use set 8 =1"},
         false,
         nullptr},
    };
    return cases;
}

// Each table gets its own fixture class: the parameter types differ, and a TEST_P runs with all
// values instantiated for its suite.
class QosPageSendsDscpUnitAndRatesInOrder : public PortPagesWire,
                                            public ::testing::WithParamInterface<PAGECASE<QoS>> {};

TEST_P(QosPageSendsDscpUnitAndRatesInOrder, Case)
{
    const PAGECASE<QoS>& c = GetParam();
    L2SWITCHNODE& node = Prepare(c.mac, c.prepare);
    if (c.reject)
        Reject(c.mac, c.reject);
    QoS* page = OpenFromSummary<QoS>(node, c.port, CScreenSwitchPort::IDC_PORT_QOS);
    ASSERT_NE(page, nullptr);
    // The 8-port model has no rate combos. Its rows must therefore not select a rate, which would
    // go through a null pointer.
    EXPECT_EQ(page->Combo(QoS::IDC_QOS_SHAPING) != nullptr, c.mac == kSwitch24);
    c.act(*page);
    // The codes are the text shared by both results, the success text, the failure text and the
    // screen that follows a failure.
    ApplyAndCheck(c.mac, page, QoS::IDC_QOS_OK, {2352, 2424, 2425, SCREEN_QOS}, c.success,
                  Refused(), c.requests, c.check);
}

INSTANTIATE_TEST_SUITE_P(Table, QosPageSendsDscpUnitAndRatesInOrder,
                         ::testing::ValuesIn(QosCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(PortPagesWire, QosPageGreysOtherUnitsAndRefusesACombinationOfTwo)
{
    // Builds a state the page itself would not offer: the unit is 1M because of port 10, yet port
    // 5 holds a 50Mbps policing rate, which needs the 10M unit.
    L2SWITCHNODE& node = Prepare(kSwitch24, [](L2SWITCHNODE& n) {
        n.SetQosSpeedUnit(SPEED_UNIT_1M, 0);
        n.SetQosShapingUse(9, 1, 0);
        n.SetQosShapingSpeed(9, 3, 0);  // 5Mbps on another port
        n.SetQosPolicingUse(4, 1, 0);
        n.SetQosPolicingSpeed(4, 5, 0);  // a stored 50Mbps on this port
    });
    QoS* page = OpenFromSummary<QoS>(node, 4, CScreenSwitchPort::IDC_PORT_QOS);
    ASSERT_NE(page, nullptr);
    CComboBox2* shaping = page->Combo(QoS::IDC_QOS_SHAPING);
    CComboBox2* policing = page->Combo(QoS::IDC_QOS_POLICING);
    EXPECT_EQ(policing->currentIndex(), 6);
    std::string offered;
    for (int item = 0; item < shaping->count(); ++item)
        offered += shaping->IsItemEnabled(item) ? '1' : '0';
    // Digit n stands for item n. Items 6 to 8 are the rates of the 10M unit, and item 0, off,
    // stays open whatever the unit.
    EXPECT_EQ(offered, "1000001110") << "the policing 50Mbps leaves shaping the 10M unit";
    Select(*page, QoS::IDC_QOS_POLICING, 0);
    offered.clear();
    for (int item = 0; item < shaping->count(); ++item)
        offered += shaping->IsItemEnabled(item) ? '1' : '0';
    // With policing off, port 10's rate alone decides: items 3 to 5, from 1Mbps up, belong to its
    // 1M unit.
    EXPECT_EQ(offered, "1001110000") << "the other port's 5Mbps fixes the 1M unit";

    // Brings back the clash with port 10. The item is greyed by now, so the check made at OK has
    // to catch it.
    Select(*page, QoS::IDC_QOS_POLICING, 6);  // the stored 50Mbps kept anyway
    Click(page->Button(QoS::IDC_QOS_OK));
    CResultScreen* conflict = ExpectResult(false, 2352, 2425, CScreen::Str(2426), SCREEN_QOS);
    ASSERT_NE(conflict, nullptr);
    EXPECT_TRUE(Sent(kSwitch24).empty()) << "a conflict sends nothing";
    // Closing the message must lead back to the QoS page, where the choice can be corrected.
    Click(conflict->Button(CResultScreen::IDC_RESULT_BUTTON));
    EXPECT_NE(WaitForPage<QoS>(), nullptr);
    ExpectSwitchHoldsRecord(kSwitch24);
}

const std::vector<PAGECASE<Counter>>& CounterCases()
{
    static const std::vector<PAGECASE<Counter>> cases = {
        {"collisions on transmit slot 2 and crc-align-errors on receive slot 1, transmit first",
         kSwitch8,
         0,
         nullptr,
         nullptr,
         [](Counter& p) {
             // Receive is chosen first on purpose: the expected list still starts with transmit,
             // so the order comes from the page and not from the user's steps.
             Select(p, Counter::IDC_FRAMECOUNTER_RX_FIRST, 20);
             Select(p, Counter::IDC_FRAMECOUNTER_TX_FIRST + 1, 19);
         },
         {"counter-frame-tx-type set 1/2 =27", "counter-frame-rx-type set 1/1 =20"},
         true,
         [](const SWITCHDATA& d) {
             // The transmit list leaves out some kinds, so item and kind drift apart: item 19 is
             // kind 27. On the receive side item 20 is still kind 20.
             EXPECT_EQ(d.port[0].counterTxType[1], 27);
             EXPECT_EQ(d.port[0].counterRxType[0], 20);
         }},
        {"crc-align-errors on receive slot 5 of the 24-port model is its default",
         kSwitch24,
         9,
         [](L2SWITCHNODE& n) { n.SetCounterFrameRxType(9, 4, 3, 0); },
         nullptr,
         [](Counter& p) { Select(p, Counter::IDC_FRAMECOUNTER_RX_FIRST + 4, 20); },
         {"counter-frame-rx-type def 10/5"},
         true,
         nullptr},
        {"OK without a change sends nothing",
         kSwitch24,
         1,
         nullptr,
         nullptr,
         [](Counter&) {},
         {},
         true,
         nullptr},
        {"a refused transmit slot stops every later slot",
         kSwitch8,
         3,
         nullptr,
         "counter-frame-tx-type",
         [](Counter& p) {
             // Slot 2 is refused, so transmit slot 3 and receive slot 1 must both be missing from
             // the requests.
             Select(p, Counter::IDC_FRAMECOUNTER_TX_FIRST + 1, 3);
             Select(p, Counter::IDC_FRAMECOUNTER_TX_FIRST + 2, 4);
             Select(p, Counter::IDC_FRAMECOUNTER_RX_FIRST, 5);
         },
         {"counter-frame-tx-type set 4/2 =3"},
         false,
         nullptr},
    };
    return cases;
}

class FrameCounterPageSendsEverySlotTransmitFirst
    : public PortPagesWire,
      public ::testing::WithParamInterface<PAGECASE<Counter>> {};

TEST_P(FrameCounterPageSendsEverySlotTransmitFirst, Case)
{
    const PAGECASE<Counter>& c = GetParam();
    L2SWITCHNODE& node = Prepare(c.mac, c.prepare);
    if (c.reject)
        Reject(c.mac, c.reject);
    Counter* page =
        OpenFromSummary<Counter>(node, c.port, CScreenSwitchPort::IDC_PORT_FRAMECOUNTER);
    ASSERT_NE(page, nullptr);
    // The 24-port model has 5 + 5 counter slots against 3 + 3, and the four more take 104 pixels,
    // 26 for each.
    EXPECT_EQ(page->size(), c.mac == kSwitch24 ? QSize(600, 354) : QSize(600, 250));
    c.act(*page);
    ApplyAndCheck(c.mac, page, Counter::IDC_FRAMECOUNTER_OK,
                  {2355, 2436, 2447, SCREEN_FRAME_COUNTER}, c.success, Refused(), c.requests,
                  c.check);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameCounterPageSendsEverySlotTransmitFirst,
                         ::testing::ValuesIn(CounterCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(PortPagesWire, FrameCounterPageShowsAStoredKindWithoutANameAsPackets)
{
    // Written straight into the record, not through the setters used by the other cases, to plant
    // kinds the page has no item for.
    L2SWITCHNODE& node = Prepare(kSwitch8, [](L2SWITCHNODE& n) {
        n.data->port[2].counterTxType[0] = 22;  // no transmit kind
        n.data->port[2].counterRxType[2] = 40;  // no kind at all
    });
    Counter* page = OpenFromSummary<Counter>(node, 2, CScreenSwitchPort::IDC_PORT_FRAMECOUNTER);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Combo(Counter::IDC_FRAMECOUNTER_TX_FIRST)->currentIndex(), 0);
    EXPECT_EQ(page->Combo(Counter::IDC_FRAMECOUNTER_RX_FIRST + 2)->currentIndex(), 0);
    Click(page->Button(Counter::IDC_FRAMECOUNTER_OK));
    ASSERT_NE(ExpectResult(true, 2355, 2436, "", SCREEN_PORT), nullptr);
    // OK stores the shown item 0 in both slots. Kind 0 is the default of transmit slot 1, hence
    // "def", but not of receive slot 3, hence "set" with the value.
    EXPECT_EQ(Sent(kSwitch8), (std::vector<std::string>{"counter-frame-tx-type def 3/1",
                                                        "counter-frame-rx-type set 3/3 =0"}));
    ExpectInStep(kSwitch8);
}

const std::vector<PAGECASE<Multi>>& MultiCases()
{
    static const std::vector<PAGECASE<Multi>> cases = {
        {"port 3 joins group 2 beside ports 1 and 5, the function goes on",
         kSwitch8,
         2,
         [](L2SWITCHNODE& n) {
             // The arguments are port, group and membership, the first two from 0: ports 1 and 5
             // join group 2 while the function is still off.
             n.SetVlanMultiple(0, 1, 1, 0);
             n.SetVlanMultiple(4, 1, 1, 0);
         },
         nullptr,
         [](Multi& p) {
             QAbstractButton* group2 = p.CheckButton(Multi::IDC_MULTIVLAN_GROUP_FIRST + 1);
             // Group numbers are padded to two places, so a one-digit group starts with a blank;
             // ports are listed from 1.
             EXPECT_EQ(group2->text().toStdString(), " 2 Participating port[1,5]");
             EXPECT_EQ(p.CheckButton(Multi::IDC_MULTIVLAN_GROUP_FIRST)->text().toStdString(),
                       " 1 Participating port[none]");
             group2->setChecked(true);
         },
         {"vlan-multiple set 3/2 =1", "vlan-multiple-use set =1"},
         true,
         [](const SWITCHDATA& d) { EXPECT_EQ(GroupMemberList(d, 1), "1,3,5"); }},
        {"the last port leaving its last group switches the function off",
         kSwitch24,
         23,
         [](L2SWITCHNODE& n) {
             // Port 24 is the sole member of group 24 and the function is on, so removing it
             // leaves no group with a member.
             n.SetVlanMultiple(23, 23, 1, 0);
             n.SetVlanMultipleUse(1, 0);
         },
         nullptr,
         [](Multi& p) {
             EXPECT_EQ(p.CheckButton(Multi::IDC_MULTIVLAN_GROUP_FIRST + 23)->text().toStdString(),
                       "24 Participating port[24]");
             p.CheckButton(Multi::IDC_MULTIVLAN_GROUP_FIRST + 23)->setChecked(false);
         },
         {"vlan-multiple def 24/24", "vlan-multiple-use def"},
         true,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanMultipleUse, 0); }},
        {"OK without a change sends nothing",
         kSwitch8,
         0,
         nullptr,
         nullptr,
         [](Multi&) {},
         {},
         true,
         nullptr},
        {"a refused membership sends neither later groups nor the function",
         kSwitch8,
         1,
         nullptr,
         "vlan-multiple",
         [](Multi& p) {
             // Groups 3 and 7 are ticked. The refusal of group 3 must keep back group 7 and the
             // function, which is sent last.
             p.CheckButton(Multi::IDC_MULTIVLAN_GROUP_FIRST + 2)->setChecked(true);
             p.CheckButton(Multi::IDC_MULTIVLAN_GROUP_FIRST + 6)->setChecked(true);
         },
         {"vlan-multiple set 2/3 =1"},
         false,
         nullptr},
    };
    return cases;
}

class MultipleVlanPageSendsMembershipsThenTheFunction
    : public PortPagesWire,
      public ::testing::WithParamInterface<PAGECASE<Multi>> {};

TEST_P(MultipleVlanPageSendsMembershipsThenTheFunction, Case)
{
    const PAGECASE<Multi>& c = GetParam();
    L2SWITCHNODE& node = Prepare(c.mac, c.prepare);
    if (c.reject)
        Reject(c.mac, c.reject);
    Multi* page = OpenFromSummary<Multi>(node, c.port, CScreenSwitchPort::IDC_PORT_MULTIVLAN);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->size(), c.mac == kSwitch24 ? QSize(730, 710) : QSize(730, 310));
    c.act(*page);
    ApplyAndCheck(c.mac, page, Multi::IDC_MULTIVLAN_OK, {2354, 2433, 2434, SCREEN_MULTI_VLAN},
                  c.success, Refused(), c.requests, c.check);
}

INSTANTIATE_TEST_SUITE_P(Table, MultipleVlanPageSendsMembershipsThenTheFunction,
                         ::testing::ValuesIn(MultiCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
