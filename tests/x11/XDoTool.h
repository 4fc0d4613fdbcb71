#pragma once
// Real input for the X11 tests: xdotool sends keys and clicks through the X
// server's XTEST extension, as a user's would arrive.

#include <QProcess>
#include <QStringList>

namespace x11test {

// Runs xdotool with the arguments; true when it succeeded.
inline bool XDoTool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

}  // namespace x11test
