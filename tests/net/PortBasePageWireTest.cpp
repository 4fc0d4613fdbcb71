// The port summary and the basic-settings page over a wire: opened from the
// summary, filled from the record, a change applied through the worker, the
// exact requests the simulated switch received, the record, the switch's
// checksum and the configuration file afterwards, and the result page with
// its way back.

#include "screens/ComboBox2.h"
#include "screens/ScreenSwitchBase.h"
#include "screens/ScreenSwitchPort.h"
#include "tests/net/PortPagesWire.h"

#include <QAbstractButton>

using namespace porttest;

namespace {

using Base = CScreenSwitchBase;

// One row of the table. The test hands prepare to Prepare, which empties the switch's log
// afterwards, so requests lists only what the page itself sends, in order and in the text form
// Sent builds. An empty prepare, reject or check is skipped; act is called without a test and must
// be set.
struct BASECASE {
    const char* name;
    // Counted from 0, while the requests carry the port counted from 1: port 4 appears as "set 5".
    int32_t port;
    std::function<void(L2SWITCHNODE&)> prepare;
    const char* reject;  // a function the switch refuses, or null
    std::function<void(Base&)> act;
    std::vector<std::string> requests;
    bool success;
    std::function<void(const SWITCHDATA&)> check;
};

// Sets the state from code instead of with the mouse, so Qt emits toggled on a change but never
// clicked.
void Check(Base& page, int32_t id)
{
    page.CheckButton(id)->setChecked(true);
}

// Cases print as their names (in test lists and failures).
void PrintTo(const BASECASE& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<BASECASE>& BaseCases()
{
    static const std::vector<BASECASE> cases = {
        {"speed and flow control change in the page's order",
         4,
         nullptr,
         nullptr,
         [](Base& p) {
             // Entry 4 of the list goes out as value 5, hence "port-speed set 5 =5": port 4
             // counted from 1, then the value.
             p.Combo(Base::IDC_BASE_SPEED)->setCurrentIndex(4);
             Check(p, Base::IDC_BASE_FLOWCTL_USE);
         },
         {"port-speed set 5 =5", "port-flow-control set 5 =1"},
         true,
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.port[4].portSpeed, SPEED_100_FDX);
             EXPECT_EQ(d.port[4].flowControl, 1);
         }},
        {"all six settings, each a return to the default where it is one",
         0,
         [](L2SWITCHNODE& n) {
             // Moves all six settings off their defaults first, as a choice equal to the record
             // would send nothing. Mode 0 sends and stores each one without saving; Prepare saves
             // the file afterwards.
             n.SetPortSpeed(0, SPEED_10_HDX, 0);
             n.SetPortUse(0, 0, 0);
             n.SetPortAutoCrossover(0, 0, 0);
             n.SetPortSpeedDownshift(0, 0, 0);
             n.SetPortFlowControl(0, 1, 0);
             n.SetLoopDetectPortUse(0, 0, 0);
         },
         nullptr,
         [](Base& p) {
             // Every choice here is the default, so each request is a "def", which Sent writes
             // without a value.
             p.Combo(Base::IDC_BASE_SPEED)->setCurrentIndex(0);
             Check(p, Base::IDC_BASE_PORT_USE);
             Check(p, Base::IDC_BASE_AUTOCROSS_USE);
             Check(p, Base::IDC_BASE_DOWNSHIFT_USE);
             Check(p, Base::IDC_BASE_FLOWCTL_NOT_USE);
             Check(p, Base::IDC_BASE_LOOPDETECT_USE);
         },
         {"port-speed def 1", "port-use def 1", "port-auto-crossover def 1",
          "port-speed-downshift def 1", "port-flow-control def 1", "loopdetect-port-use def 1"},
         true,
         nullptr},
        {"OK without a change sends nothing", 2, nullptr, nullptr, [](Base&) {}, {}, true, nullptr},
        {"an unknown stored speed shows auto and is sent as auto",
         3,
         [](L2SWITCHNODE& n) { n.data->port[3].portSpeed = 9; },
         nullptr,
         [](Base& p) { EXPECT_EQ(p.Combo(Base::IDC_BASE_SPEED)->currentIndex(), 0); },
         {"port-speed def 4"},
         true,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[3].portSpeed, SPEED_AUTO); }},
        {"a failed port-speed sends none of the other five",
         1,
         nullptr,
         "port-speed",
         [](Base& p) {
             // Port-speed goes out first and is refused, so the two changes below it must be
             // neither sent nor stored.
             p.Combo(Base::IDC_BASE_SPEED)->setCurrentIndex(2);
             Check(p, Base::IDC_BASE_PORT_NOT_USE);
             Check(p, Base::IDC_BASE_FLOWCTL_USE);
         },
         {"port-speed set 2 =3"},
         false,
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.port[1].portSpeed, SPEED_AUTO);
             EXPECT_EQ(d.port[1].portUse, 1);
         }},
        {"a failure in the middle keeps what was sent before it",
         6,
         nullptr,
         "port-speed-downshift",
         [](Base& p) {
             // The switch accepts the crossover, refuses the downshift and never gets the loop
             // detection request. The refused request still stands in the expected list because
             // the switch logs it.
             Check(p, Base::IDC_BASE_AUTOCROSS_NOT_USE);
             Check(p, Base::IDC_BASE_DOWNSHIFT_NOT_USE);
             Check(p, Base::IDC_BASE_LOOPDETECT_NOT_USE);
         },
         {"port-auto-crossover set 7 =0", "port-speed-downshift set 7 =0"},
         false,
         [](const SWITCHDATA& d) {
             // Only the accepted setting reaches the record; the refused one and the one after it
             // keep their old values.
             EXPECT_EQ(d.port[6].autoCrossover, 0);
             EXPECT_EQ(d.port[6].speedDownshift, 1);
             EXPECT_EQ(d.port[6].loopDetectUse, 1);
         }},
        {"a port off behind which a neighbour switch sits stays off",
         5,
         [](L2SWITCHNODE& n) {
             n.SetPortUse(5, 0, 0);
             // Written to the record alone, with no request to the switch.
             n.data->neighbourPresent[5] = 1;
         },
         nullptr,
         [](Base& p) {
             QAbstractButton* off = p.CheckButton(Base::IDC_BASE_PORT_NOT_USE);
             EXPECT_FALSE(off->isEnabled());
             EXPECT_TRUE(off->isChecked());
             // Another setting has to change so that a request goes out; the list then shows that
             // no port-use comes with it.
             Check(p, Base::IDC_BASE_FLOWCTL_USE);
         },
         {"port-flow-control set 6 =1"},
         true,
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[5].portUse, 0); }},
    };
    return cases;
}

