// The application's "configuration failed" dialog: it needs Widgets, so it
// lives with the windows although it is a member of the application object.

#include "app/App.h"
#include "mainwnd/ConfigErrDlg.h"

#include <QWidget>

void CNorvelApp::ShowConfigFailedDialog(std::string macText,
                                        const std::list<std::string>* failedCommands)
{
    CConfigErrDlg dialog(mainWindow);
    // Re-entered, not waited for, when a second dialog opens from this one's
    // loop: the lock is recursive and only this thread shows the dialog.
    platform::Lock guard(configErrorDialogLock);
    dialog.macText = std::move(macText);
    dialog.logPath = GetErrorLogPath();
    if (failedCommands)
        dialog.failedSettings.assign(failedCommands->begin(), failedCommands->end());
    dialog.exec();
}
