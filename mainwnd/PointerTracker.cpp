#include "mainwnd/PointerTracker.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

CPointerTracker* tracker = nullptr;

}  // namespace

void CPointerTracker::Track()
{
    if (tracker || !QCoreApplication::instance())
        return;
    // Owned by the application: it goes with it.
    tracker = new CPointerTracker;
    tracker->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(tracker);
    QObject::connect(tracker, &QObject::destroyed, [] { tracker = nullptr; });
}

bool CPointerTracker::Position(QPoint* global)
{
    Track();
    if (!tracker || !tracker->windowUnderPointer)
        return false;
    *global = tracker->position;
    return true;
}

bool CPointerTracker::eventFilter(QObject* watched, QEvent* event)
{
    // The window system's pointer events reach a top-level window first and
    // only then the widget below the pointer (which sees moves only with
    // mouse tracking), so the windows are where every event is seen once.
    if (!watched->isWindowType())
        return false;
    QWindow* window = static_cast<QWindow*>(watched);
    switch (event->type()) {
    case QEvent::Enter:
        windowUnderPointer = window;
        position = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // A window with the pointer grabbed sees it outside its area too.
        windowUnderPointer = window;
        position = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        break;
    case QEvent::Leave:
        if (windowUnderPointer == window)
            windowUnderPointer = nullptr;
        break;
    default:
        break;
    }
    return false;
}
