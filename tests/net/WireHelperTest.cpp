// qvr-wire-helper and the tool's side of the handover, on a veth wire in the
// test's private namespace: what the handed sockets let through, that their
// filter cannot be replaced, which names the helper refuses, and what an
// ordinary user gets with and without the helper's group.

#include "platform/Event.h"
#include "platform/wirehelper/WireHandover.h"
#include "protocol/NetInterface.h"
#include "tests/net/VethPair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <net/if.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

// The hexadecimal capability sets of /proc/self/status, "CapPrm=... CapEff=...".
std::string OwnCapabilities()
{
    std::ifstream status("/proc/self/status");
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
// returns what the child wrote; body's text is the child's report.
std::string RunAsNobody(const std::vector<gid_t>& groups, const std::function<std::string()>& body)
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
        if (setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0)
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
    std::string OpenAsNobody(const std::vector<gid_t>& groups)
    {
        const std::string name = pair->Name();
        RawSocket* farEnd = far.get();  // the child keeps the open descriptor
        return RunAsNobody(groups, [&]() -> std::string {
            CNetInterface net;
            platform::Event received;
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
            const std::string caps = OwnCapabilities();
            farEnd->Send(
                BuildFrame(kResponseMulticast, kSwitchMac, kProtocolEtherType, MarkedMessage(5)));
            if (platform::WaitForEvent(received, 2000) != 0 || net.GetPacketCount() != 1)
                return "no response queued; " + caps;
            const Bytes request = MarkedMessage(6);
            if (!net.SendPacket(request.data(), 46))
                return "SendPacket " + net.lastError.text;
            uint8_t frame[2048];
            for (;;) {
                const int n = farEnd->Receive(frame, sizeof frame, 2000);
                if (n < 0)
                    return "no request at the far end; " + caps;
                if (n == 60 && frame[12] == 0xE8 && frame[13] == 0x12 && frame[15] == 6)
                    return "ok " + caps;
            }
        });
    }

    std::unique_ptr<VethPair> pair;
    std::unique_ptr<RawSocket> far;
};

}  // namespace

TEST_F(WireHelper, HandedCaptureSocketPassesOnlyResponsesAndItsFilterIsLocked)
{
    int capture = -1;
    int send = -1;
    ERRORINFO error;
    ASSERT_EQ(CNetInterface::RequestSockets(pair->Name(), &capture, &send, error), 1) << error.text;

    const Bytes payload = MarkedMessage(9);
    const Bytes vlanTag = {0x00, 0x05, 0xE8, 0x12};  // VLAN 5, then the protocol's EtherType
    Bytes tagged(vlanTag.size() + payload.size());
    std::copy(payload.begin(), payload.end(), std::copy(vlanTag.begin(), vlanTag.end(), tagged.begin()));
    const Bytes rejected[] = {
        BuildFrame(kResponseMulticast, kSwitchMac, 0x0800, payload),             // other EtherType
        BuildFrame(kResponseMulticast, kSwitchMac, 0xE813, payload),             // neighbouring one
        BuildFrame(kRequestMulticast, kSwitchMac, kProtocolEtherType, payload),  // request mcast
        BuildFrame(pair->Mac(), kSwitchMac, kProtocolEtherType, payload),        // unicast to us
        BuildFrame(kBroadcast, kSwitchMac, kProtocolEtherType, payload),         // broadcast
        BuildFrame(kResponseMulticast, kSwitchMac, 0x8100, tagged),              // 802.1Q tagged
    };
    for (const Bytes& frame : rejected)
        ASSERT_TRUE(far->Send(frame));
    const auto response = [](uint8_t mark) {
        return BuildFrame(kResponseMulticast, kSwitchMac, kProtocolEtherType, MarkedMessage(mark));
    };
    ASSERT_TRUE(far->Send(response(1)));

    uint8_t buffer[2048];
    ASSERT_EQ(ReceiveOn(capture, buffer, sizeof buffer, 1000), 60);
    EXPECT_EQ(buffer[15], 1);
    EXPECT_EQ(ReceiveOn(capture, buffer, sizeof buffer, 100), -1) << "a refused frame came through";
    EXPECT_EQ(ReceiveOn(send, buffer, sizeof buffer, 0), -1) << "the send socket received";

    // Neither socket's filter can be replaced or removed.
    sock_filter acceptAll = BPF_STMT(BPF_RET | BPF_K, 0xFFFF);
    sock_fprog program{1, &acceptAll};
    for (int fd : {capture, send}) {
        errno = 0;
        EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program), -1);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0), -1);
        const int zero = 0;
        EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &zero, sizeof zero), -1);
    }
    for (const Bytes& frame : rejected)
        ASSERT_TRUE(far->Send(frame));
    ASSERT_TRUE(far->Send(response(2)));
    ASSERT_EQ(ReceiveOn(capture, buffer, sizeof buffer, 1000), 60);
    EXPECT_EQ(buffer[15], 2);
    EXPECT_EQ(ReceiveOn(capture, buffer, sizeof buffer, 100), -1);

    // The multicast membership serves instead of promiscuous mode; it goes
    // with the socket.
    EXPECT_TRUE(HasMembership(pair->Name(), "035ac400e813"));
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", pair->Name().c_str());
    ASSERT_EQ(ioctl(capture, SIOCGIFFLAGS, &request), 0);
    EXPECT_EQ(request.ifr_flags & IFF_PROMISC, 0);
    close(capture);
    close(send);
    EXPECT_FALSE(HasMembership(pair->Name(), "035ac400e813"));
}

