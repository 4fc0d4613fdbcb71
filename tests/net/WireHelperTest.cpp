// qvr-wire-helper and the tool's side of it, on veth wires in the test's
// private namespace: what the helper passes to the tool and what it sends
// for it, that a process holding the tool's ends can neither send anything
// else nor take a packet socket out of the helper, when the helper ends,
// which names it refuses, and what an ordinary user gets with and without
// the helper's group.

#include "platform/Event.h"
#include "platform/wirehelper/WireRelay.h"
#include "protocol/NetInterface.h"
#include "tests/net/VethPair.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nettest::BuildFrame;
using nettest::MarkedMessage;
using nettest::RawSocket;
using nettest::VethPair;

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kSwitchMac[6] = {0x00, 0x80, 0x87, 0x01, 0x02, 0x03};
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

int OpenDescriptors()
{
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

// The next frame on fd within timeoutMs, or -1.
int ReceiveOn(int fd, uint8_t* buffer, size_t capacity, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return -1;
    return static_cast<int>(recv(fd, buffer, capacity, MSG_DONTWAIT));
}

// True when the kernel lists the link-layer multicast address (lower-case
// hexadecimal, no separators) for the interface.
bool HasMembership(const std::string& ifName, const std::string& address)
{
    std::ifstream list("/proc/net/dev_mcast");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string index, name, users, global, listed;
        if (fields >> index >> name >> users >> global >> listed && name == ifName &&
            listed == address)
            return true;
    }
    return false;
}

// The hexadecimal capability sets of a process ("self" or a number) from its
// status file, "CapPrm=... CapEff=...".
std::string Capabilities(const std::string& process)
{
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    std::string sets;
    while (std::getline(status, line)) {
        for (const char* key : {"CapPrm:", "CapEff:"}) {
            if (line.rfind(key, 0) == 0) {
                std::istringstream value(line.substr(std::strlen(key)));
                std::string hex;
                value >> hex;
                sets += std::string(key, std::strlen(key) - 1) + "=" + hex + " ";
            }
        }
    }
    return sets;
}

// Runs body in a child process as the user nobody with the given groups and
// returns what the child wrote; body's text is the child's report. With
// keepCapabilities the child keeps root's permitted set (not in effect) for
// body to narrow.
std::string RunAsNobody(const std::vector<gid_t>& groups, const std::function<std::string()>& body,
                        bool keepCapabilities = false)
{
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        close(fds[0]);
        std::string report = "could not become nobody";
        if (setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 &&
            (!keepCapabilities || prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) == 0) && setuid(uid) == 0)
            report = body();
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
    return report;
}

// The IFF_* flags of an interface of this namespace, or -1.
int InterfaceFlags(const std::string& ifName)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", ifName.c_str());
    const int got = fd >= 0 ? ioctl(fd, SIOCGIFFLAGS, &request) : -1;
    if (fd >= 0)
        close(fd);
    return got == 0 ? request.ifr_flags : -1;
}

// The packet sockets this process holds.
int PacketSockets()
{
    int found = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(d)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && wirehelper::SocketDomain(fd) == AF_PACKET)
                ++found;
        }
        closedir(d);
    }
    return found;
}

// The descriptors below count that pidfd_getfd copies out of the process
// (each copy closed again at once); none when it cannot be opened.
std::vector<int> DescriptorsTakenFrom(pid_t pid, int count)
{
    std::vector<int> taken;
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return taken;
    for (int fd = 0; fd < count; ++fd) {
        const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, process, fd, 0));
        if (copy >= 0) {
            close(copy);
            taken.push_back(fd);
        }
    }
    close(process);
    return taken;
}

// The helper started as the tool starts it, ended with the object.
class HelperLink {
public:
    explicit HelperLink(const std::string& deviceName)
    {
        started = CNetInterface::StartHelper(deviceName, link, error) == 1;
    }
    ~HelperLink() { End(); }
    HelperLink(const HelperLink&) = delete;
    HelperLink& operator=(const HelperLink&) = delete;

