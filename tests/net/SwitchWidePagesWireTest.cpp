// The power-saving, loop-detection and mirroring pages on the wire: each
// opened from its button on the equipment page, filled from the switch's
// record, and OK sending exactly the changed settings in their order (read
// from the simulator's request log); out-of-range values give their
// messages and send nothing; OK without a change sends nothing; the result
// pages and where their buttons lead.

#include "protocol/FunctionTable.h"
#include "screens/ComboBox2.h"
#include "screens/ResultPages.h"
#include "screens/ScreenSwitchCommon.h"
#include "screens/ScreenSwitchEconomy.h"
#include "screens/ScreenSwitchEconomyChange.h"
#include "screens/ScreenSwitchEquip.h"
#include "screens/ScreenSwitchMirror.h"
#include "tests/net/PageWire.h"
#include "tests/support/Waits.h"

#include <QAbstractButton>
#include <QPushButton>

#include <ostream>
#include <string>
#include <vector>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;

// Shared steps for the tests below: open a page with OpenFromEquipPage, work its controls, wait
// for a result page, then compare Settings with the exact list of requests. OpenFromEquipPage has
// to come first, because it sets node, which ExpectSuccess and the record checks read, and because
// it empties the request log.
class SwitchWidePagesWire : public pagewire::PageWire {
protected:
    // The equipment page of mac's switch, then a click on one of its buttons.
    template <class Page>
    Page* OpenFromEquipPage(const SIMMAC& mac, int32_t buttonId)
    {
        node = WaitForSwitch(mac, testsupport::kMustComeMs);
        // Returns null without recording a failure here; the ASSERT_NE on the page in the calling
        // test reports it.
        if (!node)
            return nullptr;
        // The equipment page is opened directly, not by navigation, so a test can call this again
        // from whatever page is showing.
        theApp.OpenSwitchEquipScreen(node);
        auto* equip = WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs);
        if (!equip) {
            // ADD_FAILURE and a null return stand in for ASSERT_NE, whose bare return compiles
            // only in functions returning void.
            ADD_FAILURE() << "no equipment page";
            return nullptr;
        }
        Click(equip->Button(buttonId));
        // Clearing the log here makes each opening a fresh start for Settings. That is why the
        // mirroring test, after reopening its page, expects only the one new request and not the
        // earlier five.
        sim->ClearRequestLog(mac);
        return WaitForPage<Page>(testsupport::kMustComeMs);
    }

    // The success page's button leads back to the equipment page.
    void BackToEquipPage(CResultScreen* page)
    {
        // A failed ASSERT in a helper leaves only the helper. The calling test runs on, so a test
        // that needs the page must check it itself.
        ASSERT_NE(page, nullptr);
        Click(page->Button(CResultScreen::IDC_RESULT_BUTTON));
        EXPECT_NE(WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs), nullptr)
            << "not back on the equipment page";
    }

    // The setting requests a switch received, in order: "set NAME[@INDEX]
    // VALUE" or "default NAME[@INDEX]".
    std::vector<std::string> Settings(const SIMMAC& mac) const
    {
        // A set of mirroring-src-tx with index 3 and value 1 becomes "set mirroring-src-tx@3 1"; a
        // reset of energy-saving becomes "default energy-saving".
        std::vector<std::string> out;
        for (const SIMREQUESTLOG& entry : FunctionRequests(mac)) {
            // Requests with any other operation are left out, so they cannot upset the exact
            // comparisons.
            if (entry.operation != OP_SET && entry.operation != OP_SET_DEFAULT)
                continue;
            // An id missing from the function table is written as "?", so the comparison fails
            // with a readable line and no null pointer is followed.
            const FUNCTIONINFO* info = FindFunctionById(entry.functionId);
            std::string line = std::string(entry.operation == OP_SET ? "set " : "default ") +
                               (info ? info->name : "?");
            // Index 0 stands for a setting without an index and is not written. Port indexes on
            // the wire count from 1.
            if (entry.index1 != 0)
                line += "@" + std::to_string(entry.index1);
            if (entry.operation == OP_SET)
                line += " " + std::to_string(entry.value);
            out.push_back(line);
        }
        return out;
    }

    // Waits for the worker's result page; the success page's button leads
    // back to the equipment page.
    void ExpectSuccess(const char* title, const char* text)
    {
        auto* done = WaitForPage<CScreenSwitch3SecondWait>(testsupport::kMustComeMs);
        // Returns from this helper only, so the caller's comparison of Settings still runs and
        // shows what was sent.
        ASSERT_NE(done, nullptr) << "no success page";
        EXPECT_EQ(done->title, title);
        EXPECT_EQ(done->lines[0], text);
        // The page's fields are read before its button is pressed, since the press leads away from
        // this page.
        EXPECT_EQ(done->nextScreen, SCREEN_EQUIP);
        // Compares pointers: the result page must refer to the very node whose page was opened.
        EXPECT_EQ(done->switchNode, node);
        BackToEquipPage(done);
    }

    // Checks the error page but leaves it open and returns it, so that the caller can press its
    // button. Null means that a failure has already been recorded.
    CScreenSwitchMessage* ExpectMessage(const char* title, const char* red,
                                        const std::string& detail, int32_t next)
    {
        auto* page = WaitForPage<CScreenSwitchMessage>(testsupport::kMustComeMs);
        if (!page) {
            ADD_FAILURE() << "no message page";
            return nullptr;
        }
        EXPECT_EQ(page->title, title);
        EXPECT_EQ(page->lines[0], red);
        EXPECT_EQ(page->lines[1], detail);
        EXPECT_EQ(page->nextScreen, next);
        return page;
    }

    // Null until OpenFromEquipPage runs, then the switch opened last. Tests that prepare the
    // record before opening a page therefore look the switch up themselves.
    L2SWITCHNODE* node = nullptr;
};

