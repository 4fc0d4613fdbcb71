/*
 * Posts repaint requests as Qt events of one type registered at run time.
 */
#include "platform/Repaint.h"

#include "platform/QueueHandOver.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {

int RepaintEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

void RequestRepaint(QObject* target)
{
    if (!target)
        return;
    auto* event = new QEvent(static_cast<QEvent::Type>(RepaintEventType()));
    MarkEventPosted(event);
    // Qt's queue owns the event from here, so it is marked beforehand.
    QCoreApplication::postEvent(target, event);
}

}  // namespace platform
