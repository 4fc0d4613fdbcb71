#pragma once
// The hover popup of the top page: a small borderless child of the top dialog
// listing a few lines about the tool, a switch, a port or a switch whose model
// is not identified (kinds in app/PopupKinds.h). While it shows a 24-port
// switch or a port, its monitor thread watches the fan status or fetches the
// port's frame counters and posts UM_POPUP_REFRESH when they change.
//
// Threads: the user-interface thread builds, paints and drives the popup; the
// monitor thread only reads the target and the switch's record and sends the
// counter requests through the node. `lock` guards kind, node, port, the
// monitor's copies, passNode and the snapshots; it is never held during a
// request or a handshake.

#include "app/PopupKinds.h"
#include "platform/Event.h"
#include "platform/Lock.h"
#include "switch/SwitchData.h"

#include <QBasicTimer>
#include <QColor>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class L2SWITCHNODE;
class QEvent;
class QKeyEvent;
class QPaintEvent;
class QTimerEvent;

class CPopupDlg : public QWidget {
public:
    // One line (or the label or value half of one) in popup client pixels.
    struct POPUP_MESSAGE {
        std::string text;
        QPoint pos;
        QColor colour;
        int32_t bold = 0;  // 1: drawn in the bold font
    };

    static constexpr int TIMER_POPUP_MONITOR = 5001;
    static constexpr int SWITCH_MONITOR_MS = 500;  // fan checks of a 24-port switch
    static constexpr int PORT_MONITOR_MS = 60000;  // counter fetches of a port
    static constexpr uint32_t HANDSHAKE_WAIT_MS = 1000;
    // The template's size (dialog units) before the first SetContent.
    static constexpr int TEMPLATE_WIDTH = 186;
    static constexpr int TEMPLATE_HEIGHT = 90;

    // Created hidden, as a child of parent (the top dialog).
    explicit CPopupDlg(QWidget* parent = nullptr);
    ~CPopupDlg() override;
    CPopupDlg(const CPopupDlg&) = delete;
    CPopupDlg& operator=(const CPopupDlg&) = delete;

    // Rebuilds the lines and the size for a new target and starts the
    // monitoring the kind needs. The top-left corner stays where it is.
    void SetContent(int32_t kind, L2SWITCHNODE* node, int32_t port);
    // Forgets the target (empty kind, no node, port -1), stops the monitor's
    // work and waits for its current pass (at most a second). When the node
    // it showed has left the switch list, it waits until the monitor has let
    // go of that node, ending the node's requests, since the node is deleted
    // next.
    void ResetTarget();
    // Stops the monitor's work; with synchronise, waits for the current pass
    // to end. false only when that wait timed out.
    bool SuspendMonitor(bool synchronise);
    // Ends the monitor thread and waits for it without a limit.
    void StopMonitor();
    // Creates the monitor thread when there is none, then triggers a pass.
    void StartMonitor();
    // Our own addition for removals: returns once the monitor thread is not
    // (or no longer) working on node, ending the node's requests meanwhile.
    // Call with monitoring already off.
    void ReleaseNode(L2SWITCHNODE* node);

    bool IsMonitorRunning() const { return monitorThread.joinable(); }
    int32_t GetKind() const;
    L2SWITCHNODE* GetNode() const;
    int32_t GetPort() const;

    // ---- State of the popup ----
    std::vector<POPUP_MESSAGE> lines;  // user-interface thread
    int32_t kind = POPUP_EMPTY;
    L2SWITCHNODE* node = nullptr;
    int32_t port = -1;
    int32_t threadKind = POPUP_EMPTY;
    L2SWITCHNODE* threadNode = nullptr;
    int32_t threadPort = -1;
    mutable platform::CriticalSection lock;
    std::atomic<int32_t> monitoring{0};
    std::thread monitorThread;
    platform::Event triggerEvent;
    platform::Event quitEvent;
    platform::Event syncRequestEvent;
    platform::Event syncAnswerEvent;
    int32_t fanSnapshot = 0;
    int64_t octetsTxSnapshot = 0;
    int64_t framesTxSnapshot[COUNTER_SLOT_MAX] = {};
    int64_t octetsRxSnapshot = 0;
    int64_t framesRxSnapshot[COUNTER_SLOT_MAX] = {};
    int32_t language = 0;

protected:
    // UM_POPUP_REFRESH: SetContent with the current target. Returns 0.
    int OnRefresh();
    void OnTimer(int timerId);
    void OnPaint();
    bool OnInitDialog();

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static unsigned MonitorThreadEntry(CPopupDlg* popup);
    void MonitorThread();
    void RunMonitorPass();
    void FetchPortCounters();
    // Resets both sync events, asks the monitor thread and waits at most a
    // second for its answer.
    bool Handshake();
    // Fills lines for the target (lock held) and returns the popup's size.
    QSize BuildLines(int32_t buildKind, L2SWITCHNODE* buildNode, int32_t buildPort);

    QBasicTimer monitorTimer;  // TIMER_POPUP_MONITOR
    // The node a monitor pass works on, null between passes (under lock);
    // passEndedEvent is set whenever a pass ends.
    L2SWITCHNODE* passNode = nullptr;
    platform::Event passEndedEvent;
};
