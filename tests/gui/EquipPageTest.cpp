// The equipment page without a wire: its layout numbers (R, M, V, W) and the
// places of its buttons for the record it opens with, the lines of kept
// VIDs, the fan status following the switch's live record, and its
// confirmation boxes in Japanese.

#include "mainwnd/AppMessageBox.h"
#include "mainwnd/QtTranslations.h"
#include "screens/ScreenSwitchEquip.h"
#include "tests/gui/PageTestSupport.h"
#include "tests/support/Waits.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using pagetest::PageHost;
using Page = CScreenSwitchEquip;

// One record to open the page with and the layout it must give. Only R, V and the sign of W are
// stated here; the test derives M from R and reads the exact W from the page.
struct LayoutCase {
    const char* what;
    bool big;
    int32_t mirroringUse;
    // Direction is a pair of bits: 1 sets the port's Tx flag, 2 its Rx flag, 3 both.
    std::vector<std::pair<int, int>> monitored;  // port, direction 1 to 3
    int vlanEntries;                             // in the application's table
    const char* systemName;                      // null: the default name
    // Stays 1 while mirroringUse is 0, even with ports flagged. With mirroring on, the cases
    // expect 3 for none or one monitored port and 6 for four.
    int rows;                                    // R
    // 22 pixels for each VLAN entry: 0, 22 or 66 in the cases below.
    int vlanHeight;                              // V
    bool wide;                                   // W > 0
};

class EquipLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    // theApp outlives each test, so the VLANs added by one case must be cleared before the next.
    // This runs while the pages member still exists, since the fixture is destroyed after
    // TearDown.
    void TearDown() override
    {
        platform::Lock lock(theApp.configLock);
        theApp.configData.Reset();
    }

    PageHost pages;
};

TEST_P(EquipLayout, SizeAndButtonsFollowTheRecord)
{
    const LayoutCase& c = GetParam();
    {
        platform::Lock lock(theApp.configLock);
        theApp.configData.Reset();  // entry 0: VLAN 1
        // Reset leaves VLAN 1 in the table; a zero count empties it, so that the loop below alone
        // decides the number of entries and the empty table can be tested too.
        theApp.configData.vlanCount = 0;
    }
    // Three entries give VLANs 1, 101 and 102.
    for (int i = 0; i < c.vlanEntries; ++i)
        ASSERT_EQ(theApp.AddOrRenameVlan(i == 0 ? 1 : 100 + i, nullptr, nullptr), 1);
    L2SWITCHNODE* node = pages.AddActiveNode(c.big);
    SWITCHDATA& record = *node->data;
    record.mirroringUse = c.mirroringUse;
    // The record is filled in before the page opens, because the sizes checked below are those the
    // page takes on opening. {3, 2} sets only Rx on port 3, {1, 3} sets both flags on port 1.
    for (const auto& [port, direction] : c.monitored) {
        record.port[port].mirroringSrcTx = (direction & 1) ? 1 : 0;
        record.port[port].mirroringSrcRx = (direction & 2) ? 1 : 0;
    }
    if (c.systemName)
        record.systemName = c.systemName;
    ASSERT_EQ(theApp.OpenSwitchEquipScreen(node), 1);
    auto* page = pages.ShownAs<Page>();
    ASSERT_NE(page, nullptr);

    const int R = c.rows;
    // Each row after the first adds 22 pixels: R = 3 gives 44, R = 6 gives 110.
    const int M = 22 * (R - 1);
    const int V = c.vlanHeight;
    EXPECT_EQ(page->mirrorRows, R) << c.what;
    EXPECT_EQ(page->mirrorExtraHeight, M);
    EXPECT_EQ(page->vlanHeight, V);
    EXPECT_EQ(page->extraWidth > 0, c.wide);
    // Taken from the page itself, so the checks below prove that the window and its buttons shift
    // by the same W, not that W has a particular value.
    const int W = page->extraWidth;
    // With six rows and one VLAN the height is 710 + 110 + 22 = 842.
    EXPECT_EQ(page->size(), QSize(700 + W, 710 + M + V)) << c.what;

    const auto top = [&](int32_t id) { return page->Button(id)->geometry().top(); };
    EXPECT_EQ(page->Button(Page::IDC_EQUIP_NAME)->geometry(), QRect(608 + W, 92, 78, 20));
    // The button moves down by half of what the rows add, keeping its place relative to their
    // middle: 397 for one row, 419 for three, 452 for six.
    EXPECT_EQ(top(Page::IDC_EQUIP_MIRROR), (22 * R - 22) / 2 + 397);
    // Without VLAN entries the button does not exist and Button gives null, so its position may
    // only be read inside the guard below.
    EXPECT_EQ(page->Button(Page::IDC_EQUIP_VLANID) != nullptr, c.vlanEntries > 0);
    if (c.vlanEntries > 0) {
        // With M = 0, one VLAN gives 21 + 475 = 496 and three give 43 + 475 = 518.
        EXPECT_EQ(top(Page::IDC_EQUIP_VLANID), M + (V + 20) / 2 + 475);
    }
    EXPECT_EQ(top(Page::IDC_EQUIP_RESET_COUNTER), 576 + M + V);
    EXPECT_EQ(top(Page::IDC_EQUIP_FACTORY_DEFAULT), 621 + M + V);
    // Close moves right by half the extra width, whereas the name button above moves by all of it.
    EXPECT_EQ(page->Button(Page::IDC_EQUIP_CLOSE)->geometry(),
              QRect(W / 2 + 311, 670 + M + V, 50, 20));
    EXPECT_EQ(page->focusControl, page->Button(Page::IDC_EQUIP_NAME));
}

