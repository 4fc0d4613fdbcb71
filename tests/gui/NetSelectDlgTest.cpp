// The adapter choice dialog: its initial state, how each way of ending it
// sets the result and the chosen row, and the chooser hook it installs.

#include "app/App.h"
#include "mainwnd/NetSelectDlg.h"
#include "protocol/NetInterface.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives CNetSelectDlg with simulated mouse and key events and checks its widgets, its result and
// selectedIndex. In the modeless tests ShowWithRows fills a dialog from kRows and shows it, so the
// test keeps control between its steps; one test shows an empty dialog instead. The last test goes
// through CNetInterface::adapterChooser, which runs the dialog modally, so a timer has to act from
// inside that call. Two globals outlive a dialog and are put back: theApp.language by the fixture,
// the chooser by the test that replaces it.
const std::vector<std::pair<std::string, std::string>> kRows = {
    {"192.168.10.5", "eth0"},
    {"---.---.---.---", "enp3s0"},
};

// The centre of the row's second cell in viewport coordinates, so clicks at this point must go to
// the list's viewport, not to the list or the dialog. The dialog has to be shown first, so that
// the row has its place.
QPoint RowPoint(CNetSelectDlg& dlg, int row)
{
    return dlg.adapterList->visualRect(dlg.adapterList->model()->index(row, 1)).center();
}

