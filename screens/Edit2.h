#pragma once
// CEdit2: a one-line edit that lets through only the characters of its input
// mode and never reacts to Enter or Esc (they go on to the page: Esc is the
// page's cancel). Editing keys (Backspace, Delete, arrows, Home, End and
// their selecting forms) always reach the edit; the filter applies to what
// would enter the text. Typed characters are filtered as they are typed;
// every other route by which text enters (any paste, the middle button's
// primary selection, a drop, an input method) passes the edit's validator,
// which refuses a change that brings in a character of another kind or grows
// the text beyond the typing limit. A text the program puts in with setText
// is taken whole and unchecked. User-interface thread.

#include <QLineEdit>
#include <QString>

#include <cstdint>

enum : int32_t {
    EDIT_MODE_ANY = 0,     // every character (as any value without a rule)
    EDIT_MODE_DIGITS = 1,  // "0" to "9"
    EDIT_MODE_NAME = 5,    // "0"-"9", "A"-"Z", "a"-"z", "-" and "_"
};

// Whether a typed character reaches an edit of the mode (Enter and Esc never
// do, Backspace always does).
bool Edit2AcceptsChar(int32_t inputMode, char32_t ch);

// Whether a text of the mode may hold the character.
bool Edit2TextMayHold(int32_t inputMode, char32_t ch);

// Whether the user's change of an edit's text from before to after is taken:
// it brings in no character the mode does not allow (those already there
// stay), and it makes a text longer than typingLimit (0: none) only when it
// is not longer than before.
bool Edit2AcceptsChange(int32_t inputMode, int32_t typingLimit, const QString& before,
                        const QString& after);

class CEdit2 : public QLineEdit {
public:
    explicit CEdit2(QWidget* parent = nullptr);

    int32_t inputMode = EDIT_MODE_ANY;

    // The most characters the user can type or paste (0: no limit of its own).
    void SetTypingLimit(int32_t chars);

    // The program's own text (a stored value, a chosen path): taken whole up
    // to the system's path length, whatever the mode and the typing limit.
    // Hides QLineEdit::setText so that every page's fill goes through it.
    void setText(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Validator;
    friend class Validator;

    int32_t typingLimit = 0;
    bool settingText = false;  // setText runs: the validator lets it through
    QString accepted;          // the text as it last stood
};
