#include "screens/FileDialogs.h"

#include "app/App.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <map>

FileDialogHook fileDialogHook;

namespace {

// The folder of the last file of each kind chosen in this run.
std::map<FileKind, QString> lastFolders;

std::optional<std::string> AskUser(QWidget* parent, const FILEDIALOGREQUEST& request)
{
    if (fileDialogHook)
        return fileDialogHook(parent, request);
    // Owned by the page's window, not the page: the dialog's loop goes on with
    // the program, and a page deleted meanwhile must not delete the dialog.
    QFileDialog dialog(parent ? parent->window() : nullptr);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    QStringList filters;
    for (const auto& [label, pattern] : request.filters)
        filters << QString::fromStdString(label + " (" + pattern + ")");
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDirectory(QString::fromStdString(request.folder));
    if (!request.proposedName.empty())
        dialog.selectFile(QString::fromStdString(request.proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace

std::optional<std::string> ChooseFile(QWidget* parent, const FILEDIALOGREQUEST& request)
{
    // Not the process's working folder, which is wherever the tool started;
    // nor a remembered folder that has gone since.
    FILEDIALOGREQUEST asked = request;
    const auto known = lastFolders.find(request.kind);
    const bool usable = known != lastFolders.end() && QDir(known->second).exists();
    asked.folder = (usable ? known->second : QDir::homePath()).toStdString();
    std::optional<std::string> chosen = AskUser(parent, asked);
    if (chosen && !chosen->empty())
        lastFolders[request.kind] = QFileInfo(QString::fromStdString(*chosen)).absolutePath();
    return chosen;
}

void ForgetFileFolders()
{
    lastFolders.clear();
}

std::array<std::string, 2> FileFailureLines(const ERRORINFO& error)
{
    const std::string message = theApp.GetErrorMessage(error.code, error.text);
    const bool shown = error.text.empty() || message.find(error.text) != std::string::npos;
    return {message, shown ? std::string() : error.text};
}