// ---- Power conservation ----

struct EconomyCase {
    // Also becomes the end of the GoogleTest name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    int32_t energySaving, ledBrightness;  // stored before the page opens
    bool shownSaving;                     // the radio checked at opening
    bool chooseSaving;
    bool confirmation;  // OK leads to the confirmation page
    // Compared only when there is a confirmation page; the other branch expects an empty log
    // outright.
    std::vector<std::string> sent;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the bytes of the struct.
void PrintTo(const EconomyCase& c, std::ostream* out)
{
    *out << c.name;
}

// WithParamInterface is used instead of TestWithParam because the fixture already brings in
// testing::Test, and a second copy of that base would clash.
class EconomyPageWire : public SwitchWidePagesWire,
                        public ::testing::WithParamInterface<EconomyCase> {};

// Follows one mode change from the stored values through page, confirmation and result, then
// checks it in three places: the request log, the program's record and the simulator's own value.
TEST_P(EconomyPageWire, OkAndYesSendTheModeInOrder)
{
    const EconomyCase& c = GetParam();
    L2SWITCHNODE* sw = WaitForSwitch(kSwitch8, testsupport::kMustComeMs);
    ASSERT_NE(sw, nullptr);
    // Both values must be in the record before the page opens, because the radios are set from it.
    ASSERT_EQ(sw->SetEnergySaving(c.energySaving, 1), 1);
    ASSERT_EQ(sw->SetLedBrightness(c.ledBrightness, 1), 1);

    auto* page =
        OpenFromEquipPage<CScreenSwitchEconomy>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_POWER);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->CheckButton(CScreenSwitchEconomy::IDC_ECONOMY_SAVING)->isChecked(),
              c.shownSaving);
    EXPECT_EQ(page->CheckButton(CScreenSwitchEconomy::IDC_ECONOMY_NORMAL)->isChecked(),
              !c.shownSaving);
    // Clicking a radio that is already checked leaves it checked, so the unchanged cases take the
    // same path as the others.
    page->CheckButton(c.chooseSaving ? CScreenSwitchEconomy::IDC_ECONOMY_SAVING
                                     : CScreenSwitchEconomy::IDC_ECONOMY_NORMAL)
        ->click();
    Click(page->Button(CScreenSwitchEconomy::IDC_ECONOMY_OK));
    if (!c.confirmation) {
        EXPECT_NE(WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs), nullptr)
            << "not back on the equipment page";
        // The absence of a request cannot be waited for. Spinning a little gives a stray one time
        // to reach the log before it is read.
        Spin(200);
        EXPECT_TRUE(Settings(kSwitch8).empty());
        return;
    }
    auto* confirm = WaitForPage<CScreenSwitchEconomyChange>(testsupport::kMustComeMs);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->mode, c.chooseSaving ? 1 : 0);
    EXPECT_TRUE(Settings(kSwitch8).empty()) << "nothing before Yes";
    // Kept in a variable because the same button is pressed a second time below.
    QPushButton* yes = confirm->Button(CScreenSwitchEconomyChange::IDC_ECOCHANGE_YES);
    Click(yes);
    if (yes->isEnabled())
        QTest::mouseClick(yes, Qt::LeftButton);  // a second press starts nothing more
    ExpectSuccess("Configure power conservation",
                  "Power conservation function normally reflected.");
    // The comparison is exact, so a second run started by the extra press would show up here as
    // repeated requests.
    EXPECT_EQ(Settings(kSwitch8), c.sent);
    const int32_t mode = c.chooseSaving ? 1 : 0;
    EXPECT_EQ(node->data->energySaving, mode);
    EXPECT_EQ(node->data->ledBrightness, mode);
    // Starts at a value that is neither mode, so a lookup that leaves it untouched fails the
    // comparison.
    int64_t value = -1;
    sim->GetValue(kSwitch8, FindFunctionByName("energy-saving")->functionId, 0, 0, value);
    EXPECT_EQ(value, mode);
}

