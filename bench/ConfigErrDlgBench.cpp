// Opening time of the "configuration failed" dialog with a long list of
// refused lines, as a damaged configuration file gives them: 16,000 lines
// and 1,000,000 lines (or the counts given), once each, in this run. The
// time runs from the dialog's construction until it is shown, its list laid
// out and the dialog painted once (offscreen). Times are reported, never
// judged; exits with 1 when a list did not show every line.
// Usage: bench_ConfigErrDlgBench [lines ...]

#include "mainwnd/ConfigErrDlg.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QListWidget>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Lines of the configuration-file grammar in no order, many repeated.
std::vector<std::string> RefusedLines(size_t count)
{
    const char* const forms[] = {"port-use %d off", "loopdetect-count %d", "vlan-access %d 10",
                                 "port-speed %d 100-fdx", "mirroring-dest %d"};
    std::vector<std::string> lines;
    lines.reserve(count);
    uint32_t seed = 2463534242u;
    while (lines.size() < count) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        lines.push_back(FormatText(forms[seed % 5], {std::to_string((seed >> 8) % 100000)}));
    }
    return lines;
}

// Milliseconds from construction to the first painted dialog; -1 when the
// list does not hold every line.
double OpenOnce(const std::vector<std::string>& lines)
{
    const Clock::time_point start = Clock::now();
    double ms = 0;
    {
        CConfigErrDlg dialog;
        dialog.macText = "02:4E:00:00:08:01";
        dialog.logPath = "/var/data/Vantor/QVR_Application/error_log.txt";
        dialog.failedSettings = lines;
        dialog.show();
        QCoreApplication::processEvents();
        (void)dialog.grab();
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (static_cast<size_t>(dialog.failedList->count()) != lines.size())
            ms = -1;
        dialog.accept();
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication qtApp(qtArgc, argv);

    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {16000, 1000000};

    int status = 0;
    for (const size_t count : counts) {
        const std::vector<std::string> lines = RefusedLines(count);
        const double ms = OpenOnce(lines);
        if (ms < 0) {
            std::printf("%9zu lines: the list did not show every line\n", count);
            status = 1;
            continue;
        }
        std::printf("%9zu lines: opened in %.0f ms\n", count, ms);
        std::fflush(stdout);
    }
    return status;
}
