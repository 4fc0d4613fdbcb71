// Where the keyboard focus stands on the power-saving and mirroring pages a
// moment after they open (their 100-ms Tab from the Cancel button), and Tab
// going on from a radio button without a tab stop to the next control that
// has one.

#include "app/SettingPages.h"
#include "screens/ScreenSwitchEconomy.h"
#include "screens/ScreenSwitchMirror.h"
#include "tests/gui/PageTestSupport.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pagetest::PageHost;

// Counts the Tab key presses delivered to any object of the application.
class TabPresses : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab)
            ++count;
        return false;
    }
};

TEST(SwitchPagesFocus, TheFocusMovesOnAMomentAfterThePageOpens)
{
    struct Row {
        const char* name;
        int32_t page;
        int32_t snifferPort;  // mirroring destination stored in the record
        int32_t focused;      // control id once the 100 ms Tab was handled
    };
    const Row rows[] = {
        {"economy: from Cancel to OK", SCREEN_ECONOMY, 7, CScreenSwitchEconomy::IDC_ECONOMY_OK},
        // From the "use" radio to the first list that is enabled.
        {"mirror, sniffer last", SCREEN_MIRROR, 7, CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST},
        {"mirror, sniffer first", SCREEN_MIRROR, 0,
         CScreenSwitchMirror::IDC_MIRROR_DIRECTION_FIRST + 1},
    };
    PageHost pages;
    L2SWITCHNODE* node = pages.AddActiveNode(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        node->data->mirroringDest = row.snifferPort;
        SCREENREQUEST request;
        request.page = row.page;
        request.node = node;
        TabPresses tabs;
        qApp->installEventFilter(&tabs);
        ASSERT_EQ(theApp.settingPages.load()->Open(request), 1);
        CScreen* page = pages.Shown();
        ASSERT_NE(page, nullptr);
        // The page's own Tab, from its timer, has been handled.
        const bool tabbed =
            QTest::qWaitFor([&] { return tabs.count > 0; }, testsupport::kMustComeMs);
        qApp->removeEventFilter(&tabs);
        ASSERT_TRUE(tabbed) << "the page's Tab never came";
        pages.Settle();
        EXPECT_EQ(QApplication::focusWidget(), page->Control(row.focused))
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : std::string("no focus"));
    }
}

}  // namespace