class BasicSettingsPageSendsItsSettingsInOrderAndStopsAtAFailure
    : public PortPagesWire,
      public ::testing::WithParamInterface<BASECASE> {};

// Runs one row from the double-click on the port to the way back from the result page.
TEST_P(BasicSettingsPageSendsItsSettingsInOrderAndStopsAtAFailure, Case)
{
    const BASECASE& c = GetParam();
    L2SWITCHNODE& node = Prepare(kSwitch8, c.prepare);
    // The refusal is set up only after Prepare, whose setters might otherwise be refused
    // themselves.
    if (c.reject)
        Reject(kSwitch8, c.reject);
    Base* page = OpenFromSummary<Base>(node, c.port, CScreenSwitchPort::IDC_PORT_BASIC);
    ASSERT_NE(page, nullptr);
    c.act(*page);
    // The numbers are the text ids of the title, the success line and the failure line;
    // SCREEN_BASE is the next screen expected after a failure. The refusal text is compared only
    // when the case fails.
    ApplyAndCheck(kSwitch8, page, Base::IDC_BASE_OK, {2351, 2420, 2421, SCREEN_BASE}, c.success,
                  Refused(), c.requests, c.check);
}

// CaseName turns each character other than a letter or digit into an underscore, and googletest
// needs unique names, so two descriptions must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Table, BasicSettingsPageSendsItsSettingsInOrderAndStopsAtAFailure,
                         ::testing::ValuesIn(BaseCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(PortPagesWire, BasicSettingsPageCancelAndEscGoBackToTheSummary)
{
    L2SWITCHNODE& node = Prepare(kSwitch24, nullptr);
    Base* page = OpenFromSummary<Base>(node, 20, CScreenSwitchPort::IDC_PORT_BASIC);
    ASSERT_NE(page, nullptr);
    Click(page->Button(Base::IDC_BASE_CANCEL));
    CScreenSwitchPort* summary = WaitForPage<CScreenSwitchPort>();
    ASSERT_NE(summary, nullptr);
    // The summary must come back for the same port, not merely open again.
    EXPECT_EQ(summary->port, 20);
    summary->Button(CScreenSwitchPort::IDC_PORT_BASIC)->click();
    page = WaitForPage<Base>();
    ASSERT_NE(page, nullptr);
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_NE(WaitForPage<CScreenSwitchPort>(), nullptr);
    // Covers both ways out, since the log was last emptied in Prepare. Sent leaves reads out, so
    // requests that only fetch values would not fail this.
    EXPECT_TRUE(Sent(kSwitch24).empty());
    ExpectSwitchHoldsRecord(kSwitch24);
}

}  // namespace
