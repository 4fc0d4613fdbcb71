// The firmware, power-saving, loop-detection and mirroring pages drawn in
// both languages: every control's text fits its control and the page draws
// at its size. With QVR_RENDER_DIR set, each page is also saved there as a
// PNG image to be looked at.

#include "app/SettingPages.h"
#include "tests/gui/PageTestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using pagetest::PageHost;

struct RenderCase {
    const char* name;
    int32_t page;
    bool bigSwitch;
};

constexpr RenderCase kRenders[] = {
    {"firm-update", SCREEN_FIRM_UPDATE, false},
    {"firm-updating", PAGE_FIRM_UPDATING, false},
    {"economy", SCREEN_ECONOMY, false},
    {"economy-change", PAGE_ECONOMY_CHANGE, false},
    {"common", SCREEN_COMMON, false},
    {"mirror-8", SCREEN_MIRROR, false},
    {"mirror-24", SCREEN_MIRROR, true},
};

// The room a control's text needs beside what the control draws around it.
int TextRoom(QWidget* widget)
{
    if (qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QPushButton*>(widget))
        return 20;  // the radio or check indicator
    return 4;       // button frame
}

class SwitchPagesRender : public ::testing::Test {
protected:
    void TearDown() override { theApp.language = 0; }
};

TEST_F(SwitchPagesRender, TextsFitTheirControlsInBothLanguages)
{
    const char* folder = std::getenv("QVR_RENDER_DIR");
    PageHost pages;
    L2SWITCHNODE* small = pages.AddActiveNode(false);
    L2SWITCHNODE* big = pages.AddActiveNode(true);
    for (const int32_t language : {0, 1}) {
        for (const RenderCase& c : kRenders) {
            theApp.language = language;
            SCOPED_TRACE(std::string(c.name) + (language ? " ja" : " en"));
            SCREENREQUEST request;
            request.page = c.page;
            request.node = c.bigSwitch ? big : small;
            request.path = "/proc/self/exe";
            ASSERT_EQ(theApp.settingPages.load()->Open(request), 1);
            CScreen* page = pages.Shown();
            ASSERT_NE(page, nullptr);
            pages.Settle();
            for (const ScreenControl& control : page->Controls()) {
                QWidget* widget = page->Control(control.id);
                ASSERT_NE(widget, nullptr);
                QString text;
                if (auto* button = qobject_cast<QAbstractButton*>(widget))
                    text = button->text();
                else if (auto* list = qobject_cast<QComboBox*>(widget))
                    for (int i = 0; i < list->count(); ++i)
                        if (list->itemText(i).size() > text.size())
                            text = list->itemText(i);
                if (text.isEmpty())
                    continue;
                const int needed = QFontMetrics(widget->font()).horizontalAdvance(text) +
                                   TextRoom(widget) + (qobject_cast<QComboBox*>(widget) ? 20 : 0);
                EXPECT_LE(needed, widget->width())
                    << "control " << control.id << " \"" << text.toStdString() << "\"";
            }
            const QImage image = page->grab().toImage();
            EXPECT_EQ(image.size(), page->size());
            if (folder) {
                const QString path = QDir(QString::fromLocal8Bit(folder))
                                         .filePath(QStringLiteral("%1-%2.png")
                                                       .arg(QString::fromUtf8(c.name),
                                                            language ? "ja" : "en"));
                EXPECT_TRUE(image.save(path)) << path.toStdString();
            }
            if (CInlineFrame* frame = pages.Frame())
                frame->idle = 1;  // the transfer page holds it until its end
        }
    }
}

}  // namespace
