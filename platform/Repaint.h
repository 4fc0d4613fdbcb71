#pragma once
// Repaint requests from any thread. A worker or the capture thread
// must never touch a window itself; it posts a repaint event to the window's
// QObject instead, and the window (which lives on the user-interface thread)
// answers it by repainting its whole area, background included.

class QObject;

namespace platform {

// The QEvent type of a repaint request (registered once, the same value on
// every call). A window checks for it in its event() override.
int RepaintEventType();

// Posts one repaint request to target; a null target is ignored. Safe from
// any thread; Qt drops requests still queued for a target that is destroyed.
void RequestRepaint(QObject* target);

}  // namespace platform
