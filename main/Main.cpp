// The program: the Qt application, then the application object's start-up
// and exit. The window layer's hooks and the setting pages are installed
// before start-up runs.

#include "app/App.h"
#include "mainwnd/AppMessageBox.h"
#include "mainwnd/SwitchTileHooks.h"
#include "mainwnd/WindowCoordination.h"
#include "mainwnd/MainFrame.h"
#include "mainwnd/NetSelectDlg.h"
#include "mainwnd/QtTranslations.h"
#include "screens/SettingPages.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTranslator>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// SIGTERM (and SIGINT, SIGHUP unless they were ignored at start) end the
// program as closing the main window does, so that Shutdown and
// ExitInstance run. The handler only writes to a pipe; the event loop reads it.
int stopSignalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopSignalPipe[1], &byte, 1);
    errno = saved;
}

void InstallStopSignals(QApplication& qapp)
{
    if (::pipe2(stopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // no pipe: the signals keep their default action
    auto* notifier = new QSocketNotifier(stopSignalPipe[0], QSocketNotifier::Read, &qapp);
    QObject::connect(notifier, &QSocketNotifier::activated, &qapp, [] {
        char bytes[16];
        while (::read(stopSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (theApp.closeMainWindowHook) {
            theApp.closeMainWindowHook();
        } else {
            // No main window yet (a start-up box is open): end that loop too.
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) != 0)
            continue;
        if (number != SIGTERM && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, nullptr);
    }
}

}  // namespace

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

    if (theApp.InitInstance()) {
        // Started: the main window, its message loop until the window closes
        // (which shuts the application down), then the window is deleted.
        if (CreateMainWindow())
            qapp.exec();
        else
            theApp.Shutdown();
        DestroyMainWindow();
    }
    return theApp.ExitInstance();
}
