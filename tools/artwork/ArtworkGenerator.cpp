// Draws every bitmap of the windows (the rows of artworkImages) and writes
// them as PNG files. Run by hand after a change of the art; its output is
// kept in res/images. Texts on the images are pixel glyphs of our own, so no
// installed font changes the result.
//
//   qvr-artwork [--check] [--sheet FILE] [DIRECTORY]
//
// DIRECTORY defaults to the repository's res/images. --check draws the images
// in memory and compares them with the files there instead of writing them;
// --sheet also writes a contact sheet that shows the images as the tile, the
// legend and the setting frame put them together.
// Single-threaded.

#include "mainwnd/ArtworkIds.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>

namespace {

// ---------------------------------------------------------------- palette

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kHousingTop = qRgb(86, 92, 99);
constexpr QRgb kHousingBottom = qRgb(50, 55, 60);
constexpr QRgb kHousingEdge = qRgb(28, 31, 34);
constexpr QRgb kHousingHighlight = qRgb(128, 135, 142);
constexpr QRgb kPlate = qRgb(38, 42, 46);
constexpr QRgb kPlateEdge = qRgb(100, 107, 114);
constexpr QRgb kLabel = qRgb(222, 226, 230);
constexpr QRgb kPortNumber = qRgb(170, 176, 182);
constexpr QRgb kBay = qRgb(44, 48, 53);
constexpr QRgb kBayLight = qRgb(160, 167, 174);
constexpr QRgb kBayShade = qRgb(92, 99, 106);
constexpr QRgb kOpeningFrame = qRgb(132, 139, 146);
constexpr QRgb kOpening = qRgb(12, 14, 16);
constexpr QRgb kContact = qRgb(182, 160, 104);
constexpr QRgb kButtonFace = qRgb(200, 205, 210);
constexpr QRgb kButtonLight = qRgb(236, 239, 242);
constexpr QRgb kButtonShade = qRgb(154, 161, 168);
constexpr QRgb kButtonGlyph = qRgb(46, 51, 56);
constexpr QRgb kCaptionBlue = qRgb(148, 161, 224);  // the frame's tab colour

// A port lamp: base colour and the highlight of its upper half.
struct LAMPCOLOURS {
    QRgb base;
    QRgb highlight;
    QRgb rim;
};

enum class Lamp { Down, Speed1000, Speed100, Speed10 };

constexpr LAMPCOLOURS LampColours(Lamp lamp)
{
    switch (lamp) {
    case Lamp::Speed1000:
        return {qRgb(24, 118, 255), qRgb(150, 200, 255), qRgb(10, 60, 150)};
    case Lamp::Speed100:
        return {qRgb(30, 190, 60), qRgb(160, 240, 170), qRgb(10, 100, 30)};
    case Lamp::Speed10:
        return {qRgb(255, 204, 0), qRgb(255, 242, 160), qRgb(150, 110, 0)};
    case Lamp::Down:
        break;
    }
    return {qRgb(8, 8, 8), qRgb(44, 46, 48), qRgb(0, 0, 0)};
}

// ------------------------------------------------------------ pixel glyphs

// A glyph as rows of '#' (ink) and '.' (paper), top row first.
struct GLYPH {
    char ch;
    std::array<std::string_view, 7> rows;
};

struct PIXELFONT {
    int width;
    int height;
    const GLYPH* glyphs;
    std::size_t count;
};

// 5 x 7 capitals and digits for the model labels.
constexpr GLYPH kGlyphs5x7[] = {
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'-', {".....", ".....", ".....", ".###.", ".....", ".....", "....."}},
    {'0', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
};

// 3 x 5 digits for the port numbers.
constexpr GLYPH kGlyphs3x5[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", "..#", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
};

constexpr PIXELFONT kFont5x7 = {5, 7, kGlyphs5x7, std::size(kGlyphs5x7)};
constexpr PIXELFONT kFont3x5 = {3, 5, kGlyphs3x5, std::size(kGlyphs3x5)};

int PixelTextWidth(const PIXELFONT& font, std::string_view text, int scale = 1)
{
    if (text.empty())
        return 0;
    return static_cast<int>(text.size()) * (font.width + 1) * scale - scale;
}

// Draws text with its top-left pixel at (x, y); characters without a glyph
// leave a blank.
void DrawPixelText(QPainter& painter, const PIXELFONT& font, int x, int y, std::string_view text,
                   QRgb colour, int scale = 1)
{
    for (char ch : text) {
        for (std::size_t g = 0; g < font.count; ++g) {
            const GLYPH& glyph = font.glyphs[g];
            if (glyph.ch != ch)
                continue;
            for (int row = 0; row < font.height; ++row) {
                for (int col = 0; col < font.width; ++col) {
                    if (glyph.rows[row][col] == '#')
                        painter.fillRect(x + col * scale, y + row * scale, scale, scale,
                                         QColor(colour));
                }
            }
        }
        x += (font.width + 1) * scale;
    }
}

// ------------------------------------------------------------ helpers

QImage NewImage(int width, int height, QRgb fill = kWhite)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// A crisp one-pixel bevel around a rectangle: light on the top and left,
// shade on the bottom and right.
void DrawBevel(QPainter& painter, const QRect& rect, QRgb light, QRgb shade)
{
    painter.fillRect(rect.left(), rect.top(), rect.width(), 1, QColor(light));
    painter.fillRect(rect.left(), rect.top(), 1, rect.height(), QColor(light));
    painter.fillRect(rect.left(), rect.bottom(), rect.width(), 1, QColor(shade));
    painter.fillRect(rect.right(), rect.top(), 1, rect.height(), QColor(shade));
}

// A switch housing over the whole image: rounded graphite with a highlight
// along the top edge; the corners outside it stay white like the tile.
void DrawHousing(QPainter& painter, int width, int height, QRgb top = kHousingTop,
                 QRgb bottom = kHousingBottom, QRgb edge = kHousingEdge,
                 QRgb highlight = kHousingHighlight)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0.0, QColor(top));
    gradient.setColorAt(1.0, QColor(bottom));
    const QRectF body(0.5, 0.5, width - 1.0, height - 1.0);
    painter.setPen(QPen(QColor(edge), 1.0));
    painter.setBrush(gradient);
    painter.drawRoundedRect(body, 4.0, 4.0);
    painter.setPen(QPen(QColor(highlight), 1.0));
    painter.drawLine(QPointF(4.0, 1.5), QPointF(width - 4.0, 1.5));
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// A lamp of the given colours filling rect, rounded, lit from above.
void DrawLamp(QPainter& painter, const QRectF& rect, Lamp lamp)
{
    const LAMPCOLOURS colours = LampColours(lamp);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, QColor(colours.highlight));
    gradient.setColorAt(0.55, QColor(colours.base));
    gradient.setColorAt(1.0, QColor(colours.base));
    const qreal radius = std::min(rect.width(), rect.height()) / 2.0;
    painter.setPen(QPen(QColor(colours.rim), 1.0));
    painter.setBrush(gradient);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// ------------------------------------------------------------ port and LEDs

