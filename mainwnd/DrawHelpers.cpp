/*
 * Draws text and lines on a caller's painter, derives bold and normal fonts, turns a widget's
 * background white and names link states. The drawing functions bracket their changes with save
 * and restore, so the painter comes back as it was, and the font functions return changed copies.
 */
#include "mainwnd/DrawHelpers.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QRect>
#include <QWidget>

// The row index is the status. Statuses 2 and 3 share one name, as do 4 and 5, so a name does not
// lead back to a single status.
const std::array<std::array<const char*, 2>, LINK_STATUS_COUNT> linkStatusNames = {{
    {"Linkdown", "リンクダウン"},
    {"Linkauto", "リンク自動"},
    {"Linkup[10BASE-T]", "リンクアップ[10BASE-T]"},
    {"Linkup[10BASE-T]", "リンクアップ[10BASE-T]"},
    {"Linkup[100BASE-T]", "リンクアップ[100BASE-T]"},
    {"Linkup[100BASE-T]", "リンクアップ[100BASE-T]"},
    {"Linkup[1000BASE-T]", "リンクアップ[1000BASE-T]"},
}};

const char* LinkStatusName(int32_t linkStatus, int32_t language)
{
    const int32_t status = (linkStatus >= 0 && linkStatus < LINK_STATUS_COUNT) ? linkStatus : 0;
    return linkStatusNames[static_cast<size_t>(status)][language == 1 ? 1 : 0];
}

void DrawTextAt(QPainter& painter, const QString& text, int x, int y, const QFont& font,
                QColor colour)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.setBackgroundMode(Qt::TransparentMode);
    // Measured first, from an empty rectangle, then drawn in the measured
    // rectangle moved to (x, y).
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs;
    // Without a word-wrap flag the empty rectangle does not break lines. Metrics taken for the
    // painter's device match the resolution drawn at.
    QRect bounds = QFontMetrics(font, painter.device()).boundingRect(QRect(), flags, text);
    bounds.moveTo(x, y);
    painter.drawText(bounds, flags, text);
    painter.restore();
}

void DrawTextAt(QPainter& painter, const std::string& text, int x, int y, const QFont& font,
                QColor colour)
{
    DrawTextAt(painter, QString::fromStdString(text), x, y, font, colour);
}

void DrawLine(QPainter& painter, QPoint from, QPoint to, int width, QColor colour)
{
    // A Qt pen of width 0 still draws a one-pixel line, so zero has to be stopped here as well as
    // negative widths.
    if (width < 1)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawLine(from, to);
    painter.restore();
}

QFont BoldFont(const QFont& font)
{
    QFont bold(font);
    bold.setWeight(QFont::Bold);
    return bold;
}

QFont NormalFont(const QFont& font)
{
    QFont normal(font);
    normal.setWeight(QFont::Normal);
    return normal;
}

void SetWhiteDialogBackground(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    // Without this flag a child widget would not fill itself with the palette's window colour.
    widget->setAutoFillBackground(true);
}
