// The real program at idle with eight switches: qvr-config-tool runs in a
// network namespace of its own that holds only its end of a veth pair; the
// simulated switches (a QVR4300-24G below the PC and seven below its ports
// 2 to 8) answer on the other end, in this process. The program runs first
// offscreen and then, when Xvfb is installed, against an X server of the
// run's own with the pointer parked in a corner of the screen that the
// window does not cover. Once the configuration file lists all eight
// switches and a few seconds have passed, each run prints
//  - the program's resident memory (VmRSS, VmHWM, RssAnon, RssFile, Pss);
//  - its wake-ups over an idle window (the voluntary and involuntary
//    context switches of each of its threads and of its wire helper's, by
//    thread name), beside what
//    the designed intervals sent in that window (search requests of the
//    monitoring cycle, function requests of the status polls).
// Then the wake-ups of both runs side by side, with the ratio of the totals
// and the figure of Qt's X event thread (QXcbEventQueue).
// Exits with 1 when the program ended early, did not register all eight
// switches within 30 s or did not end cleanly on SIGTERM; figures are
// reported, never judged.
//
// The bench moves itself into a network namespace of its own first and
// makes the veth pairs there; it refuses to run when that fails, so no frame
// ever reaches an interface of the machine. Needs root.
// Usage: bench_ToolIdleBench [idle window in seconds, default 20] [program,
//        default this build's qvr-config-tool]

#include "bench/support/BenchSegments.h"
#include "bench/support/BenchWire.h"
#include "protocol/MessageCodec.h"
#include "sim/Simulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kToolEnd = "qvridle0";
constexpr const char* kSwitchEnd = "qvridle1";
constexpr int kRegisterTimeoutMs = 30000;
constexpr int kSettleMs = 4000;
constexpr int kStopTimeoutMs = 10000;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "key:" in a /proc status-like text, -1 without it.
long Field(const std::string& text, const char* key)
{
    const std::string wanted = std::string("\n") + key + ":";
    const size_t at = ("\n" + text).find(wanted);
    if (at == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + at + wanted.size() - 1, nullptr, 10);
}

// ---- The program in a namespace of its own ----

struct TOOLPROCESS {
    pid_t pid = -1;
    std::string logPath;
};

