// The windows' bitmaps as the window library carries them: every id loads at
// the size the layout is built for, each picture carries its meaning's colour,
// and the front panels have a port under every LED the tile draws and the
// collapse button where the tile tests for it.

#include "mainwnd/ArtworkIds.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace {

QImage Load(int id)
{
    return QImage(ArtworkPath(id)).convertToFormat(QImage::Format_RGB32);
}

// The dominant vivid colour of a picture.
enum class Hue { None, Red, Yellow, Green, Blue };

const char* HueName(Hue hue)
{
    switch (hue) {
    case Hue::Red:
        return "red";
    case Hue::Yellow:
        return "yellow";
    case Hue::Green:
        return "green";
    case Hue::Blue:
        return "blue";
    case Hue::None:
        break;
    }
    return "none";
}

// Buckets the strongly coloured, bright pixels by hue; fewer than four such
// pixels count as no colour (grey, black and white art).
Hue VividHue(const QImage& image)
{
    std::map<Hue, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.hsvSaturationF() < 0.6f || colour.valueF() < 0.5f)
                continue;
            const int h = colour.hsvHue();
            if (h < 20 || h >= 340)
                ++counts[Hue::Red];
            else if (h >= 40 && h < 70)
                ++counts[Hue::Yellow];
            else if (h >= 90 && h < 160)
                ++counts[Hue::Green];
            else if (h >= 190 && h < 250)
                ++counts[Hue::Blue];
        }
    }
    Hue best = Hue::None;
    int bestCount = 3;
    for (const auto& [hue, count] : counts) {
        if (count > bestCount) {
            best = hue;
            bestCount = count;
        }
    }
    return best;
}

TEST(ArtworkTest, EveryBitmapLoadsAtItsSize)
{
    const struct {
        int id;
        int constant;
        int width;
        int height;
    } cases[] = {
        {132, IDB_ICON_8PORT, 85, 35},       {133, IDB_PC, 93, 57},
        {136, IDB_PANEL_8PORT, 279, 71},     {138, IDB_ROLLUP_PRESSED, 21, 21},
        {139, IDB_CLOSE_NORMAL, 21, 21},     {140, IDB_CLOSE_HOT, 21, 21},
        {141, IDB_CLOSE_RED, 21, 21},        {142, IDB_CLOSE_PRESSED, 21, 21},
        {143, IDB_ROLLUP_NORMAL, 21, 21},    {144, IDB_ROLLUP_HOT, 21, 21},
        {145, IDB_ROLLUP_RED, 21, 21},       {148, IDB_ICON_24PORT, 115, 35},
        {149, IDB_PANEL_24PORT, 526, 71},    {155, IDB_UNKNOWN_SWITCH, 115, 35},
        {156, IDB_LED_LOWER_DOWN, 23, 19},   {157, IDB_LED_LOWER_1000, 23, 19},
        {158, IDB_LED_LOWER_100, 23, 19},    {159, IDB_LED_LOWER_10, 23, 19},
        {160, IDB_LED_UPPER_DOWN, 23, 19},   {161, IDB_LED_UPPER_1000, 23, 19},
        {162, IDB_LED_UPPER_100, 23, 19},    {163, IDB_LED_UPPER_10, 23, 19},
        {164, IDB_SETTING_CAPTION, 160, 25}, {165, IDB_ECO, 21, 21},
        {166, IDB_WARNING, 21, 21},
    };
    EXPECT_EQ(artworkImages.size(), std::size(cases)) << "an image without a size check";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.constant, c.id);
        const QString path = ArtworkPath(c.id);
        EXPECT_TRUE(path.startsWith(QStringLiteral(":/images/"))) << path.toStdString();
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << "cannot load " << path.toStdString();
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
    }
}

TEST(ArtworkTest, IdWithoutImageHasNoPath)
{
    for (int id : {0, -1, 131, 134, 146, 167, 1003}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(FindArtwork(id), nullptr);
        EXPECT_TRUE(ArtworkPath(id).isEmpty());
    }
}

TEST(ArtworkTest, NoTwoIdsShareAPicture)
{
    std::vector<std::pair<int, QImage>> images;
    for (const ARTWORKIMAGE& row : artworkImages)
        images.emplace_back(row.id, Load(row.id));
    for (std::size_t i = 0; i < images.size(); ++i) {
        ASSERT_FALSE(images[i].second.isNull()) << images[i].first;
        for (std::size_t j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i].second, images[j].second)
                << images[i].first << " and " << images[j].first << " are the same picture";
    }
}