    bool Started() const { return started; }
    // The record that hands the helper one frame under the next number.
    Bytes Request(const Bytes& frame)
    {
        ++sequence;
        Bytes record(wirehelper::kSendRequestHeaderOctets);
        std::memcpy(record.data(), &sequence, sizeof sequence);
        record.insert(record.end(), frame.begin(), frame.end());
        return record;
    }
    // Hands the helper one frame and takes its answer, which carries the
    // frame's number.
    bool Send(const Bytes& frame, wirehelper::SENDREPLY& reply)
    {
        const Bytes record = Request(frame);
        return send(link.request, record.data(), record.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(record.size()) &&
               Answer(reply);
    }
    bool Answer(wirehelper::SENDREPLY& reply)
    {
        return ReceiveOn(link.request, reinterpret_cast<uint8_t*>(&reply), sizeof reply,
                         testsupport::kMustComeMs) == static_cast<int>(sizeof reply) &&
               reply.sequence == sequence;
    }
    void End()
    {
        for (int* fd : {&link.request, &link.receive}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        CNetInterface::EndHelper(link.pid);
        link.pid = -1;
    }

    CNetInterface::HELPERLINK link;
    ERRORINFO error;

private:
    bool started = false;
    uint32_t sequence = 0;
};

// A copy of the build's helper in a folder of the test's own, installed as
// scripts/install.sh installs it: root and one group, mode 0750, and
// cap_net_raw+ep when asked.
class HelperCopy {
public:
    HelperCopy(gid_t group, bool capability)
    {
        char folderTemplate[] = "/tmp/qvr-helper-XXXXXX";
        if (!mkdtemp(folderTemplate)) {
            error = "mkdtemp failed";
            return;
        }
        folder = folderTemplate;
        chmod(folder.c_str(), 0755);
        path = folder + "/" + wirehelper::kHelperFileName;
        const char* built = std::getenv(wirehelper::kHelperPathVariable);
        if (!built) {
            error = "QVR_WIRE_HELPER names no helper";
            return;
        }
        std::ifstream in(built, std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        out.close();
        if (!in || !out || chown(path.c_str(), 0, group) != 0 || chmod(path.c_str(), 0750) != 0) {
            error = "cannot copy " + std::string(built);
            return;
        }
        if (capability && !nettest::Run({"setcap", "cap_net_raw+ep", path.c_str()}, error))
            return;
        valid = true;
    }
    ~HelperCopy()
    {
        if (!path.empty())
            unlink(path.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }

    bool valid = false;
    std::string error;
    std::string folder;
    std::string path;
};

// Points the tool at another helper for the life of the object.
class HelperChoice {
public:
    explicit HelperChoice(const std::string& path)
    {
        if (const char* old = std::getenv(wirehelper::kHelperPathVariable))
            previous = old;
        setenv(wirehelper::kHelperPathVariable, path.c_str(), 1);
    }
    ~HelperChoice() { setenv(wirehelper::kHelperPathVariable, previous.c_str(), 1); }

private:
    std::string previous;
};

class WireHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        pair = std::make_unique<VethPair>("qvrhlp0", "qvrhlp0p");
        ASSERT_TRUE(pair->IsValid()) << pair->Error();
        far = std::make_unique<RawSocket>(pair->PeerName());
        ASSERT_TRUE(far->IsValid()) << far->Error();
    }

    // In a child process as nobody: opens the veth end with a fresh network
    // interface, takes one response from the far end and sends one request.
    // The report starts with "ok" when all worked, then the capability sets.
    // language: that of the texts that say how to mend the helper.
    std::string OpenAsNobody(const std::vector<gid_t>& groups, int32_t language = 0)
    {
        const std::string name = pair->Name();
        RawSocket* farEnd = far.get();  // the child keeps the open descriptor
        return RunAsNobody(groups, [&]() -> std::string {
            // The event outlives the interface, whose capture thread sets it.
            platform::Event received;
            CNetInterface net;
            net.SetTextLanguage(language);
            net.notifyEvent = &received;
            if (!net.EnumAdapters())
                return "EnumAdapters failed";
            for (size_t i = 0; i < net.adapters.size(); ++i)
                if (net.adapters[i].deviceName == name)
                    net.selectedIndex = static_cast<int32_t>(i);
            if (!net.OpenAdapter())
                return "OpenAdapter " + std::to_string(net.lastError.code) + " " +
                       net.lastError.text;
            if (!net.StartCapture())
                return "StartCapture failed";
            const std::string caps = Capabilities("self");
            farEnd->Send(
                BuildFrame(kResponseMulticast, kSwitchMac, kProtocolEtherType, MarkedMessage(5)));
            if (platform::WaitForEvent(received, testsupport::kMustComeMs) != 0 ||
                net.GetPacketCount() != 1)
                return "no response queued; " + caps;
            const Bytes request = MarkedMessage(6);
            if (!net.SendPacket(request.data(), 46))
                return "SendPacket " + net.lastError.text;
            // The frame arrives as the tool built it.
            const Bytes expected = BuildFrame(kRequestMulticast, net.openAdapter.physicalAddress,
                                              kProtocolEtherType, request);
            uint8_t frame[2048];
            for (;;) {
                const int n = farEnd->Receive(frame, sizeof frame, testsupport::kMustComeMs);
                if (n < 0)
                    return "no request at the far end; " + caps;
                if (Bytes(frame, frame + n) == expected)
                    return "ok " + caps;
            }
        });
    }

    std::unique_ptr<VethPair> pair;
    std::unique_ptr<RawSocket> far;
};

}  // namespace

TEST_F(WireHelper, ToolReceivesOnlyResponsesUnchangedWithTheirTimeStamp)
{
    HelperLink link(pair->Name());
    ASSERT_TRUE(link.Started()) << link.error.text;

    const Bytes payload = MarkedMessage(9);
    const Bytes vlanTag = {0x00, 0x05, 0xE8, 0x12};  // VLAN 5, then the protocol's EtherType
    Bytes tagged(vlanTag.size() + payload.size());
    std::copy(payload.begin(), payload.end(),
              std::copy(vlanTag.begin(), vlanTag.end(), tagged.begin()));
    const Bytes rejected[] = {
        BuildFrame(kResponseMulticast, kSwitchMac, 0x0800, payload),             // other EtherType
        BuildFrame(kResponseMulticast, kSwitchMac, 0xE813, payload),             // neighbouring one
        BuildFrame(kRequestMulticast, kSwitchMac, kProtocolEtherType, payload),  // request mcast
        BuildFrame(pair->Mac(), kSwitchMac, kProtocolEtherType, payload),        // unicast to us
        BuildFrame(kBroadcast, kSwitchMac, kProtocolEtherType, payload),         // broadcast
        BuildFrame(kResponseMulticast, kSwitchMac, 0x8100, tagged),              // 802.1Q tagged
    };
    for (int round = 1; round <= 2; ++round) {
        for (const Bytes& frame : rejected)
            ASSERT_TRUE(far->Send(frame));
        const Bytes response = BuildFrame(kResponseMulticast, kSwitchMac, kProtocolEtherType,
                                          MarkedMessage(static_cast<uint8_t>(round)));
        timeval before{};
        gettimeofday(&before, nullptr);
        ASSERT_TRUE(far->Send(response));

        uint8_t datagram[4096];
        const int n =
            ReceiveOn(link.link.receive, datagram, sizeof datagram, testsupport::kMustComeMs);
        timeval after{};
        gettimeofday(&after, nullptr);
        ASSERT_EQ(n, static_cast<int>(sizeof(wirehelper::RELAYHEADER) + response.size()));
        wirehelper::RELAYHEADER header;
        std::memcpy(&header, datagram, sizeof header);
        EXPECT_EQ(Bytes(datagram + sizeof header, datagram + n), response);
        EXPECT_EQ(header.header[2], response.size());
        EXPECT_EQ(header.header[3], response.size());
        // The kernel's receive time, in seconds and microseconds: after the
        // send began and before the relayed frame was read here.
        const double stamp = header.header[0] + header.header[1] / 1e6;
        const double sent = static_cast<double>(before.tv_sec) + before.tv_usec / 1e6;
        const double read = static_cast<double>(after.tv_sec) + after.tv_usec / 1e6;
        EXPECT_LT(header.header[1], 1000000u);
        EXPECT_GE(stamp, sent - 0.001);
        EXPECT_LE(stamp, read + 0.001);
        EXPECT_EQ(ReceiveOn(link.link.receive, datagram, sizeof datagram, 100), -1)
            << "a refused frame came through";
    }

    // The multicast membership serves instead of promiscuous mode; it goes
    // with the helper.
    EXPECT_TRUE(HasMembership(pair->Name(), "035ac400e813"));
    const int flags = InterfaceFlags(pair->Name());
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & IFF_PROMISC, 0);
    link.End();
    EXPECT_FALSE(HasMembership(pair->Name(), "035ac400e813"));
}

