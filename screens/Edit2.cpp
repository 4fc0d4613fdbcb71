#include "screens/Edit2.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

bool Edit2AcceptsChar(int32_t inputMode, char32_t ch)
{
    if (ch == 13 || ch == 27)
        return false;
    if (ch == 8)
        return true;
    const bool digit = ch >= U'0' && ch <= U'9';
    switch (inputMode) {
    case EDIT_MODE_DIGITS:
        return digit;
    case EDIT_MODE_NAME:
        return digit || (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z') || ch == U'-' ||
               ch == U'_';
    default:
        return true;
    }
}

CEdit2::CEdit2(QWidget* parent) : QLineEdit(parent)
{
    // Dropped text would bypass the filter, as a plain edit takes none.
    setAcceptDrops(false);
}

bool CEdit2::IsRestricted() const
{
    return inputMode == EDIT_MODE_DIGITS || inputMode == EDIT_MODE_NAME;
}

void CEdit2::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->ignore();  // the page decides (Esc is its cancel)
        return;
    }
    if (key == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // A paste key (Ctrl+V, Shift+Insert) would bring in text the filter never
    // sees; the keys need not type a character of their own.
    if (IsRestricted() && event->matches(QKeySequence::Paste)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty()) {
        // A typed character (control characters such as Ctrl+V included).
        for (char32_t ch : text.toUcs4()) {
            if (!Edit2AcceptsChar(inputMode, ch)) {
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CEdit2::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu's Paste would bypass the filter in the restricted modes.
    if (IsRestricted()) {
        event->accept();
        return;
    }
    QLineEdit::contextMenuEvent(event);
}
