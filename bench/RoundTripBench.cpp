// Round trip of one function request: CNorvelApp::SendRequest, a simulated
// switch answers on the far end of a veth, the receive-dispatch thread wakes
// the waiter, TakeResponse. Measured once with the capture in immediate mode
// and once without it, in one run, and printed as a table.
//
// The program moves itself into a network namespace of its own first and
// makes its veth pair there; it refuses to run when that fails, so no frame
// ever reaches an interface of the machine. Needs root (or CAP_SYS_ADMIN and
// CAP_NET_RAW). Usage: bench_RoundTripBench [requests per mode, default 2000]

#include "app/App.h"
#include "protocol/MessageCodec.h"
#include "sim/Simulator.h"

#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kToolEnd = "qvrbench0";
constexpr const char* kSwitchEnd = "qvrbench1";
const SIMMAC kSwitchMac{0x02, 0x53, 0x00, 0x00, 0x00, 0x01};
constexpr int kWarmUp = 20;
constexpr uint32_t kTryWaitMs = 1000;

ino_t NetnsInode()
{
    struct stat st {};
    return stat("/proc/self/ns/net", &st) == 0 ? st.st_ino : 0;
}

bool Run(std::initializer_list<const char*> args)
{
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The machine's 1-minute load average: round trips cross four thread
// wake-ups, so a busy machine shows in the figures.
double LoadAverage()
{
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

bool WriteFile(const std::string& path, const char* text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fputs(text, f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A private network namespace; false (with the reason printed) when this
// process could not leave the machine's own.
bool EnterPrivateNetns()
{
    const ino_t before = NetnsInode();
    if (unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "refusing to run: cannot create a network namespace (%s); run as root\n",
                     std::strerror(errno));
        return false;
    }
    const ino_t after = NetnsInode();
    if (before == 0 || after == 0 || before == after) {
        std::fprintf(stderr, "refusing to run: not in a network namespace of its own\n");
        return false;
    }
    return true;
}

bool MakeVethPair()
{
    if (!Run({"ip", "link", "add", kToolEnd, "type", "veth", "peer", "name", kSwitchEnd}))
        return false;
    for (const char* name : {kToolEnd, kSwitchEnd}) {
        // The kernel's IPv6 chatter would otherwise share the wire.
        WriteFile(std::string("/proc/sys/net/ipv6/conf/") + name + "/disable_ipv6", "1\n");
        if (!Run({"ip", "link", "set", name, "up"}))
            return false;
    }
    return true;
}

std::string OpenTool(CNorvelApp& app, bool immediate)
{
    CNetInterface& net = app.network;
    net.SetImmediateMode(immediate);
    if (!net.EnumAdapters())
        return "EnumAdapters: " + std::to_string(net.lastError.code);
    for (size_t i = 0; i < net.adapters.size(); ++i)
        if (net.adapters[i].deviceName == kToolEnd)
            net.selectedIndex = static_cast<int32_t>(i);
    if (net.selectedIndex < 0)
        return std::string(kToolEnd) + " is not an adapter";
    if (!net.OpenAdapter())
        return "OpenAdapter: " + std::to_string(net.lastError.code) + " " + net.lastError.text;
    net.notifyEvent = &app.framesReceivedEvent;
    if (!net.StartCapture())
        return "StartCapture: " + std::to_string(net.lastError.code);
    return {};
}

struct RESULTROW {
    const char* mode;
    int requests = 0;
    int failures = 0;
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

// One transaction's first try: send, wait for the reply event, take it.
bool RoundTrip(CNorvelApp& app, platform::Event& reply)
{
    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_FUNCTION_REQUEST;
    packet.body.functionRequest.operation = OP_GET;
    packet.body.functionRequest.functionId = 0x0106;  // system-name
    packet.body.functionRequest.valueType = VALUE_NULL;
    packet.body.functionRequest.indexType = INDEX_NONE;
    ERRORINFO error;
    const int32_t id = app.GetNextRequestId();
    if (!app.SendRequest(packet, kSwitchMac.data(), &reply, nullptr, 1, id, error))
        return false;
    const bool woken = platform::WaitForEvent(reply, kTryWaitMs) == 0;
    SWITCHPACKET response;
    return app.TakeResponse(&response, &reply) == 1 && woken &&
           response.applicationNumber == MSG_FUNCTION_RESPONSE && response.sequenceId == id;
}

bool Measure(bool immediate, int requests, RESULTROW& row)
{
    row.mode = immediate ? "immediate" : "buffered";
    auto app = std::make_unique<CNorvelApp>();
    const std::string why = OpenTool(*app, immediate);
    if (!why.empty()) {
        std::fprintf(stderr, "cannot open %s: %s\n", kToolEnd, why.c_str());
        return false;
    }
    CSimulator sim(kSwitchEnd);
    SIMSWITCHCONFIG config;
    config.model = SIM_MODEL_8G;
    config.mac = kSwitchMac;
    config.serialNumber = "BENCH-1";
    ERRORINFO error;
    if (!sim.AddSwitch(config, error) || !sim.Start(error)) {
        std::fprintf(stderr, "simulator: %s\n", error.text.c_str());
        return false;
    }

    platform::Event reply;
    for (int i = 0; i < kWarmUp; ++i)
        RoundTrip(*app, reply);
    std::vector<double> us;
    us.reserve(static_cast<size_t>(requests));
    for (int i = 0; i < requests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = RoundTrip(*app, reply);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            ++row.failures;
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    sim.Stop();
    row.requests = requests;
    if (us.empty())
        return true;
    std::sort(us.begin(), us.end());
    row.medianUs = us[us.size() / 2];
    row.p99Us = us[std::min(us.size() - 1, (us.size() * 99) / 100)];
    row.maxUs = us.back();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    if (!EnterPrivateNetns())
        return 2;
    if (!MakeVethPair()) {
        std::fprintf(stderr, "cannot create the veth pair %s/%s\n", kToolEnd, kSwitchEnd);
        return 2;
    }

    const double loadBefore = LoadAverage();
    RESULTROW rows[2];
    if (!Measure(true, requests, rows[0]) || !Measure(false, requests, rows[1]))
        return 1;
    const double loadAfter = LoadAverage();

    std::printf("Round trip of one function request over a veth pair (%d requests per mode)\n",
                requests);
    std::printf("%-10s %9s %9s %12s %12s %12s\n", "capture", "requests", "failed", "median us",
                "p99 us", "max us");
    for (const RESULTROW& r : rows)
        std::printf("%-10s %9d %9d %12.1f %12.1f %12.1f\n", r.mode, r.requests, r.failures,
                    r.medianUs, r.p99Us, r.maxUs);
    if (rows[0].medianUs > 0)
        std::printf("median ratio buffered/immediate: %.1f\n", rows[1].medianUs / rows[0].medianUs);
    std::printf("load average (1 min) before/after: %.2f / %.2f\n", loadBefore, loadAfter);
    std::printf("goal: median under 100 us with immediate mode: %s\n",
                rows[0].failures == 0 && rows[0].medianUs > 0 && rows[0].medianUs < 100.0 ? "met"
                                                                                          : "NOT met");
    return 0;
}