// What a real double-click delivers: press, release, double-click, release
// (QTest's own double-click sends only the third on a widget).
void DoubleClickRow(CNetSelectDlg& dlg, int row)
{
    QWidget* viewport = dlg.adapterList->viewport();
    const QPoint at = RowPoint(dlg, row);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

// Below the last row: the list's empty part.
QPoint EmptyPoint(CNetSelectDlg& dlg)
{
    // Five pixels above the viewport's bottom edge. This misses the rows only while they leave the
    // list's lower part free, as the two of kRows do; many more rows would put one under this
    // point.
    return QPoint(20, dlg.adapterList->viewport()->height() - 5);
}

class NetSelectDlgTest : public ::testing::Test {
protected:
    // Reset on both sides of a test: the prompt test ends with language 1, which would otherwise
    // give a later test the Japanese prompt.
    void SetUp() override { theApp.language = 0; }
    void TearDown() override { theApp.language = 0; }

    // A dialog with kRows, shown modeless (it initialises as when run modally).
    static void ShowWithRows(CNetSelectDlg& dlg)
    {
        // Added before show(), so the rows are there when the dialog initialises and selects its
        // first one.
        for (const auto& [address, description] : kRows)
            dlg.AddItem(address, description);
        dlg.show();
        // Handles the pending show and layout events, so that geometry and click points are final
        // when the caller uses them.
        QApplication::processEvents();
    }
};

TEST_F(NetSelectDlgTest, OpensWithFirstRowSelectedAndTheRowsInOrder)
{
    CNetSelectDlg dlg;
    EXPECT_EQ(dlg.selectedIndex, -1);
    ShowWithRows(dlg);

    EXPECT_EQ(dlg.windowTitle().toStdString(), "QVR Configuration Tool");
    EXPECT_EQ(dlg.promptText->text().toStdString(),
              "Select the network to communicate with L2 switch.");
    // Fatal on a mismatch, because item() returns null for a missing cell and the loop below
    // dereferences it.
    ASSERT_EQ(dlg.adapterList->rowCount(), 2);
    ASSERT_EQ(dlg.adapterList->columnCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(dlg.adapterList->item(row, 0)->text().toStdString(), kRows[row].first);
        EXPECT_EQ(dlg.adapterList->item(row, 1)->text().toStdString(), kRows[row].second);
    }
    // An adapter without an address shows the placeholder in the first column.
    EXPECT_EQ(dlg.adapterList->item(1, 0)->text().toStdString(), "---.---.---.---");
    // Once the rows are in the table, the texts held for them are expected to be gone.
    EXPECT_TRUE(dlg.addressTexts.empty());
    EXPECT_TRUE(dlg.descriptionTexts.empty());

    EXPECT_EQ(dlg.selectedIndex, 0);
    const auto selected = dlg.adapterList->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 0);
    EXPECT_TRUE(dlg.okButton->isDefault());

    // Report view without headers, grid lines, whole rows selected one at a time.
    EXPECT_TRUE(dlg.adapterList->horizontalHeader()->isHidden());
    EXPECT_TRUE(dlg.adapterList->verticalHeader()->isHidden());
    EXPECT_TRUE(dlg.adapterList->showGrid());
    EXPECT_EQ(dlg.adapterList->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(dlg.adapterList->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(dlg.adapterList->columnWidth(0), 100);
    // The second column takes all the width that the first one's 100 pixels leave.
    EXPECT_EQ(dlg.adapterList->columnWidth(0) + dlg.adapterList->columnWidth(1),
              dlg.adapterList->contentsRect().width());

    // The template's geometry in pixels: client 300 x 140, list 7,17 286 x 98,
    // OK 243,119 50 x 14 (dialog units).
    EXPECT_EQ(dlg.size(), QSize(450, 228));
    // One horizontal unit is 1.5 pixels and one vertical unit 1.625, rounded to the nearest: the
    // list's 7,17 becomes 10.5 and 27.6, so 11,28, and its 286 x 98 becomes 429 x 159. The client
    // height of 140 gives 227.5, so 228.
    EXPECT_EQ(dlg.adapterList->geometry(), QRect(11, 28, 429, 159));
    EXPECT_EQ(dlg.okButton->geometry(), QRect(365, 193, 75, 23));
}

TEST_F(NetSelectDlgTest, EachWayOfEndingSetsResultAndRow)
{
    struct Case {
        const char* name;
        std::function<void(CNetSelectDlg&)> act;
        bool staysOpen;
        int result;    // QDialog result once ended
        int selected;  // selectedIndex afterwards
    };
    const Case cases[] = {
        {"OK at once chooses the first row",
         [](CNetSelectDlg& d) { QTest::mouseClick(d.okButton, Qt::LeftButton); }, false,
         QDialog::Accepted, 0},
        {"Enter in the list chooses the current row",
         [](CNetSelectDlg& d) { QTest::keyClick(d.adapterList, Qt::Key_Return); }, false,
         QDialog::Accepted, 0},
        {"arrow down, then OK chooses the second row",
         [](CNetSelectDlg& d) {
             // Moves on from row 0, which is selected on opening, so one key press reaches row 1.
             QTest::keyClick(d.adapterList, Qt::Key_Down);
             QTest::mouseClick(d.okButton, Qt::LeftButton);
         },
         false, QDialog::Accepted, 1},
        {"double-click chooses that row",
         [](CNetSelectDlg& d) {
             DoubleClickRow(d, 1);
             // Anything the double-click only posted is handled before the caller checks whether
             // the dialog is still visible.
             QApplication::processEvents();
         },
         false, QDialog::Accepted, 1},
        {"Escape cancels", [](CNetSelectDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false,
         QDialog::Rejected, 0},
        {"the close box cancels", [](CNetSelectDlg& d) { d.close(); }, false, QDialog::Rejected, 0},
        {"empty part clicked, then OK: stays open without a row",
         [](CNetSelectDlg& d) {
             // A click beside the rows drops the selection, so selectedIndex returns to -1 and OK
             // has nothing to accept.
             QTest::mouseClick(d.adapterList->viewport(), Qt::LeftButton, {}, EmptyPoint(d));
             QTest::mouseClick(d.okButton, Qt::LeftButton);
         },
         true, QDialog::Rejected, -1},
        {"empty part clicked, then a row and OK: that row",
         [](CNetSelectDlg& d) {
             QTest::mouseClick(d.adapterList->viewport(), Qt::LeftButton, {}, EmptyPoint(d));
             // This OK must be refused for the next two clicks to count; the case shows that a
             // refusal leaves the dialog usable.
             QTest::mouseClick(d.okButton, Qt::LeftButton);
             QTest::mouseClick(d.adapterList->viewport(), Qt::LeftButton, {}, RowPoint(d, 1));
             QTest::mouseClick(d.okButton, Qt::LeftButton);
         },
         false, QDialog::Accepted, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, since the one before has ended or lost its selection.
        CNetSelectDlg dlg;
        ShowWithRows(dlg);
        c.act(dlg);
        EXPECT_EQ(dlg.isVisible(), c.staysOpen);
        // An open dialog has no result yet, so the Rejected in the row that stays open is only a
        // filler.
        if (!c.staysOpen) {
            EXPECT_EQ(dlg.result(), c.result);
        }
        // Cancelling leaves selectedIndex at 0, so the index alone does not tell a choice from a
        // cancel; the result does.
        EXPECT_EQ(dlg.selectedIndex, c.selected);
    }
}

// Without rows the opening has nothing to select, so selectedIndex stays at -1 and OK is refused
// as it is after a click on the empty part.
TEST_F(NetSelectDlgTest, EmptyListStaysOpenOnOk)
{
    CNetSelectDlg dlg;
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.selectedIndex, -1);
    QTest::mouseClick(dlg.okButton, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.selectedIndex, -1);
}

TEST_F(NetSelectDlgTest, RowAddedAfterOpeningGoesStraightIntoTheList)
{
    CNetSelectDlg dlg;
    ShowWithRows(dlg);
    dlg.AddItem("10.0.0.7", "wlan0");
    EXPECT_TRUE(dlg.addressTexts.empty());
    ASSERT_EQ(dlg.adapterList->rowCount(), 3);
    EXPECT_EQ(dlg.adapterList->item(2, 0)->text().toStdString(), "10.0.0.7");
    EXPECT_EQ(dlg.adapterList->item(2, 1)->text().toStdString(), "wlan0");
    // The new row does not move the selection.
    EXPECT_EQ(dlg.selectedIndex, 0);
}

TEST_F(NetSelectDlgTest, PromptFollowsTheLanguageAndTheTitleDoesNot)
{
    const struct {
        int32_t language;
        const char* prompt;
    } cases[] = {
        {0, "Select the network to communicate with L2 switch."},
        {1, "L2スイッチと通信するネットワークを選択してください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the dialog is made; a language change while it is open is not covered here.
        theApp.language = c.language;
        CNetSelectDlg dlg;
        ShowWithRows(dlg);
        EXPECT_EQ(dlg.promptText->text().toStdString(), c.prompt);
        EXPECT_EQ(dlg.windowTitle().toStdString(), "QVR Configuration Tool");
    }
}

// The installed chooser runs the dialog modally; the user's answer comes back
// through it as SelectAdapter sees it.
TEST_F(NetSelectDlgTest, InstalledChooserRunsTheDialogModally)
{
    struct Case {
        const char* name;
        std::function<void(CNetSelectDlg&)> act;
        int result;
        int chosen;
    };
    const Case cases[] = {
        {"double-click on the second row", [](CNetSelectDlg& d) { DoubleClickRow(d, 1); }, 1, 1},
        {"OK at once", [](CNetSelectDlg& d) { QTest::mouseClick(d.okButton, Qt::LeftButton); }, 1,
         0},
        {"Escape", [](CNetSelectDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0, -7},
    };
    // The hook is static and would outlast this test, so the earlier one is kept and put back at
    // the end.
    CNetInterface::AdapterChooser saved = CNetInterface::adapterChooser;
    CNetSelectDlg::InstallAdapterChooser();
    ASSERT_TRUE(CNetInterface::adapterChooser);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool acted = false;
        QTimer poll;
        poll.setInterval(10);
        // The chooser call below returns only when the dialog has ended, so the action must come
        // from a timer that fires in the dialog's own event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Null until the dialog is the active modal widget; that tick does nothing and the
            // next one looks again 10 ms later.
            auto* dlg = dynamic_cast<CNetSelectDlg*>(QApplication::activeModalWidget());
            if (!dlg || acted)
                return;
            // Set before the action runs, so that a tick arriving during it cannot act a second
            // time.
            acted = true;
            EXPECT_EQ(dlg->adapterList->rowCount(), 2);
            c.act(*dlg);
        });
        // Ends a dialog that the action failed to end, so the test cannot
        // hang; one of this case only, gone with it.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            // Looked up when the timer fires, as the test holds no pointer to the chooser's
            // dialog. Closing counts as a cancel, so a case that expects 1 then fails instead of
            // hanging.
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        watchdog.start(testsupport::kMustComeMs);
        poll.start();
        // A marker that is no valid row: still -7 after Escape, it shows that a cancelled chooser
        // leaves the caller's variable alone.
        int chosen = -7;
        const int result = CNetInterface::adapterChooser(kRows, &chosen);
        poll.stop();
        // Without this check, a chooser that returned 0 without opening a dialog would pass the
        // Escape case.
        EXPECT_TRUE(acted);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(chosen, c.chosen);
    }
    CNetInterface::adapterChooser = saved;
}

}  // namespace