enum class Row { Upper, Lower };

// One RJ45 port with its lamp, 23 x 19: a bevelled bay holding a lamp on the
// outer side and the jack opening (dark, with a lighter frame, contacts on
// the outer side and the latch notch towards the middle of the panel). The
// bottom-row port is the mirror image of the top-row one. The panels show
// every port as its "down" picture, so an LED drawn over a port matches it.
QImage DrawPort(Row row, Lamp lamp)
{
    constexpr int kWidth = 23;
    constexpr int kHeight = 19;
    QImage inner = NewImage(kWidth, kHeight, kBay);
    {
        QPainter painter(&inner);
        // Jack opening: frame, then the dark cavity with its latch notch.
        painter.fillRect(2, 7, 19, 9, QColor(kOpeningFrame));
        painter.fillRect(7, 15, 9, 3, QColor(kOpeningFrame));
        painter.fillRect(3, 8, 17, 7, QColor(kOpening));
        painter.fillRect(8, 15, 7, 2, QColor(kOpening));
        for (int x = 4; x <= 18; x += 2)
            painter.fillRect(x, 8, 1, 2, QColor(kContact));
        DrawLamp(painter, QRectF(4, 1, 15, 5), lamp);
    }
    QImage port = row == Row::Upper ? inner : inner.mirrored(false, true);
    QPainter painter(&port);
    DrawBevel(painter, QRect(0, 0, kWidth, kHeight), kBayLight, kBayShade);
    return port;
}

