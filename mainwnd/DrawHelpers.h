#pragma once
// Drawing shared by the top page, the tiles, the popup and the setting pages:
// text at a point, a solid line, the two-language link-status names and the
// white background of the top page's dialogs. User-interface thread only
// (painters and widgets); linkStatusNames is constant data.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

class QPainter;
class QWidget;

// A colour from its red, green and blue parts, exact (no colour management).
constexpr QRgb RGB(int r, int g, int b)
{
    return qRgb(r, g, b);
}

// Names of a port's link status 0 to 6, English [0] and Japanese [1].
inline constexpr int LINK_STATUS_COUNT = 7;
extern const std::array<std::array<const char*, 2>, LINK_STATUS_COUNT> linkStatusNames;

// The name of a link status in a language (0 English, 1 Japanese). A status
// outside 0 to 6 is named as "no link" (status 0), as the tiles draw it; a
// language other than 1 gives English.
const char* LinkStatusName(int32_t linkStatus, int32_t language);

// Draws text with its top-left corner at (x, y) in the given font and colour
// on a transparent background, without word wrap; '\n' starts a new line.
// The painter's font, pen and background mode are restored afterwards.
void DrawTextAt(QPainter& painter, const QString& text, int x, int y, const QFont& font,
                QColor colour);
void DrawTextAt(QPainter& painter, const std::string& text, int x, int y, const QFont& font,
                QColor colour);

// A solid line of the given width and colour from `from` to `to`, the end
// point itself excluded (flat ends, no antialiasing), as the platform's line
// drawing does. Nothing is drawn for a width below 1.
void DrawLine(QPainter& painter, QPoint from, QPoint to, int width, QColor colour);

// The same font with weight 700 set (bold) or cleared (normal).
QFont BoldFont(const QFont& font);
QFont NormalFont(const QFont& font);

// The white dialog background of the top dialog, the bottom dialog, the tiles
// and the popup: the widget fills its own background with white.
void SetWhiteDialogBackground(QWidget* widget);
