/*
 * Scrolls a white canvas that holds the top dialog, the switch tiles stacked below each other and
 * the bottom dialog, and runs the thread that polls the switches. OnRelayout places the windows
 * and sets the canvas size; viewport resizes come back through viewportEvent, which either starts
 * a layout or marks the running one for another round. Posted messages arrive in event and go to
 * their handlers. RequestPolling passes settings to PollThread under pollLock and wakes it; the
 * destructor stops and joins it before the published pointers are cleared.
 */
#include "mainwnd/NorvelView.h"

#include "app/App.h"
#include "platform/UserMessages.h"
#include "mainwnd/L2SwitchDlg.h"
#include "platform/PostMessage.h"
#include "platform/Tick.h"
#include "platform/ThreadName.h"
#include "switch/L2SwitchNode.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>

namespace {

QSize MaxSize(QSize a, QSize b)
{
    return QSize(std::max(a.width(), b.width()), std::max(a.height(), b.height()));
}

}  // namespace

CNorvelView::CNorvelView(QWidget* parent) : QScrollArea(parent), canvas(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The surface is the view's own client: white, as a view erases itself.
    QPalette palette = canvas->palette();
    palette.setColor(QPalette::Window, Qt::white);
    canvas->setPalette(palette);
    canvas->setAutoFillBackground(true);
    canvas->resize(0, 0);
    setWidget(canvas);

    // Scrolls made by code are skipped: OnRelayout moves to the origin while scrollPosition keeps
    // the place to return to, and OnHScroll would overwrite it with zero.
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, canvas, [this](int) {
        if (!scrollingByCode)
            OnHScroll();
    });

    // The thread idles until the first poll request (OnInitialUpdate).
    try {
        pollThread = std::thread(&CNorvelView::PollThreadEntry, this);
    } catch (...) {
        // Without the thread the view works without polling.
    }
}

CNorvelView::~CNorvelView()
{
    // False when the thread could not be started. Stop is set before the wake, so the woken thread
    // sees it; join then waits for a poll cycle under way to end.
    if (pollThread.joinable()) {
        pollStop.store(1);
        pollWake.Set();
        pollThread.join();
    }
    initialFocusTimer.stop();
    // The popup is the top dialog's child and goes with it; the published
    // pointers must not outlive the windows.
    if (theApp.popupParent == &topDialog)
        theApp.popup = nullptr;
    if (theApp.view.load() == this)
        theApp.view.store(nullptr);
    if (theApp.topDialog == &topDialog)
        theApp.topDialog = nullptr;
    // Cleared after popup, whose test above still needs popupParent.
    if (theApp.popupParent == &topDialog)
        theApp.popupParent = nullptr;
    if (theApp.bottomDialog == &bottomDialog)
        theApp.bottomDialog = nullptr;
    if (theApp.settingFrameParent == canvas)
        theApp.settingFrameParent = nullptr;
    // The members go in reverse order: the bottom dialog, then the top dialog.
}

int CNorvelView::OnCreate()
{
    theApp.view.store(this);
    theApp.settingFrameParent = canvas;
    theApp.topDialog = &topDialog;
    theApp.popupParent = &topDialog;
    if (!topDialog.Create(canvas))
        return -1;
    if (!bottomDialog.Create(&topDialog))
        return -1;
    bottomDialog.view = this;
    theApp.bottomDialog = &bottomDialog;
    return 0;
}

void CNorvelView::OnInitialUpdate()
{
    OnRelayout();
    RequestPolling(1);
    scrollPosition = GetScrollPosition();
    initialFocusTimer.start(kInitialFocusDelayMs, this);
}

QPoint CNorvelView::GetScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CNorvelView::ScrollToPosition(QPoint position)
{
    ++scrollingByCode;
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
    --scrollingByCode;
}

QRect CNorvelView::ClientRect() const
{
    return QRect(QPoint(0, 0), viewport()->size());
}

template <class F>
void CNorvelView::WithUpdatesLocked(F&& f)
{
    // The earlier state is restored, not simply true, so a nested call does not switch painting on
    // inside an outer one.
    const bool wasEnabled = updatesEnabled();
    setUpdatesEnabled(false);
    f();
    setUpdatesEnabled(wasEnabled);
}

void CNorvelView::SetScrollSizes(QSize size)
{
    totalSize = size;
    canvas->resize(size);
}

void CNorvelView::UpdateScrollSizes()
{
    // Example: a layout of 800 x 500 and a minimum of 600 x 700 give a content size of 800 x 700;
    // in a client area of 840 x 640 the canvas becomes 840 x 700.
    contentSize = MaxSize(QSize(layoutWidth, layoutHeight), minContentSize);
    const QSize scrollSize = MaxSize(contentSize, ClientRect().size());
    if (scrollSize != totalSize)
        SetScrollSizes(scrollSize);
}