// Turning a setting on goes out as "set ... 1", turning it off as "default", and brightness comes
// before energy saving. In HalfSavingToNormal the stored pair is 1 and 0 and the target is 0 for
// both, so brightness already matches and only energy-saving is reset.
INSTANTIATE_TEST_SUITE_P(
    Modes, EconomyPageWire,
    ::testing::Values(
        EconomyCase{"NormalToSaving",
                    0,
                    0,
                    false,
                    true,
                    true,
                    {"set led-brightness 1", "set energy-saving 1"}},
        EconomyCase{"SavingToNormal",
                    1,
                    1,
                    true,
                    false,
                    true,
                    {"default led-brightness", "default energy-saving"}},
        // Only one of the two set: shown as normal; OK with normal still
        // asks, and only what differs is sent.
        EconomyCase{"HalfSavingToNormal", 1, 0, false, false, true, {"default energy-saving"}},
        EconomyCase{"NormalUnchanged", 0, 0, false, false, false, {}},
        EconomyCase{"SavingUnchanged", 1, 1, true, true, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// OpenFromEquipPage is called once and later openings go through the pages' own buttons, so the
// log is not cleared in between. The final check of Settings thus covers the rounds ended by No
// and Esc as well, which must have sent nothing.
TEST_F(SwitchWidePagesWire, EconomyRefusedBrightnessStopsBeforeEnergySavingAndNoGoesBack)
{
    auto* page =
        OpenFromEquipPage<CScreenSwitchEconomy>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_POWER);
    ASSERT_NE(page, nullptr);
    page->CheckButton(CScreenSwitchEconomy::IDC_ECONOMY_SAVING)->click();
    Click(page->Button(CScreenSwitchEconomy::IDC_ECONOMY_OK));
    auto* confirm = WaitForPage<CScreenSwitchEconomyChange>(testsupport::kMustComeMs);
    ASSERT_NE(confirm, nullptr);
    // No and Esc lead back to the power conservation page.
    Click(confirm->Button(CScreenSwitchEconomyChange::IDC_ECOCHANGE_NO));
    page = WaitForPage<CScreenSwitchEconomy>(testsupport::kMustComeMs);
    ASSERT_NE(page, nullptr);
    // Chosen again on the reopened page, so the test does not depend on whether the earlier choice
    // was kept.
    page->CheckButton(CScreenSwitchEconomy::IDC_ECONOMY_SAVING)->click();
    Click(page->Button(CScreenSwitchEconomy::IDC_ECONOMY_OK));
    confirm = WaitForPage<CScreenSwitchEconomyChange>(testsupport::kMustComeMs);
    ASSERT_NE(confirm, nullptr);
    QTest::keyClick(confirm, Qt::Key_Escape);
    page = WaitForPage<CScreenSwitchEconomy>(testsupport::kMustComeMs);
    ASSERT_NE(page, nullptr);
    // Esc on the power conservation page itself leads to the equipment page.
    QTest::keyClick(page, Qt::Key_Escape);
    auto* equip = WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs);
    ASSERT_NE(equip, nullptr);
    Click(equip->Button(CScreenSwitchEquip::IDC_EQUIP_POWER));
    page = WaitForPage<CScreenSwitchEconomy>(testsupport::kMustComeMs);
    ASSERT_NE(page, nullptr);

    // The refusal covers brightness, the first of the two requests, and has to be in place before
    // Yes starts the sequence.
    SIMREJECT reject;
    reject.functionId = FindFunctionByName("led-brightness")->functionId;
    reject.result = RESULT_ILLEGAL_ACCESS;
    ASSERT_TRUE(sim->RejectFunction(kSwitch8, reject));
    page->CheckButton(CScreenSwitchEconomy::IDC_ECONOMY_SAVING)->click();
    Click(page->Button(CScreenSwitchEconomy::IDC_ECONOMY_OK));
    confirm = WaitForPage<CScreenSwitchEconomyChange>(testsupport::kMustComeMs);
    ASSERT_NE(confirm, nullptr);
    Click(confirm->Button(CScreenSwitchEconomyChange::IDC_ECOCHANGE_YES));
    CScreenSwitchMessage* message =
        ExpectMessage("Configure power conservation", "Power conservation function setting error.",
                      "Illegal access.", SCREEN_ECONOMY);
    ASSERT_NE(message, nullptr);
    // A refused request is still logged. The missing energy-saving line shows that the sequence
    // ended at the refusal.
    EXPECT_EQ(Settings(kSwitch8), (std::vector<std::string>{"set led-brightness 1"}));
    // The record keeps its old values when the switch refuses, so neither field may have moved to
    // 1.
    EXPECT_EQ(node->data->energySaving, 0);
    EXPECT_EQ(node->data->ledBrightness, 0);
    // "Back to setting page" reopens the power conservation page.
    Click(message->Button(CResultScreen::IDC_RESULT_BUTTON));
    EXPECT_NE(WaitForPage<CScreenSwitchEconomy>(testsupport::kMustComeMs), nullptr);
}

// ---- Loop detection ----

struct CommonCase {
    const char* name;
    // The numbers are kept as typed text, so that an empty field and values beyond the range can
    // be entered too.
    const char* threshold;
    const char* recovery;
    bool autoShutdown;
    // May hold requests even when error is given, since each value is checked just before its own
    // turn to be sent.
    std::vector<std::string> sent;
    const char* error;  // empty: the success page
};

void PrintTo(const CommonCase& c, std::ostream* out)
{
    *out << c.name;
}

// Built like EconomyPageWire: the shared fixture plus the parameter interface.
class CommonPageWire : public SwitchWidePagesWire,
                       public ::testing::WithParamInterface<CommonCase> {};

TEST_P(CommonPageWire, OkSendsCountTimerAndActionInOrder)
{
    const CommonCase& c = GetParam();
    auto* page =
        OpenFromEquipPage<CScreenSwitchCommon>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_LOOPDETECT);
    ASSERT_NE(page, nullptr);
    // Filled from the factory record: 3 times, 300 s, no shutdown.
    EXPECT_EQ(page->Edit(CScreenSwitchCommon::IDC_COMMON_THRESHOLD)->text(), "3");
    EXPECT_EQ(page->Edit(CScreenSwitchCommon::IDC_COMMON_RECOVERY_TIME)->text(), "300");
    EXPECT_TRUE(page->CheckButton(CScreenSwitchCommon::IDC_COMMON_NO_SHUTDOWN)->isChecked());

    // Typing the stored value again counts as no change: the Unchanged case enters 3 and 300 and
    // expects no request.
    Type(page->Edit(CScreenSwitchCommon::IDC_COMMON_THRESHOLD), c.threshold);
    Type(page->Edit(CScreenSwitchCommon::IDC_COMMON_RECOVERY_TIME), c.recovery);
    page->CheckButton(c.autoShutdown ? CScreenSwitchCommon::IDC_COMMON_AUTO_SHUTDOWN
                                     : CScreenSwitchCommon::IDC_COMMON_NO_SHUTDOWN)
        ->click();
    Click(page->Button(CScreenSwitchCommon::IDC_COMMON_OK));
    if (c.error[0] == 0) {
        ExpectSuccess("Configure loop detection function",
                      "Loop detection function normally reflected.");
    } else {
        ExpectMessage("Configure loop detection function", "Loop detection function setting error.",
                      c.error, SCREEN_COMMON);
    }
    // Checked after an error as well, because a request may have gone out before the bad value was
    // reached.
    EXPECT_EQ(Settings(kSwitch8), c.sent);
}

