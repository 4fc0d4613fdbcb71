// Round trip of one function request against its floor, in one run on one
// veth pair:
//  - tool: a function transaction of a switch node (get system-name): the
//    request engine sends it, a simulated switch on the far end answers, the
//    receive path hands the answer to the waiting transaction;
//  - floor: a minimal AF_PACKET ping-pong of frames of the same sizes between
//    this process and a child process that only answers (one blocking
//    receive and one send on each side), on an EtherType of its own that
//    neither the tool nor the simulator takes.
// The two are measured in alternating blocks, so that a change of the
// machine's load meets both alike; printed: both medians and p99s and their
// ratios. Exits with 1 when any round trip failed (no answer, a failed
// transaction, a wrong answer); times are reported, never judged.
//
// The program moves itself into a network namespace of its own first and
// makes its veth pair there; it refuses to run when that fails, so no frame
// ever reaches an interface of the machine. Needs root.
// Usage: bench_RoundTripBench [round trips per kind, default 4000 [block size, default 250]]

#include "app/App.h"
#include "bench/support/BenchWire.h"
#include "protocol/MessageCodec.h"
#include "sim/Simulator.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kToolEnd = "qvrbench0";
constexpr const char* kSwitchEnd = "qvrbench1";
const SIMMAC kSwitchMac{0x02, 0x53, 0x00, 0x00, 0x00, 0x01};
constexpr const char* kSystemName = "Bench-Round-Trip";
constexpr int kWarmUp = 50;
// IEEE 802 local experimental EtherType: no socket of the tool or the
// simulator is bound to it.
constexpr uint16_t kFloorEtherType = 0x88B6;
constexpr int kFloorWaitMs = 1000;
constexpr uint16_t kSystemNameFunction = 0x0106;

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

// ---- The floor: a raw ping-pong ----

// A packet socket bound to kFloorEtherType on one interface; -1 on failure.
int OpenFloorSocket(const char* ifName)
{
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kFloorEtherType));
    if (fd < 0)
        return -1;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(kFloorEtherType);
    address.sll_ifindex = static_cast<int>(if_nametoindex(ifName));
    timeval wait{kFloorWaitMs / 1000, (kFloorWaitMs % 1000) * 1000};
    if (address.sll_ifindex == 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Floor frame: the protocol's addresses, the floor's EtherType, then the
// round trip's number (4 octets) and the length the answer must have
// (2 octets), zero filled to the length of the protocol frame it stands for.
// A length of 0 ends the answering process.
constexpr size_t kFloorNumberAt = 14;
constexpr size_t kFloorAnswerLengthAt = 18;
constexpr size_t kFloorHeaderOctets = 20;

void FillFloorHeader(uint8_t* frame, const uint8_t* destination, uint32_t number,
                     uint16_t answerLength)
{
    std::memcpy(frame, destination, 6);
    std::memset(frame + 6, 0x02, 6);
    frame[12] = kFloorEtherType >> 8;
    frame[13] = kFloorEtherType & 0xFF;
    std::memcpy(frame + kFloorNumberAt, &number, sizeof number);
    std::memcpy(frame + kFloorAnswerLengthAt, &answerLength, sizeof answerLength);
}

// The answering process: one blocking receive and one send per round trip.
[[noreturn]] void RunFloorResponder(int readyPipe)
{
    const int fd = OpenFloorSocket(kSwitchEnd);
    const char ready = fd >= 0 ? 1 : 0;
    [[maybe_unused]] const ssize_t written = write(readyPipe, &ready, 1);
    close(readyPipe);
    if (fd < 0)
        _exit(2);
    uint8_t frame[kMaxSendFrameOctets] = {};
    for (;;) {
        const ssize_t n = recv(fd, frame, sizeof frame, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            _exit(3);
        }
        if (n < static_cast<ssize_t>(kFloorHeaderOctets))
            continue;
        uint32_t number = 0;
        uint16_t answerLength = 0;
        std::memcpy(&number, frame + kFloorNumberAt, sizeof number);
        std::memcpy(&answerLength, frame + kFloorAnswerLengthAt, sizeof answerLength);
        if (answerLength == 0)
            _exit(0);
        answerLength = std::clamp<uint16_t>(answerLength, kFloorHeaderOctets, sizeof frame);
        FillFloorHeader(frame, kResponseMulticast, number, answerLength);
        if (send(fd, frame, answerLength, 0) != answerLength)
            _exit(4);
    }
}

class FLOOR {
public:
    // Forks the answering process; before any thread of this program exists.
    bool Start()
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return false;
        child = fork();
        if (child < 0)
            return false;
        if (child == 0) {
            close(pipeFds[0]);
            RunFloorResponder(pipeFds[1]);
        }
        close(pipeFds[1]);
        char ready = 0;
        const bool answered = read(pipeFds[0], &ready, 1) == 1 && ready == 1;
        close(pipeFds[0]);
        fd = OpenFloorSocket(kToolEnd);
        return answered && fd >= 0;
    }

    void Stop()
    {
        if (fd >= 0 && child > 0) {
            uint8_t frame[60] = {};
            FillFloorHeader(frame, kRequestMulticast, 0, 0);
            [[maybe_unused]] const ssize_t sent = send(fd, frame, sizeof frame, 0);
        }
        if (child > 0) {
            int status = 0;
            // The end frame may be lost like any other; the process goes anyway.
            for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(child, &status, WNOHANG) == 0) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            child = -1;
        }
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    // One round trip with frames of the two lengths; false when no answer
    // with its number came within kFloorWaitMs.
    bool RoundTrip(size_t requestLength, size_t answerLength)
    {
        uint8_t frame[kMaxSendFrameOctets] = {};
        const uint32_t number = ++sent;
        FillFloorHeader(frame, kRequestMulticast, number, static_cast<uint16_t>(answerLength));
        if (send(fd, frame, requestLength, 0) != static_cast<ssize_t>(requestLength))
            return false;
        for (;;) {
            const ssize_t n = recv(fd, frame, sizeof frame, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;  // no answer within kFloorWaitMs
            }
            uint32_t echoed = 0;
            std::memcpy(&echoed, frame + kFloorNumberAt, sizeof echoed);
            if (n == static_cast<ssize_t>(answerLength) && echoed == number)
                return true;
            // An answer to an earlier round trip that timed out: not this one.
        }
    }

private:
    pid_t child = -1;
    int fd = -1;
    uint32_t sent = 0;
};

