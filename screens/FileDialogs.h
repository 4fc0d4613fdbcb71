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

// The kinds of file the pages ask for; each has its own last folder.
enum class FileKind { Firmware, Configuration };

struct FILEDIALOGREQUEST {
    FileKind kind = FileKind::Configuration;
    bool save = false;             // save mode, else open mode
    std::string defaultExtension;  // added to a name typed without one (save)
    std::string proposedName;      // the name the dialog starts with
    // The filters in order: label and pattern ("*.txt").
    std::vector<std::pair<std::string, std::string>> filters;
    // Where the dialog opens: set by ChooseFile to the folder of the last
    // file of the kind chosen in this run while it exists, else the user's
    // home folder.
    std::string folder;
};

// The full path the user chose, or nothing when the dialog was cancelled.
using FileDialogHook =
    std::function<std::optional<std::string>(QWidget* parent, const FILEDIALOGREQUEST&)>;

// The hook pages call; empty means the QFileDialog below.
extern FileDialogHook fileDialogHook;

// Asks fileDialogHook, or shows the dialog modally over parent's window, in
// the kind's folder; a chosen file's folder becomes the kind's folder. The
// program goes on while it is shown: the caller checks afterwards that its
// page is still open.
std::optional<std::string> ChooseFile(QWidget* parent, const FILEDIALOGREQUEST& request);

// Forgets the folders chosen so far, as at the start of a run.
void ForgetFileFolders();

// The message page's lines for a file that could not be read or written:
// the error's message, then the file's path when the message does not show
// it already.
std::array<std::string, 2> FileFailureLines(const ERRORINFO& error);
