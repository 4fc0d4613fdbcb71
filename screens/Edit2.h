#pragma once
// CEdit2: a one-line edit that lets through only the typed characters of its
// input mode and never reacts to Enter or Esc (they go on to the page: Esc
// is the page's cancel). Keys that type nothing (arrows, Delete, Home) and
// Backspace always reach the edit. User-interface thread.

#include <QLineEdit>

#include <cstdint>

enum : int32_t {
    EDIT_MODE_ANY = 0,     // every character (as any value without a rule)
    EDIT_MODE_DIGITS = 1,  // "0" to "9"
    EDIT_MODE_NAME = 5,    // "0"-"9", "A"-"Z", "a"-"z", "-" and "_"
};

// Whether a typed character reaches an edit of the mode (Enter and Esc never
// do, Backspace always does).
bool Edit2AcceptsChar(int32_t inputMode, char32_t ch);

class CEdit2 : public QLineEdit {
public:
    explicit CEdit2(QWidget* parent = nullptr);

    int32_t inputMode = EDIT_MODE_ANY;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The digit and name modes take no paste and no drop.
    bool IsRestricted() const;
};
