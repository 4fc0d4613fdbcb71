// The keyboard ring over the top page's four buttons: moves inside a dialog,
// crossings between the two dialogs (which alone change focusPosition), the
// default-button look and scrolling of the button that gets the focus, and
// the return of the focus after a click or a closed setting frame.

#include "MainWindowTestSupport.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QPushButton>

namespace {

using mainwndtest::MainWindowFixture;

class ToppageFocusTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        // The initial focus (100 ms after the initial update) is given first;
        // the window's activation may have focused the same button before, so
        // the wait is for the timer itself, else it would move the focus in
        // the middle of a test.
        ASSERT_TRUE(mainwndtest::SpinUntil(
            [&] {
                return !view->IsInitialFocusPending() && QApplication::focusWidget() == Button(0);
            },
            testsupport::kMustComeMs));
    }

    QPushButton* Button(int which) const
    {
        switch (which) {
        case 0:
            return view->topDialog.viewAllDetailButton;
        case 1:
            return view->topDialog.viewAllIconsButton;
        case 2:
            return view->bottomDialog.reloadButton;
        default:
            return view->bottomDialog.closeButton;
        }
    }

    // Focus on a button as a mouse click would give it: focusPosition stays.
    void FocusOn(int which)
    {
        Button(which)->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
    }
};

struct RINGCASE {
    const char* name;
    int from;  // 0 detail, 1 icons, 2 reload, 3 close
    int key;
    Qt::KeyboardModifiers modifiers;
    int to;
    int32_t focusPosition;  // after the key; -1: unchanged from the start value 0
};

const RINGCASE kRingCases[] = {
    {"IconsTabToReload", 1, Qt::Key_Tab, Qt::NoModifier, 2, 2},
    {"DetailShiftTabToClose", 0, Qt::Key_Backtab, Qt::ShiftModifier, 3, 3},
    {"DetailLeftToClose", 0, Qt::Key_Left, Qt::NoModifier, 3, 3},
    {"DetailUpToClose", 0, Qt::Key_Up, Qt::NoModifier, 3, 3},
    {"CloseTabToDetail", 3, Qt::Key_Tab, Qt::NoModifier, 0, 0},
    {"CloseRightToDetail", 3, Qt::Key_Right, Qt::NoModifier, 0, 0},
    {"CloseDownToDetail", 3, Qt::Key_Down, Qt::NoModifier, 0, 0},
    {"ReloadShiftTabToIcons", 2, Qt::Key_Backtab, Qt::ShiftModifier, 1, 1},
    {"ReloadLeftToIcons", 2, Qt::Key_Left, Qt::NoModifier, 1, 1},
    {"DetailTabStaysInTop", 0, Qt::Key_Tab, Qt::NoModifier, 1, -1},
    {"IconsLeftStaysInTop", 1, Qt::Key_Left, Qt::NoModifier, 0, -1},
    {"ReloadRightStaysInBottom", 2, Qt::Key_Right, Qt::NoModifier, 3, -1},
    {"CloseShiftTabStaysInBottom", 3, Qt::Key_Backtab, Qt::ShiftModifier, 2, -1},
};

TEST_F(ToppageFocusTest, KeysMoveAroundTheRing)
{
    for (const RINGCASE& c : kRingCases) {
        SCOPED_TRACE(c.name);
        theApp.focusPosition = 0;
        FocusOn(c.from);
        ASSERT_EQ(QApplication::focusWidget(), Button(c.from));
        QTest::keyClick(Button(c.from), static_cast<Qt::Key>(c.key), c.modifiers);
        QCoreApplication::processEvents();  // UM_FOCUS_BUTTON is posted
        EXPECT_EQ(QApplication::focusWidget(), Button(c.to));
        EXPECT_TRUE(Button(c.to)->isDefault());
        EXPECT_FALSE(Button(c.from)->isDefault());
        EXPECT_EQ(theApp.focusPosition, c.focusPosition < 0 ? 0 : c.focusPosition);
    }
}

TEST_F(ToppageFocusTest, OtherKeysDoNotMoveTheFocus)
{
    FocusOn(1);
    QTest::keyClick(Button(1), Qt::Key_A);
    QTest::keyClick(Button(1), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Button(1));
    EXPECT_EQ(theApp.focusPosition, 0);
}

TEST_F(ToppageFocusTest, ButtonReachedByKeyIsScrolledIntoViewWithMargin)
{
    frame->resize(900, 200);  // Reload lies below the client area
    QCoreApplication::processEvents();
    view->ScrollToPosition(QPoint(0, 0));
    FocusOn(1);
    ASSERT_EQ(view->GetScrollPosition(), QPoint(0, 0));
    QTest::keyClick(Button(1), Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Button(2));
    const QRect r(Button(2)->mapTo(view->viewport(), QPoint(0, 0)), Button(2)->size());
    const QSize client = view->viewport()->size();
    EXPECT_EQ(r.y() + r.height(), client.height() - 5);
    EXPECT_EQ(view->GetScrollPosition().x(), 0);  // already visible horizontally

    // Back across: "View all device icons" lies above and left now.
    QTest::keyClick(Button(2), Qt::Key_Backtab, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Button(1));
    const QRect icons(Button(1)->mapTo(view->viewport(), QPoint(0, 0)), Button(1)->size());
    EXPECT_GE(icons.x(), 0);
    EXPECT_LE(icons.x() + icons.width(), client.width());
    EXPECT_EQ(icons.y(), 5);
}

TEST_F(ToppageFocusTest, FocusReturnsToTheRememberedDialogAfterTheSettingFrame)
{
    FocusOn(1);
    QTest::keyClick(Button(1), Qt::Key_Tab);  // into the bottom dialog: Reload
    QCoreApplication::processEvents();
    ASSERT_EQ(theApp.focusPosition, CNorvelApp::FOCUS_RELOAD);
    FocusOn(0);  // elsewhere, as a page of the setting frame would take it
    theApp.OnRefocusTopPage();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Button(2));
    EXPECT_EQ(theApp.focusPosition, CNorvelApp::FOCUS_RELOAD);

    FocusOn(3);
    theApp.RestoreFocus();                              // the frame's activation does the same
    EXPECT_EQ(QApplication::focusWidget(), Button(3));  // Close is the bottom's remembered one
}

TEST_F(ToppageFocusTest, ReloadClickKeepsTheFocusOnTheTopDialogsButton)
{
    FocusOn(1);
    ASSERT_EQ(theApp.focusPosition, CNorvelApp::FOCUS_VIEW_ALL_DETAIL);
    QTest::mouseClick(Button(2), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Button(1));
}

TEST_F(ToppageFocusTest, InitialFocusGoesToViewInDetail)
{
    // SetUp waited for it; the top dialog remembers the button.
    EXPECT_EQ(view->topDialog.focusButton, Button(0));
    EXPECT_EQ(theApp.focusPosition, CNorvelApp::FOCUS_VIEW_ALL_DETAIL);
}

}  // namespace
