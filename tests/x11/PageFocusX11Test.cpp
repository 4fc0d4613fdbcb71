// A page that opens gives the focus to its first control, as a dialog does,
// under a real X server with real keys (xdotool through XTEST): typing right
// after the name page opens replaces the name, and Enter on a result page
// presses its button.

#include "app/SettingPages.h"
#include "screens/Edit2.h"
#include "screens/ScreenSwitchName.h"
#include "tests/gui/PageTestSupport.h"
#include "tests/x11/XDoTool.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pagetest::PageHost;
using x11test::XDoTool;

TEST(PageFocusUnderX, RealKeysGoToTheFirstControlOfTheOpenedPage)
{
    PageHost pages;
    ASSERT_TRUE(QTest::qWaitForWindowActive(pages.host.get()));
    L2SWITCHNODE* node = pages.AddActiveNode();

    ASSERT_EQ(PageHost::OpenKind(SCREEN_NAME, node), 1);
    CScreen* name = pages.Shown();
    ASSERT_NE(name, nullptr);
    CEdit2* edit = name->Edit(CScreenSwitchName::IDC_NAME_EDIT);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, testsupport::kMustComeMs));
    ASSERT_TRUE(XDoTool({"type", "--delay", "20", "x"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->text() == "x"; }, testsupport::kMustComeMs))
        << "the name reads " << edit->text().toStdString();
    pages.Frame()->OnClose();
    PageHost::Settle();

    ASSERT_EQ(PageHost::OpenKind(PAGE_MESSAGE, node), 1);
    ASSERT_NE(pages.Shown(), nullptr);
    ASSERT_TRUE(XDoTool({"key", "Return"}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !pages.Frame()->isVisible(); }, testsupport::kMustComeMs))
        << "Enter did not press the message page's button";
}

}  // namespace
