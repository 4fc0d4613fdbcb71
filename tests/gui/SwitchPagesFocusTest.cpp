// Where the keyboard focus stands on the power-saving and mirroring pages a
// moment after they open (their 100-ms Tab from the Cancel button), and Tab
// going on from a radio button without a tab stop to the next control that
// has one.

#include "app/SettingPages.h"
#include "screens/ScreenSwitchEconomy.h"
#include "screens/ScreenSwitchMirror.h"
#include "tests/gui/PageTestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pagetest::PageHost;

TEST(SwitchPagesFocus, TheFocusMovesOnAMomentAfterThePageOpens)
{
    struct Row {
        const char* name;
        int32_t page;
        int32_t snifferPort;  // mirroring destination stored in the record
        int32_t focused;      // control id 150 ms after opening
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
        ASSERT_EQ(theApp.settingPages.load()->Open(request), 1);
        CScreen* page = pages.Shown();
        ASSERT_NE(page, nullptr);
        QTest::qWait(150);
        pages.Settle();
        EXPECT_EQ(QApplication::focusWidget(), page->Control(row.focused))
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : std::string("no focus"));
    }
}

}  // namespace
