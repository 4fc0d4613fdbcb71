// Tests of what only a real X server shows (run-in-xvfb.sh gives each
// program one): the QApplication on the xcb platform.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