TEST(ArtworkTest, PicturesCarryTheColourOfTheirMeaning)
{
    const struct {
        int id;
        Hue hue;
    } cases[] = {
        // LEDs by link speed; a port without link shows a black lamp.
        {IDB_LED_LOWER_DOWN, Hue::None}, {IDB_LED_UPPER_DOWN, Hue::None},
        {IDB_LED_LOWER_1000, Hue::Blue}, {IDB_LED_UPPER_1000, Hue::Blue},
        {IDB_LED_LOWER_100, Hue::Green}, {IDB_LED_UPPER_100, Hue::Green},
        {IDB_LED_LOWER_10, Hue::Yellow}, {IDB_LED_UPPER_10, Hue::Yellow},
        {IDB_ECO, Hue::Green},           {IDB_WARNING, Hue::Red},
        {IDB_CLOSE_RED, Hue::Red},       {IDB_ROLLUP_RED, Hue::Red},
        {IDB_CLOSE_NORMAL, Hue::None},   {IDB_UNKNOWN_SWITCH, Hue::None},
        {IDB_PANEL_8PORT, Hue::None},    {IDB_PANEL_24PORT, Hue::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QImage image = Load(c.id);
        ASSERT_FALSE(image.isNull());
        EXPECT_STREQ(HueName(VividHue(image)), HueName(c.hue));
    }
}

TEST(ArtworkTest, LedTableHasOddPortsOnTopAndColumnsLeftToRight)
{
    for (std::size_t port = 0; port < ledOrigins24.size(); port += 2) {
        SCOPED_TRACE(port + 1);
        const ARTWORKPOINT top = ledOrigins24[port];
        const ARTWORKPOINT bottom = ledOrigins24[port + 1];
        EXPECT_EQ(top.x, bottom.x);
        EXPECT_EQ(top.y, ledOrigins24[0].y);
        EXPECT_EQ(bottom.y, ledOrigins24[1].y);
        EXPECT_LT(top.y, bottom.y);
        if (port > 0) {
            EXPECT_GT(top.x, ledOrigins24[port - 2].x);
        }
    }
}

// One panel image with the LED table and the collapse button the tile uses
// for it.
struct PANELCASE {
    const char* name;
    int panelId;
    const ARTWORKPOINT* origins;
    std::size_t ports;
    ARTWORKPOINT collapse;
};

const PANELCASE kPanels[] = {
    {"8-port", IDB_PANEL_8PORT, ledOrigins8.data(), ledOrigins8.size(), collapseButton8},
    {"24-port", IDB_PANEL_24PORT, ledOrigins24.data(), ledOrigins24.size(), collapseButton24},
};

// Drawn at the panel origin of the tile, each port's LED lands exactly on
// the panel's own port of that row: the panel shows the port as the LED
// picture of a port without link, pixel for pixel.
TEST(ArtworkTest, PanelHasAPortUnderEveryLed)
{
    const QImage upper = Load(IDB_LED_UPPER_DOWN);
    const QImage lower = Load(IDB_LED_LOWER_DOWN);
    ASSERT_FALSE(upper.isNull());
    ASSERT_FALSE(lower.isNull());
    for (const PANELCASE& panelCase : kPanels) {
        SCOPED_TRACE(panelCase.name);
        const QImage panel = Load(panelCase.panelId);
        ASSERT_FALSE(panel.isNull());
        for (std::size_t i = 0; i < panelCase.ports; ++i) {
            SCOPED_TRACE(i + 1);
            const QImage& led = i % 2 == 0 ? upper : lower;
            const QRect rect(panelCase.origins[i].x - panelOrigin.x,
                             panelCase.origins[i].y - panelOrigin.y, led.width(), led.height());
            ASSERT_TRUE(panel.rect().contains(rect)) << "LED outside the panel image";
            EXPECT_EQ(panel.copy(rect), led) << "no port of this row under the LED";
        }
    }
}

// The collapse button is a light key on the dark housing: its outermost
// pixels (corners aside) are all lighter than every pixel just outside it,
// which holds only when it sits exactly at its point.
TEST(ArtworkTest, PanelHasTheCollapseButtonAtItsPoint)
{
    QImage firstButton;
    for (const PANELCASE& panelCase : kPanels) {
        SCOPED_TRACE(panelCase.name);
        const QImage panel = Load(panelCase.panelId);
        ASSERT_FALSE(panel.isNull());
        const QRect button(panelCase.collapse.x, panelCase.collapse.y, collapseButtonSize,
                           collapseButtonSize);
        const QRect ring = button.adjusted(-1, -1, 1, 1);
        ASSERT_TRUE(panel.rect().contains(ring));
        int darkestEdge = 255;
        int lightestOutside = 0;
        for (int y = ring.top(); y <= ring.bottom(); ++y) {
            for (int x = ring.left(); x <= ring.right(); ++x) {
                const bool outside = !button.contains(x, y);
                const bool onEdge = !outside && (x == button.left() || x == button.right() ||
                                                 y == button.top() || y == button.bottom());
                const bool corner = (x == button.left() || x == button.right()) &&
                                    (y == button.top() || y == button.bottom());
                const int grey = qGray(panel.pixel(x, y));
                if (outside)
                    lightestOutside = std::max(lightestOutside, grey);
                else if (onEdge && !corner)
                    darkestEdge = std::min(darkestEdge, grey);
            }
        }
        EXPECT_GT(darkestEdge, lightestOutside);
        // The same key on both models.
        const QImage key = panel.copy(button);
        if (firstButton.isNull()) {
            firstButton = key;
        } else {
            EXPECT_EQ(key, firstButton);
        }
    }
}

}  // namespace
