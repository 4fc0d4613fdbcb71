#pragma once
// Posted window and thread messages: each message number travels as a QEvent
// of its own type (QEvent::User + number) carrying wParam and lParam, posted
// with QCoreApplication::postEvent to a QObject, whose event() handles it on
// the thread the object lives on (the user-interface thread for windows and
// the application's message target).
// Any thread may post; events to one target arrive in the order posted.

#include <QEvent>

#include <cstdint>

class QObject;

namespace platform {

// The QEvent type of a message number.
constexpr QEvent::Type MessageEventType(uint32_t message)
{
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message));
}

// The message number of a QEvent type, or 0 when the type carries none.
uint32_t MessageOfEventType(QEvent::Type type);

class MessageEvent : public QEvent {
public:
    MessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
        : QEvent(MessageEventType(message)), message(message), wParam(wParam), lParam(lParam)
    {
    }

    const uint32_t message;
    const uintptr_t wParam;
    const intptr_t lParam;
};

// Posts the message to target and returns 1. A null target, a message number
// outside the user range, or no QCoreApplication (nothing could ever deliver
// it) drops the message and returns 0.
int PostMessage(QObject* target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

// Delivers the message to target at once, on the calling thread, which must
// be the target's own (the user-interface thread for windows): when it
// returns, the target has handled it. A null target or no QCoreApplication
// delivers nothing.
void SendMessage(QObject* target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

}  // namespace platform
