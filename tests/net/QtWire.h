#pragma once
// Qt pieces shared by the wire tests: the argc/argv a Qt application object
// keeps a reference to, an offscreen QApplication, and a stand-in for a
// window that records the message numbers posted to it. Test thread only.

#include "platform/PostMessage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace nettest {

inline int qtArgc = 1;
inline char qtName[] = "test_net";
inline char* qtArgv[] = {qtName, nullptr};

// Makes an offscreen QApplication into app unless a Qt application object
// exists already.
inline void MakeOffscreenApplication(std::unique_ptr<QApplication>& app)
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = std::make_unique<QApplication>(qtArgc, qtArgv);
}

// Records the message numbers posted to it (a view's or tile's stand-in).
class MessageRecorder : public QObject {
public:
    std::vector<uint32_t> messages;

protected:
    bool event(QEvent* e) override
    {
        if (const uint32_t message = platform::MessageOfEventType(e->type())) {
            messages.push_back(message);
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace nettest