Lamp LampOfLed(int id)
{
    switch (id) {
    case IDB_LED_LOWER_1000:
    case IDB_LED_UPPER_1000:
        return Lamp::Speed1000;
    case IDB_LED_LOWER_100:
    case IDB_LED_UPPER_100:
        return Lamp::Speed100;
    case IDB_LED_LOWER_10:
    case IDB_LED_UPPER_10:
        return Lamp::Speed10;
    default:
        return Lamp::Down;
    }
}

QImage DrawLed(int id)
{
    const Row row = id >= IDB_LED_UPPER_DOWN ? Row::Upper : Row::Lower;
    return DrawPort(row, LampOfLed(id));
}

// ------------------------------------------------------------ front panels

// The collapse button of a panel: a light bevelled key with a minus sign.
void DrawCollapseButton(QPainter& painter, ARTWORKPOINT at)
{
    const QRect rect(at.x, at.y, collapseButtonSize, collapseButtonSize);
    painter.fillRect(rect, QColor(kButtonFace));
    DrawBevel(painter, rect, kButtonLight, kButtonShade);
    painter.fillRect(at.x + 6, at.y + 9, 9, 3, QColor(kButtonGlyph));
}

// A power symbol (broken ring with a bar) of diameter size at (x, y).
void DrawPowerSymbol(QPainter& painter, qreal x, qreal y, qreal size, QRgb colour)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(colour), 1.4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring(x + 0.7, y + 0.7, size - 1.4, size - 1.4);
    painter.drawArc(ring, 125 * 16, 290 * 16);
    painter.drawLine(QPointF(x + size / 2.0, y + 0.5), QPointF(x + size / 2.0, y + size / 2.0));
    painter.setRenderHint(QPainter::Antialiasing, false);
}

QImage DrawPanel(int portCount, std::string_view model, ARTWORKPOINT collapse, int width)
{
    constexpr int kHeight = 71;
    QImage image = NewImage(width, kHeight);
    QPainter painter(&image);
    DrawHousing(painter, width, kHeight);

    // Model label and power symbol on the left end.
    DrawPixelText(painter, kFont5x7, 12, 12, model, kLabel);
    painter.fillRect(12, 22, PixelTextWidth(kFont5x7, model), 1, QColor(kPortNumber));
    DrawPowerSymbol(painter, 12, 49, 10, kPortNumber);

    const QImage upper = DrawPort(Row::Upper, Lamp::Down);
    const QImage lower = DrawPort(Row::Lower, Lamp::Down);

    // Each group of eight ports sits on a darker plate, numbered above and
    // below like the housing's print.
    for (int group = 0; group * 8 < portCount; ++group) {
        const ARTWORKPOINT first = ledOrigins24[group * 8];
        const ARTWORKPOINT last = ledOrigins24[group * 8 + 7];
        const QRectF plate(first.x - panelOrigin.x - 3.5, first.y - panelOrigin.y - 3.5,
                           last.x - first.x + upper.width() + 7.0,
                           last.y - first.y + lower.height() + 7.0);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(kPlateEdge), 1.0));
        painter.setBrush(QColor(kPlate));
        painter.drawRoundedRect(plate, 3.0, 3.0);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    for (int port = 0; port < portCount; ++port) {
        const ARTWORKPOINT origin = ledOrigins24[port];
        const int x = origin.x - panelOrigin.x;
        const int y = origin.y - panelOrigin.y;
        const bool top = port % 2 == 0;
        painter.drawImage(x, y, top ? upper : lower);

        const std::string number = std::to_string(port + 1);
        const int textX = x + (upper.width() - PixelTextWidth(kFont3x5, number)) / 2;
        const int textY = top ? y - 9 : y + lower.height() + 4;
        DrawPixelText(painter, kFont3x5, textX, textY, number, kPortNumber);
    }
    DrawCollapseButton(painter, collapse);
    return image;
}

