#pragma once
// The windows' bitmaps by id: the switch tiles, the top page and the setting
// frame load their images through ArtworkPath, and the artwork generator
// (tools/artwork) draws every row of artworkImages at its size. The panel
// geometry below is shared by the tile, which draws the port LEDs at these
// points, and the generator, which puts the panels' ports under them.
// Constant data only; safe from any thread.

#include <QString>

#include <array>
#include <cstddef>

inline constexpr int IDB_ICON_8PORT = 132;
inline constexpr int IDB_PC = 133;
inline constexpr int IDB_PANEL_8PORT = 136;
inline constexpr int IDB_ROLLUP_PRESSED = 138;
inline constexpr int IDB_CLOSE_NORMAL = 139;
inline constexpr int IDB_CLOSE_HOT = 140;
inline constexpr int IDB_CLOSE_RED = 141;
inline constexpr int IDB_CLOSE_PRESSED = 142;
inline constexpr int IDB_ROLLUP_NORMAL = 143;
inline constexpr int IDB_ROLLUP_HOT = 144;
inline constexpr int IDB_ROLLUP_RED = 145;
inline constexpr int IDB_ICON_24PORT = 148;
inline constexpr int IDB_PANEL_24PORT = 149;
inline constexpr int IDB_UNKNOWN_SWITCH = 155;
inline constexpr int IDB_LED_LOWER_DOWN = 156;
inline constexpr int IDB_LED_LOWER_1000 = 157;
inline constexpr int IDB_LED_LOWER_100 = 158;
inline constexpr int IDB_LED_LOWER_10 = 159;
inline constexpr int IDB_LED_UPPER_DOWN = 160;
inline constexpr int IDB_LED_UPPER_1000 = 161;
inline constexpr int IDB_LED_UPPER_100 = 162;
inline constexpr int IDB_LED_UPPER_10 = 163;
inline constexpr int IDB_SETTING_CAPTION = 164;
inline constexpr int IDB_ECO = 165;
inline constexpr int IDB_WARNING = 166;

// One bitmap: its id, its file under res/images (the resource prefix
// "/images") and its size in pixels.
struct ARTWORKIMAGE {
    int id;
    const char* fileName;
    int width;
    int height;
};

inline constexpr std::array<ARTWORKIMAGE, 25> artworkImages = {{
    {IDB_ICON_8PORT, "icon_8port_132.png", 85, 35},
    {IDB_PC, "pc_133.png", 93, 57},
    {IDB_PANEL_8PORT, "panel_8port_136.png", 279, 71},
    {IDB_ROLLUP_PRESSED, "rollup_pressed_138.png", 21, 21},
    {IDB_CLOSE_NORMAL, "close_normal_139.png", 21, 21},
    {IDB_CLOSE_HOT, "close_hot_140.png", 21, 21},
    {IDB_CLOSE_RED, "close_red_141.png", 21, 21},
    {IDB_CLOSE_PRESSED, "close_pressed_142.png", 21, 21},
    {IDB_ROLLUP_NORMAL, "rollup_normal_143.png", 21, 21},
    {IDB_ROLLUP_HOT, "rollup_hot_144.png", 21, 21},
    {IDB_ROLLUP_RED, "rollup_red_145.png", 21, 21},
    {IDB_ICON_24PORT, "icon_24port_148.png", 115, 35},
    {IDB_PANEL_24PORT, "panel_24port_149.png", 526, 71},
    {IDB_UNKNOWN_SWITCH, "unknown_switch_155.png", 115, 35},
    {IDB_LED_LOWER_DOWN, "led_lower_down_156.png", 23, 19},
    {IDB_LED_LOWER_1000, "led_lower_1000_157.png", 23, 19},
    {IDB_LED_LOWER_100, "led_lower_100_158.png", 23, 19},
    {IDB_LED_LOWER_10, "led_lower_10_159.png", 23, 19},
    {IDB_LED_UPPER_DOWN, "led_upper_down_160.png", 23, 19},
    {IDB_LED_UPPER_1000, "led_upper_1000_161.png", 23, 19},
    {IDB_LED_UPPER_100, "led_upper_100_162.png", 23, 19},
    {IDB_LED_UPPER_10, "led_upper_10_163.png", 23, 19},
    {IDB_SETTING_CAPTION, "setting_caption_164.png", 160, 25},
    {IDB_ECO, "eco_165.png", 21, 21},
    {IDB_WARNING, "warning_166.png", 21, 21},
}};

// The row of an id, or null for an id that has no image.
constexpr const ARTWORKIMAGE* FindArtwork(int id)
{
    for (const ARTWORKIMAGE& image : artworkImages) {
        if (image.id == id)
            return &image;
    }
    return nullptr;
}

// ":/images/<file>" of an id, empty for an id that has no image.
inline QString ArtworkPath(int id)
{
    const ARTWORKIMAGE* image = FindArtwork(id);
    if (!image)
        return QString();
    return QStringLiteral(":/images/") + QString::fromLatin1(image->fileName);
}

// A point in pixels.
struct ARTWORKPOINT {
    int x;
    int y;
};

// Where a panel image lands in a tile 89 pixels high.
inline constexpr ARTWORKPOINT panelOrigin = {2, 9};

// Top-left points, in tile client pixels, at which each port's LED (or
// warning mark) is drawn, port 1 first: odd port numbers in the top row, even
// ones in the bottom row, three groups of eight. The 8-port panel uses the
// first eight.
inline constexpr std::array<ARTWORKPOINT, 24> ledOrigins24 = {{
    {140, 24}, {140, 46}, {168, 24}, {168, 46}, {196, 24}, {196, 46}, {223, 24}, {223, 46},
    {264, 24}, {264, 46}, {291, 24}, {291, 46}, {318, 24}, {318, 46}, {345, 24}, {345, 46},
    {387, 24}, {387, 46}, {414, 24}, {414, 46}, {441, 24}, {441, 46}, {468, 24}, {468, 46},
}};

inline constexpr std::array<ARTWORKPOINT, 8> ledOrigins8 = [] {
    std::array<ARTWORKPOINT, 8> origins{};
    for (std::size_t i = 0; i < origins.size(); ++i)
        origins[i] = ledOrigins24[i];
    return origins;
}();

// Size of the collapse button in the panel images, and its top-left point in
// each panel image's own pixels.
inline constexpr int collapseButtonSize = 21;
inline constexpr ARTWORKPOINT collapseButton8 = {253, 6};
inline constexpr ARTWORKPOINT collapseButton24 = {500, 6};
