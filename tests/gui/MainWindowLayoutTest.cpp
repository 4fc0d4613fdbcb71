// The view's layout of the top page: the bottom dialog below the tiles, the
// tiles restacked after a removal, the top dialog over the whole scroll area,
// and the scroll area following the setting frame's extent.

#include "MainWindowTestSupport.h"

#include "mainwnd/PopupDlg.h"

#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace {

using mainwndtest::MainWindowFixture;

class MainWindowLayoutTest : public MainWindowFixture {};

constexpr int kTileHeight = 89;  // the tile: 55 dialog units

TEST_F(MainWindowLayoutTest, WithoutSwitchesTheBottomDialogSitsBelowTheHeader)
{
    Send(UM_RELAYOUT);
    EXPECT_EQ(view->bottomDialog.geometry().topLeft(), QPoint(0, CNorvelView::kFirstTileTop));
    EXPECT_EQ(view->layoutHeight, 161 + view->bottomDialog.height());
    const QSize client = view->viewport()->size();
    const QRect top = view->topDialog.geometry();
    EXPECT_EQ(top.topLeft(), QPoint(0, 0));
    EXPECT_GE(top.width(), client.width());
    EXPECT_GE(top.height(), client.height());
    EXPECT_EQ(top.size(), view->GetTotalSize());
}

TEST_F(MainWindowLayoutTest, RemovalRestacksTilesWithoutGapAndKeepsScrollPosition)
{
    frame->resize(500, 300);  // smaller than the content: both scroll bars
    L2SWITCHNODE* first = AddNode(1);
    L2SWITCHNODE* second = AddNode(2);
    L2SWITCHNODE* third = AddNode(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    Send(UM_RELAYOUT);
    EXPECT_EQ(first->iconDlg->geometry().topLeft(), QPoint(0, 161));
    EXPECT_EQ(second->iconDlg->geometry().topLeft(), QPoint(0, 161 + kTileHeight));
    EXPECT_EQ(third->iconDlg->geometry().topLeft(), QPoint(0, 161 + 2 * kTileHeight));
    EXPECT_EQ(view->bottomDialog.y(), 161 + 3 * kTileHeight);
    EXPECT_TRUE(third->iconDlg->isVisible());

    view->ScrollToPosition(QPoint(40, 120));
    const QPoint scrolled = view->GetScrollPosition();
    ASSERT_EQ(scrolled, QPoint(40, 120));

    RemoveNode(second);
    platform::PostMessage(view, UM_RELAYOUT);
    QCoreApplication::processEvents();
    EXPECT_EQ(first->iconDlg->y(), 161);
    EXPECT_EQ(third->iconDlg->y(), 161 + kTileHeight);
    EXPECT_EQ(view->bottomDialog.y(), 161 + 2 * kTileHeight);
    EXPECT_EQ(view->GetScrollPosition(), scrolled);
    EXPECT_EQ(view->topDialog.size(), view->GetTotalSize());
}

TEST_F(MainWindowLayoutTest, InactiveNodeGetsNoPlace)
{
    L2SWITCHNODE* first = AddNode(1);
    L2SWITCHNODE* second = AddNode(1);
    first->active.store(0);
    Send(UM_RELAYOUT);
    EXPECT_EQ(second->iconDlg->y(), 161);
    EXPECT_EQ(view->bottomDialog.y(), 161 + kTileHeight);
}

TEST_F(MainWindowLayoutTest, SettingFrameExtentGrowsAndShrinksTheScrollArea)
{
    frame->resize(600, 300);
    QCoreApplication::processEvents();
    Send(UM_RELAYOUT);
    const QSize layout(view->layoutWidth, view->layoutHeight);
    view->ScrollToPosition(QPoint(0, 30));
    const QPoint scroll = view->GetScrollPosition();
    ASSERT_EQ(scroll.y(), 30);

    // Beyond the content: the area reaches the frame's edges plus the scroll.
    Send(UM_SETTING_FRAME_EXTENT, 1500, 900);
    EXPECT_EQ(view->minContentSize, QSize(1500 + scroll.x(), 900 + scroll.y()));
    EXPECT_EQ(view->GetTotalSize(), QSize(1500 + scroll.x(), 900 + scroll.y()));
    EXPECT_EQ(view->contentSize, view->GetTotalSize());

    // Closed (0, 0): back to the layout size, never below the client area.
    Send(UM_SETTING_FRAME_EXTENT, 0, 0);
    const QSize client = view->viewport()->size();
    EXPECT_EQ(view->GetTotalSize(), QSize(std::max(layout.width(), client.width()),
                                          std::max(layout.height(), client.height())));

    // A window larger than the content: the area is the client area.
    frame->resize(1200, 900);
    QCoreApplication::processEvents();
    Send(UM_SETTING_FRAME_EXTENT, 0, 0);
    EXPECT_EQ(view->GetTotalSize(), view->viewport()->size());
    EXPECT_EQ(view->topDialog.size(), view->viewport()->size());
}

TEST_F(MainWindowLayoutTest, FrameHasTheTitleAloneAndNoBars)
{
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QVR Configuration Tool"));
    EXPECT_EQ(frame->findChildren<QMenuBar*>().size(), 0);
    EXPECT_EQ(frame->findChildren<QToolBar*>().size(), 0);
    EXPECT_EQ(frame->findChildren<QStatusBar*>().size(), 0);
    EXPECT_EQ(frame->centralWidget(), view);
    EXPECT_EQ(theApp.view.load(), view);
    EXPECT_EQ(theApp.topDialog, &view->topDialog);
    EXPECT_EQ(theApp.popupParent, &view->topDialog);
    EXPECT_EQ(theApp.bottomDialog, &view->bottomDialog);
    EXPECT_EQ(view->bottomDialog.parentWidget(), &view->topDialog);
    ASSERT_NE(theApp.popup, nullptr);
    EXPECT_EQ(theApp.popup->parentWidget(), &view->topDialog);
}

}  // namespace
