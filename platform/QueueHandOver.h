#pragma once
// ThreadSanitizer cannot see the order that Qt's event queue (not
// instrumented) puts between posting an event and delivering it. In a
// ThreadSanitizer build, a posted event is marked as released by the thread
// that posts it, and every event delivered to an object of the user-interface
// thread as acquired there before any handler runs: what a worker wrote
// before it posted counts as seen by the handler, as it is. In every other
// build both do nothing.

class QEvent;

namespace platform {

// Marks the event as released by the calling thread; call it just before
// handing the event to QCoreApplication::postEvent.
void MarkEventPosted(const QEvent* event);

}  // namespace platform