// One text serves for too small, too large and empty input. It must match the second line of the
// message page exactly, line break included.
const char kThresholdRange[] =
    "Data is out of range.\n(Input number of MAC address migrations for the value from 3 to "
    "65535.)";
const char kRecoveryRange[] =
    "Data is out of range.\n(Input loop detection down timeout time for the value from 1 to "
    "86400.)";

// The stored values are 3, 300 and no shutdown, and only differences are sent: Bounds leaves the
// shutdown choice alone and gets two requests, AllThree gets three. The threshold is checked
// first, so ThresholdTwo sends nothing although its time and action also changed. RecoveryTooBig
// keeps the threshold at 3, so nothing precedes its error.
INSTANTIATE_TEST_SUITE_P(
    Values, CommonPageWire,
    ::testing::Values(
        CommonCase{"Unchanged", "3", "300", false, {}, ""},
        CommonCase{"AllThree",
                   "10",
                   "60",
                   true,
                   {"set loopdetect-count 10", "set loopdetect-recovery-timer 60",
                    "set loopdetect-linkdown 2"},
                   ""},
        CommonCase{"Bounds",
                   "65535",
                   "86400",
                   false,
                   {"set loopdetect-count 65535", "set loopdetect-recovery-timer 86400"},
                   ""},
        CommonCase{"ThresholdTwo", "2", "60", true, {}, kThresholdRange},
        CommonCase{"ThresholdEmpty", "", "60", true, {}, kThresholdRange},
        CommonCase{"ThresholdTooBig", "65536", "60", true, {}, kThresholdRange},
        // The threshold goes out (it changed), then the release time stops it.
        CommonCase{"RecoveryZero", "4", "0", true, {"set loopdetect-count 4"}, kRecoveryRange},
        CommonCase{"RecoveryTooBig", "3", "86401", false, {}, kRecoveryRange}),
    [](const auto& info) { return std::string(info.param.name); });

