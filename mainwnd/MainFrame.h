#pragma once
// The main window: a frame whose only client is the scrolling view with the
// top page. It refuses to close while a setting page's worker or a firmware
// update runs, stops the network on a power suspend and restarts it on resume
// (once a second, at most ten times, then it gives up and closes).
// User-interface thread only.

#include <QBasicTimer>
#include <QMainWindow>

#include <cstdint>

class CNorvelView;
class QAction;

class CMainFrame : public QMainWindow {
public:
    static constexpr int TIMER_NETWORK_RESTART = 0;
    static constexpr int kRestartIntervalMs = 1000;
    static constexpr int32_t kMaxRestartAttempts = 10;
    static constexpr int32_t kRestartFailedStringId = 2040;
    // The power notifications of the frame (the platform's event numbers).
    static constexpr uint32_t PBT_APMSUSPEND = 4;
    static constexpr uint32_t PBT_APMRESUMESUSPEND = 7;
    // The frame's first size: the top page's width with room for a scroll bar.
    static constexpr int kInitialWidth = 840;
    static constexpr int kInitialHeight = 640;

    CMainFrame();
    ~CMainFrame() override;

    // The caption is the application title alone; no menu, tool bar or
    // status bar.
    void PreCreateWindow();
    // Creates the view (which creates the top page) and the application's
    // child windows. 0, or -1 when the view cannot be created.
    int OnCreate();
    // A power notification: suspend stops the network, resume arms the
    // restart timer. On this platform they come from logind's PrepareForSleep
    // over the system bus; without a bus there are none.
    void OnPowerBroadcast(uint32_t event);
    void OnTimer(int timerId);
    void OnActivate(bool active);
    // WM_CLOSE: true when the frame closes (only while the setting frame is
    // idle; the application is shut down first).
    bool OnClose();

    bool IsRestartTimerActive() const { return restartTimer.isActive(); }
    // Shutdown ran: the frame is closing for good.
    bool IsShutDown() const { return shutDown != 0; }
    // A close is refused while a page's worker or a firmware update runs.
    bool CanClose() const;

    int32_t restartAttempts = 0;
    CNorvelView* view = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ConnectPowerNotifications();

    QBasicTimer restartTimer;
    // Receives logind's PrepareForSleep(bool) as its checked state (a slot
    // the bus can call without a meta-object of our own).
    QAction* sleepState = nullptr;
    int32_t shutDown = 0;  // Shutdown ran: the frame is closing for good
};

// Start-up steps 14 to 16, after CNorvelApp::InitInstance returned 1: the main
// frame with its view and top page, the window hooks of the application,
// shown, then the view's initial update. 1, or 0 when the window cannot be
// made (the program then ends).
int CreateMainWindow();
// Deletes the main window (its view stops the poll thread) before
// CNorvelApp::ExitInstance.
void DestroyMainWindow();
