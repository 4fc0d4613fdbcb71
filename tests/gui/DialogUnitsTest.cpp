// Dialog units to pixels: 1.5 horizontally, 1.625 vertically, each value
// rounded to the nearest pixel with halves away from zero.

#include "mainwnd/DialogUnits.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogUnitsTest, ConvertsAndRoundsEachAxis)
{
    const struct {
        int units;
        int x;
        int y;
    } cases[] = {
        {0, 0, 0},       {1, 2, 2},     // 1.5 -> 2, 1.625 -> 2
        {7, 11, 11},                    // 10.5 -> 11, 11.375 -> 11
        {8, 12, 13},     {14, 21, 23},  // 22.75 -> 23
        {140, 210, 228},                // 227.5 -> 228
        {243, 365, 395},                // 364.5 -> 365
        {-7, -11, -11},                 // halves away from zero below zero too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(DialogUnitsToPixelsX(c.units), c.x);
        EXPECT_EQ(DialogUnitsToPixelsY(c.units), c.y);
    }
}

TEST(DialogUnitsTest, RectConvertsPositionAndSizeSeparately)
{
    // 1 + 1 units: as one right edge 3 pixels, placed separately 2 + 2.
    EXPECT_EQ(DialogUnitsToRect(1, 1, 1, 1), QRect(2, 2, 2, 2));
    EXPECT_EQ(DialogUnitsToRect(7, 17, 286, 98), QRect(11, 28, 429, 159));
    EXPECT_EQ(DialogUnitsToSize(300, 140), QSize(450, 228));
}

}  // namespace