void CNorvelView::OnRelayout()
{
    // Showing or hiding a scroll bar changes the client area while the
    // layout runs; the layout then runs again for the new client area.
    ++laying;
    // Three rounds at most, so a scroll bar that comes and goes with each layout cannot keep the
    // loop running.
    for (int round = 0; round < 3; ++round) {
        resizedWhileLaying = 0;
        WithUpdatesLocked([this] {
            scrollPosition = GetScrollPosition();
            if (scrollPosition != QPoint(0, 0))
                ScrollToPosition(QPoint(0, 0));
            const QRect client = ClientRect();

            layoutWidth = 0;
            layoutHeight = kFirstTileTop;
            for (int32_t i = 0; i < static_cast<int32_t>(theApp.switchNodes.size()); ++i) {
                CL2SwitchDlg* tile = theApp.GetActiveNodeIcon(i);
                if (!tile)
                    continue;
                tile->show();
                const QSize size = tile->size();
                layoutWidth = std::max(layoutWidth, size.width());
                // Tiles of height 100 and 40 go to kFirstTileTop and kFirstTileTop + 100, and the
                // bottom dialog to kFirstTileTop + 140; a node without a tile leaves no gap.
                tile->setGeometry(0, layoutHeight, size.width(), size.height());
                tile->update();
                layoutHeight += size.height();
            }
            const QSize bottom = bottomDialog.size();
            layoutWidth = std::max(layoutWidth, bottom.width());
            bottomDialog.setGeometry(0, layoutHeight, bottom.width(), bottom.height());
            layoutHeight += bottom.height();

            UpdateScrollSizes();

            // The top dialog always covers the whole scroll area.
            topDialog.setGeometry(QRect(client.topLeft(), totalSize));
            topDialog.update();

            if (scrollPosition != QPoint(0, 0))
                ScrollToPosition(scrollPosition);
        });
        if (!resizedWhileLaying)
            break;
    }
    --laying;
}

void CNorvelView::OnSettingFrameExtent(uintptr_t wParam, intptr_t lParam)
{
    const QPoint scroll = GetScrollPosition();
    // The scroll offset is added to turn an extent in the visible area into canvas pixels: 700
    // scrolled by 50 gives 750. Later layouts keep to this minimum.
    minContentSize =
        QSize(static_cast<int32_t>(wParam) + scroll.x(), static_cast<int32_t>(lParam) + scroll.y());
    WithUpdatesLocked([this] { UpdateScrollSizes(); });
}

void CNorvelView::OnSize()
{
    ++laying;
    WithUpdatesLocked([this] {
        // Drops the stretch to the old client area first. Otherwise a canvas wider than the
        // shrunken window could bring up scroll bars, and the new size would be taken from the
        // area they leave.
        SetScrollSizes(contentSize);
        UpdateScrollSizes();
    });
    --laying;
    OnRelayout();
}

void CNorvelView::OnHScroll()
{
    scrollPosition = GetScrollPosition();
}

void CNorvelView::OnTimer(int timerId)
{
    if (timerId == TIMER_INITIAL_FOCUS) {
        // The timer repeats, so it is stopped to fire just once.
        initialFocusTimer.stop();
        theApp.RestoreFocus();
    }
}

void CNorvelView::RequestPolling(int32_t enabled)
{
    int32_t interval = 0;
    {
        // configLock is released before pollLock is taken, so the two are never held together
        // here.
        platform::Lock config(theApp.configLock);
        interval = theApp.configData.watchInterval;
    }
    {
        platform::Lock lock(pollLock);
        // One slot, not a queue: a newer request replaces one the thread has not yet taken.
        pollRequest = 1;
        pollEnabled = enabled;
        pollPeriodMs = interval * 1000;
    }
    pollWake.Set();
}

void CNorvelView::OnReload()
{
    RequestPolling(1);
    for (int32_t i = 0; i < static_cast<int32_t>(theApp.switchNodes.size()); ++i) {
        if (L2SWITCHNODE* node = theApp.GetActiveNode(i))
            node->RequestPoll();
    }
}

void CNorvelView::OnSetPolling(uintptr_t wParam)
{
    // Only -1 turns polling off; any other value turns it on and also causes a poll at once.
    RequestPolling(static_cast<intptr_t>(wParam) == -1 ? 0 : 1);
}

void CNorvelView::OnShowAllIcons()
{
    for (int32_t i = 0; i < static_cast<int32_t>(theApp.switchNodes.size()); ++i) {
        if (CL2SwitchDlg* tile = theApp.GetActiveNodeIcon(i))
            tile->ShowIcon();
    }
}