INSTANTIATE_TEST_SUITE_P(
    Records, EquipLayout,
    ::testing::Values(
        LayoutCase{"8 ports, no mirroring, one VLAN", false, 0, {}, 1, nullptr, 1, 22, false},
        LayoutCase{"mirroring, one monitored port", false, 1, {{2, 1}}, 1, nullptr, 3, 22, false},
        LayoutCase{"mirroring, four monitored ports",
                   true,
                   1,
                   {{0, 1}, {3, 2}, {9, 3}, {20, 1}},
                   1,
                   nullptr,
                   6,
                   22,
                   false},
        LayoutCase{"mirroring, no monitored port", false, 1, {}, 1, nullptr, 3, 22, false},
        LayoutCase{"mirroring off keeps one row",
                   false,
                   0,
                   {{1, 3}, {2, 3}},
                   1,
                   nullptr,
                   1,
                   22,
                   false},
        LayoutCase{"empty VLAN table", false, 0, {}, 0, nullptr, 1, 0, false},
        LayoutCase{"three VLANs", false, 0, {}, 3, nullptr, 1, 66, false},
        LayoutCase{"a wide name",
                   false,
                   0,
                   {},
                   1,
                   "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                   1,
                   22,
                   true}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the index is
        // used; the descriptions, with their spaces and commas, appear in failure messages
        // instead.
        return "Case" + std::to_string(info.index);
    });

TEST(EquipKeptVids, LinesOfKeptVids)
{
    struct Row {
        std::vector<uint16_t> vids;
        std::array<std::string, 3> lines;
    };
    std::vector<uint16_t> many;
    // 40 VIDs, one more than three full lines of 13 can hold.
    for (uint16_t vid = 1000; vid < 1040; ++vid)
        many.push_back(vid);
    // 76 characters hold 13 four-digit VIDs: 4 + 12 x 6 = 76.
    const std::string first =
        "1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012";
    const std::string second =
        "1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025";
    const std::string third =
        "1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038";
    // The VIDs keep the order they are given in: 100, 2, 4094 is not sorted.
    const Row rows[] = {
        {{}, {"", "", ""}},
        {{100}, {"100", "", ""}},
        {{100, 2, 4094}, {"100, 2, 4094", "", ""}},
        {many, {first, second, third}},  // 1039 is not shown
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FormatKeptVidLines(row.vids), row.lines) << row.vids.size() << " VIDs";
        for (const std::string& line : FormatKeptVidLines(row.vids))
            EXPECT_LE(line.size(), 76u);
    }
}

TEST(EquipFan, FanStatusFollowsTheLiveRecordOnThe24PortModel)
{
    PageHost pages;
    L2SWITCHNODE* node = pages.AddActiveNode(true);
    ASSERT_EQ(theApp.OpenSwitchEquipScreen(node), 1);
    auto* page = pages.ShownAs<Page>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->fanAlarmShown, 0);
    // Only the record is changed and the page is not told, so it has to notice by itself. qWaitFor
    // keeps the event loop running meanwhile and returns as soon as the condition holds.
    node->data->fanAlarm = 1;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return page->fanAlarmShown == 1; }, testsupport::kMustComeMs));
    node->data->fanAlarm = 0;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return page->fanAlarmShown == 0; }, testsupport::kMustComeMs));
    {
        platform::Lock lock(theApp.configLock);
        theApp.configData.Reset();
    }
}

// The buttons that ask before they act.
const struct {
    const char* what;
    int32_t button;
} kConfirmations[] = {
    {"reset the frame counters", Page::IDC_EQUIP_RESET_COUNTER},
    {"restart", Page::IDC_EQUIP_RESTART},
    {"return to factory settings", Page::IDC_EQUIP_FACTORY_DEFAULT},
};

