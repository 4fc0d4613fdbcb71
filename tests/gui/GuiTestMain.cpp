// Window tests need a QApplication; without a display they use the
// offscreen platform. The application's window side and setting pages are
// the program's own.
#include "app/App.h"
#include "mainwnd/WindowCoordination.h"
#include "screens/SettingPages.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    InstallWindowCoordination();
    InstallSettingPages(theApp);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