// Forks the program's process: it leaves this namespace for an empty one,
// waits until its veth end has been moved in, brings it up and runs the
// program, offscreen or on the X display named. Called while this process
// has one thread.
bool StartTool(TOOLPROCESS& tool, const std::string& program, const std::string& display,
               const std::string& dataFolder, const std::string& runtimeFolder)
{
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0)
        return false;
    tool.logPath = dataFolder + "/tool-output.txt";
    tool.pid = fork();
    if (tool.pid < 0)
        return false;
    if (tool.pid == 0) {
        close(ready[0]);
        close(go[1]);
        const char left = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
        [[maybe_unused]] ssize_t n = write(ready[1], &left, 1);
        char moved = 0;
        if (!left || read(go[0], &moved, 1) != 1 || !moved)
            _exit(2);
        benchwire::WriteFile(std::string("/proc/sys/net/ipv6/conf/") + kToolEnd + "/disable_ipv6",
                             "1\n");
        if (!benchwire::Run({"ip", "link", "set", kToolEnd, "up"}))
            _exit(3);
        const int log = open(tool.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        if (display.empty()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            // The abstract socket of the server stays in this namespace;
            // the program connects through the socket file.
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("DISPLAY", display.c_str(), 1);
        }
        setenv("QVR_DATA_DIR", dataFolder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execv(argv[0], argv);
        _exit(127);
    }
    close(ready[1]);
    close(go[0]);
    char left = 0;
    bool ok = read(ready[0], &left, 1) == 1 && left == 1;
    close(ready[0]);
    const std::string pid = std::to_string(tool.pid);
    ok = ok && benchwire::Run({"ip", "link", "set", kToolEnd, "netns", pid.c_str()});
    const char moved = ok ? 1 : 0;
    [[maybe_unused]] ssize_t n = write(go[1], &moved, 1);
    close(go[1]);
    return ok;
}

bool ToolAlive(const TOOLPROCESS& tool, int* status)
{
    return waitpid(tool.pid, status, WNOHANG) == 0;
}

// SIGTERM, then the wait; true when the program ended with status 0.
bool StopTool(TOOLPROCESS& tool)
{
    if (tool.pid <= 0)
        return false;
    kill(tool.pid, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < kStopTimeoutMs; waited += 50) {
        const pid_t done = waitpid(tool.pid, &status, WNOHANG);
        if (done == tool.pid) {
            tool.pid = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        SleepMs(50);
    }
    std::fprintf(stderr, "the program did not end within %d ms of SIGTERM; killed\n",
                 kStopTimeoutMs);
    kill(tool.pid, SIGKILL);
    waitpid(tool.pid, &status, 0);
    tool.pid = -1;
    return false;
}

// Switches whose serial number the configuration file holds.
int RegisteredSwitches(const std::string& configPath, const benchwire::SEGMENT& segment)
{
    const std::string text = ReadText(configPath);
    int found = 0;
    for (const SIMSWITCHCONFIG& config : segment.configs)
        if (text.find("#switch control function get serial-number " + config.serialNumber) !=
            std::string::npos)
            ++found;
    return found;
}

// ---- Wake-ups ----

struct THREADSAMPLE {
    std::string name;
    long switches = 0;  // voluntary + involuntary context switches
};

// The threads of the program and of the processes it started (its wire
// helper), by thread id.
std::map<int, THREADSAMPLE> SampleThreads(pid_t pid)
{
    std::map<int, THREADSAMPLE> threads;
    const std::string children =
        ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::istringstream childList(children);
    for (pid_t child; childList >> child;)
        threads.merge(SampleThreads(child));
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return threads;
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        const std::string status = ReadText(folder + "/" + entry->d_name + "/status");
        THREADSAMPLE sample;
        const size_t nameAt = status.find("Name:");
        if (nameAt != std::string::npos) {
            const size_t from = status.find_first_not_of(" \t", nameAt + 5);
            sample.name = status.substr(from, status.find('\n', from) - from);
        }
        sample.switches =
            Field(status, "voluntary_ctxt_switches") + Field(status, "nonvoluntary_ctxt_switches");
        threads[tid] = sample;
    }
    closedir(dir);
    return threads;
}

struct WAKEROW {
    int threads = 0;
    long wakeups = 0;
};

// ---- An X server of the run's own ----

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

struct XSERVER {
    pid_t pid = -1;
    std::string display;  // ":N"
};

bool XvfbInstalled()
{
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(folder) + "Xvfb").c_str(), X_OK) == 0)
            return true;
    return false;
}

