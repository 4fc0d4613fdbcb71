#pragma once
// The scrolling view of the main frame. Its scrolled surface carries the top
// page: the top dialog stretched over the whole scroll area, the switch tiles
// stacked below the top dialog's header (as the top dialog's children) and the
// bottom dialog below the last tile; the setting frame floats over them as a
// second child of the surface. The view owns the poll thread that runs the
// monitoring cycle once per monitoring interval and is the window to which
// the other subsystems post the top page's messages (theApp.view).
// Threads: the user-interface thread runs every handler; the poll thread runs
// PollThread, asleep on pollWake until a poll request, the stop or its next
// cycle. pollLock guards pollRequest, pollEnabled and pollPeriodMs; pollStop
// is a flag the destructor sets.

#include "mainwnd/ToppageBottomDlg.h"
#include "mainwnd/ToppageTopDlg.h"
#include "platform/Event.h"
#include "platform/Lock.h"

#include <QBasicTimer>
#include <QPoint>
#include <QScrollArea>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <thread>

class CNorvelView : public QScrollArea {
public:
    static constexpr int TIMER_INITIAL_FOCUS = 5001;
    static constexpr int kInitialFocusDelayMs = 100;
    // The first tile's top edge: below the top dialog's header and separator.
    static constexpr int kFirstTileTop = 161;
    // Cycles never come closer than this, whatever the period says.
    static constexpr uint32_t kMinPollPeriodMs = 100;
    // The margin ScrollIntoView leaves around a rectangle it brings into view.
    static constexpr int kScrollMargin = 5;

    explicit CNorvelView(QWidget* parent = nullptr);
    ~CNorvelView() override;

    // True until the initial focus (kInitialFocusDelayMs after the initial
    // update) has been given.
    bool IsInitialFocusPending() const { return initialFocusTimer.isActive(); }

    // The view's creation: publishes the view and its dialogs to the
    // application and creates the top and bottom dialogs. 0, or -1 when a
    // dialog cannot be created.
    int OnCreate();
    // After the frame is shown: the first layout, polling on at the
    // configured interval, and the initial focus 100 ms later.
    void OnInitialUpdate();

    // The logical scroll position and the total scroll size.
    QPoint GetScrollPosition() const;
    QSize GetTotalSize() const { return totalSize; }
    void ScrollToPosition(QPoint position);
    // The client rectangle (the visible part of the surface, view client
    // coordinates).
    QRect ClientRect() const;

    // Message handlers.
    void OnRelayout();
    void OnSettingFrameExtent(uintptr_t wParam, intptr_t lParam);
    void OnSize();
    void OnHScroll();
    void OnTimer(int timerId);
    void OnReload();
    void OnSetPolling(uintptr_t wParam);
    void OnShowAllIcons();
    void OnShowAllDetails();
    void OnSearchResponsesQueued();
    intptr_t OnDebugData(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // The top page and the poll thread.
    CToppageTopDlg topDialog;
    CToppageBottomDlg bottomDialog;
    int32_t layoutWidth = 0;
    int32_t layoutHeight = 0;
    QSize contentSize{0, 0};
    QSize minContentSize{0, 0};
    QPoint scrollPosition{0, 0};
    std::thread pollThread;  // not joinable when it could not be started
    std::atomic<int32_t> pollStop{0};
    int32_t pollRequest = 0;      // pollLock
    int32_t pollEnabled = 0;      // pollLock
    int32_t pollPeriodMs = 3000;  // pollLock
    platform::CriticalSection pollLock;
    // Wakes the poll thread for a poll request or the stop; auto-reset.
    platform::Event pollWake;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // A poll request: polling on (enabled 1) or off at the interval the
    // configuration holds now.
    void RequestPolling(int32_t enabled);
    void PollThread();
    static unsigned PollThreadEntry(CNorvelView* view);
    // Layout step 7: contentSize from the layout and minContentSize, the
    // scroll size at least the client area; set when it changed.
    void UpdateScrollSizes();
    void SetScrollSizes(QSize size);
    // Runs f with window updates of the view locked.
    template <class F>
    void WithUpdatesLocked(F&& f);

    QWidget* canvas;
    QSize totalSize{0, 0};
    QBasicTimer initialFocusTimer;
    int32_t laying = 0;              // inside OnRelayout or OnSize
    int32_t resizedWhileLaying = 0;  // the client area changed meanwhile
    int32_t scrollingByCode = 0;     // ScrollToPosition runs: not a user scroll
};