// ------------------------------------------------------------ icons

// A small front view: the model label, and below it the ports as small
// openings in groups of eight.
QImage DrawIcon(int width, std::string_view model, int groups)
{
    constexpr int kHeight = 35;
    constexpr int kPortWidth = 5;
    constexpr int kPortHeight = 5;
    constexpr int kPitch = 7;
    constexpr int kGroupGap = 8;
    QImage image = NewImage(width, kHeight);
    QPainter painter(&image);
    DrawHousing(painter, width, kHeight);
    DrawPixelText(painter, kFont5x7, 8, 6, model, kLabel);

    const int groupWidth = 3 * kPitch + kPortWidth;
    for (int group = 0; group < groups; ++group) {
        const int groupLeft = 8 + group * (groupWidth + kGroupGap);
        painter.fillRect(groupLeft - 2, 16, groupWidth + 4, 2 * kPortHeight + 6, QColor(kPlate));
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 2; ++row) {
                const QRect port(groupLeft + col * kPitch, 18 + row * (kPortHeight + 2), kPortWidth,
                                 kPortHeight);
                painter.fillRect(port, QColor(kOpening));
                DrawBevel(painter, port, kBayShade, kBayLight);
            }
        }
    }
    return image;
}

// A grey switch of unknown model with a question mark.
QImage DrawUnknownSwitch(int width)
{
    constexpr int kHeight = 35;
    QImage image = NewImage(width, kHeight);
    QPainter painter(&image);
    DrawHousing(painter, width, kHeight, qRgb(214, 217, 220), qRgb(176, 181, 186),
                qRgb(128, 134, 140), qRgb(240, 242, 244));

    // Blank port bays on both sides of the mark.
    for (int side = 0; side < 2; ++side) {
        const int left = side == 0 ? 9 : width - 9 - 27;
        for (int col = 0; col < 3; ++col) {
            for (int row = 0; row < 2; ++row) {
                const QRect port(left + col * 10, 9 + row * 10, 7, 7);
                painter.fillRect(port, QColor(qRgb(196, 200, 204)));
                DrawBevel(painter, port, qRgb(150, 156, 162), qRgb(232, 234, 236));
            }
        }
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal cx = width / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(qRgb(92, 98, 105)));
    painter.drawEllipse(QPointF(cx, 17.5), 14.0, 14.0);
    QPainterPath mark;
    mark.moveTo(cx - 4.5, 12.0);
    mark.cubicTo(cx - 4.5, 6.5, cx + 5.0, 6.5, cx + 5.0, 12.0);
    mark.cubicTo(cx + 5.0, 15.5, cx, 15.5, cx, 20.0);
    painter.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(cx, 25.5), 2.0, 2.0);
    return image;
}

// ------------------------------------------------------------ PC picture