// Xvfb on a display number it picks itself (-displayfd), so that it never
// takes one another server holds.
bool StartXServer(XSERVER& server)
{
    int numberPipe[2];
    if (pipe(numberPipe) != 0)
        return false;
    server.pid = fork();
    if (server.pid < 0)
        return false;
    if (server.pid == 0) {
        close(numberPipe[0]);
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0)
            dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(numberPipe[1]);
        const std::string screen =
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(numberPipe[1]);
    std::string number;
    char c = 0;
    while (read(numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(numberPipe[0]);
    if (number.empty())
        return false;
    server.display = ":" + number;
    return true;
}

void StopXServer(XSERVER& server)
{
    if (server.pid <= 0)
        return;
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
}

// A connection to the server and its root window; null when it fails.
xcb_connection_t* ConnectToServer(const XSERVER& server, xcb_window_t* root)
{
    xcb_connection_t* connection = xcb_connect(server.display.c_str(), nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    *root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    return connection;
}

// Moves the pointer to the screen's bottom-right corner, which the window
// (840 x 640 from the top-left corner) does not cover.
bool ParkPointer(const XSERVER& server)
{
    xcb_window_t root = 0;
    xcb_connection_t* connection = ConnectToServer(server, &root);
    if (!connection)
        return false;
    xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(kScreenWidth - 1),
                     static_cast<int16_t>(kScreenHeight - 1));
    xcb_flush(connection);
    xcb_disconnect(connection);
    return true;
}

// True when the pointer is over the root window and no window of a client.
bool PointerOverNoWindow(const XSERVER& server)
{
    xcb_window_t root = 0;
    xcb_connection_t* connection = ConnectToServer(server, &root);
    if (!connection)
        return false;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    const bool none = reply && reply->child == XCB_NONE;
    std::free(reply);
    xcb_disconnect(connection);
    return none;
}

// ---- One idle run ----

struct IDLERUN {
    std::map<std::string, WAKEROW> byName;
    long total = 0;
    double windowS = 0;
};

// The program started (offscreen when display is empty), the eight switches
// registered, the settling pause and the idle window measured; the figures
// are printed and kept in run. False when the run failed.
bool MeasureIdle(const std::string& program, const std::string& display, int idleSeconds,
                 IDLERUN& run)
{
    // The pair of an earlier run goes with that program's namespace, which
    // the kernel frees a moment after the program ended.
    for (int waited = 0; if_nametoindex(kSwitchEnd) != 0 && waited < kStopTimeoutMs; waited += 50)
        SleepMs(50);
    if (!benchwire::MakeVethPair(kToolEnd, kSwitchEnd)) {
        std::fprintf(stderr, "cannot create the veth pair %s/%s\n", kToolEnd, kSwitchEnd);
        return false;
    }
    char dataTemplate[] = "/tmp/qvr-idlebench-XXXXXX";
    char runtimeTemplate[] = "/tmp/qvr-idlebench-run-XXXXXX";
    if (!mkdtemp(dataTemplate) || !mkdtemp(runtimeTemplate)) {
        std::fprintf(stderr, "cannot make the data and runtime folders: %s\n",
                     std::strerror(errno));
        return false;
    }
    const std::string dataFolder = dataTemplate;
    const std::string runtimeFolder = runtimeTemplate;
    const auto removeFolders = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(dataFolder, ignored);
        std::filesystem::remove_all(runtimeFolder, ignored);
    };

    TOOLPROCESS tool;
    if (!StartTool(tool, program, display, dataFolder, runtimeFolder)) {
        std::fprintf(stderr, "cannot start %s in a namespace of its own\n", program.c_str());
        StopTool(tool);
        removeFolders();
        return false;
    }

    const benchwire::SEGMENT segment = benchwire::EightSwitches();
    CSimulator sim(kSwitchEnd);
    bool ok = benchwire::StartSegment(sim, segment);

    const std::string configPath = dataFolder + "/config_qvr.txt";
    const auto started = std::chrono::steady_clock::now();
    int registered = 0;
    int status = 0;
    bool alive = true;
    while (ok && (alive = ToolAlive(tool, &status))) {
        registered = RegisteredSwitches(configPath, segment);
        if (registered == static_cast<int>(segment.macs.size()))
            break;
        if (std::chrono::steady_clock::now() - started >
            std::chrono::milliseconds(kRegisterTimeoutMs))
            break;
        SleepMs(50);
    }
    const double registeredAfterS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!alive) {
        std::fprintf(stderr, "the program ended early (status 0x%x); its output:\n%s\n", status,
                     ReadText(tool.logPath).c_str());
        tool.pid = -1;
        ok = false;
    } else if (registered != static_cast<int>(segment.macs.size())) {
        std::fprintf(stderr, "only %d of %zu switches registered within %d ms\n", registered,
                     segment.macs.size(), kRegisterTimeoutMs);
        ok = false;
    }

    if (ok) {
        SleepMs(kSettleMs);
        const std::string procFolder = "/proc/" + std::to_string(tool.pid);
        const std::string statusText = ReadText(procFolder + "/status");
        const std::string rollup = ReadText(procFolder + "/smaps_rollup");

        for (const SIMMAC& mac : segment.macs)
            sim.ClearRequestLog(mac);
        const std::map<int, THREADSAMPLE> before = SampleThreads(tool.pid);
        const auto windowStart = std::chrono::steady_clock::now();
        SleepMs(idleSeconds * 1000);
        const std::map<int, THREADSAMPLE> after = SampleThreads(tool.pid);
        run.windowS =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - windowStart).count();
        const int searches = sim.CountRequests(segment.macs.front(), MSG_SEARCH_REQUEST);
        int functionRequests = 0;
        for (const SIMMAC& mac : segment.macs)
            functionRequests += sim.CountRequests(mac, MSG_FUNCTION_REQUEST);

        for (const auto& [tid, sample] : after) {
            const auto earlier = before.find(tid);
            const long wakeups =
                sample.switches - (earlier != before.end() ? earlier->second.switches : 0);
            WAKEROW& row = run.byName[sample.name];
            ++row.threads;
            row.wakeups += wakeups;
            run.total += wakeups;
        }

        std::printf(
            "qvr-config-tool with %zu simulated switches, all registered %.2f s after the "
            "program started\n",
            segment.macs.size(), registeredAfterS);
        std::printf("Resident memory (%d s after registration)\n", kSettleMs / 1000);
        for (const char* key : {"VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"})
            std::printf("  %-10s %8ld KiB\n", key, Field(statusText, key));
        std::printf("  %-10s %8ld KiB\n", "Pss", Field(rollup, "Pss"));
        std::printf("  %-10s %8.1f MB (10^6 octets)\n", "VmRSS",
                    Field(statusText, "VmRSS") * 1024.0 / 1e6);
        std::printf("Wake-ups over %.1f s at idle (context switches per thread name)\n",
                    run.windowS);
        std::printf("  %-18s %7s %9s %9s\n", "thread", "threads", "wake-ups", "per s");
        for (const auto& [name, row] : run.byName)
            std::printf("  %-18s %7d %9ld %9.2f\n", name.c_str(), row.threads, row.wakeups,
                        row.wakeups / run.windowS);
        std::printf("  %-18s %7zu %9ld %9.2f\n", "all", after.size(), run.total,
                    run.total / run.windowS);
        std::printf(
            "Sent by the designed intervals in the window: %d search requests (monitoring "
            "cycle), %d function requests (status polls)\n",
            searches, functionRequests);
    }

    sim.Stop();
    if (tool.pid > 0 && !StopTool(tool)) {
        std::fprintf(stderr, "the program did not end cleanly on SIGTERM; its output:\n%s\n",
                     ReadText(tool.logPath).c_str());
        ok = false;
    }
    removeFolders();
    return ok;
}

