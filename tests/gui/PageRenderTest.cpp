// Every page of the table rendered in both languages inside the setting
// frame: each push button's text fits its button (no cut-off text). With
// QVR_RENDER_DIR set, the frames are also saved there as PNG files to look at.

#include "screens/PageTable.h"
#include "screens/ResultPages.h"
#include "tests/gui/PageTestSupport.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using pagetest::PageHost;

class PageRender : public ::testing::TestWithParam<int32_t> {
protected:
    void TearDown() override
    {
        theApp.language = 0;
        platform::Lock lock(theApp.configLock);
        theApp.configData.Reset();
    }

    PageHost pages;
};

TEST_P(PageRender, ButtonTextsFitInBothLanguages)
{
    L2SWITCHNODE* node = pages.AddActiveNode(true);
    SWITCHDATA& record = *node->data;
    record.mirroringUse = 1;
    record.mirroringDest = 23;
    record.port[0].mirroringSrcTx = 1;
    record.port[4].mirroringSrcRx = 1;
    record.port[7].mirroringSrcTx = record.port[7].mirroringSrcRx = 1;
    record.loopDetectLinkdown = 2;
    record.energySaving = record.ledBrightness = 1;
    ASSERT_EQ(theApp.AddOrRenameVlan(100, "sales", nullptr), 1);
    ASSERT_EQ(theApp.AddOrRenameVlan(200, nullptr, nullptr), 1);
    for (const int32_t language : {0, 1}) {
        theApp.language = language;
        SCREENREQUEST request;
        request.page = GetParam();
        request.node = node;
        request.port = 4;  // the per-port pages need a port of the switch
        request.title = theApp.LoadLocalizedString(2317);
        request.lines = {theApp.LoadLocalizedString(2328), theApp.GetErrorMessage(ERR_NO_RESPONSE, ""),
                         "", ""};
        request.nextScreen = SCREEN_EQUIP;
        if (request.page == PAGE_MESSAGE) {
            // The longest message: the return to factory settings with kept VIDs.
            request.title = theApp.LoadLocalizedString(2319);
            request.lines = {theApp.LoadLocalizedString(2325), "100, 200, 4094", "", ""};
            request.nextScreen = SCREEN_NONE;
        }
        ASSERT_EQ(theApp.settingPages.load()->Open(request), 1);
        CScreen* page = pages.Shown();
        ASSERT_NE(page, nullptr);
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text());
            EXPECT_LE(needed + 4, button->width())
                << "page " << GetParam() << " language " << language << " button \""
                << button->text().toStdString() << "\"";
        }
        if (const char* dir = std::getenv("QVR_RENDER_DIR")) {
            const QString path = QStringLiteral("%1/page-%2-%3.png")
                                     .arg(dir)
                                     .arg(GetParam())
                                     .arg(language == 1 ? "ja" : "en");
            EXPECT_TRUE(pages.Frame()->grab().save(path)) << path.toStdString();
            // The whole page too, also what lies below the body.
            QString whole = path;
            whole.replace(QStringLiteral(".png"), QStringLiteral("-page.png"));
            EXPECT_TRUE(page->grab().save(whole)) << whole.toStdString();
        }
        PageHost::Settle();
    }
}

std::vector<int32_t> AllPages()
{
    std::vector<int32_t> kinds;
    for (const PAGEROW& row : PageTable())
        kinds.push_back(row.page);
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Table, PageRender, ::testing::ValuesIn(AllPages()));

}  // namespace