QImage DrawPc()
{
    QImage image = NewImage(93, 57);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Monitor: bezel, screen with a soft glare, neck and foot.
    painter.setPen(QPen(QColor(kHousingEdge), 1.0));
    QLinearGradient bezel(0, 0, 0, 44);
    bezel.setColorAt(0.0, QColor(kHousingTop));
    bezel.setColorAt(1.0, QColor(kHousingBottom));
    painter.setBrush(bezel);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 60.0, 41.0), 3.0, 3.0);
    QLinearGradient screen(0, 5, 0, 38);
    screen.setColorAt(0.0, QColor(qRgb(96, 160, 235)));
    screen.setColorAt(1.0, QColor(qRgb(28, 78, 160)));
    painter.setPen(QPen(QColor(qRgb(20, 24, 28)), 1.0));
    painter.setBrush(screen);
    painter.drawRect(QRectF(5.5, 5.5, 52.0, 31.0));
    QPainterPath glare;
    glare.moveTo(6.0, 6.0);
    glare.lineTo(40.0, 6.0);
    glare.lineTo(14.0, 36.0);
    glare.lineTo(6.0, 36.0);
    glare.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 38));
    painter.drawPath(glare);
    painter.setBrush(QColor(kPortNumber));
    painter.drawEllipse(QPointF(31.5, 39.8), 1.0, 1.0);

    QLinearGradient stand(0, 43, 0, 54);
    stand.setColorAt(0.0, QColor(kHousingBottom));
    stand.setColorAt(1.0, QColor(kHousingTop));
    painter.setPen(QPen(QColor(kHousingEdge), 1.0));
    painter.setBrush(stand);
    QPainterPath neck;
    neck.moveTo(26.5, 42.5);
    neck.lineTo(36.5, 42.5);
    neck.lineTo(38.5, 50.5);
    neck.lineTo(24.5, 50.5);
    neck.closeSubpath();
    painter.drawPath(neck);
    painter.drawRoundedRect(QRectF(15.5, 50.5, 32.0, 4.0), 2.0, 2.0);

    // Tower: case, two drive bays, power button with a blue ring, vents.
    QLinearGradient tower(66, 0, 92, 0);
    tower.setColorAt(0.0, QColor(kHousingTop));
    tower.setColorAt(1.0, QColor(kHousingBottom));
    painter.setPen(QPen(QColor(kHousingEdge), 1.0));
    painter.setBrush(tower);
    painter.drawRoundedRect(QRectF(66.5, 3.5, 25.0, 51.0), 3.0, 3.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int bay = 0; bay < 2; ++bay) {
        const QRect rect(70, 8 + bay * 7, 18, 5);
        painter.fillRect(rect, QColor(kPlate));
        DrawBevel(painter, rect, kHousingEdge, kHousingHighlight);
        painter.fillRect(72, 10 + bay * 7, 8, 1, QColor(kPortNumber));
    }
    for (int vent = 0; vent < 4; ++vent)
        painter.fillRect(71, 26 + vent * 3, 16, 1, QColor(kHousingEdge));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(qRgb(60, 150, 255)), 1.5));
    painter.setBrush(QColor(kPlate));
    painter.drawEllipse(QPointF(79.0, 45.0), 3.5, 3.5);
    return image;
}

// ------------------------------------------------------------ overlays

// A green leaf on white, with its midrib and stem.
QImage DrawEco()
{
    QImage image = NewImage(21, 21);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath leaf;
    leaf.moveTo(4.0, 17.0);
    leaf.cubicTo(2.0, 9.0, 8.0, 3.0, 18.5, 2.5);
    leaf.cubicTo(19.0, 13.0, 13.0, 19.0, 4.0, 17.0);
    leaf.closeSubpath();
    QLinearGradient green(4, 17, 18, 3);
    green.setColorAt(0.0, QColor(qRgb(24, 130, 48)));
    green.setColorAt(1.0, QColor(qRgb(96, 200, 80)));
    painter.setPen(QPen(QColor(qRgb(16, 100, 36)), 1.0));
    painter.setBrush(green);
    painter.drawPath(leaf);
    painter.setPen(QPen(QColor(qRgb(210, 245, 200)), 1.1, Qt::SolidLine, Qt::RoundCap));
    QPainterPath rib;
    rib.moveTo(5.5, 15.5);
    rib.quadTo(10.0, 10.0, 16.0, 5.0);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rib);
    painter.setPen(QPen(QColor(qRgb(16, 100, 36)), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(2.0, 19.0), QPointF(5.5, 15.5));
    return image;
}

// A red square with a white exclamation mark.
QImage DrawWarning()
{
    QImage image = NewImage(21, 21, qRgb(218, 40, 30));
    QPainter painter(&image);
    DrawBevel(painter, QRect(0, 0, 21, 21), qRgb(240, 100, 90), qRgb(150, 20, 14));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    QPainterPath bar;
    bar.moveTo(8.6, 4.0);
    bar.lineTo(12.4, 4.0);
    bar.lineTo(11.5, 13.0);
    bar.lineTo(9.5, 13.0);
    bar.closeSubpath();
    painter.drawPath(bar);
    painter.drawEllipse(QPointF(10.5, 16.3), 1.9, 1.9);
    return image;
}

// ------------------------------------------------------------ setting frame

struct CAPTIONSTATE {
    QRgb face;
    QRgb border;
    QRgb glyph;
    int offset;  // the glyph moves down and right when pressed
};

