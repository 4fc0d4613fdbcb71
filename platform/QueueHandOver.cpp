#include "platform/QueueHandOver.h"

#if defined(__SANITIZE_THREAD__)
#define QVR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVR_THREAD_SANITIZER 1
#endif
#endif

#ifdef QVR_THREAD_SANITIZER

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <sanitizer/tsan_interface.h>

namespace {

// Sees every event of the user-interface thread's objects before they do.
// An acquire of an event that was never marked does nothing.
class DeliveryMark : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        __tsan_acquire(event);
        return false;
    }
};

// Runs on the user-interface thread as the application object is made.
void InstallDeliveryMark()
{
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new DeliveryMark(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallDeliveryMark)

void platform::MarkEventPosted(const QEvent* event)
{
    __tsan_release(const_cast<QEvent*>(event));
}

#else

void platform::MarkEventPosted(const QEvent* /*event*/) {}

#endif
