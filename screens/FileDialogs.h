#pragma once
// The file-open and file-save dialogs of the pages. A page asks through
// fileDialogHook, which shows a modal QFileDialog unless a test has put its
// own answer in its place, so no test ever waits on a dialog.
// User-interface thread.

#include "protocol/ErrorInfo.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

struct FILEDIALOGREQUEST {
    bool save = false;             // save mode, else open mode
    std::string defaultExtension;  // added to a name typed without one (save)
    std::string proposedName;      // the name the dialog starts with
    // The filters in order: label and pattern ("*.txt").
    std::vector<std::pair<std::string, std::string>> filters;
};

// The full path the user chose, or nothing when the dialog was cancelled.
using FileDialogHook = std::function<std::optional<std::string>(QWidget* parent, const FILEDIALOGREQUEST&)>;

// The hook pages call; empty means the QFileDialog below.
extern FileDialogHook fileDialogHook;

// Asks fileDialogHook, or shows the dialog modally over parent's window.
// The program goes on while it is shown: the caller checks afterwards that
// its page is still open.
std::optional<std::string> ChooseFile(QWidget* parent, const FILEDIALOGREQUEST& request);

// The message page's lines for a file that could not be read or written:
// the error's message, then the file's path when the message does not show
// it already.
std::array<std::string, 2> FileFailureLines(const ERRORINFO& error);