TEST_F(WireHelper, ResponseLongerThanTheRelayBufferArrivesCutWithItsWireLength)
{
    ASSERT_TRUE(pair->SetMtu(pair->Name(), 9000)) << pair->Error();
    ASSERT_TRUE(pair->SetMtu(pair->PeerName(), 9000)) << pair->Error();
    HelperLink link(pair->Name());
    ASSERT_TRUE(link.Started()) << link.error.text;

    // Octets that differ from their neighbours, so that any shift shows.
    const size_t kept = wirehelper::kMaxRelayedFrameOctets;
    Bytes message(kept + 1000 - 14);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 7 + i / 256);
    const Bytes response = BuildFrame(kResponseMulticast, kSwitchMac, kProtocolEtherType, message);
    ASSERT_TRUE(far->Send(response));

    uint8_t datagram[8192];
    const int n = ReceiveOn(link.link.receive, datagram, sizeof datagram, testsupport::kMustComeMs);
    ASSERT_EQ(n, static_cast<int>(sizeof(wirehelper::RELAYHEADER) + kept));
    wirehelper::RELAYHEADER header;
    std::memcpy(&header, datagram, sizeof header);
    EXPECT_EQ(header.header[2], kept);
    EXPECT_EQ(header.header[3], response.size());
    EXPECT_EQ(Bytes(datagram + sizeof header, datagram + n),
              Bytes(response.begin(), response.begin() + static_cast<std::ptrdiff_t>(kept)));
}

