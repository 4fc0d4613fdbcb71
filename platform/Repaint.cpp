#include "platform/Repaint.h"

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
    QCoreApplication::postEvent(target, new QEvent(static_cast<QEvent::Type>(RepaintEventType())));
}

}  // namespace platform