enum class CaptionGlyph { RollUp, Close };

// One caption button, 21 x 21 on the tab's blue.
QImage DrawCaptionButton(CaptionGlyph glyph, const CAPTIONSTATE& state)
{
    QImage image = NewImage(21, 21, kCaptionBlue);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(state.border), 1.0));
    painter.setBrush(QColor(state.face));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 20.0, 20.0), 3.5, 3.5);
    const qreal d = state.offset;
    painter.setPen(QPen(QColor(state.glyph), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (glyph == CaptionGlyph::Close) {
        painter.drawLine(QPointF(6.5 + d, 6.5 + d), QPointF(14.5 + d, 14.5 + d));
        painter.drawLine(QPointF(14.5 + d, 6.5 + d), QPointF(6.5 + d, 14.5 + d));
    } else {
        const QPointF chevron[] = {QPointF(5.5 + d, 12.5 + d), QPointF(10.5 + d, 7.5 + d),
                                   QPointF(15.5 + d, 12.5 + d)};
        painter.drawPolyline(chevron, 3);
        painter.drawLine(QPointF(6.0 + d, 15.5 + d), QPointF(15.0 + d, 15.5 + d));
    }
    return image;
}

constexpr CAPTIONSTATE kCaptionNormal = {qRgb(166, 178, 232), qRgb(204, 212, 246), kWhite, 0};
constexpr CAPTIONSTATE kCaptionRed = {qRgb(214, 64, 52), qRgb(240, 140, 130), kWhite, 0};
constexpr CAPTIONSTATE kCaptionHot = {qRgb(216, 222, 250), kWhite, qRgb(40, 52, 138), 0};
constexpr CAPTIONSTATE kCaptionPressed = {qRgb(108, 122, 196), qRgb(80, 92, 160), kWhite, 1};

// A gear of the given outer radius centred at c.
QPainterPath GearPath(QPointF c, qreal outer, qreal inner, qreal hole, int teeth)
{
    QPainterPath path;
    QPolygonF outline;
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal angle = (i - 0.5) * std::numbers::pi * 2.0 / (teeth * 4);
        const qreal radius = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        outline << QPointF(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
    }
    path.addPolygon(outline);
    path.closeSubpath();
    path.addEllipse(c, hole, hole);
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// The setting frame's tab: blue with rounded top corners and a gear; the
// caption buttons are drawn over it at (95, 2) and (120, 2).
QImage DrawSettingCaption()
{
    QImage image = NewImage(160, 25);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath tab;
    tab.moveTo(0, 25);
    tab.lineTo(0, 5);
    tab.quadTo(0, 0, 5, 0);
    tab.lineTo(155, 0);
    tab.quadTo(160, 0, 160, 5);
    tab.lineTo(160, 25);
    tab.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kCaptionBlue));
    painter.drawPath(tab);
    painter.setPen(QPen(QColor(qRgb(190, 200, 242)), 1.0));
    painter.drawLine(QPointF(4.0, 0.5), QPointF(156.0, 0.5));
    painter.setPen(QPen(QColor(qRgb(86, 100, 170)), 1.0));
    painter.setBrush(Qt::white);
    painter.drawPath(GearPath(QPointF(13.5, 12.5), 8.0, 6.0, 2.6, 8));
    return image;
}

// ------------------------------------------------------------ the table

