/*
 * Turns message numbers into Qt events and back by adding or subtracting QEvent::User: message 5
 * travels as type 1005. PostMessage queues a heap event that Qt then owns, while SendMessage
 * delivers one from its own stack before it returns.
 */
#include "platform/PostMessage.h"

#include "platform/QueueHandOver.h"

#include <QCoreApplication>
#include <QObject>

namespace platform {

namespace {
constexpr int kLastMessage = QEvent::MaxUser - QEvent::User;
}

uint32_t MessageOfEventType(QEvent::Type type)
{
    const int t = static_cast<int>(type);
    if (t <= QEvent::User || t > QEvent::MaxUser)
        return 0;
    return static_cast<uint32_t>(t - QEvent::User);
}

int PostMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!target || message == 0 || message > static_cast<uint32_t>(kLastMessage))
        return 0;
    if (!QCoreApplication::instance())
        return 0;
    // postEvent takes ownership and is safe from any thread.
    auto* event = new MessageEvent(message, wParam, lParam);
    // Marked before postEvent, since afterwards the target's thread may already have handled and
    // deleted the event.
    MarkEventPosted(event);
    QCoreApplication::postEvent(target, event);
    return 1;
}

void SendMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!target || !QCoreApplication::instance())
        return;
    MessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace platform
