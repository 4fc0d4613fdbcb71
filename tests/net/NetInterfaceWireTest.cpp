// CNetInterface on a veth wire in the test's private namespace; the far end
// is driven by a raw socket of the test.

#include "platform/UserMessages.h"
#include "platform/Event.h"
#include "platform/wirehelper/WireRelay.h"
#include "protocol/NetInterface.h"
#include "tests/net/HelperProcesses.h"
#include "tests/net/VethPair.h"
#include "tests/support/ThreadProbe.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <cctype>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using nettest::BuildFrame;
using nettest::MarkedMessage;
using nettest::RawSocket;
using nettest::VethPair;

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kSwitchMac[6] = {0x00, 0x80, 0x87, 0x01, 0x02, 0x03};
const uint8_t kOtherSwitchMac[6] = {0x00, 0x80, 0x87, 0x0A, 0x0B, 0x0C};

std::string Hex(const uint8_t* data, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// The part of a log line after its time stamp "yy/mm/dd hh:mm:ss(tick) ",
// or "bad line: ..." when the line lacks that stamp or its CR LF end.
std::string AfterTimeStamp(const std::string& line)
{
    const std::string shape = "NN/NN/NN NN:NN:NN(";
    size_t at = 0;
    bool ok = line.size() > shape.size() && line.back() == '\r';
    for (; ok && at < shape.size(); ++at)
        ok = shape[at] == 'N' ? std::isdigit(static_cast<unsigned char>(line[at])) != 0
                              : line[at] == shape[at];
    if (ok && line[at] == '-')
        ++at;
    const size_t digits = at;
    while (ok && at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    ok = ok && at > digits && line.compare(at, 2, ") ") == 0;
    if (!ok)
        return "bad line: " + line;
    return line.substr(at + 2, line.size() - 1 - (at + 2));
}

// This process's children that run the wire helper.
std::vector<std::pair<pid_t, char>> HelperChildren()
{
    return nettest::HelperChildrenOf(getpid());
}

// Waits until the helper children are as wanted; true when they came to be.
bool WaitForHelperChildren(const std::vector<std::pair<pid_t, char>>& wanted,
                           int timeoutMs = testsupport::kMustComeMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (HelperChildren() != wanted) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// This process's Unix sockets: the tool's ends of the helper's pairs are
// the ones an open adds.
std::vector<int> UnixSockets()
{
    std::vector<int> found;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(d)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && wirehelper::SocketDomain(fd) == AF_UNIX)
                found.push_back(fd);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Stops the interface's capture, its thread joined, when the scope ends.
class CaptureStop {
public:
    explicit CaptureStop(CNetInterface& net) : net(net) {}
    ~CaptureStop() { net.StopCapture(); }
    CaptureStop(const CaptureStop&) = delete;
    CaptureStop& operator=(const CaptureStop&) = delete;

private:
    CNetInterface& net;
};

class NetInterfaceWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        pair = std::make_unique<VethPair>("qvrnet0", "qvrnet0p");
        ASSERT_TRUE(pair->IsValid()) << pair->Error();
        far = std::make_unique<RawSocket>(pair->PeerName());
        ASSERT_TRUE(far->IsValid()) << far->Error();
        net = std::make_unique<CNetInterface>();
        net->notifyEvent = &received;
        net->SetMessagePoster([this](uint32_t message, uintptr_t, intptr_t lParam) {
            std::lock_guard<std::mutex> lock(postLock);
            posts.emplace_back(message, lParam);
            posted.notify_all();
        });
        ASSERT_EQ(net->EnumAdapters(), 1) << net->lastError.text;
        net->selectedIndex = AdapterIndex(pair->Name());
        ASSERT_GE(net->selectedIndex, 0);
    }

    void TearDown() override
    {
        net.reset();  // closed before its adapter goes
    }

    int AdapterIndex(const std::string& name) const
    {
        for (size_t i = 0; i < net->adapters.size(); ++i) {
            if (net->adapters[i].deviceName == name)
                return static_cast<int>(i);
        }
        return -1;
    }

    void OpenAndCapture()
    {
        ASSERT_EQ(net->OpenAdapter(), 1) << net->lastError.text;
        ASSERT_EQ(net->StartCapture(), 1) << net->lastError.text;
    }

    bool SendResponse(uint8_t mark, const uint8_t* source = kSwitchMac)
    {
        return far->Send(
            BuildFrame(kResponseMulticast, source, kProtocolEtherType, MarkedMessage(mark)));
    }

    // Waits until the queue holds at least count frames.
    bool WaitForQueued(int count, int timeoutMs = testsupport::kMustComeMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (net->GetPacketCount() < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            platform::WaitForEvent(received, 20);
        }
        return true;
    }

    // Waits for a post of the message; its lParam, or nothing.
    std::optional<intptr_t> WaitForPost(uint32_t message, int timeoutMs = testsupport::kMustComeMs)
    {
        std::unique_lock<std::mutex> lock(postLock);
        std::optional<intptr_t> found;
        posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& p : posts) {
                if (p.first == message) {
                    found = p.second;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    int CountPosts(uint32_t message)
    {
        std::lock_guard<std::mutex> lock(postLock);
        return static_cast<int>(std::count_if(posts.begin(), posts.end(),
                                              [&](const auto& p) { return p.first == message; }));
    }

    // How long the queue took to hold count frames, waiting as WaitForQueued
    // does; nothing when they never came.
    std::optional<std::chrono::milliseconds> TimeToQueued(int count)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!WaitForQueued(count))
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    // The next frame the far end receives of the protocol's EtherType.
    int ReceiveAtFarEnd(uint8_t* buffer, size_t capacity, int timeoutMs = testsupport::kMustComeMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  end - std::chrono::steady_clock::now())
                                                  .count());
            if (left <= 0)
                return -1;
            const int n = far->Receive(buffer, capacity, left);
            if (n < 0)
                return -1;
            if (n >= 14 && buffer[12] == 0xE8 && buffer[13] == 0x12)
                return n;
        }
    }

    std::unique_ptr<VethPair> pair;
    std::unique_ptr<RawSocket> far;
    std::unique_ptr<CNetInterface> net;
    platform::Event received;
    std::mutex postLock;
    std::condition_variable posted;
    std::vector<std::pair<uint32_t, intptr_t>> posts;
};

}  // namespace