TEST_F(WireHelper, RefusesNamesThatAreNoUsableAdapterAndLeavesNothingOpen)
{
    struct Row {
        std::string name;
        const char* why;
    };
    const Row rows[] = {
        {"lo", "the loopback"},
        {"qvrmissing0", "no such interface"},
        {"", "an empty name"},
        {"qvrhlp0-and-more", "longer than an interface name"},
        {"../qvrhlp0", "a path"},
        {pair->Name() + "\n", "the adapter's name with a line end"},
    };
    const int before = OpenDescriptors();
    for (const Row& r : rows) {
        int capture = 7;
        int send = 7;
        ERRORINFO error;
        EXPECT_EQ(CNetInterface::RequestSockets(r.name, &capture, &send, error), 0) << r.why;
        EXPECT_EQ(error.code, ERR_DEVICE_OPEN_FAILED) << r.why;
        EXPECT_EQ(error.text, r.name + " is not a usable Ethernet adapter") << r.why;
        EXPECT_EQ(capture, -1) << r.why;
        EXPECT_EQ(send, -1) << r.why;
    }
    EXPECT_EQ(OpenDescriptors(), before);

    // The same helper hands over the veth end, once per request.
    for (int round = 0; round < 2; ++round) {
        int capture = -1;
        int send = -1;
        ERRORINFO error;
        ASSERT_EQ(CNetInterface::RequestSockets(pair->Name(), &capture, &send, error), 1)
            << error.text;
        EXPECT_NE(capture, send);
        close(capture);
        close(send);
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
        {"no helper", missing, {group},
         "the wire helper " + missing + " is missing; install it with: sudo bash " +
             QVR_INSTALL_SCRIPT},
        {"not in the group", withCapability.path, {},
         "only the group " + groupName + " may run the wire helper " + withCapability.path +
             " and the user nobody is not in it; add the user with: sudo usermod -aG " +
             groupName + " nobody (then log in again)"},
        {"helper without its capability", withoutCapability.path, {group},
         "the wire helper " + withoutCapability.path +
             " lacks the capability CAP_NET_RAW; grant it once with: sudo setcap cap_net_raw+ep " +
             withoutCapability.path},
    };
    for (const Row& r : rows) {
        HelperChoice choice(r.helper);
        EXPECT_EQ(OpenAsNobody(r.groups), "OpenAdapter 46 " + r.detail) << r.what;
    }
}