// The page has no radio for this stored value and falls back to no shutdown. What is shown then
// differs from what is stored, so OK sends a reset of the action although the user touched
// nothing, while the unchanged count and timer stay out of the log.
TEST_F(SwitchWidePagesWire, CommonShowsAStoredShutdownWithoutReleaseAsNoShutdown)
{
    L2SWITCHNODE* sw = WaitForSwitch(kSwitch8, testsupport::kMustComeMs);
    ASSERT_NE(sw, nullptr);
    ASSERT_EQ(sw->SetLoopDetectLinkdown(LINKDOWN_LINKDOWN, 1), 1);
    auto* page =
        OpenFromEquipPage<CScreenSwitchCommon>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_LOOPDETECT);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->CheckButton(CScreenSwitchCommon::IDC_COMMON_NO_SHUTDOWN)->isChecked());
    EXPECT_FALSE(page->CheckButton(CScreenSwitchCommon::IDC_COMMON_AUTO_SHUTDOWN)->isChecked());
    Click(page->Button(CScreenSwitchCommon::IDC_COMMON_OK));
    ExpectSuccess("Configure loop detection function",
                  "Loop detection function normally reflected.");
    EXPECT_EQ(Settings(kSwitch8), (std::vector<std::string>{"default loopdetect-linkdown"}));
    // Cancel and Esc lead back to the equipment page.
    page =
        OpenFromEquipPage<CScreenSwitchCommon>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_LOOPDETECT);
    ASSERT_NE(page, nullptr);
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_NE(WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs), nullptr);
    page =
        OpenFromEquipPage<CScreenSwitchCommon>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_LOOPDETECT);
    ASSERT_NE(page, nullptr);
    Click(page->Button(CScreenSwitchCommon::IDC_COMMON_CANCEL));
    EXPECT_NE(WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs), nullptr);
}