TEST_F(NetInterfaceWire, ListsTheVethEndsButNotLoopbackOrPseudoDevices)
{
    std::vector<std::string> names;
    for (const auto& a : net->adapters)
        names.push_back(a.deviceName);
    EXPECT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    EXPECT_NE(AdapterIndex("qvrnet0"), -1);
    EXPECT_NE(AdapterIndex("qvrnet0p"), -1);
    EXPECT_EQ(AdapterIndex("lo"), -1);
    EXPECT_EQ(AdapterIndex("any"), -1);

    const NIFINFO& ours = net->adapters[static_cast<size_t>(net->selectedIndex)];
    EXPECT_EQ(Hex(ours.physicalAddress, 6), Hex(pair->Mac(), 6));
    EXPECT_EQ(ours.physicalAddress[6], 0);
    EXPECT_EQ(ours.physicalAddress[7], 0);
    EXPECT_EQ(ours.ipAddress, "---.---.---.---");

    uint8_t mac[6];
    ASSERT_EQ(net->GetMacAddress(mac, -1), 1);
    EXPECT_EQ(Hex(mac, 6), Hex(pair->Mac(), 6));
}

TEST_F(NetInterfaceWire, IpAddressIsTheLastUnicastAddressThatIsNotLinkLocal)
{
    const std::string name = pair->Name();
    struct Row {
        const char* name;
        std::vector<std::string> addresses;  // in the order added
        bool ipv6;
        std::string shown;
    };
    const Row rows[] = {
        {"link-local IPv4 after the last routable one",
         {"10.1.2.3/8", "192.168.5.5/24", "169.254.7.7/16"},
         false,
         "192.168.5.5"},
        // With IPv6 on, the kernel's own fe80:: address comes after the global one.
        {"IPv6 after IPv4, link-local IPv6 skipped",
         {"10.1.2.3/8", "2001:db8::5/64"},
         true,
         "2001:db8::5"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(pair->Recreate()) << pair->Error();
        if (r.ipv6) {
            ASSERT_TRUE(pair->SetIpv6(name, true));
        }
        for (const auto& a : r.addresses)
            ASSERT_TRUE(pair->AddAddress(name, a)) << pair->Error();
        ASSERT_EQ(net->EnumAdapters(), 1) << net->lastError.text;
        const int i = AdapterIndex(name);
        ASSERT_GE(i, 0) << r.name;
        EXPECT_EQ(net->adapters[static_cast<size_t>(i)].ipAddress, r.shown) << r.name;
    }
}

TEST_F(NetInterfaceWire, QueuesResponsesInArrivalOrderWhateverTheSender)
{
    OpenAndCapture();
    ASSERT_TRUE(SendResponse(1, kSwitchMac));
    ASSERT_TRUE(SendResponse(2, kOtherSwitchMac));
    ASSERT_TRUE(SendResponse(3, kSwitchMac));
    ASSERT_TRUE(WaitForQueued(3));
    EXPECT_EQ(net->GetPacketCount(), 3);
    {
        platform::Lock lock(net->queueLock);
        const RECVBUFFERDATA& first = net->receiveQueue.front();
        EXPECT_EQ(first.header[2], 60u);
        EXPECT_EQ(first.header[3], 60u);
        EXPECT_EQ(Hex(first.data, 14), Hex(kResponseMulticast, 6) + Hex(kSwitchMac, 6) + "E812");
    }

    uint8_t buffer[1600];
    for (uint8_t mark : {1, 2}) {
        ASSERT_EQ(net->ReadPacket(buffer, sizeof buffer), 46) << int(mark);
        EXPECT_EQ(Bytes(buffer, buffer + 46), MarkedMessage(mark));
    }
    // A smaller buffer takes the start of the message; the frame is gone all the same.
    ASSERT_EQ(net->ReadPacket(buffer, 4), 4);
    EXPECT_EQ(buffer[1], 3);
    EXPECT_EQ(net->ReadPacket(buffer, sizeof buffer), 0);
    EXPECT_EQ(net->GetPacketCount(), 0);
}

TEST_F(NetInterfaceWire, FrameHandlerTakesEachFrameOnTheCaptureThreadInArrivalOrder)
{
    std::mutex lock;
    std::vector<uint8_t> marks;
    std::vector<std::thread::id> takers;
    // The capture thread reaches the interface through a pointer of its own:
    // TearDown's reset writes the fixture's.
    CNetInterface* const netInterface = net.get();
    netInterface->SetFrameHandler([&, netInterface] {
        uint8_t buffer[1600];
        while (netInterface->ReadPacket(buffer, sizeof buffer) > 0) {
            std::lock_guard<std::mutex> guard(lock);
            marks.push_back(buffer[1]);
            takers.push_back(std::this_thread::get_id());
        }
        received.Set();
    });
    // The handler's last run ends before the locals it fills go.
    const CaptureStop stop(*netInterface);
    OpenAndCapture();
    const std::thread::id capture = net->captureThread.get_id();
    for (uint8_t mark : {1, 2, 3, 4, 5})
        ASSERT_TRUE(SendResponse(mark, mark % 2 ? kSwitchMac : kOtherSwitchMac));
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kMustComeMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (marks.size() >= 5 || std::chrono::steady_clock::now() > end)
                break;
        }
        platform::WaitForEvent(received, 20);
    }
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(marks, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    for (const std::thread::id& taker : takers)
        EXPECT_EQ(taker, capture);
    // With a handler nothing else is told.
    std::lock_guard<std::mutex> postGuard(postLock);
    EXPECT_TRUE(posts.empty());
}

