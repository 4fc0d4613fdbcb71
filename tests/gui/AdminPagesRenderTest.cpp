// The administrator pages drawn in both languages: every visible control
// lies inside its page and overlaps no other one, the page is not blank, and
// with QVR_RENDER_DIR set each page is saved there as a PNG to look at.

#include "screens/ScreenAdmin.h"
#include "screens/ScreenAdminControl.h"
#include "screens/ScreenAdminLoadConfig.h"
#include "screens/ScreenAdminSaveConfig.h"
#include "tests/gui/PageTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using pagetest::PageHost;

// Two nodes are added to a page host, then four administrator pages are opened through the
// application, once per language. On each page the visible controls' rectangles are collected and
// checked against the page and each other, and the grabbed image is sampled for dark pixels. The
// language is set before a page is opened, and the host settles before the shown page is looked
// up, so the geometry read is that of the finished page.
TEST(AdminPagesRender, ControlsStayApartAndInsideInBothLanguages)
{
    PageHost pages;
    L2SWITCHNODE* big = pages.AddActiveNode(true);
    L2SWITCHNODE* small = pages.AddActiveNode(false);
    // A long name makes the name text wide, which puts the checks for overlap and page bounds
    // under strain.
    small->data->systemName = "Distribution-Switch-Building-C-Floor-4-Rack-17";
    const struct {
        const char* name;
        std::function<int32_t()> open;
    } cases[] = {
        {"admin", [] { return theApp.OpenAdminScreen(); }},
        {"admin-control", [] { return theApp.OpenAdminControlScreen(); }},
        {"admin-load", [big] { return theApp.OpenAdminLoadConfigScreen(big); }},
        {"admin-save", [big] { return theApp.OpenAdminSaveConfigScreen(big); }},
    };
    const char* dir = std::getenv("QVR_RENDER_DIR");
    for (const int32_t language : {0, 1}) {
        theApp.language = language;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (language ? " ja" : " en"));
            ASSERT_EQ(c.open(), 1);
            PageHost::Settle();
            CScreen* page = pages.Shown();
            ASSERT_NE(page, nullptr);
            const QRect inside(QPoint(0, 0), page->size());
            // Each control is compared with those placed before it, so every visible pair is
            // tested once.
            std::vector<QRect> placed;
            for (const ScreenControl& control : page->Controls()) {
                QWidget* widget = page->Control(control.id);
                ASSERT_NE(widget, nullptr);
                // Hidden controls take no part, so one may share its place with a visible control.
                if (widget->isHidden())
                    continue;
                EXPECT_TRUE(inside.contains(widget->geometry())) << control.id;
                for (const QRect& other : placed)
                    EXPECT_FALSE(other.intersects(widget->geometry())) << control.id;
                placed.push_back(widget->geometry());
            }
            const QImage image = page->grab().toImage();
            ASSERT_FALSE(image.isNull());
            // Drawn: more than the white background.
            int dark = 0;
            // Every second pixel in both directions is enough, about a quarter of the image.
            for (int y = 0; y < image.height(); y += 2)
                for (int x = 0; x < image.width(); x += 2)
                    dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
            EXPECT_GT(dark, 100);
            if (dir)
                image.save(QString::fromStdString(std::string(dir) + "/" + c.name + (language ? "-ja" : "-en") +
                                                  ".png"));
        }
    }
    theApp.language = 0;
}

}  // namespace
