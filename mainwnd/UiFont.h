#pragma once
// The user-interface font of the setting pages and the top page's texts:
// "MS UI Gothic" where it exists, else IPA PGothic (proportional, like MS UI
// Gothic; IPA Gothic's Latin letters are monospaced), else the system's
// sans-serif. Built on the user-interface thread.

#include "mainwnd/DialogUnits.h"

#include <QFont>
#include <QStringList>

#include <cstdint>

inline QStringList UiFontFamilies()
{
    return QStringList{QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"),
                       QStringLiteral("IPAGothic"), QStringLiteral("sans-serif")};
}

inline QFont UiFont(int pointSize = 9)
{
    QFont font;
    font.setFamilies(UiFontFamilies());
    font.setPointSize(pointSize);
    return font;
}

// The dialog templates' font for a user-interface language (1 Japanese):
// a Japanese interface takes the Japanese UI font, so that the Latin
// characters in its texts match the Japanese ones.
inline QFont DialogFontForLanguage(int32_t language)
{
    QFont font = DialogTemplateFont();
    if (language == 1)
        font.setFamilies(UiFontFamilies());
    return font;
}