TEST_F(NetInterfaceWire, CaptureThreadSleepsUntilAFrameComes)
{
    OpenAndCapture();
    ASSERT_TRUE(SendResponse(1));
    ASSERT_TRUE(WaitForQueued(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = testsupport::VoluntarySwitchesOf("qvr-capture");
    ASSERT_GE(before, 0) << "no capture thread found";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A thread that woke at every 50 ms read time-out would count twenty.
    EXPECT_LE(testsupport::VoluntarySwitchesOf("qvr-capture") - before, 1);
    // It still takes the next frame at once: well within a second, beyond
    // what the machine delayed a sleeper meanwhile.
    testsupport::WakeLateness lateness;
    ASSERT_TRUE(SendResponse(2));
    const auto took = TimeToQueued(2);
    ASSERT_TRUE(took.has_value()) << "the next frame was not taken";
    EXPECT_LT(*took, std::chrono::milliseconds(1000) + lateness.Worst());
}

TEST_F(NetInterfaceWire, WithoutImmediateModeFramesStillArriveWithinTheReadTimeOut)
{
    net->SetImmediateMode(false);
    OpenAndCapture();
    for (uint8_t mark : {1, 2})
        ASSERT_TRUE(SendResponse(mark));
    // The kernel hands the batch over after its 50 ms time-out at the
    // latest: well within a second, beyond what the machine delayed a
    // sleeper meanwhile.
    testsupport::WakeLateness lateness;
    const auto took = TimeToQueued(2);
    ASSERT_TRUE(took.has_value()) << "the frames were not taken";
    EXPECT_LT(*took, std::chrono::milliseconds(1000) + lateness.Worst());
    uint8_t buffer[1600];
    ASSERT_EQ(net->ReadPacket(buffer, sizeof buffer), 46);
    EXPECT_EQ(buffer[1], 1);
}

TEST_F(NetInterfaceWire, OtherFramesNeverReachTheQueueNorTheThread)
{
    OpenAndCapture();
    const Bytes payload = MarkedMessage(9);
    const Bytes vlanTag = {0x00, 0x05, 0xE8, 0x12};  // VLAN 5, then the protocol's EtherType
    Bytes tagged(vlanTag.size() + payload.size());
    std::copy(payload.begin(), payload.end(),
              std::copy(vlanTag.begin(), vlanTag.end(), tagged.begin()));
    const Bytes rejected[] = {
        BuildFrame(kResponseMulticast, kSwitchMac, 0x0800, payload),  // other EtherType
        BuildFrame(kRequestMulticast, kSwitchMac, kProtocolEtherType,
                   payload),                                               // another tool's request
        BuildFrame(pair->Mac(), kSwitchMac, kProtocolEtherType, payload),  // unicast to us
        BuildFrame(kResponseMulticast, kSwitchMac, 0x8100, tagged),        // 802.1Q tagged
        BuildFrame(kResponseMulticast, kSwitchMac, 0xE813, payload),       // neighbouring EtherType
    };
    for (const Bytes& frame : rejected)
        ASSERT_TRUE(far->Send(frame));
    ASSERT_TRUE(SendResponse(42));
    ASSERT_TRUE(WaitForQueued(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));

    EXPECT_EQ(net->GetPacketCount(), 1);
    uint8_t buffer[1600];
    ASSERT_EQ(net->ReadPacket(buffer, sizeof buffer), 46);
    EXPECT_EQ(buffer[1], 42);
    // The kernel filter already dropped them: the thread saw one frame only.
    EXPECT_EQ(net->GetDeliveredFrameCount(), 1u);
}

TEST_F(NetInterfaceWire, SentFramesGoToTheRequestMulticastAndNeverComeBack)
{
    OpenAndCapture();
    const Bytes message = MarkedMessage(7);
    ASSERT_EQ(net->SendPacket(message.data(), static_cast<int>(message.size())), 1)
        << net->lastError.text;

    uint8_t frame[2048];
    const int n = ReceiveAtFarEnd(frame, sizeof frame);
    ASSERT_EQ(n, 60);
    EXPECT_EQ(Hex(frame, 14), Hex(kRequestMulticast, 6) + Hex(pair->Mac(), 6) + "E812");
    EXPECT_EQ(Bytes(frame + 14, frame + 60), message);

    ASSERT_TRUE(SendResponse(8));
    ASSERT_TRUE(WaitForQueued(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(net->GetPacketCount(), 1);
    EXPECT_EQ(net->GetDeliveredFrameCount(), 1u);
}

TEST_F(NetInterfaceWire, ConcurrentSendersEachFrameLeavesOnceAndWhole)
{
    OpenAndCapture();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::atomic<int> failures{0};
    // Joined also when an assertion below ends the body early.
    std::vector<std::jthread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                Bytes m = MarkedMessage(static_cast<uint8_t>(t));
                m[2] = static_cast<uint8_t>(i);
                ERRORINFO error;
                if (!net->SendPacket(m.data(), 46, error))
                    ++failures;
            }
        });
    }
    std::vector<int> seen(kThreads * kPerThread, 0);
    uint8_t frame[2048];
    int received = 0;
    while (received < kThreads * kPerThread) {
        const int n = ReceiveAtFarEnd(frame, sizeof frame);
        if (n < 0)
            break;
        ASSERT_EQ(n, 60);
        ASSERT_EQ(frame[14], 0x30);
        ASSERT_EQ(frame[59], 0xEE) << "frame mixed up with another";
        ASSERT_LT(frame[15], kThreads);
        ASSERT_LT(frame[16], kPerThread);
        ++seen[frame[15] * kPerThread + frame[16]];
        ++received;
    }
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(received, kThreads * kPerThread);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kPerThread);
    EXPECT_EQ(net->GetPacketCount(), 0);
}

