#pragma once
// Dialog templates are laid out in dialog units of the "MS Shell Dlg" 8-point
// font at 96 dots per inch: a horizontal unit is 1.5 pixels (base unit 6 / 4),
// a vertical one 1.625 pixels (base unit 13 / 8). Controls created in code
// take their pixel geometry from these helpers, each value converted on its
// own and rounded to the nearest pixel, as the dialog manager places them.

#include <QFont>
#include <QRect>
#include <QSize>

namespace dialogunits {

inline constexpr int kBaseUnitX = 6;   // pixels per 4 horizontal dialog units
inline constexpr int kBaseUnitY = 13;  // pixels per 8 vertical dialog units
// 8 points at 96 dots per inch, rounded.
inline constexpr int kFontPixelSize = 11;

// value * numerator / denominator, halves rounded away from zero.
constexpr int MulDivRound(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

}  // namespace dialogunits

constexpr int DialogUnitsToPixelsX(int x)
{
    return dialogunits::MulDivRound(x, dialogunits::kBaseUnitX, 4);
}

constexpr int DialogUnitsToPixelsY(int y)
{
    return dialogunits::MulDivRound(y, dialogunits::kBaseUnitY, 8);
}

// A control's rectangle from its template position and size.
inline QRect DialogUnitsToRect(int x, int y, int cx, int cy)
{
    return QRect(DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(cx),
                 DialogUnitsToPixelsY(cy));
}

// A dialog's client size from its template size.
inline QSize DialogUnitsToSize(int cx, int cy)
{
    return QSize(DialogUnitsToPixelsX(cx), DialogUnitsToPixelsY(cy));
}

// The templates' font size on this platform's dialog font, so that texts fit
// the converted geometry.
inline QFont DialogTemplateFont()
{
    QFont font;
    font.setPixelSize(dialogunits::kFontPixelSize);
    return font;
}
