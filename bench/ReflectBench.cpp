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

// Something off its default in every setting the reflection writes.
void Configure(SWITCHDATA& d)
{
    const int32_t ports = d.portCount;
    d.systemName = "Core-Rack-A";
    d.energySaving = 1;
    d.ledBrightness = 1;
    for (int32_t slot = 1; slot <= 8; ++slot)
        d.vlanId[slot] = 100 * slot;
    d.vlanMultipleUse = 1;
    d.qosSpeedUnit = SPEED_UNIT_1M;
    d.mirroringUse = 1;
    d.mirroringDest = 5;
    d.loopDetectCount = 10;
    d.loopDetectTime = 5;
    d.loopDetectLinkdown = LINKDOWN_RECOVERY;
    d.loopDetectRecoveryTimer = 600;
    for (int32_t p = 0; p < ports; ++p) {
        PORTSETTING& s = d.port[p];
        s.portSpeed = p % 7 == 0 ? SPEED_AUTO : p % 6 + 1;
        s.autoCrossover = p % 5 == 1 ? 0 : 1;
        s.speedDownshift = p % 4 == 2 ? 0 : 1;
        s.flowControl = p % 3 == 0 ? 1 : 0;
        s.vlanPortMode = p < 8 ? VLAN_MODE_ACCESS : p < 16 ? VLAN_MODE_TRUNK : VLAN_MODE_HYBRID;
        s.vlanAccess = p < 8 ? p % 4 + 1 : 0;
        if (p >= 8)
            for (int32_t slot = 1; slot <= 8; ++slot)
                s.vlanTrunk[slot] = (p + slot) % 2;
        for (int32_t g = 0; g < ports; ++g)
            s.vlanMultiple[g] = (p + g) % 5 == 0 ? 1 : 0;
        s.dscpRemarkType = p % 3;
        s.dscpRemarkClass = p % 5;
        s.policingUse = p % 2;
        s.policingSpeed = p % 4 == 0 ? 5 : 1;
        s.shapingUse = p % 3 == 1 ? 1 : 0;
        s.shapingSpeed = p % 4 == 1 ? 10 : 1;
        s.mirroringSrcRx = p < 2 ? 1 : 0;
        s.mirroringSrcTx = p == 2 ? 1 : 0;
        s.loopDetectUse = p == 6 ? 0 : 1;
        s.counterRxType[0] = p % 3 == 0 ? 5 : 0;
        s.counterTxType[4] = p % 2 == 0 ? 26 : 27;
    }
    RefreshRecordSpeedIndexes(d);
}

// Every setting the reflection writes off its factory value, everywhere.
void ConfigureFull(SWITCHDATA& d)
{
    const int32_t ports = d.portCount;
    d.systemName = "Core-Rack-Full";
    d.energySaving = 1;
    d.ledBrightness = 1;
    // Slot 0 is VLAN 1 and is never written.
    for (int32_t slot = 1; slot < VLAN_SLOT_COUNT; ++slot)
        d.vlanId[slot] = 1000 + slot;
    d.vlanMultipleUse = 1;
    d.qosSpeedUnit = SPEED_UNIT_10M;
    d.mirroringUse = 1;
    d.mirroringDest = 5;
    d.loopDetectCount = 10;
    d.loopDetectTime = 5;
    d.loopDetectLinkdown = LINKDOWN_RECOVERY;
    d.loopDetectRecoveryTimer = 600;
    for (int32_t p = 0; p < ports; ++p) {
        PORTSETTING& s = d.port[p];
        s.portSpeed = SPEED_100_FDX;
        s.portUse = 0;
        s.autoCrossover = 0;
        s.speedDownshift = 0;
        s.flowControl = 1;
        s.vlanPortMode = VLAN_MODE_HYBRID;
        s.vlanAccess = 1 + p;
        for (int32_t slot = 0; slot < VLAN_SLOT_COUNT; ++slot)
            s.vlanTrunk[slot] = TRUNK_JOIN;
        for (int32_t g = 0; g < ports; ++g)
            s.vlanMultiple[g] = 1;
        s.dscpRemarkType = REMARK_AF;
        s.dscpRemarkClass = 3;
        s.policingUse = 1;
        s.policingSpeed = 10;
        s.shapingUse = 1;
        s.shapingSpeed = 30;
        s.mirroringSrcRx = 1;
        s.mirroringSrcTx = 1;
        s.loopDetectUse = 0;
        for (int32_t c = 0; c < d.counterSlots; ++c) {
            s.counterRxType[c] = 3 + c;
            s.counterTxType[c] = 4 + c;
        }
    }
    RefreshRecordSpeedIndexes(d);
}

struct RESULTROW {
    const char* record = "";
    const char* mode = "";
    int rounds = 0;
    int failures = 0;      // reflections that failed or left the switch different
    double medianMs = 0;
    double maxMs = 0;
    int requests = 0;      // messages the switch received per reflection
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
                std::fprintf(stderr, "%s record, round %d: result %d, checksum %d against %d, %zu "
                             "rejected settings, last error %d\n",
                             record, round + 1, ok, checksum, d->settingsChecksum,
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
    char folder[] = "/tmp/qvr-reflect-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "cannot create a data folder\n");
        return 2;
    }
    setenv("QVR_DATA_DIR", folder, 1);

    RESULTROW rows[3];
    const bool measured = Measure("rich", Configure, true, rounds, rows[0]) &&
                          Measure("rich", Configure, false, rounds, rows[1]) &&
                          Measure("full", ConfigureFull, true, rounds, rows[2]);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!measured)
        return 1;

    std::printf("Restore of a 24-port switch after a factory reset "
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
