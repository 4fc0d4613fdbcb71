#pragma once
// Qt's own texts (the standard buttons of message boxes, the file dialogs)
// in the user-interface language. User-interface thread, once the
// QApplication exists.

#include <cstdint>
#include <memory>

class QTranslator;

// For the Japanese user interface (language 1): Qt's Japanese translation
// from Qt's translations folder, installed in the application; removed again
// when the returned translator is destroyed. Null for English, and when the
// translation cannot be loaded (Qt's texts then stay English).
std::unique_ptr<QTranslator> InstallQtTranslations(int32_t language);
