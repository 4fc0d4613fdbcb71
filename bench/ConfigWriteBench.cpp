// Time to write a full non-default configuration of a 24-port switch through
// the function accessors in mode 0 (as the settings reflection writes it):
// every setting of the reflection's table with a non-default value on every
// port, every VLAN slot and every group and counter slot, against a
// simulated switch on a veth pair. Measured once with the capture in
// immediate mode and once without it, in one run; prints the requests per
// second of each and their ratio, and checks that the tool's settings
// checksum then equals the switch's.
//
// The program moves itself into a network namespace of its own first and
// makes its veth pair there; it refuses to run when that fails, so no frame
// ever reaches an interface of the machine. Needs root.
// Usage: bench_ConfigWriteBench [cap of requests in buffered mode]
// Without a cap the buffered run writes the whole configuration too (each
// request then waits for the capture's 50 ms time-out, several minutes).

#include "app/App.h"
#include "bench/support/BenchWire.h"
#include "platform/Tick.h"
#include "sim/Simulator.h"
#include "switch/L2SwitchNode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kToolEnd = "qvrcfgb0";
constexpr const char* kSwitchEnd = "qvrcfgb1";
const SIMMAC kSwitchMac{0x02, 0x43, 0x46, 0x47, 0x00, 0x24};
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

// Counts the setter calls (one request each in mode 0) up to a cap.
struct WRITER {
    L2SWITCHNODE& node;
    long cap;
    long requests = 0;
    long failures = 0;
    int32_t firstError = 0;

    bool Step(int ok)
    {
        ++requests;
        if (!ok) {
            ++failures;
            if (!firstError)
                firstError = node.GetLastError().code;
        }
        return requests < cap;
    }
};

