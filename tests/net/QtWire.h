#pragma once
// Qt pieces shared by the wire tests: the argc/argv a Qt application object
// keeps a reference to, an offscreen QApplication, and a stand-in for a
// window that records the message numbers posted to it. Test thread only.

#include "platform/PostMessage.h"
#include "tests/support/QtProbes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace nettest {

using testsupport::MessageRecorder;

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

}  // namespace nettest