TEST(EquipConfirm, SwitchLostWhileAConfirmationIsOpenLeavesTheClosedPageAlone)
{
    // The confirmation box's loop goes on with the program: the switch is
    // lost, its removal closes the page and the page's close is handled (the
    // page is deleted) before the user answers OK.
    for (const auto& c : kConfirmations) {
        SCOPED_TRACE(c.what);
        PageHost pages;
        L2SWITCHNODE* node = pages.AddActiveNode();
        const std::string systemName = node->data->systemName.Get();
        ASSERT_EQ(theApp.OpenSwitchEquipScreen(node), 1);
        // A QPointer turns null when its object is deleted, so the deletion can be checked
        // afterwards without touching the freed page.
        const QPointer<Page> page = pages.ShownAs<Page>();
        ASSERT_FALSE(page.isNull());
        int boxes = 0;
        // The hook stands in for the box and runs inside the button's click. Settle lets the
        // queued close be handled, so the page is already gone when OK is returned to its click
        // handler, which must then leave both page and record alone.
        theApp.messageBoxHook = [&](const std::string&, const std::string&, CNorvelApp::BoxButtons,
                                    CNorvelApp::BoxIcon) {
            ++boxes;
            pages.Deactivate(node);
            SettingPages()->ClosePageOf(node, 0);
            PageHost::Settle();
            return CNorvelApp::BOX_OK;
        };
        page->Button(c.button)->click();
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(page.isNull()) << "the page was not deleted in the box's loop";
        EXPECT_EQ(node->data->systemName.Get(), systemName)
            << "the lost switch's record was changed";
        PageHost::Settle();
    }
    // Each round's PageHost was destroyed at the end of its loop body, so no page is open when the
    // configuration is reset.
    platform::Lock lock(theApp.configLock);
    theApp.configData.Reset();
}

// In Japanese the boxes are Japanese throughout: the program's question and
// Qt's own buttons (from Qt's translation); Cancel does nothing.
TEST(EquipPageJapanese, ConfirmationBoxesHaveJapaneseButtons)
{
    PageHost pages;
    theApp.language = 1;
    // Must be kept until the last box has been shown: a QTranslator removes itself from the
    // application when destroyed.
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations(theApp.GetLanguage());
    ASSERT_NE(qtTexts, nullptr) << "Qt's Japanese translation did not load";
    L2SWITCHNODE* node = pages.AddActiveNode();
    // Replaces the hook that answers boxes without showing them, so that a real QMessageBox with
    // Qt's buttons runs.
    theApp.messageBoxHook = &ShowAppMessageBox;
    for (const auto& c : kConfirmations) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(theApp.OpenSwitchEquipScreen(node), 1);
        Page* page = pages.ShownAs<Page>();
        ASSERT_NE(page, nullptr);
        std::string ok, cancel, question;
        // Queued before the click, because click does not return until the box is closed; the
        // timer fires in the box's own event loop. If no box is active the strings stay empty and
        // the checks below fail.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            question = box->text().toStdString();
            ok = box->button(QMessageBox::Ok)->text().toStdString();
            cancel = box->button(QMessageBox::Cancel)->text().toStdString();
            box->button(QMessageBox::Cancel)->click();
        });
        page->Button(c.button)->click();
        EXPECT_EQ(cancel, "キャンセル");
        EXPECT_EQ(ok, "OK");
        EXPECT_FALSE(question.empty());
        EXPECT_EQ(question.find("Continue"), std::string::npos) << question;
        // The page must survive Cancel with its button enabled.
        EXPECT_EQ(pages.Shown(), page) << "Cancel went on";
        EXPECT_TRUE(page->Button(c.button)->isEnabled());
    }
    // The language belongs to the shared theApp, so it is put back for the tests that follow.
    theApp.language = 0;
}

}  // namespace

TEST(EquipFactoryDefault, PendingFailedListIsFreed)
{
    // The list waits for the tile to show it when the switch is returned to
    // factory settings; its lines belong to settings that are gone. Freed,
    // it cannot leak (the sanitizer build checks for leaks at exit).
    PageHost pages;
    L2SWITCHNODE* node = pages.AddActiveNode();
    // Gives the record a pending list before the page opens; without it the null check at the end
    // would prove nothing.
    AppendFailedCommand(*node->data, "switch control function set mirroring-dest 9");
    ASSERT_EQ(theApp.OpenSwitchEquipScreen(node), 1);
    auto* page = pages.ShownAs<Page>();
    ASSERT_NE(page, nullptr);
    // PageHost's own hook answers the confirmation here and records it in boxes, so the reset goes
    // ahead within the click.
    page->Button(Page::IDC_EQUIP_FACTORY_DEFAULT)->click();
    EXPECT_EQ(pages.boxes.size(), 1u) << "the confirmation";
    EXPECT_EQ(node->data->modelName.Get(), MODEL_NAME_8PORT) << "identity kept";
    EXPECT_EQ(node->data->failedCommands, nullptr);
    PageHost::Settle();
    platform::Lock lock(theApp.configLock);
    theApp.configData.Reset();
}
