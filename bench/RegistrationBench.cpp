// Registration time of the top page: from the main window's creation to
// every tile registered and idle, for two switches (a QVR4300-8G below the
// PC and a QVR4300-24G below the 8G) and for eight (a QVR4300-24G below the
// PC and seven switches below its ports 2 to 8), over several rounds each:
// every round starts with no stored record (the switches register fresh, on
// a simulator in factory state), then the same switches are found again with
// their records stored (a second start of the tool). The resident memory of
// the real program is measured by bench_MemoryBench.
//
// The main window is made as the program makes it (offscreen); its poll
// thread sends the first search. The moment that search reaches the
// switches' end of the veth is taken by a packet socket there and printed
// as well. Exits with 1 when a round failed (a switch not registered and
// idle within 30 s, a record missing); times are reported, never judged.
//
// The program moves itself into a network namespace of its own first and
// makes its veth pair there; it refuses to run when that fails, so no frame
// ever reaches an interface of the machine. The data folder (QVR_DATA_DIR)
// is a fresh temporary folder, removed at the end. Needs root.
// Usage: bench_RegistrationBench [rounds, default 10]

#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "app/Topology.h"
#include "bench/support/BenchSegments.h"
#include "bench/support/BenchWire.h"
#include "mainwnd/SwitchTileHooks.h"
#include "mainwnd/WindowCoordination.h"
#include "mainwnd/L2SwitchDlg.h"
#include "mainwnd/MainFrame.h"
#include "protocol/MessageCodec.h"
#include "protocol/NetInterface.h"
#include "sim/Simulator.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <QApplication>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchwire::SEGMENT;

constexpr const char* kToolEnd = "qvrreg0";
constexpr const char* kSwitchEnd = "qvrreg1";
constexpr int kRoundTimeoutMs = 30000;

// ---- Namespace and veth ----

std::string OpenTool()
{
    const std::string why = benchwire::OpenTool(theApp, kToolEnd);
    if (!why.empty())
        return why;
    // As at start-up: the PC's MAC is the root of the topology.
    theApp.network.GetMacAddress(pcMacAddress, -1);
    theApp.ResetTopology();
    return {};
}

// ---- Measuring ----

// A packet socket on the switches' end of the veth: notes when the first
// search request of a round arrives there (Arm starts a round).
class SearchWatch {
public:
    SearchWatch() = default;
    ~SearchWatch() { Stop(); }
    SearchWatch(const SearchWatch&) = delete;
    SearchWatch& operator=(const SearchWatch&) = delete;

    bool Start(const char* ifName)
    {
        fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        if (fd < 0)
            return false;
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex(ifName));
        if (address.sll_ifindex == 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        thread = std::thread([this] { Loop(); });
        return true;
    }

    void Stop()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    void Arm() { firstSearch.store(0); }
    // Nanoseconds of Clock when the first search since Arm arrived; 0 for none.
    int64_t FirstSearch() const { return firstSearch.load(); }

private:
    void Loop()
    {
        uint8_t frame[2048];
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(fd, frame, sizeof frame, 0);
            const int64_t now = Clock::now().time_since_epoch().count();
            if (n <= kEthernetHeaderOctets || std::memcmp(frame, kRequestMulticast, 6) != 0 ||
                frame[12] != 0xE8 || frame[13] != 0x12)
                continue;
            ERRORINFO error;
            SWITCHPACKET packet;
            if (DecodeMessage(error, frame + kEthernetHeaderOctets,
                              static_cast<size_t>(n - kEthernetHeaderOctets), packet) != 1 ||
                packet.applicationNumber != MSG_SEARCH_REQUEST)
                continue;
            int64_t none = 0;
            firstSearch.compare_exchange_strong(none, now);
        }
    }

    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> firstSearch{0};
    std::thread thread;
};

double MsBetween(int64_t fromNs, int64_t toNs)
{
    return static_cast<double>(toNs - fromNs) / 1e6;
}

int64_t NowNs()
{
    return Clock::now().time_since_epoch().count();
}

L2SWITCHNODE* NodeOf(const SIMMAC& mac)
{
    for (L2SWITCHNODE* sw : theApp.switchNodes)
        if (sw->data && std::memcmp(sw->data->macAddress, mac.data(), MAC_ADDRESS_SIZE) == 0)
            return sw;
    return nullptr;
}

// Registered, its tile shown, and idle with no reflection running.
bool RegisteredAndIdle(const SIMMAC& mac)
{
    const L2SWITCHNODE* sw = NodeOf(mac);
    return sw && sw->iconDlg && sw->iconDlg->isVisible() &&
           sw->data->state.load() == SWSTATE_IDLE && sw->reflecting.load() == 0;
}

bool AllRegisteredAndIdle(const std::vector<SIMMAC>& macs)
{
    return std::all_of(macs.begin(), macs.end(), RegisteredAndIdle);
}

