#include "screens/FileDialogs.h"

#include "app/App.h"

#include <QFileDialog>
#include <QStringList>

FileDialogHook fileDialogHook;

std::optional<std::string> ChooseFile(QWidget* parent, const FILEDIALOGREQUEST& request)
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
    if (!request.proposedName.empty())
        dialog.selectFile(QString::fromStdString(request.proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

std::array<std::string, 2> FileFailureLines(const ERRORINFO& error)
{
    const std::string message = theApp.GetErrorMessage(error.code, error.text);
    const bool shown = error.text.empty() || message.find(error.text) != std::string::npos;
    return {message, shown ? std::string() : error.text};
}