// ---- Mirroring ----

TEST_F(SwitchWidePagesWire, MirrorPageSizeFollowsThePortCount)
{
    struct Row {
        SIMMAC mac;
        // The height grows with the ports: 16 more ports add 708 - 356 = 352 pixels, or 22 for
        // each port.
        QSize size;
        int lists;
    };
    for (const Row& row :
         {Row{kSwitch8, QSize(600, 356), 8}, Row{kSwitch24, QSize(600, 708), 24}}) {
        auto* page =
            OpenFromEquipPage<CScreenSwitchMirror>(row.mac, CScreenSwitchEquip::IDC_EQUIP_MIRROR);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->size(), row.size);
        // Runs to 24 for both models, so on the 8-port switch it also checks that offsets 8 to 23
        // have no list.
        for (int p = 0; p < 24; ++p)
            EXPECT_EQ(page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + p) != nullptr,
                      p < row.lists);
        // Leaves the page before the next row opens the other switch, and checks Esc on this page
        // along the way.
        QTest::keyClick(page, Qt::Key_Escape);
        ASSERT_NE(WaitForPage<CScreenSwitchEquip>(testsupport::kMustComeMs), nullptr);
    }
}

TEST_F(SwitchWidePagesWire, MirrorSnifferRadioDisablesItsOwnList)
{
    auto* page =
        OpenFromEquipPage<CScreenSwitchMirror>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_MIRROR);
    ASSERT_NE(page, nullptr);
    // The factory sniffer port of the 8-port model is its last port.
    auto enabledLists = [&] {
        // One digit for each port in order, so a failed comparison shows at once which port's list
        // is wrong.
        std::string out;
        for (int p = 0; p < 8; ++p)
            out += page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + p)->isEnabled()
                       ? '1'
                       : '0';
        return out;
    };
    EXPECT_TRUE(page->CheckButton(CScreenSwitchMirror::IDC_MIRROR_SNIFFER_FIRST + 7)->isChecked());
    EXPECT_EQ(enabledLists(), "11111110");
    QTest::mouseClick(page->CheckButton(CScreenSwitchMirror::IDC_MIRROR_SNIFFER_FIRST + 3),
                      Qt::LeftButton);
    // The fourth digit is now 0 for the new sniffer port, and the eighth is back to 1 because the
    // old sniffer port may be mirrored again.
    EXPECT_EQ(enabledLists(), "11101111");
    EXPECT_FALSE(page->CheckButton(CScreenSwitchMirror::IDC_MIRROR_SNIFFER_FIRST + 7)->isChecked());
}