// ---- The tool: a function transaction of a switch node ----

FUNCTIONREQUEST SystemNameRequest()
{
    FUNCTIONREQUEST request{};
    request.operation = OP_GET;
    request.functionId = kSystemNameFunction;
    request.valueType = VALUE_NULL;
    request.indexType = INDEX_NONE;
    return request;
}

bool ToolRoundTrip(L2SWITCHNODE& node)
{
    FUNCTIONRESPONSE response{};
    return node.SendFunctionRequest(SystemNameRequest(), &response) == 1 &&
           response.result == RESULT_OK && response.valueType == VALUE_OCTET_STRING &&
           response.valueLength == static_cast<int32_t>(std::strlen(kSystemName)) &&
           std::memcmp(response.value.octets, kSystemName, std::strlen(kSystemName)) == 0;
}

// Octets of the frame that carries a message (at least the 60 of Ethernet).
size_t FrameOctets(const SWITCHPACKET& packet)
{
    uint8_t buffer[kMaxSendFrameOctets];
    size_t length = 0;
    ERRORINFO error;
    if (!EncodeMessage(error, buffer, sizeof buffer, packet, length))
        return 0;
    return std::max<size_t>(kEthernetHeaderOctets + length, 60);
}

// ---- Figures ----

struct SERIES {
    explicit SERIES(const char* what) : name(what) {}
    const char* name;
    std::vector<double> us;
    int failures = 0;

    double Quantile(double q) const
    {
        if (us.empty())
            return 0;
        std::vector<double> sorted = us;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()));
        return sorted[at];
    }
    double Max() const { return us.empty() ? 0 : *std::max_element(us.begin(), us.end()); }
};