TEST_F(WireHelper, ToolEndsSendOnlyThisProtocolsRequestsFromTheirOwnAdapter)
{
    // A second wire: nothing may reach it through the helper of the first.
    VethPair other("qvrhlp1", "qvrhlp1p");
    ASSERT_TRUE(other.IsValid()) << other.Error();
    RawSocket otherFar(other.PeerName());
    ASSERT_TRUE(otherFar.IsValid()) << otherFar.Error();
    const gid_t group = 4242;
    HelperCopy helper(group, true);
    ASSERT_TRUE(helper.valid) << helper.error;
    HelperChoice choice(helper.path);

    const std::string name = pair->Name();
    const Bytes own =
        BuildFrame(kRequestMulticast, pair->Mac(), kProtocolEtherType, MarkedMessage(1));
    const auto forged = [&](const uint8_t* destination, const uint8_t* source, uint16_t etherType,
                            size_t length) {
        Bytes message = MarkedMessage(0xF0);
        message.resize(length - 14, 0xF0);
        return BuildFrame(destination, source, etherType, message, 0);
    };
    struct Row {
        const char* what;
        Bytes frame;
    };
    uint8_t nearlyOwn[6];
    std::memcpy(nearlyOwn, pair->Mac(), 6);
    nearlyOwn[5] ^= 0x01;
    const Row rows[] = {
        {"another EtherType", forged(kRequestMulticast, pair->Mac(), 0x88B5, 60)},
        {"the neighbouring EtherType", forged(kRequestMulticast, pair->Mac(), 0xE813, 60)},
        {"to the broadcast address", forged(kBroadcast, pair->Mac(), kProtocolEtherType, 60)},
        {"to the response multicast",
         forged(kResponseMulticast, pair->Mac(), kProtocolEtherType, 60)},
        {"to a switch's own MAC", forged(kSwitchMac, pair->Mac(), kProtocolEtherType, 60)},
        {"with a forged source", forged(kRequestMulticast, kSwitchMac, kProtocolEtherType, 60)},
        {"with the other adapter's source",
         forged(kRequestMulticast, other.Mac(), kProtocolEtherType, 60)},
        {"with its own source but for the last octet",
         forged(kRequestMulticast, nearlyOwn, kProtocolEtherType, 60)},
        {"shorter than a message", forged(kRequestMulticast, pair->Mac(), kProtocolEtherType, 59)},
        {"longer than the longest",
         forged(kRequestMulticast, pair->Mac(), kProtocolEtherType, 1601)},
        {"802.1Q tagged", forged(kRequestMulticast, pair->Mac(), 0x8100, 64)},
    };
    const int otherIndex = other.Index();
    const std::string report = RunAsNobody({group}, [&]() -> std::string {
        // The far ends' raw sockets, opened by root before the fork.
        const int inherited = PacketSockets();
        HelperLink link(name);
        if (!link.Started())
            return "no helper: " + link.error.text;
        std::string faults;
        uint32_t refused = 0;
        for (const Row& r : rows) {
            wirehelper::SENDREPLY reply;
            if (!link.Send(r.frame, reply) || reply.status != wirehelper::SEND_REFUSED ||
                reply.refused != ++refused)
                faults += std::string("not refused: ") + r.what + "; ";
            // Naming the other interface changes nothing: the pair has no address.
            sockaddr_ll address{};
            address.sll_family = AF_PACKET;
            address.sll_ifindex = otherIndex;
            address.sll_halen = 6;
            std::memcpy(address.sll_addr, kRequestMulticast, 6);
            const Bytes record = link.Request(r.frame);
            if (sendto(link.link.request, record.data(), record.size(), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&address), sizeof address) >= 0) {
                ++refused;
                if (!link.Answer(reply) || reply.status != wirehelper::SEND_REFUSED)
                    faults += std::string("sendto not refused: ") + r.what + "; ";
            }
            // The receive pair carries nothing towards the helper.
            if (send(link.link.receive, r.frame.data(), r.frame.size(), MSG_NOSIGNAL) >= 0)
                faults += std::string("receive pair took: ") + r.what + "; ";
        }
        // No packet socket of its own, and none can be made.
        if (PacketSockets() != inherited)
            faults += "holds a packet socket of the helper; ";
        const int raw = socket(AF_PACKET, SOCK_RAW, 0);
        if (raw >= 0 || errno != EPERM)
            faults += "made a packet socket; ";
        if (raw >= 0)
            close(raw);
        // The tool's own request goes out as it is.
        wirehelper::SENDREPLY reply;
        if (!link.Send(own, reply) || reply.status != wirehelper::SEND_OK ||
            reply.refused != refused)
            faults += "own request not sent; ";
        return faults.empty() ? "ok" : faults;
    });
    EXPECT_EQ(report, "ok");

    // Only the tool's own request arrived, and only on its wire: what comes
    // within firstMs, then whatever follows it within 200 ms.
    const auto seen = [](RawSocket& end, int firstMs) {
        std::vector<Bytes> frames;
        uint8_t frame[4096];
        for (int n, wait = firstMs; (n = end.Receive(frame, sizeof frame, wait)) >= 0; wait = 200)
            frames.emplace_back(frame, frame + n);
        return frames;
    };
    EXPECT_EQ(seen(*far, testsupport::kMustComeMs), std::vector<Bytes>{own});
    EXPECT_EQ(seen(otherFar, 200), std::vector<Bytes>{});
}

