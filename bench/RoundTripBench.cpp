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
#include "bench/support/BenchWire.h"
#include "protocol/MessageCodec.h"
#include "sim/Simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kToolEnd = "qvrbench0";
constexpr const char* kSwitchEnd = "qvrbench1";
const SIMMAC kSwitchMac{0x02, 0x53, 0x00, 0x00, 0x00, 0x01};
constexpr int kWarmUp = 20;
constexpr uint32_t kTryWaitMs = 1000;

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

std::string OpenTool(CNorvelApp& app, bool immediate)
{
    app.network.SetImmediateMode(immediate);
    return benchwire::OpenTool(app, kToolEnd);
}

struct RESULTROW {
    const char* mode;
    int requests = 0;
    int failures = 0;
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

bool RoundTrip(CNorvelApp& app, platform::Event& reply)
{
    return benchwire::FunctionRoundTrip(app, kSwitchMac.data(), reply, kTryWaitMs);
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
    if (!benchwire::StartSimulator(sim, config))
        return false;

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
    if (!benchwire::PrepareWire(kToolEnd, kSwitchEnd))
        return 2;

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