void CNorvelView::OnShowAllDetails()
{
    for (int32_t i = 0; i < static_cast<int32_t>(theApp.switchNodes.size()); ++i) {
        if (CL2SwitchDlg* tile = theApp.GetActiveNodeIcon(i))
            tile->ShowDetail();
    }
}

void CNorvelView::OnSearchResponsesQueued()
{
    theApp.ProcessSearchResponses();
}

intptr_t CNorvelView::OnDebugData(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return topDialog.OnDebugData(message, wParam, lParam);
}

unsigned CNorvelView::PollThreadEntry(CNorvelView* view)
{
    platform::NameThisThread("qvr-poll");
    view->PollThread();
    return 0;
}

void CNorvelView::PollThread()
{
    uint32_t lastPoll = platform::GetTickCount();
    int32_t enabled = 0;
    uint32_t periodMs = 0;
    while (pollStop.load() == 0) {
        bool taken = false;
        {
            platform::Lock lock(pollLock);
            if (pollRequest == 1) {
                enabled = pollEnabled;
                periodMs = static_cast<uint32_t>(pollPeriodMs);
                pollRequest = 0;
                taken = true;
            }
        }
        // Unsigned: a wrap of the tick count still gives the true difference.
        const uint32_t elapsed = taken ? 0u : platform::GetTickCount() - lastPoll;
        // A request that enables polling polls at once, whatever the period; one that disables it
        // only updates the local copies.
        if (enabled == 1 && (taken || elapsed >= periodMs)) {
            theApp.PollSwitches();
            // Taken after the poll, so the period runs from the end of one cycle to the start of
            // the next, and a slow cycle is not followed at once by another.
            lastPoll = platform::GetTickCount();
        }
        // Asleep until the next cycle is due, or a request or the stop comes;
        // with polling off, until a request or the stop.
        uint32_t waitMs = platform::kInfinite;
        if (enabled == 1) {
            // An interval of 0 would give no wait at all and a spinning loop; the floor prevents
            // it.
            const uint32_t period = std::max(periodMs, kMinPollPeriodMs);
            const uint32_t since = platform::GetTickCount() - lastPoll;
            // With a period of 60000 and 45000 elapsed the wait is 15000; past the period it is 0,
            // as the unsigned difference would wrap to a huge wait.
            waitMs = since >= period ? 0 : period - since;
        }
        if (platform::WaitForEvent(pollWake, waitMs) == platform::kWaitFailed)
            platform::Sleep(kMinPollPeriodMs);  // without its event the thread still turns
    }
}

bool CNorvelView::event(QEvent* event)
{
    const uint32_t message = platform::MessageOfEventType(event->type());
    // 0 means the event is not one of the posted messages; only past this check is the cast to
    // MessageEvent valid.
    if (message == 0)
        return QScrollArea::event(event);
    const auto* m = static_cast<const platform::MessageEvent*>(event);
    switch (message) {
    case UM_RELOAD:
        OnReload();
        return true;
    case UM_RELAYOUT:
        OnRelayout();
        return true;
    case UM_SHOW_ALL_ICONS:
        OnShowAllIcons();
        return true;
    case UM_SHOW_ALL_DETAILS:
        OnShowAllDetails();
        return true;
    case UM_SETTING_FRAME_EXTENT:
        OnSettingFrameExtent(m->wParam, m->lParam);
        return true;
    case UM_SCREEN_CLOSED:
        // The pages' owner window hands their closes to the application.
        theApp.OnScreenClosed(reinterpret_cast<CScreen*>(m->wParam));
        return true;
    case UM_SET_POLLING:
        OnSetPolling(m->wParam);
        return true;
    case UM_SEARCH_RESPONSES_QUEUED:
        OnSearchResponsesQueued();
        return true;
    case UM_DEBUG_DATA1:
    case UM_DEBUG_DATA2:
    case UM_DEBUG_DATA3:
    case UM_DEBUG_DATA4:
    case UM_DEBUG_DATA5:
        OnDebugData(message, m->wParam, m->lParam);
        return true;
    default:
        return QScrollArea::event(event);
    }
}

bool CNorvelView::viewportEvent(QEvent* event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        // A resize during a layout is only noted, since starting another here would re-enter it;
        // OnRelayout checks the mark after each round.
        if (laying)
            resizedWhileLaying = 1;
        else
            OnSize();
    }
    return handled;
}

void CNorvelView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == initialFocusTimer.timerId()) {
        OnTimer(TIMER_INITIAL_FOCUS);
        return;
    }
    QScrollArea::timerEvent(event);
}