TEST_F(WireHelper, PacketSocketsCannotBeTakenOutOfTheRunningHelper)
{
    const gid_t group = 4242;
    HelperCopy helper(group, true);
    ASSERT_TRUE(helper.valid) << helper.error;
    HelperChoice choice(helper.path);
    const std::string name = pair->Name();
    const uint8_t* mac = pair->Mac();

    const std::string report = RunAsNobody({group}, [&]() -> std::string {
        HelperLink link(name);
        if (!link.Started())
            return "no helper: " + link.error.text;
        const pid_t pid = link.link.pid;
        const std::string process = std::to_string(pid);
        std::string faults;
        // It keeps no capability once its sockets are open.
        const std::string caps = Capabilities(process);
        if (caps != "CapPrm=0000000000000000 CapEff=0000000000000000 ")
            faults += "helper holds " + caps + "; ";
        if (DIR* d = opendir(("/proc/" + process + "/fd").c_str())) {
            closedir(d);
            faults += "its descriptor list is readable; ";
        }
        char target[256];
        for (int fd = 0; fd < 8; ++fd) {
            const std::string path = "/proc/" + process + "/fd/" + std::to_string(fd);
            if (readlink(path.c_str(), target, sizeof target) >= 0)
                faults += "descriptor link " + std::to_string(fd) + " readable; ";
            const int opened = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (opened >= 0) {
                close(opened);
                faults += "descriptor " + std::to_string(fd) + " opened; ";
            }
        }
        for (const int fd : DescriptorsTakenFrom(pid, 8))
            faults += "pidfd_getfd took " + std::to_string(fd) + "; ";
        if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0)
            faults += "ptrace attached; ";
        if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0)
            faults += "ptrace seized; ";
        // Still running and serving after all that.
        wirehelper::SENDREPLY reply;
        const Bytes request =
            BuildFrame(kRequestMulticast, mac, kProtocolEtherType, MarkedMessage(2));
        if (!link.Send(request, reply) || reply.status != wirehelper::SEND_OK)
            faults += "helper stopped serving (" + std::to_string(reply.status) + "); ";
        return faults.empty() ? "ok" : faults;
    });
    EXPECT_EQ(report, "ok");
}

