// The program: the Qt application, then the application object's start-up
// and exit. The window layer's hooks, the setting pages and the stop signals
// are installed before start-up runs.

#include "app/App.h"
#include "mainwnd/AppMessageBox.h"
#include "mainwnd/SwitchTileHooks.h"
#include "mainwnd/WindowCoordination.h"
#include "mainwnd/NetSelectDlg.h"
#include "mainwnd/ProgramStop.h"
#include "mainwnd/QtTranslations.h"
#include "screens/SettingPages.h"

#include <QApplication>
#include <QTranslator>

#include <memory>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    // Qt's own buttons and dialogs speak the language of the tool's texts.
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations(theApp.GetLanguage());
    InstallStopSignals(qapp);
    CNetSelectDlg::InstallAdapterChooser();
    InstallAppMessageBox(theApp);
    InstallSwitchTileHooks();
    InstallWindowCoordination();
    InstallSettingPages(theApp);

    // Started: the main window and its message loop until the window closes
    // (which shuts the application down), then the window is deleted.
    if (theApp.InitInstance())
        RunMainWindow(qapp);
    return theApp.ExitInstance();
}
