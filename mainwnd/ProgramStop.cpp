#include "mainwnd/ProgramStop.h"

#include "app/App.h"
#include "mainwnd/MainFrame.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

int stopSignalPipe[2] = {-1, -1};

// How often a stop that had to wait looks whether the window may close now.
constexpr int kPendingStopPollMs = 50;

// Runs while a stop waits for a page's worker or a firmware update to end.
QPointer<QTimer> pendingStop;

void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopSignalPipe[1], &byte, 1);
    errno = saved;
}

// Shutdown ran and the window has closed (or there is none).
bool MainWindowClosed()
{
    const auto* frame = static_cast<CMainFrame*>(theApp.mainWindow);
    return !frame || frame->IsShutDown();
}

// The main window may close (or there is none any more).
bool MainWindowMayClose()
{
    const auto* frame = static_cast<CMainFrame*>(theApp.mainWindow);
    return !frame || frame->CanClose();
}

// Ends every event loop of this thread, innermost first: each open box and
// dialog returns as cancelled (one opened while they unwind returns at
// once), then the main loop. The window closes in RunMainWindow, with no
// box's caller left on the stack.
void LeaveEveryLoop()
{
    QCoreApplication::exit(0);
}

// The stop is kept until the window may close, then carried out. The timer
// goes on ticking: should the close be refused after all (a page's worker
// started meanwhile), the stop waits for that work too.
void KeepStopUntilWindowMayClose()
{
    if (pendingStop)
        return;
    pendingStop = new QTimer(QCoreApplication::instance());
    QObject::connect(pendingStop, &QTimer::timeout, [] {
        if (MainWindowMayClose())
            LeaveEveryLoop();
    });
    pendingStop->start(kPendingStopPollMs);
}

}  // namespace

void InstallStopSignals(QApplication& qapp)
{
    if (stopSignalPipe[0] >= 0)
        return;
    if (::pipe2(stopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // no pipe: the signals keep their default action
    auto* notifier = new QSocketNotifier(stopSignalPipe[0], QSocketNotifier::Read, &qapp);
    QObject::connect(notifier, &QSocketNotifier::activated, &qapp, [] {
        char bytes[16];
        while (::read(stopSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        RequestProgramStop();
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

void RequestProgramStop()
{
    if (!theApp.mainWindow) {
        // A start-up box is open: it closes, and start-up ends.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
        return;
    }
    // The window's close would be refused while the work runs: the stop
    // follows as soon as the work has ended.
    if (!MainWindowMayClose()) {
        KeepStopUntilWindowMayClose();
        return;
    }
    LeaveEveryLoop();
}

void RunUntilMainWindowClosed(QApplication& qapp)
{
    // The user's close ends the loop with the window closed; a stop request
    // with it open. A close refused here (a page's worker started meanwhile)
    // goes back to the loop, as a refused close does.
    qapp.exec();
    while (!MainWindowClosed()) {
        theApp.mainWindow->close();
        if (!MainWindowClosed())
            qapp.exec();
    }
    delete pendingStop;
}

void RunMainWindow(QApplication& qapp)
{
    if (!CreateMainWindow()) {
        theApp.Shutdown();
        DestroyMainWindow();
        return;
    }
    RunUntilMainWindowClosed(qapp);
    DestroyMainWindow();
}
