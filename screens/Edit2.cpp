#include "screens/Edit2.h"

#include <QKeyEvent>
#include <QValidator>

#include <algorithm>
#include <climits>

namespace {

// The longest text the edit holds: a chosen path of the system's length.
constexpr int kWholeTextMax = PATH_MAX;

qsizetype ForeignChars(int32_t inputMode, const QString& text)
{
    const QList<uint> chars = text.toUcs4();
    return std::count_if(chars.begin(), chars.end(),
                         [inputMode](uint ch) { return !Edit2TextMayHold(inputMode, ch); });
}

// Keys that edit or move in the text and type nothing: they reach the edit
// whatever text the platform gives them (X11 gives Delete "\x7f").
bool IsEditingKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool Edit2TextMayHold(int32_t inputMode, char32_t ch)
{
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

bool Edit2AcceptsChar(int32_t inputMode, char32_t ch)
{
    if (ch == 13 || ch == 27)
        return false;
    if (ch == 8)
        return true;
    return Edit2TextMayHold(inputMode, ch);
}

bool Edit2AcceptsChange(int32_t inputMode, int32_t typingLimit, const QString& before,
                        const QString& after)
{
    if (typingLimit > 0 && after.size() > typingLimit && after.size() > before.size())
        return false;
    return ForeignChars(inputMode, after) <= ForeignChars(inputMode, before);
}

// The one check of every change the user makes, whatever brought the text
// in. Qt undoes a change it calls Invalid.
class CEdit2::Validator : public QValidator {
public:
    explicit Validator(CEdit2* owner) : QValidator(owner), edit(owner) {}

    State validate(QString& input, int&) const override
    {
        if (edit->settingText)
            return Acceptable;
        return Edit2AcceptsChange(edit->inputMode, edit->typingLimit, edit->accepted, input)
                   ? Acceptable
                   : Invalid;
    }

private:
    CEdit2* edit;
};

CEdit2::CEdit2(QWidget* parent) : QLineEdit(parent)
{
    // A plain edit takes no dropped text.
    setAcceptDrops(false);
    setValidator(new Validator(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { accepted = text; });
}

void CEdit2::SetTypingLimit(int32_t chars)
{
    // Qt's own limit would cut the program's texts too: it only bounds them.
    typingLimit = std::max(chars, 0);
    if (typingLimit > 0)
        setMaxLength(std::max(typingLimit, kWholeTextMax));
}

void CEdit2::setText(const QString& text)
{
    settingText = true;
    QLineEdit::setText(text);
    settingText = false;
}

void CEdit2::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->ignore();  // the page decides (Esc is its cancel)
        return;
    }
    if (IsEditingKey(key)) {
        QLineEdit::keyPressEvent(event);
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
