/*
 * Sets up a virtual Ethernet link for wire tests, drives its far end with raw frames and builds
 * the frames to send. Creation runs the ip program to add the pair, turns IPv6 off on both ends,
 * brings them up, waits for the kernel to report both links operational and then reads the MACs.
 * Creation, the setters and the raw socket refuse to work outside a private network namespace;
 * deletion makes no check itself, since it is reached only after creation has passed it.
 */
#include "tests/net/VethPair.h"

#include "platform/NetAdapters.h"
#include "tests/support/Waits.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <net/ethernet.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nettest {

namespace {

// IFNAMSIZ is 16 with the terminating zero, so 15 characters fit an ifreq uncut.
constexpr size_t kMaxIfName = 15;

// Two paths lead to the same namespace exactly when their inodes match. 0 stands for a path that
// cannot be read.
ino_t NetnsInode(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

bool WriteIpv6Disable(const std::string& ifName, bool disable)
{
    const std::string path = "/proc/sys/net/ipv6/conf/" + ifName + "/disable_ipv6";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return disable && errno == ENOENT;  // a kernel without IPv6 has nothing to silence
    const bool ok = std::fputs(disable ? "1\n" : "0\n", f) >= 0;
    // The text is buffered, so a refusal by the kernel may show only when fclose flushes it.
    // fclose comes first in the expression so that the file is closed even after a failed fputs.
    return std::fclose(f) == 0 && ok;
}

// Writes to mac only on success, so a failed read leaves the earlier address in place.
bool ReadMac(const std::string& ifName, uint8_t* mac)
{
    // The socket carries no traffic; it is only a handle for the interface ioctl.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq req{};
    std::strncpy(req.ifr_name, ifName.c_str(), IFNAMSIZ - 1);
    const bool ok = ioctl(s, SIOCGIFHWADDR, &req) == 0;
    if (ok)
        std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    close(s);
    return ok;
}

}  // namespace

// The first argument is both the program to look up and its argv[0], so args must not be empty.
bool Run(std::initializer_list<const char*> args, std::string& error)
{
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, hence the comparison with 0.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        error = std::string("cannot run ") + argv[0];
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay unreaped and status
    // would still read as success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The number shown is the raw wait status, not the exit code: an exit with 2 appears as
        // 512.
        error = std::string(argv[0]) + " " + (args.size() > 1 ? args.begin()[1] : "") +
                " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool InPrivateNetns()
{
    const char* flag = std::getenv("QVR_TEST_NETNS");
    if (!flag || std::strcmp(flag, "1") != 0)
        return false;
    // run-in-netns.sh execs the test through unshare, so the process that
    // started it (ctest) still lives in the namespace the test left. Process 1
    // is often unreadable in a container, so the parent is the reference.
    const ino_t own = NetnsInode("/proc/self/ns/net");
    const std::string parentPath = "/proc/" + std::to_string(getppid()) + "/ns/net";
    const ino_t parent = NetnsInode(parentPath.c_str());
    // An unreadable namespace link gives 0 and counts as not private, so doubt leads to refusal.
    return own != 0 && parent != 0 && own != parent;
}

VethPair::VethPair(const std::string& name_, const std::string& peerName)
    : name(name_), peer(peerName)
{
    valid = Create();
}

// An invalid pair is left alone: Create has already removed what it added, and when the add itself
// failed, an interface of that name belongs to someone else.
VethPair::~VethPair()
{
    if (valid)
        Delete();
}

bool VethPair::Create()
{
    if (!InPrivateNetns()) {
        error = "refusing to create a veth pair outside a private network namespace";
        return false;
    }
    if (name.empty() || peer.empty() || name.size() > kMaxIfName || peer.size() > kMaxIfName ||
        name == peer) {
        error = "veth names must be distinct, 1 to 15 characters";
        return false;
    }
    if (!Run({"ip", "link", "add", name.c_str(), "type", "veth", "peer", "name", peer.c_str()},
             error))
        return false;
    // Done while both ends are still down, so the kernel gets no chance to send IPv6 frames when
    // they come up.
    for (const std::string* n : {&name, &peer}) {
        if (!WriteIpv6Disable(*n, true)) {
            error = "cannot turn IPv6 off on " + *n;
            Delete();
            return false;
        }
    }
    // The first SetUp finds the peer down and returns without waiting; the second finds both up
    // and waits for the links.
    if (!SetUp(name, true) || !SetUp(peer, true) || !ReadMac(name, mac) ||
        !ReadMac(peer, peerMac)) {
        // SetUp may have left a more exact text; ReadMac leaves none.
        if (error.empty())
            error = "cannot bring the veth pair up";
        Delete();
        return false;
    }
    return true;
}

// Does not clear valid; Recreate sets it anew right after.
void VethPair::Delete()
{
    std::string ignored;
    // Deleting one end removes both.
    Run({"ip", "link", "del", name.c_str()}, ignored);
}

bool VethPair::Recreate()
{
    // After a failed creation there is nothing to delete, so Recreate can also serve as another
    // try.
    if (valid)
        Delete();
    valid = Create();
    return valid;
}

int VethPair::Index() const
{
    return static_cast<int>(if_nametoindex(name.c_str()));
}

int VethPair::PeerIndex() const
{
    return static_cast<int>(if_nametoindex(peer.c_str()));
}

bool VethPair::IsOurs(const std::string& ifName) const
{
    return valid && InPrivateNetns() && (ifName == name || ifName == peer);
}

bool VethPair::AddAddress(const std::string& ifName, const std::string& cidr)
{
    if (!IsOurs(ifName))
        return false;
    // Only IPv6 addresses contain a colon, so it picks the form of the command.
    if (cidr.find(':') != std::string::npos)  // no duplicate detection delay for IPv6
        return Run({"ip", "addr", "add", cidr.c_str(), "dev", ifName.c_str(), "nodad"}, error);
    return Run({"ip", "addr", "add", cidr.c_str(), "dev", ifName.c_str()}, error);
}

bool VethPair::SetIpv6(const std::string& ifName, bool on)
{
    return IsOurs(ifName) && WriteIpv6Disable(ifName, !on);
}

bool VethPair::SetMtu(const std::string& ifName, int mtu)
{
    if (!IsOurs(ifName))
        return false;
    const std::string text = std::to_string(mtu);
    return Run({"ip", "link", "set", "dev", ifName.c_str(), "mtu", text.c_str()}, error);
}

bool VethPair::SetMac(const std::string& ifName, const uint8_t* newMac)
{
    if (!IsOurs(ifName))
        return false;
    // Six pairs of digits, five colons and the terminating zero make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", newMac[0], newMac[1],
                  newMac[2], newMac[3], newMac[4], newMac[5]);
    // Both addresses are read back from the kernel, so Mac() and PeerMac() show what is really
    // set.
    return Run({"ip", "link", "set", "dev", ifName.c_str(), "address", text}, error) &&
           ReadMac(name, mac) && ReadMac(peer, peerMac);
}

bool VethPair::SetUp(const std::string& ifName, bool up)
{
    // Also used by Create before the pair counts as valid.
    if (!InPrivateNetns() || (ifName != name && ifName != peer))
        return false;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq req{};
    std::strncpy(req.ifr_name, ifName.c_str(), IFNAMSIZ - 1);
    // The current flags are read first so that only IFF_UP changes and the others are kept.
    bool ok = ioctl(s, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        if (up)
            req.ifr_flags |= IFF_UP;
        else
            req.ifr_flags &= ~IFF_UP;
        ok = ioctl(s, SIOCSIFFLAGS, &req) == 0;
    }
    if (!ok)
        error = "cannot set " + ifName + (up ? " up: " : " down: ") + std::strerror(errno);
    // Whether the other end is up decides whether both links come up.
    bool otherUp = false;
    if (ok && up) {
        ifreq other{};
        std::strncpy(other.ifr_name, (ifName == name ? peer : name).c_str(), IFNAMSIZ - 1);
        otherUp = ioctl(s, SIOCGIFFLAGS, &other) == 0 && (other.ifr_flags & IFF_UP) != 0;
    }
    close(s);
    // Waiting with the other end down would only run into the timeout, as neither link can come up
    // then.
    if (ok && otherUp && !WaitForLinksUp(testsupport::kMustComeMs)) {
        error = "the links of " + name + " and " + peer + " did not come up";
        return false;
    }
    return ok;
}

bool VethPair::WaitForLinksUp(int timeoutMs)
{
    // The kernel turns a veth end's carrier on at once but lets its queue
    // pass frames only when its link-state work has run (the operational
    // status turns up then); on a busy machine that takes a while.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each round lists the adapters afresh, and a failed listing counts as none up. The deadline
    // is checked after the look, so even a timeout of 0 looks once.
    for (;;) {
        std::vector<platform::NETADAPTER> adapters;
        int errorNumber = 0;
        int up = 0;
        if (platform::ListNetAdapters(adapters, errorNumber))
            for (const platform::NETADAPTER& adapter : adapters)
                if ((adapter.name == name || adapter.name == peer) &&
                    adapter.operStatus == platform::OPER_UP)
                    ++up;
        // Two matches mean both ends, because Create insists on distinct names.
        if (up == 2)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

RawSocket::RawSocket(const std::string& ifName)
{
    if (!InPrivateNetns()) {
        error = "refusing to open a raw socket outside a private network namespace";
        return;
    }
    ifIndex = static_cast<int>(if_nametoindex(ifName.c_str()));
    if (ifIndex == 0) {
        error = "no interface " + ifName;
        return;
    }
    fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return;
    }
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(ETH_P_ALL);
    addr.sll_ifindex = ifIndex;
    // Promiscuous mode lets in frames addressed to other MACs. The membership belongs to the
    // socket and ends when it is closed.
    packet_mreq mreq{};
    mreq.mr_ifindex = ifIndex;
    mreq.mr_type = PACKET_MR_PROMISC;
    // Room for bursts a test sends before it reads.
    const int bufferSize = 4 << 20;
    // Asks for 4 MiB, past the system's usual limit, which needs privilege. The result is ignored:
    // on failure the socket keeps its default buffer.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
        close(fd);
        // Makes IsValid() false and keeps the destructor from closing the descriptor a second
        // time.
        fd = -1;
    }
}

RawSocket::~RawSocket()
{
    if (fd >= 0)
        close(fd);
}

bool RawSocket::Send(const uint8_t* frame, size_t length)
{
    if (fd < 0)
        return false;
    return send(fd, frame, length, 0) == static_cast<ssize_t>(length);
}

int RawSocket::Receive(uint8_t* buffer, size_t capacity, int timeoutMs)
{
    if (fd < 0)
        return -1;
    // Fixed once, so that interrupted waits and skipped frames do not extend the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A negative timeout would make poll wait forever, so a passed deadline becomes 0, which
        // still picks up a frame already queued.
        const int n = poll(&p, 1, std::max<int>(0, static_cast<int>(left.count())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        sockaddr_ll from{};
        socklen_t fromLen = sizeof from;
        // A frame longer than capacity is cut, and the count returned is then that of the cut
        // frame.
        const ssize_t got =
            recvfrom(fd, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0)
            return -1;
        // A packet socket for all protocols also sees what this host sends out on the interface;
        // only frames arriving from the far end count here.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        return static_cast<int>(got);
    }
}

// minLength only pads, it never cuts: a 10-octet payload gives 24 octets filled up to 60, a
// 100-octet one gives 114. dst and src must each hold 6 octets.
std::vector<uint8_t> BuildFrame(const uint8_t* dst, const uint8_t* src, uint16_t etherType,
                                const std::vector<uint8_t>& payload, size_t minLength)
{
    // Sized once and filled in place (GCC 12 warns falsely of array bounds
    // on inserts into a vector that has to grow).
    std::vector<uint8_t> frame(std::max(minLength, 14 + payload.size()), 0);
    std::copy(dst, dst + 6, frame.begin());
    std::copy(src, src + 6, frame.begin() + 6);
    // 0x86DD is stored as 0x86, then 0xDD.
    frame[12] = static_cast<uint8_t>(etherType >> 8);
    frame[13] = static_cast<uint8_t>(etherType & 0xFF);
    std::copy(payload.begin(), payload.end(), frame.begin() + 14);
    return frame;
}

// With the 14-octet header the 46 octets make exactly the default 60, so BuildFrame adds no
// padding and 0xEE is the last octet of the frame.
std::vector<uint8_t> MarkedMessage(uint8_t mark)
{
    std::vector<uint8_t> m(46, 0);
    m[0] = 0x30;
    m[1] = mark;
    m[45] = 0xEE;
    return m;
}

}  // namespace nettest
