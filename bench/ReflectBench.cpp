// Time to restore a 24-port switch after a factory reset: the whole
// configuration check of the switch's node (check, synchronisation, push of
// every non-default setting, final check) against a simulated switch on the
// far end of a veth pair, for two stored records:
//  - rich: something off its default in every kind of setting (352 messages);
//    measured with the capture in immediate mode and without it;
//  - full: every setting the reflection writes off its factory value on every
//    port, VLAN slot, group and counter slot, VLAN trunks included (about
//    7,600 messages); immediate mode only (without it, every message waits for
//    the capture's 50 ms time-out: several minutes).
// Prints the medians, the requests per second and the buffered/immediate
// ratio. Exits with 1 when a restore failed or left the switch different
// from the record; times are reported, never judged.
//
// The program moves itself into a network namespace of its own first and
// makes its veth pair there; it refuses to run when that fails, so no frame
// ever reaches an interface of the machine. Needs root (or CAP_SYS_ADMIN and
// CAP_NET_RAW). Usage: bench_ReflectBench [rounds per row, default 3]

#include "app/App.h"
#include "bench/support/BenchWire.h"
#include "tests/support/RichRecord.h"
#include "sim/Simulator.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchNodeData.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kToolEnd = "qvrrefl0";
constexpr const char* kSwitchEnd = "qvrrefl1";
const SIMMAC kSwitchMac{0x02, 0x53, 0x00, 0x00, 0x24, 0x01};
constexpr const char* kSerial = "BENCH-24";

std::string OpenTool(bool immediate)
{
    theApp.network.SetImmediateMode(immediate);
    return benchwire::OpenTool(theApp, kToolEnd);
}

void CloseTool()
{
    benchwire::CloseTool(theApp);
}

struct RESULTROW {
    const char* record = "";
    const char* mode = "";
    int rounds = 0;
    int failures = 0;  // reflections that failed or left the switch different
    double medianMs = 0;
    double maxMs = 0;
    int requests = 0;  // messages the switch received per reflection
    double requestsPerSecond = 0;
};

bool Measure(const char* record, void (*configure)(SWITCHDATA&), bool immediate, int rounds,
             RESULTROW& row)
{
    row.record = record;
    row.mode = immediate ? "immediate" : "buffered";
    const std::string why = OpenTool(immediate);
    if (!why.empty()) {
        std::fprintf(stderr, "cannot open %s: %s\n", kToolEnd, why.c_str());
        return false;
    }
    CSimulator sim(kSwitchEnd);
    SIMSWITCHCONFIG config;
    config.model = SIM_MODEL_24G;
    config.mac = kSwitchMac;
    config.serialNumber = kSerial;
    if (!benchwire::StartSimulator(sim, config)) {
        CloseTool();
        return false;
    }

    {
        L2SWITCHNODE node;
        SWITCHDATA* d = node.GetOwnData();
        d->SetDefaults();
        d->modelName = MODEL_NAME_24PORT;
        d->serialNumber = kSerial;
        d->firmwareRevision = config.firmwareRevision;
        NormalizeSwitchData(*d);
        node.AttachData(d, nullptr);
        node.SetMacAddress(kSwitchMac.data());
        configure(*d);
        node.UpdateSettingsChecksum(1);
        d->state = SWSTATE_IDLE;

        std::vector<double> ms;
        for (int round = 0; round < rounds; ++round) {
            sim.FactoryReset(kSwitchMac);
            sim.ClearRequestLog(kSwitchMac);
            const auto start = std::chrono::steady_clock::now();
            const int32_t ok = node.ReflectConfigProc(1);
            const auto end = std::chrono::steady_clock::now();
            int32_t checksum = 0;
            sim.GetChecksum(kSwitchMac, checksum);
            if (!ok || checksum != d->settingsChecksum || d->failedCommands) {
                std::fprintf(stderr,
                             "%s record, round %d: result %d, checksum %d against %d, %zu "
                             "rejected settings, last error %d\n",
                             record, round + 1, ok, checksum, d->settingsChecksum.load(),
                             d->failedCommands ? d->failedCommands->size() : size_t{0},
                             node.GetLastError().code);
                ++row.failures;
                continue;
            }
            row.requests = static_cast<int>(sim.GetRequestLog(kSwitchMac).size());
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        node.AbortAllRequests();
        row.rounds = rounds;
        if (!ms.empty()) {
            std::sort(ms.begin(), ms.end());
            row.medianMs = ms[ms.size() / 2];
            row.maxMs = ms.back();
            row.requestsPerSecond = row.requests / (row.medianMs / 1000.0);
        }
    }
    sim.Stop();
    CloseTool();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!benchwire::PrepareWire(kToolEnd, kSwitchEnd))
        return 2;
    // Saves of the configuration file go to a folder of the run's own.
    const std::string folder = benchwire::UseTemporaryDataFolder("qvr-reflect-bench");
    if (folder.empty())
        return 2;

    RESULTROW rows[3];
    const bool measured = Measure("rich", testsupport::ConfigureRichly, true, rounds, rows[0]) &&
                          Measure("rich", testsupport::ConfigureRichly, false, rounds, rows[1]) &&
                          Measure("full", testsupport::ConfigureFully, true, rounds, rows[2]);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!measured)
        return 1;

    std::printf(
        "Restore of a 24-port switch after a factory reset "
        "(check to final check, %d rounds per row)\n",
        rounds);
    std::printf("%-7s %-10s %7s %7s %11s %11s %9s %13s\n", "record", "capture", "rounds", "failed",
                "median ms", "max ms", "requests", "requests/s");
    int failures = 0;
    for (const RESULTROW& r : rows) {
        std::printf("%-7s %-10s %7d %7d %11.1f %11.1f %9d %13.0f\n", r.record, r.mode, r.rounds,
                    r.failures, r.medianMs, r.maxMs, r.requests, r.requestsPerSecond);
        failures += r.failures;
    }
    if (rows[0].medianMs > 0)
        std::printf("rich record, median ratio buffered/immediate: %.1f\n",
                    rows[1].medianMs / rows[0].medianMs);
    if (failures)
        std::fprintf(stderr, "FAILED: %d restores failed or left the switch different\n", failures);
    return failures == 0 ? 0 : 1;
}