TEST_F(NetInterfaceWire, SendPacketBeforeStartCaptureFails)
{
    ASSERT_EQ(net->OpenAdapter(), 1) << net->lastError.text;
    const Bytes message = MarkedMessage(1);
    EXPECT_EQ(net->SendPacket(message.data(), 46), 0);
    EXPECT_EQ(net->lastError.code, ERR_CAPTURE_THREAD_MISSING);
    uint8_t frame[2048];
    EXPECT_EQ(ReceiveAtFarEnd(frame, sizeof frame, 100), -1) << "nothing may have been sent";

    ASSERT_EQ(net->StartCapture(), 1);
    EXPECT_EQ(net->SendPacket(message.data(), 46), 1) << net->lastError.text;
    EXPECT_EQ(ReceiveAtFarEnd(frame, sizeof frame), 60);
}

TEST_F(NetInterfaceWire, StartCaptureReplacesTheThreadAndDiscardsQueuedFrames)
{
    OpenAndCapture();
    for (uint8_t mark : {1, 2, 3})
        ASSERT_TRUE(SendResponse(mark));
    ASSERT_TRUE(WaitForQueued(3));

    ASSERT_EQ(net->StartCapture(), 1);
    EXPECT_EQ(net->GetPacketCount(), 0);
    ASSERT_TRUE(SendResponse(4));
    ASSERT_TRUE(WaitForQueued(1));
    uint8_t buffer[1600];
    ASSERT_EQ(net->ReadPacket(buffer, sizeof buffer), 46);
    EXPECT_EQ(buffer[1], 4);
}