// Sets the calling thread's capabilities: permitted, in effect and
// inheritable all the given mask of the first 32.
bool SetThreadCapabilities(uint32_t mask)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[0] = {mask, mask, mask};
    return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(WireHelper, NoProcessOfTheSameUserReachesTheHelperWhileItGivesUpItsCapabilities)
{
    // The helper runs with CAP_NET_RAW inherited as an ambient capability:
    // unlike a file capability, that leaves it dumpable at its start, so
    // only its own order of steps keeps it out of reach. At each capset and
    // prctl it makes, it is held (a seccomp listener) while a thread of the
    // same user without capabilities tries to take its descriptors.
    const gid_t group = 4242;
    HelperCopy helper(group, false);
    ASSERT_TRUE(helper.valid) << helper.error;
    HelperChoice choice(helper.path);
    const std::string name = pair->Name();

    const std::string report = RunAsNobody(
        {group},
        [&]() -> std::string {
            int stop[2];
            if (pipe2(stop, O_CLOEXEC) != 0)
                return "no pipe";
            int listener = -1;
            int capsets = 0;
            std::string faults;
            // Set once the helper has answered that its sockets are open: its
            // start-up is over (the sanitizer's leak check at its end makes it
            // dumpable again, to look at itself).
            std::atomic<bool> opened = false;
            platform::Event capless;
            platform::Event armed;
            // Started before the filter, so its own calls are not held.
            std::thread watcher([&] {
                if (!SetThreadCapabilities(0))
                    faults += "watcher kept its capabilities; ";
                capless.Set();
                platform::WaitForEvent(armed, platform::kInfinite);
                for (;;) {
                    pollfd p[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
                    if (poll(p, 2, -1) < 0 || p[1].revents || !(p[0].revents & POLLIN))
                        return;
                    seccomp_notif call{};
                    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0)
                        continue;
                    const bool isCapset = call.data.nr == SYS_capset && !opened;
                    capsets += isCapset;
                    const std::string what =
                        isCapset
                            ? "capset"
                            : "prctl(" + std::to_string(static_cast<int>(call.data.args[0])) + ")";
                    std::string taken;
                    if (!opened)
                        for (const int fd : DescriptorsTakenFrom(static_cast<pid_t>(call.pid), 16))
                            taken += " " + std::to_string(fd);
                    if (!taken.empty())
                        faults += "at " + what + " took descriptors" + taken + "; ";
                    seccomp_notif_resp answer{};
                    answer.id = call.id;
                    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
                }
            });
            platform::WaitForEvent(capless, platform::kInfinite);
            const sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_capset, 2, 0),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 1, 0),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            };
            sock_fprog program{static_cast<unsigned short>(std::size(filter)),
                               const_cast<sock_filter*>(filter)};
            const uint32_t netRaw = 1u << CAP_NET_RAW;
            std::string setup;
            if (!SetThreadCapabilities(netRaw) ||
                prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) != 0)
                setup = "no ambient CAP_NET_RAW";
            else if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                     (listener = static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                          SECCOMP_FILTER_FLAG_NEW_LISTENER,
                                                          &program))) < 0)
                setup = "no seccomp listener";
            armed.Set();
            if (setup.empty()) {
                HelperLink link(name);
                if (!link.Started())
                    setup = "no helper: " + link.error.text;
                opened = true;
            }
            [[maybe_unused]] ssize_t n = write(stop[1], "", 1);
            watcher.join();
            for (int fd : {stop[0], stop[1], listener})
                if (fd >= 0)
                    close(fd);
            if (!setup.empty())
                return setup;
            if (capsets == 0)
                faults += "the helper gave up no capability; ";
            return faults.empty() ? "ok" : faults;
        },
        true);
    EXPECT_EQ(report, "ok");
}