template <class Trip>
void RunBlock(SERIES& series, int count, Trip trip)
{
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const bool ok = trip();
        const auto end = Clock::now();
        if (!ok) {
            ++series.failures;
            continue;
        }
        series.us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int perKind = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4000;
    const int blockSize = argc > 2 ? std::max(1, std::atoi(argv[2])) : 250;
    if (!benchwire::PrepareWire(kToolEnd, kSwitchEnd))
        return 2;
    // The answering process is forked while this program has one thread.
    FLOOR floor;
    if (!floor.Start()) {
        std::fprintf(stderr, "cannot start the raw ping-pong on %s/%s\n", kToolEnd, kSwitchEnd);
        floor.Stop();
        return 2;
    }

    auto app = std::make_unique<CNorvelApp>();
    app->network.SetImmediateMode(true);
    const std::string why = benchwire::OpenTool(*app, kToolEnd);
    if (!why.empty()) {
        std::fprintf(stderr, "cannot open %s: %s\n", kToolEnd, why.c_str());
        floor.Stop();
        return 2;
    }
    CSimulator sim(kSwitchEnd);
    SIMSWITCHCONFIG config;
    config.model = SIM_MODEL_8G;
    config.mac = kSwitchMac;
    config.serialNumber = "BENCH-1";
    if (!benchwire::StartSimulator(sim, config) || !sim.SetSystemName(kSwitchMac, kSystemName)) {
        floor.Stop();
        return 2;
    }

    int exitCode = 0;
    {
        L2SWITCHNODE node;
        SWITCHDATA* record = node.GetOwnData();
        record->SetDefaults();
        node.AttachData(record, nullptr);
        node.SetMacAddress(kSwitchMac.data());
        record->state = SWSTATE_IDLE;

        // The floor's frames have the lengths of the tool's request and answer.
        SWITCHPACKET request{};
        request.applicationNumber = MSG_FUNCTION_REQUEST;
        request.body.functionRequest = SystemNameRequest();
        SWITCHPACKET answer{};
        answer.applicationNumber = MSG_FUNCTION_RESPONSE;
        answer.body.functionResponse.result = RESULT_OK;
        answer.body.functionResponse.valueType = VALUE_OCTET_STRING;
        answer.body.functionResponse.valueLength = static_cast<int32_t>(std::strlen(kSystemName));
        std::memcpy(answer.body.functionResponse.value.octets, kSystemName,
                    std::strlen(kSystemName));
        const size_t requestOctets = FrameOctets(request);
        const size_t answerOctets = FrameOctets(answer);

        SERIES tool("tool transaction");
        SERIES raw("raw AF_PACKET floor");
        SERIES warmTool("warm-up");
        SERIES warmRaw("warm-up");
        const auto toolTrip = [&] { return ToolRoundTrip(node); };
        const auto rawTrip = [&] { return floor.RoundTrip(requestOctets, answerOctets); };
        RunBlock(warmRaw, kWarmUp, rawTrip);
        RunBlock(warmTool, kWarmUp, toolTrip);
        sim.ClearRequestLog(kSwitchMac);

        const double loadBefore = LoadAverage();
        int blocks = 0;
        for (int done = 0; done < perKind; done += blockSize, ++blocks) {
            const int count = std::min(blockSize, perKind - done);
            RunBlock(raw, count, rawTrip);
            RunBlock(tool, count, toolTrip);
        }
        const double loadAfter = LoadAverage();
        // A transaction that had to send again shows as one long sample.
        const int sentRequests = sim.CountRequests(kSwitchMac, MSG_FUNCTION_REQUEST);
        const int toolTrips = static_cast<int>(tool.us.size()) + tool.failures;
        node.AbortAllRequests();

        std::printf(
            "Round trip of one function request over a veth pair: %d per kind in %d "
            "alternating blocks of up to %d\n",
            perKind, blocks, blockSize);
        std::printf("frames: request %zu octets, answer %zu octets\n", requestOctets, answerOctets);
        std::printf("%-22s %9s %7s %11s %11s %11s\n", "kind", "samples", "failed", "median us",
                    "p99 us", "max us");
        for (const SERIES* s : {&raw, &tool})
            std::printf("%-22s %9zu %7d %11.1f %11.1f %11.1f\n", s->name, s->us.size(), s->failures,
                        s->Quantile(0.5), s->Quantile(0.99), s->Max());
        if (raw.Quantile(0.5) > 0 && raw.Quantile(0.99) > 0)
            std::printf("ratio tool/floor: median %.2f, p99 %.2f\n",
                        tool.Quantile(0.5) / raw.Quantile(0.5),
                        tool.Quantile(0.99) / raw.Quantile(0.99));
        std::printf("requests the switch received for %d transactions: %d\n", toolTrips,
                    sentRequests);
        std::printf("load average (1 min) before/after: %.2f / %.2f\n", loadBefore, loadAfter);
        if (raw.failures || tool.failures || warmRaw.failures || warmTool.failures ||
            raw.us.empty() || tool.us.empty()) {
            std::fprintf(stderr, "FAILED: %d floor and %d tool round trips failed\n",
                         raw.failures + warmRaw.failures, tool.failures + warmTool.failures);
            exitCode = 1;
        }
    }
    sim.Stop();
    benchwire::CloseTool(*app);
    floor.Stop();
    return exitCode;
}
