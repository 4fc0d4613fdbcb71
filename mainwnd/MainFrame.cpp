/*
 * Owns the application's top-level window and ties it to the network's running state.
 * CreateMainWindow builds the frame with its view, registers it and its hooks with theApp, and
 * shows it; DestroyMainWindow takes all this back. Sleep signals from the system bus pass through
 * a checkable action to OnPowerBroadcast, which stops the network or arms a timer whose ticks
 * retry StartNetwork. A close runs from closeEvent through OnClose, where Shutdown runs once and
 * shutDown then lets later closes through.
 */
#include "mainwnd/MainFrame.h"

#include "app/App.h"
#include "platform/StringTable.h"
#include "mainwnd/NorvelView.h"

#include <QAction>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QEvent>
#include <QTimerEvent>

CMainFrame::CMainFrame()
{
    PreCreateWindow();
    resize(kInitialWidth, kInitialHeight);
    ConnectPowerNotifications();
}

CMainFrame::~CMainFrame()
{
    restartTimer.stop();
    // Clears the pointer only if it names this frame; a frame deleted after a failed OnCreate was
    // not registered yet.
    if (theApp.mainWindow == this)
        theApp.mainWindow = nullptr;
}

void CMainFrame::PreCreateWindow()
{
    setWindowTitle(QString::fromStdString(LoadStringById(STRING_ID_APP_TITLE)));
}

int CMainFrame::OnCreate()
{
    view = new CNorvelView(this);
    setCentralWidget(view);
    if (view->OnCreate() != 0)
        return -1;
    theApp.CreateChildWindows();
    return 0;
}

void CMainFrame::ConnectPowerNotifications()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    sleepState = new QAction(this);
    sleepState->setCheckable(true);
    // toggled fires only when the state changes, so a repeated signal with the same value does not
    // stop the network or arm the timer twice.
    QObject::connect(sleepState, &QAction::toggled, this, [this](bool sleeping) {
        OnPowerBroadcast(sleeping ? PBT_APMSUSPEND : PBT_APMRESUMESUSPEND);
    });
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                sleepState, SLOT(setChecked(bool)));
}

void CMainFrame::OnPowerBroadcast(uint32_t event)
{
    if (event == PBT_APMSUSPEND) {
        theApp.StopNetwork();
    } else if (event == PBT_APMRESUMESUSPEND) {
        // A new resume gets the full number of tries; the first comes one interval later, not at
        // once.
        restartAttempts = 0;
        restartTimer.start(kRestartIntervalMs, this);
    }
}

void CMainFrame::OnTimer(int timerId)
{
    if (timerId != TIMER_NETWORK_RESTART)
        return;
    restartTimer.stop();
    // On success StartNetwork posts UM_RELOAD: polling resumes at once.
    if (theApp.StartNetwork())
        return;
    ++restartAttempts;
    // Failures one to nine re-arm the timer; the tenth makes restartAttempts 10, which is not
    // below the limit, so the message appears and a close is requested.
    if (restartAttempts < kMaxRestartAttempts) {
        restartTimer.start(kRestartIntervalMs, this);
        return;
    }
    theApp.ShowMessageBox(theApp.LoadLocalizedString(kRestartFailedStringId),
                          LoadStringById(STRING_ID_APP_TITLE), CNorvelApp::BoxButtons::Ok,
                          CNorvelApp::BoxIcon::Warning);
    close();
}

void CMainFrame::OnActivate(bool active)
{
    if (active)
        theApp.RestoreFocus();
}

bool CMainFrame::CanClose() const
{
    return shutDown != 0 || theApp.IsSettingFrameIdle() != 0;
}

bool CMainFrame::OnClose()
{
    if (shutDown)
        return true;
    if (!CanClose())
        return false;
    theApp.Shutdown();
    shutDown = 1;
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (OnClose())
        event->accept();
    else
        event->ignore();
}

void CMainFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == restartTimer.timerId()) {
        OnTimer(TIMER_NETWORK_RESTART);
        return;
    }
    QMainWindow::timerEvent(event);
}

bool CMainFrame::event(QEvent* event)
{
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        OnActivate(true);
    return result;
}

int CreateMainWindow()
{
    auto* frame = new CMainFrame;
    if (frame->OnCreate() != 0) {
        delete frame;
        return 0;
    }
    theApp.mainWindow = frame;
    theApp.closeMainWindowHook = [frame] {
        // Queued, so the caller returns before closeEvent can run Shutdown.
        QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
    };
    theApp.raiseWindowHook = [frame] {
        if (frame->isMinimized())
            frame->showNormal();
        frame->raise();
        frame->activateWindow();
    };
    frame->show();
    frame->view->OnInitialUpdate();
    return 1;
}

void DestroyMainWindow()
{
    // The hooks hold a raw frame pointer, so they go before the frame does.
    theApp.closeMainWindowHook = nullptr;
    theApp.raiseWindowHook = nullptr;
    delete theApp.mainWindow;
    theApp.mainWindow = nullptr;
}