// Every setting of the reflection's table, non-default everywhere, in the
// table's order. Returns false once the cap is reached.
bool WriteFullConfiguration(WRITER& w)
{
    L2SWITCHNODE& n = w.node;
    const int ports = n.data->portCount;
    const int slots = n.data->counterSlots;
    if (!w.Step(n.SetSystemName("Bench-24G-Config", 0)) || !w.Step(n.SetEnergySaving(1, 0)) ||
        !w.Step(n.SetLedBrightness(1, 0)))
        return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetPortSpeed(p, 5, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetPortUse(p, 0, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetPortAutoCrossover(p, 0, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetPortSpeedDownshift(p, 0, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetPortFlowControl(p, 1, 0)))
            return false;
    for (int s = 1; s < VLAN_SLOT_COUNT; ++s)
        if (!w.Step(n.SetVlanId(s, 1000 + s, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetVlanPortMode(p, VLAN_MODE_HYBRID, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetVlanAccess(p, 1 + p, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        for (int s = 0; s < VLAN_SLOT_COUNT; ++s)
            if (!w.Step(n.SetVlanTrunk(p, s, TRUNK_JOIN, 0)))
                return false;
    if (!w.Step(n.SetVlanMultipleUse(1, 0)))
        return false;
    for (int p = 0; p < ports; ++p)
        for (int g = 0; g < ports; ++g)
            if (!w.Step(n.SetVlanMultiple(p, g, 1, 0)))
                return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetQosDscpRemarkType(p, REMARK_AF, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetQosDscpRemarkClass(p, 3, 0)))
            return false;
    if (!w.Step(n.SetQosSpeedUnit(SPEED_UNIT_10M, 0)))
        return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetQosPolicingUse(p, 1, 0)) || !w.Step(n.SetQosPolicingSpeed(p, 6, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetQosShapingUse(p, 1, 0)) || !w.Step(n.SetQosShapingSpeed(p, 7, 0)))
            return false;
    if (!w.Step(n.SetMirroringUse(1, 0)) || !w.Step(n.SetMirroringDest(5, 0)))
        return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetMirroringSrcRx(p, 1, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetMirroringSrcTx(p, 1, 0)))
            return false;
    for (int p = 0; p < ports; ++p)
        for (int c = 0; c < slots; ++c)
            if (!w.Step(n.SetCounterFrameRxType(p, c, 3 + c, 0)))
                return false;
    for (int p = 0; p < ports; ++p)
        for (int c = 0; c < slots; ++c)
            if (!w.Step(n.SetCounterFrameTxType(p, c, 4 + c, 0)))
                return false;
    if (!w.Step(n.SetLoopDetectCount(10, 0)) || !w.Step(n.SetLoopDetectTime(5, 0)) ||
        !w.Step(n.SetLoopDetectLinkdown(LINKDOWN_RECOVERY, 0)) ||
        !w.Step(n.SetLoopDetectRecoveryTimer(600, 0)))
        return false;
    for (int p = 0; p < ports; ++p)
        if (!w.Step(n.SetLoopDetectPortUse(p, 0, 0)))
            return false;
    return true;
}

struct RESULTROW {
    const char* mode = "";
    long requests = 0;
    long failures = 0;
    int32_t firstError = 0;
    bool complete = false;
    bool checksumAgrees = false;
    double seconds = 0;
    double RequestsPerSecond() const { return seconds > 0 ? requests / seconds : 0; }
};

bool Measure(bool immediate, long cap, RESULTROW& row)
{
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

    L2SWITCHNODE node;
    SWITCHDATA* record = node.GetOwnData();
    record->SetDefaults();
    record->modelName = MODEL_NAME_24PORT;
    record->serialNumber = kSerial;
    NormalizeSwitchData(*record);
    node.AttachData(record, nullptr);
    node.SetMacAddress(kSwitchMac.data());
    record->state = SWSTATE_IDLE;

    WRITER writer{node, cap};
    const auto start = std::chrono::steady_clock::now();
    row.complete = WriteFullConfiguration(writer);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    row.requests = writer.requests;
    row.failures = writer.failures;
    row.firstError = writer.firstError;

    node.UpdateSettingsChecksum(0);
    int32_t switchChecksum = 0;
    row.checksumAgrees =
        sim.GetChecksum(kSwitchMac, switchChecksum) && switchChecksum == record->settingsChecksum;
    node.AbortAllRequests();
    sim.Stop();
    CloseTool();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const long bufferedCap = argc > 1 ? std::max(1L, std::atol(argv[1])) : LONG_MAX;
    if (!benchwire::PrepareWire(kToolEnd, kSwitchEnd))
        return 2;
    // Mode 0 saves nothing; a private data folder all the same.
    char folder[] = "/tmp/qvr-cfgbench-XXXXXX";
    if (mkdtemp(folder))
        setenv("QVR_DATA_DIR", folder, 1);

    RESULTROW rows[2];
    const bool ok = Measure(true, LONG_MAX, rows[0]) && Measure(false, bufferedCap, rows[1]);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ok)
        return 1;

    std::printf(
        "Full non-default configuration of a 24-port switch through the accessors, "
        "mode 0, over a veth pair\n");
    std::printf("%-10s %9s %8s %9s %10s %12s %9s\n", "capture", "requests", "failed", "complete",
                "seconds", "requests/s", "checksum");
    for (const RESULTROW& r : rows)
        std::printf("%-10s %9ld %8ld %9s %10.3f %12.1f %9s\n", r.mode, r.requests, r.failures,
                    r.complete ? "yes" : "no (cap)", r.seconds, r.RequestsPerSecond(),
                    r.complete ? (r.checksumAgrees ? "agrees" : "DIFFERS") : "-");
    for (const RESULTROW& r : rows)
        if (r.failures)
            std::printf("%s: first failure code %d\n", r.mode, r.firstError);
    if (rows[1].RequestsPerSecond() > 0)
        std::printf("requests/s ratio immediate/buffered: %.1f\n",
                    rows[0].RequestsPerSecond() / rows[1].RequestsPerSecond());
    if (rows[0].complete && rows[0].RequestsPerSecond() > 0)
        std::printf("time for the whole configuration: immediate %.3f s, buffered %s%.1f s\n",
                    rows[0].seconds, rows[1].complete ? "" : "about (from its rate) ",
                    rows[1].complete
                        ? rows[1].seconds
                        : rows[0].requests / std::max(rows[1].RequestsPerSecond(), 1e-9));
    return rows[0].failures == 0 && rows[1].failures == 0 ? 0 : 1;
}