double PerSecond(const IDLERUN& run, const std::string& name)
{
    const auto row = run.byName.find(name);
    return row == run.byName.end() || run.windowS <= 0 ? 0.0 : row->second.wakeups / run.windowS;
}

// Both runs' wake-ups per second side by side, by thread name.
void PrintComparison(const IDLERUN& offscreen, const IDLERUN& x11)
{
    std::printf(
        "\nWake-ups per second at idle, offscreen and under X with the pointer outside the "
        "window\n");
    std::printf("  %-18s %10s %10s\n", "thread", "offscreen", "X");
    std::map<std::string, int> names;
    for (const IDLERUN* run : {&offscreen, &x11})
        for (const auto& [name, row] : run->byName)
            names[name] = 0;
    for (const auto& [name, unused] : names)
        std::printf("  %-18s %10.2f %10.2f\n", name.c_str(), PerSecond(offscreen, name),
                    PerSecond(x11, name));
    const double offscreenTotal = offscreen.total / offscreen.windowS;
    const double x11Total = x11.total / x11.windowS;
    std::printf("  %-18s %10.2f %10.2f\n", "all", offscreenTotal, x11Total);
    std::printf(
        "Under X: %.2f times the offscreen total; Qt's X event thread (QXcbEventQueue) "
        "%.2f per s\n",
        offscreenTotal > 0 ? x11Total / offscreenTotal : 0.0, PerSecond(x11, "QXcbEventQueue"));
}

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string program = argc > 2 ? argv[2] : QVR_CONFIG_TOOL_PATH;
    // The build's own helper opens the adapter, unless one was named.
    setenv(wirehelper::kHelperPathVariable, QVR_WIRE_HELPER_PATH, 0);
    if (!benchwire::EnterPrivateNetns())
        return 2;

    std::printf("== Offscreen\n");
    IDLERUN offscreen;
    bool ok = MeasureIdle(program, "", idleSeconds, offscreen);

    if (ok && XvfbInstalled()) {
        XSERVER server;
        if (!StartXServer(server) || !ParkPointer(server)) {
            std::fprintf(stderr, "cannot start Xvfb or move its pointer\n");
            ok = false;
        } else {
            std::printf("\n== Under X (Xvfb %s, %dx%d, the pointer at (%d, %d))\n",
                        server.display.c_str(), kScreenWidth, kScreenHeight, kScreenWidth - 1,
                        kScreenHeight - 1);
            IDLERUN x11;
            ok = MeasureIdle(program, server.display, idleSeconds, x11);
            if (ok) {
                std::printf("The pointer over no window of the program: %s\n",
                            PointerOverNoWindow(server) ? "yes" : "NO");
                PrintComparison(offscreen, x11);
            }
        }
        StopXServer(server);
    } else if (ok) {
        std::printf("\nXvfb is not installed: no run under X\n");
    }
    if (!ok)
        std::fprintf(stderr, "FAILED\n");
    return ok ? 0 : 1;
}