QImage DrawImage(int id)
{
    switch (id) {
    case IDB_ICON_8PORT:
        return DrawIcon(85, "QVR4300-8G", 1);
    case IDB_ICON_24PORT:
        return DrawIcon(115, "QVR4300-24G", 3);
    case IDB_UNKNOWN_SWITCH:
        return DrawUnknownSwitch(115);
    case IDB_PANEL_8PORT:
        return DrawPanel(8, "QVR4300-8G", collapseButton8, 279);
    case IDB_PANEL_24PORT:
        return DrawPanel(24, "QVR4300-24G", collapseButton24, 526);
    case IDB_PC:
        return DrawPc();
    case IDB_ROLLUP_NORMAL:
        return DrawCaptionButton(CaptionGlyph::RollUp, kCaptionNormal);
    case IDB_ROLLUP_RED:
        return DrawCaptionButton(CaptionGlyph::RollUp, kCaptionRed);
    case IDB_ROLLUP_HOT:
        return DrawCaptionButton(CaptionGlyph::RollUp, kCaptionHot);
    case IDB_ROLLUP_PRESSED:
        return DrawCaptionButton(CaptionGlyph::RollUp, kCaptionPressed);
    case IDB_CLOSE_NORMAL:
        return DrawCaptionButton(CaptionGlyph::Close, kCaptionNormal);
    case IDB_CLOSE_RED:
        return DrawCaptionButton(CaptionGlyph::Close, kCaptionRed);
    case IDB_CLOSE_HOT:
        return DrawCaptionButton(CaptionGlyph::Close, kCaptionHot);
    case IDB_CLOSE_PRESSED:
        return DrawCaptionButton(CaptionGlyph::Close, kCaptionPressed);
    case IDB_SETTING_CAPTION:
        return DrawSettingCaption();
    case IDB_ECO:
        return DrawEco();
    case IDB_WARNING:
        return DrawWarning();
    default:
        if (id >= IDB_LED_LOWER_DOWN && id <= IDB_LED_UPPER_10)
            return DrawLed(id);
        return QImage();
    }
}

QImage Drawn(int id)
{
    for (const ARTWORKIMAGE& row : artworkImages) {
        if (row.id == id)
            return DrawImage(id);
    }
    return QImage();
}

// ------------------------------------------------------------ contact sheet

// The images put together as the windows do: tiles in detail mode with LEDs
// and a warning mark, tiles in icon mode with the leaf and the mark, the
// setting frame's tab with its buttons, the legend, and every small image.
QImage DrawContactSheet()
{
    constexpr int kTileWidth = 808;
    constexpr int kTileHeight = 89;
    QImage sheet = NewImage(kTileWidth + 20, 6 * (kTileHeight + 10) + 10, qRgb(228, 230, 232));
    QPainter painter(&sheet);
    const int ledIds[2][4] = {
        {IDB_LED_UPPER_DOWN, IDB_LED_UPPER_1000, IDB_LED_UPPER_100, IDB_LED_UPPER_10},
        {IDB_LED_LOWER_DOWN, IDB_LED_LOWER_1000, IDB_LED_LOWER_100, IDB_LED_LOWER_10}};

    auto tile = [&](int row) {
        const QRect rect(10, 10 + row * (kTileHeight + 10), kTileWidth, kTileHeight);
        painter.fillRect(rect, Qt::white);
        return rect.topLeft();
    };
    auto detail = [&](int row, int panelId, int ports) {
        const QPoint at = tile(row);
        painter.drawImage(at + QPoint(panelOrigin.x, panelOrigin.y), Drawn(panelId));
        for (int port = 0; port < ports; ++port) {
            const ARTWORKPOINT origin = ledOrigins24[port];
            const int id = port == 4 ? IDB_WARNING : ledIds[port % 2][(port / 2 + port) % 4];
            painter.drawImage(at + QPoint(origin.x, origin.y), Drawn(id));
        }
    };
    detail(0, IDB_PANEL_24PORT, 24);
    detail(1, IDB_PANEL_8PORT, 8);

    // Icon mode: image at (2, y) centred vertically, leaf on its top-right
    // corner, warning mark inside its bottom-right corner.
    QPoint at = tile(2);
    int x = 2;
    for (int id : {IDB_ICON_8PORT, IDB_ICON_24PORT, IDB_UNKNOWN_SWITCH}) {
        const QImage icon = Drawn(id);
        const int y = kTileHeight / 2 - icon.height() / 2;
        painter.drawImage(at + QPoint(x, y), icon);
        if (id != IDB_UNKNOWN_SWITCH) {
            painter.drawImage(at + QPoint(x + icon.width() - 10, y - 10), Drawn(IDB_ECO));
            painter.drawImage(at + QPoint(x + icon.width() - 21, y + icon.height() - 21),
                              Drawn(IDB_WARNING));
        }
        x += icon.width() + 40;
    }
    painter.drawImage(at + QPoint(x, 16), Drawn(IDB_PC));

    // Setting frame tab with both buttons, then every button state.
    at = tile(3);
    const QRect body(at + QPoint(2, 27), QSize(420, 56));
    painter.fillRect(body, QColor(kCaptionBlue));
    painter.fillRect(body.adjusted(2, 2, -2, -2), Qt::white);
    painter.fillRect(QRect(at + QPoint(2, 2), QSize(160, 25)), QColor(kCaptionBlue));
    painter.drawImage(at + QPoint(2, 2), Drawn(IDB_SETTING_CAPTION));
    painter.drawImage(at + QPoint(2 + 95, 4), Drawn(IDB_ROLLUP_NORMAL));
    painter.drawImage(at + QPoint(2 + 120, 4), Drawn(IDB_CLOSE_NORMAL));
    x = 440;
    for (int id : {IDB_ROLLUP_NORMAL, IDB_ROLLUP_RED, IDB_ROLLUP_HOT, IDB_ROLLUP_PRESSED,
                   IDB_CLOSE_NORMAL, IDB_CLOSE_RED, IDB_CLOSE_HOT, IDB_CLOSE_PRESSED}) {
        painter.fillRect(QRect(at + QPoint(x - 2, 10), QSize(25, 25)), QColor(kCaptionBlue));
        painter.drawImage(at + QPoint(x, 12), Drawn(id));
        x += 30;
    }

    // Legend and the LED pictures on white, then the overlays.
    at = tile(4);
    x = 10;
    for (int id : {IDB_LED_UPPER_1000, IDB_LED_UPPER_100, IDB_LED_UPPER_10, IDB_LED_UPPER_DOWN}) {
        painter.drawImage(at + QPoint(x, 10), Drawn(id));
        x += 60;
    }
    x = 10;
    for (int id = IDB_LED_LOWER_DOWN; id <= IDB_LED_UPPER_10; ++id) {
        painter.drawImage(at + QPoint(x, 50), Drawn(id));
        x += 30;
    }
    painter.drawImage(at + QPoint(300, 50), Drawn(IDB_ECO));
    painter.drawImage(at + QPoint(330, 50), Drawn(IDB_WARNING));
    painter.end();

    // Twice the size, pixel for pixel, for a closer look at the top rows.
    QImage large = sheet.scaled(sheet.width() * 2, sheet.height() * 2, Qt::IgnoreAspectRatio,
                                Qt::FastTransformation);
    return large;
}