TEST_F(NetInterfaceWire, PausedCaptureQueuesNothingUntilRestarted)
{
    OpenAndCapture();
    ASSERT_EQ(net->PauseCapture(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(SendResponse(1));
    EXPECT_FALSE(WaitForQueued(1, 200));
    EXPECT_TRUE(net->IsCapturing());  // a paused thread still counts as running

    ASSERT_EQ(net->StartCapture(), 1);
    ASSERT_TRUE(SendResponse(2));
    ASSERT_TRUE(WaitForQueued(1));
    // The frame that came while paused may still sit in the library's buffer;
    // the new one arrives after it.
    uint8_t buffer[1600];
    int last = 0;
    while (net->GetPacketCount() > 0 || WaitForQueued(1)) {
        ASSERT_EQ(net->ReadPacket(buffer, sizeof buffer), 46);
        last = buffer[1];
        if (last == 2)
            break;
    }
    EXPECT_EQ(last, 2);
}

TEST_F(NetInterfaceWire, WithoutNotifyEventEveryFramePostsFramesReceived)
{
    net->notifyEvent = nullptr;
    OpenAndCapture();
    for (uint8_t mark : {1, 2, 3})
        ASSERT_TRUE(SendResponse(mark));
    ASSERT_TRUE(WaitForPost(UM_FRAMES_RECEIVED));
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kMustComeMs);
    while (CountPosts(UM_FRAMES_RECEIVED) < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(CountPosts(UM_FRAMES_RECEIVED), 3);
    EXPECT_EQ(net->GetPacketCount(), 3);
    EXPECT_EQ(CountPosts(UM_FATAL_COMM_ERROR), 0);
}

TEST_F(NetInterfaceWire, VanishedAdapterPostsFatalCommErrorOnceAndReopenRecovers)
{
    for (const bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate mode" : "without immediate mode");
        {
            std::lock_guard<std::mutex> lock(postLock);
            posts.clear();
        }
        net->SetImmediateMode(immediate);
        OpenAndCapture();
        far.reset();
        ASSERT_TRUE(pair->Recreate()) << pair->Error();
        far = std::make_unique<RawSocket>(pair->PeerName());
        ASSERT_TRUE(far->IsValid()) << far->Error();

        const auto result = WaitForPost(UM_FATAL_COMM_ERROR);
        ASSERT_TRUE(result.has_value()) << "no UM_FATAL_COMM_ERROR after the adapter vanished";
        EXPECT_EQ(*result, -1);
        EXPECT_TRUE(net->IsCapturing());  // paused, not ended
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(CountPosts(UM_FATAL_COMM_ERROR), 1)
            << "a paused thread reads and reports no more";

        // The adapter watcher's re-open: close, open the same entry, capture.
        ASSERT_EQ(net->Close(), 1);
        EXPECT_FALSE(net->IsCapturing());
        OpenAndCapture();
        ASSERT_TRUE(SendResponse(1));
        EXPECT_TRUE(WaitForQueued(1));
        ASSERT_EQ(net->Close(), 1);
    }
}

TEST_F(NetInterfaceWire, FailedSendIsReportedAndTheNextSendWorksAgain)
{
    OpenAndCapture();
    const Bytes message = MarkedMessage(5);
    ASSERT_TRUE(pair->SetUp(pair->Name(), false));
    EXPECT_EQ(net->SendPacket(message.data(), 46), 0);
    EXPECT_EQ(net->lastError.code, ERR_TRANSMIT_FAILED);
    EXPECT_EQ(net->lastError.text, "code=-1");

    ASSERT_TRUE(pair->SetUp(pair->Name(), true));
    EXPECT_EQ(net->SendPacket(message.data(), 46), 1) << net->lastError.text;
    uint8_t frame[2048];
    ASSERT_EQ(ReceiveAtFarEnd(frame, sizeof frame), 60);
    EXPECT_EQ(Bytes(frame + 14, frame + 60), message);

    // A link that only went down and up again is no read error: capture goes on.
    ASSERT_TRUE(SendResponse(1));
    EXPECT_TRUE(WaitForQueued(1));
    EXPECT_EQ(CountPosts(UM_FATAL_COMM_ERROR), 0);
}

TEST_F(NetInterfaceWire, SendHandleIsOpenedAnewAfterTheAdapterWasReplaced)
{
    OpenAndCapture();
    const Bytes message = MarkedMessage(6);
    ASSERT_EQ(net->SendPacket(message.data(), 46), 1) << net->lastError.text;

    // Same name and MAC, new interface (the adapter was plugged in again):
    // the old send handle is bound to a device that is gone.
    const Bytes mac(pair->Mac(), pair->Mac() + 6);
    far.reset();
    ASSERT_TRUE(pair->Recreate()) << pair->Error();
    ASSERT_TRUE(pair->SetMac(pair->Name(), mac.data())) << pair->Error();
    far = std::make_unique<RawSocket>(pair->PeerName());
    ASSERT_TRUE(far->IsValid()) << far->Error();

    EXPECT_EQ(net->SendPacket(message.data(), 46), 0);
    EXPECT_EQ(net->lastError.code, ERR_TRANSMIT_FAILED);
    ASSERT_EQ(net->SendPacket(message.data(), 46), 1) << net->lastError.text;
    uint8_t frame[2048];
    ASSERT_EQ(ReceiveAtFarEnd(frame, sizeof frame), 60);
    EXPECT_EQ(Bytes(frame, frame + 60),
              BuildFrame(kRequestMulticast, mac.data(), kProtocolEtherType, message));

    // Another adapter under the old name sends nothing from the old MAC.
    const uint8_t otherMac[6] = {0x02, 0x00, 0x00, 0x00, 0x23, 0x01};
    ASSERT_TRUE(pair->SetMac(pair->Name(), otherMac)) << pair->Error();
    EXPECT_EQ(net->SendPacket(message.data(), 46), 0);
    EXPECT_EQ(net->lastError.code, ERR_TRANSMIT_FAILED);
    EXPECT_EQ(net->lastError.text, "code=-1");
    EXPECT_EQ(ReceiveAtFarEnd(frame, sizeof frame, 300), -1);
}

TEST_F(NetInterfaceWire, HelperStalledPastTheAnswerWaitIsKeptAndItsLateAnswersPassedOver)
{
    OpenAndCapture();
    const auto helpers = HelperChildren();
    ASSERT_EQ(helpers.size(), 1u);
    const pid_t helper = helpers[0].first;

    // Stopped for longer than a send waits for its answer, as a loaded
    // machine can stall it, while two sends are made.
    ASSERT_EQ(kill(helper, SIGSTOP), 0);
    ASSERT_TRUE(WaitForHelperChildren({{helper, 'T'}}));
    const Bytes late[] = {MarkedMessage(1), MarkedMessage(2)};
    for (const Bytes& message : late) {
        EXPECT_EQ(net->SendPacket(message.data(), 46), 0);
        EXPECT_EQ(net->lastError.code, ERR_TRANSMIT_FAILED);
        EXPECT_EQ(net->lastError.text, "code=-1");
    }
    // No second helper meanwhile.
    EXPECT_EQ(HelperChildren(), (std::vector<std::pair<pid_t, char>>{{helper, 'T'}}));
    ASSERT_EQ(kill(helper, SIGCONT), 0);

    // Running again, it sends what it was handed; the answers to those two
    // sends now wait in the pair.
    uint8_t frame[2048];
    for (const Bytes& message : late) {
        ASSERT_EQ(ReceiveAtFarEnd(frame, sizeof frame), 60);
        EXPECT_EQ(Bytes(frame + 14, frame + 60), message);
    }
    // Each later send takes its own answer: one that fails is reported
    // failed although the late answers say sent, and the next one sent.
    const Bytes next = MarkedMessage(3);
    ASSERT_TRUE(pair->SetUp(pair->Name(), false));
    EXPECT_EQ(net->SendPacket(next.data(), 46), 0);
    EXPECT_EQ(net->lastError.code, ERR_TRANSMIT_FAILED);
    ASSERT_TRUE(pair->SetUp(pair->Name(), true));
    EXPECT_EQ(net->SendPacket(next.data(), 46), 1) << net->lastError.text;
    ASSERT_EQ(ReceiveAtFarEnd(frame, sizeof frame), 60);
    EXPECT_EQ(Bytes(frame + 14, frame + 60), next);

    // The same helper goes on capturing; the program is told of no end.
    ASSERT_TRUE(SendResponse(4));
    EXPECT_TRUE(WaitForQueued(1));
    EXPECT_TRUE(net->IsOpen());
    EXPECT_EQ(CountPosts(UM_FATAL_COMM_ERROR), 0);
    const auto after = HelperChildren();
    ASSERT_EQ(after.size(), 1u) << ::testing::PrintToString(after);
    EXPECT_EQ(after[0].first, helper);
}

TEST_F(NetInterfaceWire, AFullRequestPairFailsTheSendWithinTheAnswerWaitAndKeepsTheHelper)
{
    const std::vector<int> before = UnixSockets();
    OpenAndCapture();
    // The smallest send buffer on the tool's new ends, so that a stopped
    // helper's request pair fills after a few of the longest frames.
    std::vector<int> ends;
    for (int fd : UnixSockets()) {
        if (std::find(before.begin(), before.end(), fd) != before.end())
            continue;
        const int smallest = 1;
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
        ends.push_back(fd);
    }
    ASSERT_FALSE(ends.empty());
    const auto helpers = HelperChildren();
    ASSERT_EQ(helpers.size(), 1u);
    const pid_t helper = helpers[0].first;
    ASSERT_EQ(kill(helper, SIGSTOP), 0);
    ASSERT_TRUE(WaitForHelperChildren({{helper, 'T'}}));

    // Full: the frames the helper has not read fill the request end's send
    // buffer, so that the kernel takes no more.
    const auto pairIsFull = [&] {
        for (int fd : ends) {
            int queued = 0;
            int buffer = 0;
            socklen_t length = sizeof buffer;
            if (ioctl(fd, SIOCOUTQ, &queued) == 0 &&
                getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, &length) == 0 && queued >= buffer)
                return true;
        }
        return false;
    };
    Bytes longest = MarkedMessage(8);
    longest.resize(kMaxSendMessageOctets);
    for (int i = 0; i < 8 && !pairIsFull(); ++i)
        EXPECT_EQ(net->SendPacket(longest.data(), kMaxSendMessageOctets), 0);
    ASSERT_TRUE(pairIsFull()) << "the request pair did not fill";

    // The send that meets the full pair fails as one without an answer does,
    // within the answer wait (2 s); it never blocks its caller.
    std::atomic<bool> sent{false};
    int result = -1;
    ERRORINFO error;
    testsupport::WakeLateness lateness;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point returnedAt{};
    std::thread sender([&] {
        result = net->SendPacket(longest.data(), kMaxSendMessageOctets, error);
        returnedAt = std::chrono::steady_clock::now();
        sent = true;
    });
    while (!sent && std::chrono::steady_clock::now() - start <
                        std::chrono::milliseconds(testsupport::kMustComeMs))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool returned = sent.load();
    const auto took = returned ? returnedAt - start : std::chrono::steady_clock::duration::max();
    // A blocked send is let go by the helper's return.
    const auto kept = HelperChildren();
    kill(helper, SIGCONT);
    sender.join();
    ASSERT_TRUE(returned) << "the send was still blocked on the full request pair";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error.code, ERR_TRANSMIT_FAILED);
    // Within its answer wait, not blocked until the helper ran again.
    EXPECT_LT(took, std::chrono::milliseconds(2500) + lateness.Worst());
    // The helper was kept, and sends again once it runs.
    EXPECT_EQ(kept, (std::vector<std::pair<pid_t, char>>{{helper, 'T'}}));
    const Bytes next = MarkedMessage(9);
    EXPECT_EQ(net->SendPacket(next.data(), 46), 1) << net->lastError.text;
    const auto after = HelperChildren();
    ASSERT_EQ(after.size(), 1u) << ::testing::PrintToString(after);
    EXPECT_EQ(after[0].first, helper);
    ASSERT_EQ(net->Close(), 1);
    EXPECT_EQ(HelperChildren(), (std::vector<std::pair<pid_t, char>>{}));
}

