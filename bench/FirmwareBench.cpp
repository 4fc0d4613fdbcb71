// A 1 MiB firmware image sent to a simulated switch over a veth pair with
// the capture in immediate mode: the transfer thread's preparation, 2,048
// records of 512 octets and the closing record, each one transaction. In the
// same run the raw round trip of one function request is measured, so that
// the time per record can be given as a multiple of it. Every round checks
// that the switch assembled the image whole (its SHA-256 equals the file's).
//
// The program moves itself into a network namespace of its own first and
// makes its veth pair there; it refuses to run when that fails, so no frame
// ever reaches an interface of the machine. Needs root (or CAP_SYS_ADMIN and
// CAP_NET_RAW). Usage: bench_FirmwareBench [rounds, default 5]
// Exits 1 when a round failed or the image arrived damaged.

#include "app/App.h"
#include "app/FirmwareTransfer.h"
#include "bench/support/BenchWire.h"
#include "sim/Simulator.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kToolEnd = "qvrfwb0";
constexpr const char* kSwitchEnd = "qvrfwb1";
const SIMMAC kSwitchMac{0x02, 0x53, 0x00, 0x00, 0x0F, 0x01};
constexpr const char* kSerial = "BENCH-FW";
constexpr size_t kImageOctets = 1 << 20;
constexpr int kRoundTrips = 1000;
constexpr int kWarmUp = 20;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!benchwire::PrepareWire(kToolEnd, kSwitchEnd))
        return 2;
    const std::string folder = benchwire::UseTemporaryDataFolder("qvr-firmware-bench");
    if (folder.empty())
        return 2;
    const std::string imagePath = folder + "/image.bin";
    std::vector<uint8_t> image(kImageOctets);
    std::mt19937 random(2049);
    for (uint8_t& octet : image)
        octet = static_cast<uint8_t>(random());
    std::ofstream(imagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const std::string fileDigest = SimImageDigest(image);

    theApp.network.SetImmediateMode(true);
    const std::string why = benchwire::OpenTool(theApp, kToolEnd);
    if (!why.empty()) {
        std::fprintf(stderr, "cannot open %s: %s\n", kToolEnd, why.c_str());
        return 2;
    }
    CSimulator sim(kSwitchEnd);
    SIMSWITCHCONFIG config;
    config.model = SIM_MODEL_8G;
    config.mac = kSwitchMac;
    config.serialNumber = kSerial;
    if (!benchwire::StartSimulator(sim, config))
        return 2;

    // The raw round trip of one function request.
    platform::Event reply;
    for (int i = 0; i < kWarmUp; ++i)
        benchwire::FunctionRoundTrip(theApp, kSwitchMac.data(), reply);
    std::vector<double> tripUs;
    int tripFailures = 0;
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = benchwire::FunctionRoundTrip(theApp, kSwitchMac.data(), reply);
        const auto end = std::chrono::steady_clock::now();
        if (ok)
            tripUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        else
            ++tripFailures;
    }
    const double tripMedianUs = Median(tripUs);

    // The transfers.
    std::vector<double> totalMs;
    int failures = 0;
    size_t records = 0;
    {
        L2SWITCHNODE node;
        SWITCHDATA* d = node.GetOwnData();
        d->SetDefaults();
        d->modelName = MODEL_NAME_8PORT;
        d->serialNumber = kSerial;
        d->firmwareRevision = config.firmwareRevision;
        NormalizeSwitchData(*d);
        node.AttachData(d, nullptr);
        node.SetMacAddress(kSwitchMac.data());
        node.UpdateSettingsChecksum(1);
        for (int round = 0; round < rounds; ++round) {
            d->state = SWSTATE_IDLE;
            sim.ClearRequestLog(kSwitchMac);
            const int32_t updatesBefore = sim.Snapshot(kSwitchMac)->firmwareUpdates;
            CFirmwareTransfer transfer(&node, imagePath);
            const auto start = std::chrono::steady_clock::now();
            if (!transfer.Start()) {
                ++failures;
                continue;
            }
            transfer.Join();
            const auto end = std::chrono::steady_clock::now();
            const std::optional<CSimSwitch> after = sim.Snapshot(kSwitchMac);
            records = static_cast<size_t>(sim.CountRequests(kSwitchMac, MSG_FIRMWARE_DATA_REQUEST));
            if (transfer.State() != FWUPD_COMPLETE || !after ||
                after->firmwareUpdates != updatesBefore + 1 ||
                after->lastFirmwareDigest != fileDigest) {
                std::fprintf(stderr, "round %d failed: state %d, %s\n", round, transfer.State(),
                             transfer.ResultText().c_str());
                ++failures;
                continue;
            }
            totalMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        node.AbortAllRequests();
    }
    sim.Stop();
    benchwire::CloseTool(theApp);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    const double medianMs = Median(totalMs);
    const double maxMs = totalMs.empty() ? 0 : *std::max_element(totalMs.begin(), totalMs.end());
    const double perRecordUs = records ? medianMs * 1000.0 / static_cast<double>(records) : 0;
    std::printf(
        "Firmware image of %zu octets to a simulated switch over a veth pair "
        "(immediate capture, %d rounds)\n",
        kImageOctets, rounds);
    std::printf("round trip of one function request: median %.1f us over %d (%d failed)\n",
                tripMedianUs, kRoundTrips, tripFailures);
    std::printf("%8s %8s %12s %10s %12s %14s %16s\n", "rounds", "failed", "median ms", "max ms",
                "records", "records/s", "us per record");
    std::printf("%8d %8d %12.1f %10.1f %12zu %14.0f %16.1f\n", rounds, failures, medianMs, maxMs,
                records, medianMs > 0 ? static_cast<double>(records) / (medianMs / 1000.0) : 0.0,
                perRecordUs);
    if (tripMedianUs > 0)
        std::printf("time per record / round trip: %.2f\n", perRecordUs / tripMedianUs);
    std::printf("goal: 1 MiB in under 1 s: %s\n",
                failures == 0 && medianMs > 0 && medianMs < 1000.0 ? "met" : "NOT met");
    return failures == 0 && tripFailures == 0 && !totalMs.empty() ? 0 : 1;
}
