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

// The test program's one Qt application object, offscreen, made at the
// first need and kept to the program's end (reachable, so not a leak): Qt
// keeps part of an application's set-up for the whole process, and a second
// application made after the first went leaks it.
inline void UseOffscreenApplication()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(qtArgc, qtArgv);
}

}  // namespace nettest