TEST_F(NetInterfaceWire, HelperThatEndedIsReapedAndTakenForLost)
{
    OpenAndCapture();
    const auto helpers = HelperChildren();
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_EQ(kill(helpers[0].first, SIGKILL), 0);

    // The capture reads its end: the fatal communication error.
    const auto result = WaitForPost(UM_FATAL_COMM_ERROR);
    ASSERT_TRUE(result.has_value()) << "the end of the helper was not reported";
    EXPECT_EQ(*result, -1);
    // Reaped at once, not left a zombie until the adapter is closed.
    EXPECT_TRUE(WaitForHelperChildren({})) << ::testing::PrintToString(HelperChildren());

    // A capture started anew after the reap reaps no other child of the
    // program (one that has ended waits for its own owner).
    const pid_t other = fork();
    if (other == 0)
        _exit(0);
    ASSERT_GT(other, 0);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(other), &ended, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(net->StopCapture(), 1);
    ASSERT_EQ(net->StartCapture(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(other, nullptr, 0), other) << "another child was reaped";

    // A send finds it gone; the next one starts a helper of its own.
    const Bytes message = MarkedMessage(5);
    EXPECT_EQ(net->SendPacket(message.data(), 46), 0);
    EXPECT_EQ(net->lastError.code, ERR_TRANSMIT_FAILED);
    EXPECT_EQ(net->SendPacket(message.data(), 46), 1) << net->lastError.text;
    uint8_t frame[2048];
    ASSERT_EQ(ReceiveAtFarEnd(frame, sizeof frame), 60);
    EXPECT_EQ(Bytes(frame + 14, frame + 60), message);
    ASSERT_EQ(net->Close(), 1);
    EXPECT_EQ(HelperChildren(), (std::vector<std::pair<pid_t, char>>{}));
}

TEST_F(NetInterfaceWire, LongestMessageIsSentAndLongerFramesAreRefusedOrDropped)
{
    ASSERT_TRUE(pair->SetMtu(pair->Name(), 9000)) << pair->Error();
    ASSERT_TRUE(pair->SetMtu(pair->PeerName(), 9000)) << pair->Error();
    OpenAndCapture();

    Bytes longest(kMaxSendMessageOctets, 0x5A);
    EXPECT_EQ(net->SendPacket(longest.data(), kMaxSendMessageOctets), 1) << net->lastError.text;
    uint8_t frame[9100];
    EXPECT_EQ(ReceiveAtFarEnd(frame, sizeof frame), kMaxSendFrameOctets);
    Bytes tooLong(kMaxSendMessageOctets + 1, 0x5A);
    EXPECT_EQ(net->SendPacket(tooLong.data(), kMaxSendMessageOctets + 1), 0);
    EXPECT_EQ(net->lastError.code, ERR_BUFFER_EXHAUSTED);

    // A received frame that fills the record is kept; one octet more is
    // dropped, and so is one that the helper passes on cut.
    Bytes fits(kRecvFrameOctets - 14, 0x11);
    Bytes over(kRecvFrameOctets - 13, 0x22);
    Bytes cut(wirehelper::kMaxRelayedFrameOctets + 1000, 0x33);
    ASSERT_TRUE(far->Send(BuildFrame(kResponseMulticast, kSwitchMac, kProtocolEtherType, over)));
    ASSERT_TRUE(far->Send(BuildFrame(kResponseMulticast, kSwitchMac, kProtocolEtherType, cut)));
    ASSERT_TRUE(far->Send(BuildFrame(kResponseMulticast, kSwitchMac, kProtocolEtherType, fits)));
    ASSERT_TRUE(WaitForQueued(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(net->GetPacketCount(), 1);
    uint8_t buffer[4000];
    ASSERT_EQ(net->ReadPacket(buffer, sizeof buffer), kRecvFrameOctets - 14);
    EXPECT_EQ(Bytes(buffer, buffer + kRecvFrameOctets - 14), fits);
}

TEST_F(NetInterfaceWire, PacketLogsRecordSentAndReceivedFrames)
{
    char folderTemplate[] = "/tmp/qvr-netlog-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    net->SetLogFolder(folder);
    // The capture thread is done with a frame (its log line written or
    // not) when it tells of it; told counts the frames it told of.
    std::atomic<int> told{0};
    net->SetFrameHandler([&told] { ++told; });
    const CaptureStop stop(*net);
    const auto waitForTold = [&](int count) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kMustComeMs);
        while (told.load() < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    OpenAndCapture();

    // Logs off: nothing is written.
    const Bytes message = MarkedMessage(3);
    ASSERT_EQ(net->SendPacket(message.data(), 46), 1);
    ASSERT_TRUE(SendResponse(4));
    ASSERT_TRUE(waitForTold(1));
    EXPECT_TRUE(ReadLines(folder + "/QVR_SendLog.txt").empty());
    EXPECT_TRUE(ReadLines(folder + "/QVR_RecvLog.txt").empty());

    net->sendLogEnabled = 1;
    net->receiveLogEnabled = 1;
    ASSERT_EQ(net->SendPacket(message.data(), 46), 1);
    ASSERT_TRUE(SendResponse(4));
    ASSERT_TRUE(waitForTold(2));
    EXPECT_EQ(net->GetPacketCount(), 2);
    // A send that fails leaves no line.
    ASSERT_TRUE(pair->SetUp(pair->Name(), false));
    EXPECT_EQ(net->SendPacket(message.data(), 46), 0);
    ASSERT_TRUE(pair->SetUp(pair->Name(), true));
    ASSERT_EQ(net->SendPacket(message.data(), 46), 1) << net->lastError.text;

    const std::string sent =
        Hex(kRequestMulticast, 6) + " " + Hex(pair->Mac(), 6) + " E812 " + Hex(message.data(), 46);
    const auto sendLines = ReadLines(folder + "/QVR_SendLog.txt");
    ASSERT_EQ(sendLines.size(), 2u);
    for (const auto& line : sendLines)
        EXPECT_EQ(AfterTimeStamp(line), sent);

    const Bytes response = MarkedMessage(4);
    const std::string got =
        Hex(kResponseMulticast, 6) + " " + Hex(kSwitchMac, 6) + " E812 " + Hex(response.data(), 46);
    const auto recvLines = ReadLines(folder + "/QVR_RecvLog.txt");
    ASSERT_EQ(recvLines.size(), 1u);
    EXPECT_EQ(AfterTimeStamp(recvLines[0]), got);

    // A log that cannot be opened loses its line and nothing else.
    net->SetLogFolder(folder + "/missing");
    EXPECT_EQ(net->SendPacket(message.data(), 46), 1);
    std::remove((folder + "/QVR_SendLog.txt").c_str());
    std::remove((folder + "/QVR_RecvLog.txt").c_str());
    rmdir(folder.c_str());
}

namespace {

// capget/capset records of the kernel's version 3 interface.
struct CapHeader {
    uint32_t version;
    int pid;
};
struct CapData {
    uint32_t effective, permitted, inheritable;
};
constexpr uint32_t kCapabilityVersion3 = 0x20080522;
constexpr int kCapNetRaw = 13;

// Also from the bounding set, so that the helper this process starts (run as
// root, without file capabilities) does not get it back.
bool DropNetRaw()
{
    if (prctl(PR_CAPBSET_DROP, kCapNetRaw, 0, 0, 0) != 0)
        return false;
    CapHeader header{kCapabilityVersion3, 0};
    CapData data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~(1u << kCapNetRaw);
    data[0].permitted &= ~(1u << kCapNetRaw);
    data[0].inheritable &= ~(1u << kCapNetRaw);
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

TEST_F(NetInterfaceWire, MissingCapabilityIsNamedWithTheCommandThatGrantsIt)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        std::string report = "capset failed";
        if (DropNetRaw()) {
            const int ok = net->OpenAdapter();
            report = std::to_string(ok) + " " + std::to_string(net->lastError.code) + " " +
                     net->lastError.text;
        }
        [[maybe_unused]] ssize_t n = write(fds[1], report.data(), report.size());
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);

    const std::string helper = CNetInterface::HelperPath();
    const std::string command = "sudo setcap cap_net_raw+ep " + helper;
    const std::string expected =
        "0 46 the wire helper " + helper + " lacks the capability CAP_NET_RAW";
    EXPECT_EQ(report.rfind(expected, 0), 0u) << report;
    ASSERT_GE(report.size(), command.size());
    EXPECT_EQ(report.substr(report.size() - command.size()), command) << report;
}
