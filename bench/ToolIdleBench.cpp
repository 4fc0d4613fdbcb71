// The real program at idle with eight switches: qvr-config-tool runs
// offscreen in a network namespace of its own that holds only its end of a
// veth pair; the simulated switches (a QVR4300-24G below the PC and seven
// below its ports 2 to 8) answer on the other end, in this process. Once
// the configuration file lists all eight switches and a few seconds have
// passed, this prints
//  - the program's resident memory (VmRSS, VmHWM, RssAnon, RssFile, Pss);
//  - its wake-ups over an idle window (the voluntary and involuntary
//    context switches of each of its threads and of its wire helper's, by
//    thread name), beside what
//    the designed intervals sent in that window (search requests of the
//    monitoring cycle, function requests of the status polls).
// Exits with 1 when the program ended early, did not register all eight
// switches within 30 s or did not end cleanly on SIGTERM; figures are
// reported, never judged.
//
// The program moves itself into a network namespace of its own first and
// makes its veth pair there; it refuses to run when that fails, so no frame
// ever reaches an interface of the machine. Needs root.
// Usage: bench_ToolIdleBench [idle window in seconds, default 20]

#include "bench/support/BenchSegments.h"
#include "bench/support/BenchWire.h"
#include "protocol/MessageCodec.h"
#include "sim/Simulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
// program. Called while this process has one thread.
bool StartTool(TOOLPROCESS& tool, const std::string& dataFolder, const std::string& runtimeFolder)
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
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QVR_DATA_DIR", dataFolder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        char* argv[] = {const_cast<char*>(QVR_CONFIG_TOOL_PATH), nullptr};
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
    const std::string children = ReadText("/proc/" + std::to_string(pid) + "/task/" +
                                          std::to_string(pid) + "/children");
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

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (!benchwire::PrepareWire(kToolEnd, kSwitchEnd))
        return 2;
    char dataTemplate[] = "/tmp/qvr-idlebench-XXXXXX";
    char runtimeTemplate[] = "/tmp/qvr-idlebench-run-XXXXXX";
    if (!mkdtemp(dataTemplate) || !mkdtemp(runtimeTemplate)) {
        std::fprintf(stderr, "cannot make the data and runtime folders: %s\n", std::strerror(errno));
        return 2;
    }
    const std::string dataFolder = dataTemplate;
    const std::string runtimeFolder = runtimeTemplate;
    const auto removeFolders = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(dataFolder, ignored);
        std::filesystem::remove_all(runtimeFolder, ignored);
    };

    TOOLPROCESS tool;
    if (!StartTool(tool, dataFolder, runtimeFolder)) {
        std::fprintf(stderr, "cannot start %s in a namespace of its own\n", QVR_CONFIG_TOOL_PATH);
        StopTool(tool);
        removeFolders();
        return 2;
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
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kRegisterTimeoutMs))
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
        const double windowS =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - windowStart).count();
        const int searches = sim.CountRequests(segment.macs.front(), MSG_SEARCH_REQUEST);
        int functionRequests = 0;
        for (const SIMMAC& mac : segment.macs)
            functionRequests += sim.CountRequests(mac, MSG_FUNCTION_REQUEST);

        std::map<std::string, WAKEROW> byName;
        long total = 0;
        for (const auto& [tid, sample] : after) {
            const auto earlier = before.find(tid);
            const long wakeups = sample.switches - (earlier != before.end() ? earlier->second.switches : 0);
            WAKEROW& row = byName[sample.name];
            ++row.threads;
            row.wakeups += wakeups;
            total += wakeups;
        }

        std::printf("qvr-config-tool with %zu simulated switches, all registered %.2f s after the "
                    "program started\n",
                    segment.macs.size(), registeredAfterS);
        std::printf("Resident memory (%d s after registration)\n", kSettleMs / 1000);
        for (const char* key : {"VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"})
            std::printf("  %-10s %8ld KiB\n", key, Field(statusText, key));
        std::printf("  %-10s %8ld KiB\n", "Pss", Field(rollup, "Pss"));
        std::printf("  %-10s %8.1f MB (10^6 octets)\n", "VmRSS", Field(statusText, "VmRSS") * 1024.0 / 1e6);
        std::printf("Wake-ups over %.1f s at idle (context switches per thread name)\n", windowS);
        std::printf("  %-18s %7s %9s %9s\n", "thread", "threads", "wake-ups", "per s");
        for (const auto& [name, row] : byName)
            std::printf("  %-18s %7d %9ld %9.2f\n", name.c_str(), row.threads, row.wakeups,
                        row.wakeups / windowS);
        std::printf("  %-18s %7zu %9ld %9.2f\n", "all", after.size(), total, total / windowS);
        std::printf("Sent by the designed intervals in the window: %d search requests (monitoring "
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
    if (!ok)
        std::fprintf(stderr, "FAILED\n");
    return ok ? 0 : 1;
}
