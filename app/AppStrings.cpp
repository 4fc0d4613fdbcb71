// The user-interface language and the texts in it.

#include "app/App.h"
#include "platform/StringTable.h"

#include <QLocale>

int32_t CNorvelApp::DetectLanguage()
{
    return QLocale::system().language() == QLocale::Japanese ? 1 : 0;
}

std::string CNorvelApp::LoadLocalizedString(int32_t id) const
{
    return LoadStringInLanguage(id, language);
}

int32_t CNorvelApp::GetLanguage() const
{
    return language;
}
