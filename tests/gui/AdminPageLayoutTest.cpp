// The administrator page's geometry as a table: the page, the buttons and
// the column positions for no switches, for texts within the base widths and
// for each column growing with a long text.

#include "screens/AdminPageLayout.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Each row gives the widest name, model and serial in pixels plus a row count, builds one
// AdminPageLayout from them and compares its answers with the listed geometry. The helper takes
// right and bottom as exclusive edges, while QRect built from two corner points counts both
// corners as inside, hence the minus one. For example, left 695 and right 785 make a button 90
// wide.
QRect Ltrb(int l, int t, int r, int b)
{
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

TEST(AdminPageLayout, GrowsWithTheWidestTexts)
{
    // A column is its widest text plus 4 and never less than its base: a name of 196 still fits
    // 200, one of 250 gives 254 and widens the page from 850 to 904. In the last row the model
    // adds 5 and the serial 6, so the page grows by 11, while Close moves by 5, the half rounded
    // down. Each switch adds 22 to the height, so eight give 285 + 176 = 461.
    const struct {
        const char* name;
        int32_t widestName, widestModel, widestSerial, rows;
        int32_t width, height;
        QRect configure, close, firstLoad, firstSave;
        std::array<int32_t, 3> monitoring;
        std::array<int32_t, 5> columns;
        std::array<int32_t, 5> textX;
    } cases[] = {
        {"no switch",
         0,
         0,
         0,
         0,
         850,
         285,
         Ltrb(695, 82, 785, 102),
         Ltrb(380, 245, 430, 265),
         Ltrb(713, 221, 803, 241),
         Ltrb(732, 221, 822, 241),
         {286, 372, 136},
         {200, 160, 170, 160, 105},
         {12, 214, 374, 546, 700}},
        {"texts within the base widths",
         196,
         156,
         166,
         2,
         850,
         329,
         Ltrb(695, 82, 785, 102),
         Ltrb(380, 289, 430, 309),
         Ltrb(713, 221, 803, 241),
         Ltrb(732, 221, 822, 241),
         {286, 372, 136},
         {200, 160, 170, 160, 105},
         {12, 214, 374, 546, 700}},
        {"a long name",
         250,
         100,
         100,
         1,
         904,
         307,
         Ltrb(749, 82, 839, 102),
         Ltrb(407, 267, 457, 287),
         Ltrb(767, 221, 857, 241),
         Ltrb(786, 221, 876, 241),
         {313, 399, 136},
         {254, 160, 170, 160, 105},
         {12, 268, 428, 600, 754}},
        {"long model and serial, odd sum",
         100,
         161,
         172,
         8,
         861,
         461,
         Ltrb(706, 82, 796, 102),
         Ltrb(385, 421, 435, 441),
         Ltrb(724, 221, 814, 241),
         Ltrb(743, 221, 833, 241),
         {291, 377, 136},
         {200, 165, 176, 160, 105},
         {12, 214, 379, 557, 711}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AdminPageLayout layout(c.widestName, c.widestModel, c.widestSerial, c.rows);
        EXPECT_EQ(layout.Width(), c.width);
        EXPECT_EQ(layout.Height(), c.height);
        EXPECT_EQ(layout.Configure(), c.configure);
        EXPECT_EQ(layout.Close(), c.close);
        EXPECT_EQ(layout.Load(0), c.firstLoad);
        EXPECT_EQ(layout.Save(0), c.firstSave);
        // Rows lie 22 apart from 221 on, so the last of eight starts at 375. Without switches the
        // layout must still answer for row 0.
        EXPECT_EQ(layout.Load(c.rows > 0 ? c.rows - 1 : 0).top(),
                  221 + 22 * (c.rows > 0 ? c.rows - 1 : 0));
        EXPECT_EQ(layout.MonitoringColumns(), c.monitoring);
        EXPECT_EQ(layout.SwitchColumns(), c.columns);
        EXPECT_EQ(layout.SwitchTextX(), c.textX);
        // Every button lies inside the page.
        const QRect page(0, 0, layout.Width(), layout.Height());
        EXPECT_TRUE(page.contains(layout.Configure()));
        EXPECT_TRUE(page.contains(layout.Close()));
        for (int32_t r = 0; r < c.rows; ++r) {
            EXPECT_TRUE(page.contains(layout.Load(r))) << r;
            EXPECT_TRUE(page.contains(layout.Save(r))) << r;
        }
    }
}

}  // namespace