TEST_F(WireHelper, HelperEndsWhenTheToolsEndClosesOrTheToolDies)
{
    // Orphaned helpers come to this process, which can then see them end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    struct Row {
        const char* how;
        bool killTool;
        bool endsHeldElsewhere;  // a process the tool forked keeps its ends open
    };
    const Row rows[] = {
        {"the tool closes its end", false, false},
        {"the tool is killed", true, false},
        {"the tool is killed while a child of it holds its ends", true, true},
    };
    for (const Row& r : rows) {
        int report[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        const pid_t tool = fork();
        ASSERT_GE(tool, 0);
        if (tool == 0) {
            close(report[0]);
            HelperLink link(pair->Name());
            pid_t pids[2] = {link.Started() ? link.link.pid : -1, -1};
            if (r.endsHeldElsewhere) {
                pids[1] = fork();
                if (pids[1] == 0) {
                    pause();
                    _exit(0);
                }
            }
            [[maybe_unused]] ssize_t n = write(report[1], pids, sizeof pids);
            if (!r.killTool) {
                close(link.link.request);
                close(link.link.receive);
            }
            pause();
            _exit(0);
        }
        close(report[1]);
        pid_t pids[2] = {-1, -1};
        ASSERT_EQ(read(report[0], pids, sizeof pids), static_cast<ssize_t>(sizeof pids)) << r.how;
        close(report[0]);
        ASSERT_GT(pids[0], 0) << r.how;
        const int helperProcess = static_cast<int>(syscall(SYS_pidfd_open, pids[0], 0));
        ASSERT_GE(helperProcess, 0) << r.how;
        if (r.killTool) {
            kill(tool, SIGKILL);
            waitpid(tool, nullptr, 0);
        }
        pollfd p{helperProcess, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, testsupport::kMustComeMs), 1)
            << "the helper did not end when " << r.how;
        close(helperProcess);
        if (!r.killTool) {
            kill(tool, SIGKILL);
            waitpid(tool, nullptr, 0);
        }
        if (pids[1] > 0) {
            kill(pids[1], SIGKILL);
            waitpid(pids[1], nullptr, 0);
        }
        // Reaps the helper, now a child of this process; kills one that still runs.
        kill(pids[0], SIGKILL);
        waitpid(pids[0], nullptr, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

TEST_F(WireHelper, RefusesNamesThatAreNoUsableAdapterAndLeavesNothingOpen)
{
    struct Row {
        std::string name;
        const char* why;
    };
    const Row rows[] = {
        {"lo", "the loopback"},   {"qvrmissing0", "no such interface"},
        {"", "an empty name"},    {"qvrhlp0-and-more", "longer than an interface name"},
        {"../qvrhlp0", "a path"}, {pair->Name() + "\n", "the adapter's name with a line end"},
    };
    const int before = OpenDescriptors();
    for (const Row& r : rows) {
        CNetInterface::HELPERLINK link;
        link.request = 7;
        ERRORINFO error;
        EXPECT_EQ(CNetInterface::StartHelper(r.name, link, error), 0) << r.why;
        EXPECT_EQ(error.code, ERR_DEVICE_OPEN_FAILED) << r.why;
        EXPECT_EQ(error.text, r.name + " is not a usable Ethernet adapter") << r.why;
        EXPECT_EQ(link.pid, -1) << r.why;
        EXPECT_EQ(link.request, -1) << r.why;
        EXPECT_EQ(link.receive, -1) << r.why;
    }
    EXPECT_EQ(OpenDescriptors(), before);

    // The same helper serves the veth end, one process per start.
    for (int round = 0; round < 2; ++round) {
        HelperLink link(pair->Name());
        ASSERT_TRUE(link.Started()) << link.error.text;
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(WireHelper, OrdinaryUserInTheHelpersGroupWorksWithoutACapability)
{
    const gid_t group = 4242;  // a group only the child is given
    HelperCopy helper(group, true);
    ASSERT_TRUE(helper.valid) << helper.error;
    HelperChoice choice(helper.path);

    const std::string report = OpenAsNobody({group});
    EXPECT_EQ(report, "ok CapPrm=0000000000000000 CapEff=0000000000000000 ");
}

TEST_F(WireHelper, WithoutHelperGroupOrCapabilityTheMessageNamesTheCommand)
{
    const gid_t group = 4242;
    HelperCopy withCapability(group, true);
    ASSERT_TRUE(withCapability.valid) << withCapability.error;
    HelperCopy withoutCapability(group, false);
    ASSERT_TRUE(withoutCapability.valid) << withoutCapability.error;
    const struct group* named = getgrgid(group);
    const std::string groupName = named ? named->gr_name : std::to_string(group);
    const std::string missing = withCapability.folder + "/none/" + wirehelper::kHelperFileName;

    struct Row {
        const char* what;
        std::string helper;
        std::vector<gid_t> groups;
        std::string detail;
    };
    const Row rows[] = {
        {"no helper",
         missing,
         {group},
         "the wire helper " + missing + " is missing; install it with: sudo bash " +
             QVR_INSTALL_SCRIPT},
        {"not in the group",
         withCapability.path,
         {},
         "only the group " + groupName + " may run the wire helper " + withCapability.path +
             " and the user nobody is not in it; add the user with: sudo usermod -aG " + groupName +
             " nobody (then log in again)"},
        {"helper without its capability",
         withoutCapability.path,
         {group},
         "the wire helper " + withoutCapability.path +
             " lacks the capability CAP_NET_RAW; grant it once with: sudo setcap cap_net_raw+ep " +
             withoutCapability.path},
    };
    for (const Row& r : rows) {
        HelperChoice choice(r.helper);
        EXPECT_EQ(OpenAsNobody(r.groups), "OpenAdapter 46 " + r.detail) << r.what;
    }
}

// A helper owned root:root (made by hand, or a broken install), or by a
// system group that is not the installer's: joining that group would give
// far more than this protocol, so the advice is the installer, never
// usermod. A helper of the installer's group or of an ordinary one is
// advised as above.
TEST_F(WireHelper, HelperOfRootsOrAnotherSystemGroupIsAdvisedToBeInstalledAgain)
{
    const gid_t systemGroup = 1;  // daemon on Debian: a static system group
    HelperCopy rootGroup(0, true);
    ASSERT_TRUE(rootGroup.valid) << rootGroup.error;
    HelperCopy otherSystemGroup(systemGroup, true);
    ASSERT_TRUE(otherSystemGroup.valid) << otherSystemGroup.error;
    const struct group* named = getgrgid(systemGroup);
    const std::string systemName = named ? named->gr_name : std::to_string(systemGroup);
    ASSERT_NE(systemName, "qvr");
    const std::string installer = QVR_INSTALL_SCRIPT;

    struct Row {
        const char* what;
        std::string helper;
        int32_t language;
        std::string detail;
    };
    const Row rows[] = {
        {"root's group", rootGroup.path, 0,
         "the wire helper " + rootGroup.path +
             " is not installed for a group of its own (its group is root); install it with: "
             "sudo bash " +
             installer},
        {"root's group, Japanese", rootGroup.path, 1,
         "ワイヤーヘルパー " + rootGroup.path +
             " は専用のグループ向けにインストールされていません (グループ: root)。"
             "次のコマンドでインストールしてください: sudo bash " +
             installer},
        {"another system group", otherSystemGroup.path, 0,
         "the wire helper " + otherSystemGroup.path +
             " is not installed for a group of its own (its group is " + systemName +
             "); install it with: sudo bash " + installer},
    };
    for (const Row& r : rows) {
        HelperChoice choice(r.helper);
        const std::string report = OpenAsNobody({}, r.language);
        EXPECT_EQ(report, "OpenAdapter 46 " + r.detail) << r.what;
        EXPECT_EQ(report.find("usermod"), std::string::npos) << r.what;
    }
}