TEST_F(SwitchWidePagesWire, MirrorOkSendsUseDestinationAndDirectionsInPortOrder)
{
    auto* page =
        OpenFromEquipPage<CScreenSwitchMirror>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_MIRROR);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->CheckButton(CScreenSwitchMirror::IDC_MIRROR_NOT_USE)->isChecked());
    // "do not use" stays selected: the sniffer port and directions still go.
    QTest::mouseClick(page->CheckButton(CScreenSwitchMirror::IDC_MIRROR_SNIFFER_FIRST + 1),
                      Qt::LeftButton);
    // The lists are set in the order 5, 3, 7 on purpose, while the requests are expected in the
    // order 3, 5, 7: the sequence follows the ports, not the user's clicks.
    page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 4)->setCurrentIndex(3);
    page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 2)->setCurrentIndex(1);
    page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 6)->setCurrentIndex(2);
    Click(page->Button(CScreenSwitchMirror::IDC_MIRROR_OK));
    ExpectSuccess("Configure port mirroring", "Port mirroring configuration normally reflected.");
    // Offsets on the page count from 0 and ports on the wire from 1, so sniffer offset 1 goes out
    // as destination 2. List entry 1 sends tx, entry 2 sends rx, and entry 3 sends both with rx
    // first. No mirroring-use request appears because that choice was not changed.
    EXPECT_EQ(Settings(kSwitch8),
              (std::vector<std::string>{"set mirroring-dest 2", "set mirroring-src-tx@3 1",
                                        "set mirroring-src-rx@5 1", "set mirroring-src-tx@5 1",
                                        "set mirroring-src-rx@7 1"}));
    // The record counts ports from 0, so destination 2 on the wire is stored as 1, and port[4]
    // below is the port sent as @5.
    EXPECT_EQ(node->data->mirroringDest, 1);
    EXPECT_EQ(node->data->port[4].mirroringSrcTx, 1);
    EXPECT_EQ(node->data->port[4].mirroringSrcRx, 1);

    // Reopened: the directions as stored; OK without a change sends nothing.
    page = OpenFromEquipPage<CScreenSwitchMirror>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_MIRROR);
    ASSERT_NE(page, nullptr);
    // Entry 3 has to be rebuilt from two stored flags, tx and rx, both being 1.
    EXPECT_EQ(page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 4)->currentIndex(), 3);
    EXPECT_EQ(page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 6)->currentIndex(), 2);
    // Offset 1 is the sniffer port chosen earlier, and its list must be disabled on opening too,
    // not only after a click.
    EXPECT_FALSE(page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 1)->isEnabled());
    page->CheckButton(CScreenSwitchMirror::IDC_MIRROR_USE)->click();
    Click(page->Button(CScreenSwitchMirror::IDC_MIRROR_OK));
    ExpectSuccess("Configure port mirroring", "Port mirroring configuration normally reflected.");
    // Destination and directions now match the record, so the use setting is the only difference
    // left to send.
    EXPECT_EQ(Settings(kSwitch8), (std::vector<std::string>{"set mirroring-use 1"}));
}

TEST_F(SwitchWidePagesWire, MirrorRejectedDirectionStopsTheSequence)
{
    SIMREJECT reject;
    reject.functionId = FindFunctionByName("mirroring-src-rx")->functionId;
    // Limits the refusal to one port. The index counts from 1 as on the wire, so 3 matches the
    // list at offset 2.
    reject.index1 = 3;
    reject.result = RESULT_ILLEGAL_PARAMETER;
    ASSERT_TRUE(sim->RejectFunction(kSwitch8, reject));
    auto* page =
        OpenFromEquipPage<CScreenSwitchMirror>(kSwitch8, CScreenSwitchEquip::IDC_EQUIP_MIRROR);
    ASSERT_NE(page, nullptr);
    page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 2)->setCurrentIndex(2);
    // The next port is changed as well, so there is something left to send that the refusal must
    // hold back.
    page->Combo(CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 3)->setCurrentIndex(3);
    Click(page->Button(CScreenSwitchMirror::IDC_MIRROR_OK));
    ExpectMessage("Configure port mirroring", "Port mirroring setting error.", "Illegal parameter.",
                  SCREEN_MIRROR);
    EXPECT_EQ(Settings(kSwitch8), (std::vector<std::string>{"set mirroring-src-rx@3 1"}));
    // port[3] is the fourth port, whose requests were never sent, so its record must still be
    // unchanged.
    EXPECT_EQ(node->data->port[3].mirroringSrcTx, 0);
}

}  // namespace