// Runs the user-interface thread's events until pred holds (checked after
// every pass, 0.2 ms apart); false after timeoutMs.
template <class Pred>
bool SpinUntil(Pred pred, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (pred())
            return true;
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void SpinFor(int ms)
{
    SpinUntil([] { return false; }, ms);
}

// ---- The tool's windows and records ----

void CloseMainWindow()
{
    theApp.networkStopping = 1;
    theApp.ResetTopology();
    DestroyMainWindow();
    theApp.networkStopping = 0;
    // Answers still on their way belong to the round that ended.
    SpinFor(300);
    platform::Lock lock(theApp.searchResponseLock);
    theApp.searchResponses.clear();
}

void ForgetStoredRecords(const std::string& dataFolder)
{
    {
        platform::Lock lock(theApp.configLock);
        theApp.configData.RemoveAllSwitches();
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

size_t StoredRecords()
{
    platform::Lock lock(theApp.configLock);
    return theApp.configData.switches.size();
}

std::unique_ptr<CSimulator> MakeSimulator(const SEGMENT& segment)
{
    auto sim = std::make_unique<CSimulator>(kSwitchEnd);
    if (!benchwire::StartSegment(*sim, segment))
        return nullptr;
    return sim;
}

// ---- Registration time ----

struct ROUNDTIMES {
    double fromCreateMs = 0;  // CreateMainWindow called -> all idle
    double fromSearchMs = 0;  // first search on the wire -> all idle
    double createToSearchMs = 0;
    double createCallMs = 0;   // CreateMainWindow itself
    int searches = 0;          // search requests the first switch received in the round
    int functionRequests = 0;  // function requests all switches received
};

struct SERIES {
    std::string name;
    std::vector<ROUNDTIMES> rounds;
    int failures = 0;
};

// Search requests reach every switch: they are counted at the first alone.
int CountRound(const CSimulator& sim, const SEGMENT& segment, int32_t kind)
{
    if (kind == MSG_SEARCH_REQUEST)
        return sim.CountRequests(segment.macs.front(), kind);
    int count = 0;
    for (const SIMMAC& mac : segment.macs)
        count += sim.CountRequests(mac, kind);
    return count;
}

// One start of the main window until every switch is registered and idle.
bool TimeOneStart(CSimulator& sim, const SEGMENT& segment, SearchWatch& watch, ROUNDTIMES& times)
{
    for (const SIMMAC& mac : segment.macs)
        sim.ClearRequestLog(mac);
    watch.Arm();
    const int64_t created = NowNs();
    if (CreateMainWindow() != 1) {
        std::fprintf(stderr, "CreateMainWindow failed\n");
        return false;
    }
    const int64_t shown = NowNs();
    const bool done =
        SpinUntil([&] { return AllRegisteredAndIdle(segment.macs); }, kRoundTimeoutMs);
    const int64_t idle = NowNs();
    const int64_t search = watch.FirstSearch();
    times.searches = CountRound(sim, segment, MSG_SEARCH_REQUEST);
    times.functionRequests = CountRound(sim, segment, MSG_FUNCTION_REQUEST);
    CloseMainWindow();
    if (!done || search == 0) {
        std::fprintf(
            stderr,
            "round failed: %s (nodes %zu, search seen %s, searches %d, function "
            "requests %d)\n",
            done ? "no search seen on the wire" : "switches not registered and idle in time",
            theApp.switchNodes.size(), search ? "yes" : "no", times.searches,
            times.functionRequests);
        return false;
    }
    times.fromCreateMs = MsBetween(created, idle);
    times.fromSearchMs = MsBetween(search, idle);
    times.createToSearchMs = MsBetween(created, search);
    times.createCallMs = MsBetween(created, shown);
    return true;
}

void MeasureRegistration(const SEGMENT& segment, int rounds, const std::string& dataFolder,
                         SearchWatch& watch, SERIES& fresh, SERIES& stored)
{
    for (int round = 0; round < rounds; ++round) {
        ForgetStoredRecords(dataFolder);
        // Switches in factory state for every fresh registration.
        std::unique_ptr<CSimulator> sim = MakeSimulator(segment);
        if (!sim) {
            ++fresh.failures;
            ++stored.failures;
            continue;
        }
        ROUNDTIMES times;
        if (TimeOneStart(*sim, segment, watch, times) && StoredRecords() == segment.macs.size())
            fresh.rounds.push_back(times);
        else {
            ++fresh.failures;
            ++stored.failures;
            continue;
        }
        // The records stay: the next start finds every switch stored.
        if (TimeOneStart(*sim, segment, watch, times))
            stored.rounds.push_back(times);
        else
            ++stored.failures;
        sim->Stop();
    }
    ForgetStoredRecords(dataFolder);
}

template <class Field>
void MedianMax(const std::vector<ROUNDTIMES>& rounds, Field field, double& median, double& max)
{
    std::vector<double> values;
    for (const ROUNDTIMES& r : rounds)
        values.push_back(static_cast<double>(r.*field));
    median = max = 0;
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    max = values.back();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!benchwire::PrepareWire(kToolEnd, kSwitchEnd))
        return 2;
    char folder[] = "/tmp/qvr-regbench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "cannot make a data folder: %s\n", std::strerror(errno));
        return 2;
    }
    const std::string dataFolder = folder;
    setenv("QVR_DATA_DIR", folder, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int qtArgc = 1;
    char name[] = "bench_RegistrationBench";
    char* qtArgv[] = {name, nullptr};
    QApplication qtApp(qtArgc, qtArgv);

    int exitCode = 0;
    {
        const std::string why = OpenTool();
        if (!why.empty()) {
            std::fprintf(stderr, "cannot open %s: %s\n", kToolEnd, why.c_str());
            return 1;
        }
        int boxes = 0;
        theApp.messageBoxHook = [&boxes](const std::string& text, const std::string&,
                                         CNorvelApp::BoxButtons, CNorvelApp::BoxIcon) {
            ++boxes;
            std::fprintf(stderr, "message box: %s\n", text.c_str());
            return CNorvelApp::BOX_OK;
        };
        CAppMessageTarget target(theApp);
        theApp.messageTarget.store(&target);
        InstallSwitchTileHooks();
        InstallWindowCoordination();
        SearchWatch watch;
        if (!watch.Start(kSwitchEnd)) {
            std::fprintf(stderr, "cannot watch %s: %s\n", kSwitchEnd, std::strerror(errno));
            return 1;
        }

        struct CASE {
            const char* name;
            SEGMENT segment;
        };
        const CASE cases[] = {{"2 switches", benchwire::TwoSwitches()},
                              {"8 switches", benchwire::EightSwitches()}};
        std::vector<SERIES> series;
        for (const CASE& c : cases) {
            SERIES fresh{std::string(c.name) + ", fresh", {}, 0};
            SERIES stored{std::string(c.name) + ", stored", {}, 0};
            MeasureRegistration(c.segment, rounds, dataFolder, watch, fresh, stored);
            series.push_back(std::move(fresh));
            series.push_back(std::move(stored));
        }
        watch.Stop();

        int32_t interval = 0;
        {
            platform::Lock lock(theApp.configLock);
            interval = theApp.configData.watchInterval;
        }
        std::printf(
            "Registration over a veth pair, %d rounds per row, monitoring interval %d s, "
            "times in ms\n",
            rounds, interval);
        std::printf("%-22s %4s %6s %10s %10s %10s %10s %10s %9s %9s\n", "switches, records", "ok",
                    "failed", "create med", "create max", "c->s med", "search med", "call med",
                    "searches", "fn reqs");
        for (const SERIES& s : series) {
            double cMed, cMax, csMed, csMax, sMed, sMax, wMed, wMax, nMed, nMax, fMed, fMax;
            MedianMax(s.rounds, &ROUNDTIMES::fromCreateMs, cMed, cMax);
            MedianMax(s.rounds, &ROUNDTIMES::createToSearchMs, csMed, csMax);
            MedianMax(s.rounds, &ROUNDTIMES::fromSearchMs, sMed, sMax);
            MedianMax(s.rounds, &ROUNDTIMES::createCallMs, wMed, wMax);
            MedianMax(s.rounds, &ROUNDTIMES::searches, nMed, nMax);
            MedianMax(s.rounds, &ROUNDTIMES::functionRequests, fMed, fMax);
            std::printf("%-22s %4zu %6d %10.1f %10.1f %10.1f %10.1f %10.1f %9.1f %9.1f\n",
                        s.name.c_str(), s.rounds.size(), s.failures, cMed, cMax, csMed, sMed, wMed,
                        nMed, fMed);
            if (s.rounds.empty() || s.failures > 0)
                exitCode = 1;
        }
        std::printf(
            "create: CreateMainWindow called -> every tile registered and idle; c->s: "
            "CreateMainWindow -> first search on the wire;\n"
            "search: first search -> every tile idle; call: CreateMainWindow's own "
            "duration\n");
        std::printf(
            "searches, fn reqs: medians per round (search requests to the first switch; "
            "function requests to all)\n");
        std::printf("message boxes shown: %d\n", boxes);
        if (boxes)
            exitCode = 1;
        if (exitCode)
            std::fprintf(stderr, "FAILED: a round did not register every switch\n");

        theApp.messageBoxHook = nullptr;
        theApp.switchTileHooks = CNorvelApp::SWITCHTILEHOOKS{};
        theApp.messageTarget.store(nullptr);
        theApp.network.StopCapture();
        theApp.network.Close();
        theApp.network.notifyEvent = nullptr;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dataFolder, ignored);
    return exitCode;
}
