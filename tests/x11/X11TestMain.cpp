// Window tests against a real X server (tests/x11/run-under-xvfb.sh gives
// each run one of its own). The application's window side and setting pages
// are the program's own.
#include "app/App.h"
#include "mainwnd/WindowCoordination.h"
#include "screens/SettingPages.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // The test run as a whole is offscreen; these tests are about X.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    InstallWindowCoordination();
    InstallSettingPages(theApp);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