int Run(const QStringList& args)
{
    bool check = false;
    QString directory = QStringLiteral(QVR_ARTWORK_DIR);
    QString sheetPath;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--check")) {
            check = true;
        } else if (args[i] == QLatin1String("--sheet") && i + 1 < args.size()) {
            sheetPath = args[++i];
        } else if (!args[i].startsWith(QLatin1Char('-'))) {
            directory = args[i];
        } else {
            std::fprintf(stderr, "usage: qvr-artwork [--check] [--sheet FILE] [DIRECTORY]\n");
            return 2;
        }
    }
    if (!check && !QDir().mkpath(directory)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(directory));
        return 1;
    }

    int failures = 0;
    for (const ARTWORKIMAGE& row : artworkImages) {
        const QImage image = DrawImage(row.id);
        const QString path = QDir(directory).filePath(QString::fromLatin1(row.fileName));
        if (image.width() != row.width || image.height() != row.height) {
            std::fprintf(stderr, "%s: drawn %d x %d, wanted %d x %d\n", row.fileName, image.width(),
                         image.height(), row.width, row.height);
            ++failures;
            continue;
        }
        if (check) {
            const QImage stored(path);
            if (stored.isNull() || stored.convertToFormat(QImage::Format_RGB32) != image) {
                std::fprintf(stderr, "%s: differs from the generator\n", qPrintable(path));
                ++failures;
            }
        } else if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    if (!sheetPath.isEmpty() && !DrawContactSheet().save(sheetPath, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sheetPath));
        ++failures;
    }
    if (failures == 0)
        std::printf("%zu images %s %s\n", artworkImages.size(), check ? "match" : "written to",
                    check ? "the generator" : qPrintable(directory));
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return Run(app.arguments());
}
