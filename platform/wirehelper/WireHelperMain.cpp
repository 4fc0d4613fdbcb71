// qvr-wire-helper: the only program of the tool that opens packet sockets.
// Started by the tool as "qvr-wire-helper <interface>" with its standard
// input one end of the request pair and its standard output one end of the
// receive pair (WireRelay.h). It checks that the interface is a usable
// Ethernet adapter, opens the capture socket (response filter installed and
// locked in the kernel, membership of the response multicast instead of
// promiscuous mode) and the send socket (receives nothing), then gives up
// every capability and stays running: it passes to the tool every frame the
// capture socket lets through, and sends only the tool's frames that are a
// request of this protocol from the adapter's own MAC. No packet socket
// leaves it. It reads no environment, writes no file and sends on no other
// interface; it ends when the tool's end of the request pair closes or the
// tool dies.

#include "platform/NetAdapters.h"
#include "platform/wirehelper/WireRelay.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

using namespace wirehelper;

namespace {

constexpr uint32_t kSnapLength = 65535;
// While the link is down the capture socket is looked at this often for an
// adapter that went.
constexpr int kLinkDownPollMs = 50;
// Frames passed on in one go before a waiting request is looked at.
constexpr int kRelayBatch = 64;

constexpr uint32_t Octets(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Destination octets 0-3 and 4-5, EtherType at 12-13, no VLAN tag in the
// packet's metadata (the kernel moves a received tag out of the frame).
const sock_filter kResponseFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Octets(kAcceptedDestination, 4), 0, 7),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Octets(kAcceptedDestination + 4, 2), 0, 5),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAcceptedEtherType, 0, 3),
    BPF_STMT(BPF_LD | BPF_B | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_VLAN_TAG_PRESENT)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kSnapLength),
    BPF_STMT(BPF_RET | BPF_K, 0),
};

const sock_filter kRejectAll[] = {
    BPF_STMT(BPF_RET | BPF_K, 0),
};

pid_t parentAtStart = 0;

// The parent-death signal also comes when only the thread that started the
// helper ends; the helper ends when the tool's process is gone.
void OnParentDeath(int)
{
    if (getppid() != parentAtStart)
        _exit(0);
}

bool SendRecord(int fd, const void* record, size_t length)
{
    ssize_t n;
    do {
        n = send(fd, record, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(length);
}

OPENREPLY Failed(int32_t status, const char* step, int errorNumber)
{
    OPENREPLY reply;
    reply.status = status;
    reply.errorNumber = errorNumber;
    std::snprintf(reply.step, sizeof reply.step, "%s", step);
    return reply;
}

bool IsSeqPacketPair(int fd)
{
    int type = 0;
    socklen_t length = sizeof type;
    return SocketDomain(fd) == AF_UNIX &&
           getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

// The interface index of a usable Ethernet adapter of that name, else 0.
int UsableAdapterIndex(const char* name)
{
    const size_t length = std::strlen(name);
    if (length == 0 || length >= IFNAMSIZ)
        return 0;
    std::vector<platform::NETADAPTER> adapters;
    int errorNumber = 0;
    if (!platform::ListNetAdapters(adapters, errorNumber))
        return 0;
    for (const platform::NETADAPTER& a : adapters) {
        if (a.name == name && platform::IsEthernetAdapter(a))
            return a.ifIndex;
    }
    return 0;
}

// A packet socket with the filter attached and locked before it is bound,
// so it never holds a frame the filter would refuse. protocol 0 binds no
// receive hook at all.
int OpenPacketSocket(int ifIndex, const sock_filter* filter, size_t length, uint16_t protocol,
                     bool capture, OPENREPLY& failure)
{
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const bool refused = errno == EPERM || errno == EACCES;
        failure = Failed(refused ? OPEN_NO_CAPABILITY : OPEN_FAILED, "socket", errno);
        return -1;
    }
    sock_fprog program{static_cast<unsigned short>(length), const_cast<sock_filter*>(filter)};
    const int one = 1;
    const char* step = nullptr;
    if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
        step = "attach filter";
    } else if (setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &one, sizeof one) != 0) {
        step = "lock filter";
    } else if (capture) {
        packet_mreq membership{};
        membership.mr_ifindex = ifIndex;
        membership.mr_type = PACKET_MR_MULTICAST;
        membership.mr_alen = 6;
        std::memcpy(membership.mr_address, kAcceptedDestination, 6);
        if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
            step = "multicast membership";
        else if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &one, sizeof one) != 0)
            step = "time stamps";
    }
    if (!step) {
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(protocol);
        address.sll_ifindex = ifIndex;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            step = "bind";
    }
    if (step) {
        failure = Failed(OPEN_FAILED, step, errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Gives up every capability for good: the open sockets go on working
// without one. Non-dumpable, so that a process of the same user can neither
// trace the helper nor take a descriptor out of it; that comes first, as
// without a capability the helper would be in such a process's reach (the
// kernel makes it non-dumpable at its start only when it got the
// capability from its file).
bool DropPrivileges()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && syscall(SYS_capset, &header, data) == 0 &&
           prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

// A packet socket whose interface was unregistered is bound to no index.
bool AdapterGone(int fd)
{
    sockaddr_ll address{};
    socklen_t length = sizeof address;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
           address.sll_ifindex <= 0;
}

class Relay {
public:
    Relay(int capture_, int send_) : capture(capture_), sendSocket(send_) {}

    int Run()
    {
        for (;;) {
            pollfd fds[2] = {{kRequestDescriptor, POLLIN, 0}, {capture, POLLIN, 0}};
            const int count = capture >= 0 ? 2 : 1;
            const int ready = poll(fds, count, linkDown ? kLinkDownPollMs : -1);
            if (ready < 0 && errno != EINTR)
                return 1;
            if (ready < 0)
                continue;
            if (count == 2 && fds[1].revents)
                PassFrames();
            else if (count == 2 && ready == 0 && AdapterGone(capture))
                StopCapture();
            if (fds[0].revents && !ServeRequest())
                return 0;
        }
    }

private:
    // One frame from the tool: sent when it is a request of this protocol
    // from this adapter, else refused; answered either way, with the
    // request's number. False when the tool's end is closed.
    bool ServeRequest()
    {
        SENDREQUEST request;
        ssize_t received;
        do {
            received = recv(kRequestDescriptor, &request, sizeof request, MSG_TRUNC | MSG_DONTWAIT);
        } while (received < 0 && errno == EINTR);
        if (received < 0)
            return errno == EAGAIN;
        if (received == 0)
            return false;
        SENDREPLY reply;
        // A record too short to hold its number holds no frame: refused, answered as number 0.
        const ssize_t n = received - kSendRequestHeaderOctets;
        if (n >= 0)
            reply.sequence = request.sequence;
        const uint8_t* frame = request.frame;
        // The adapter's address as it is now: it may have been changed.
        sockaddr_ll own{};
        socklen_t size = sizeof own;
        if (getsockname(sendSocket, reinterpret_cast<sockaddr*>(&own), &size) != 0 ||
            own.sll_ifindex <= 0 || own.sll_halen != 6) {
            // The adapter went: nothing can be sent any more.
            reply.errorNumber = ENXIO;
        } else if (!IsOwnRequest(frame, n, own.sll_addr)) {
            ++refused;
            reply.status = SEND_REFUSED;
        } else {
            ssize_t sent;
            do {
                sent = send(sendSocket, frame, static_cast<size_t>(n), MSG_NOSIGNAL);
            } while (sent < 0 && errno == EINTR);
            reply.status = sent == n ? SEND_OK : SEND_FAILED;
            reply.errorNumber = sent < 0 ? errno : 0;
        }
        reply.refused = refused;
        return SendRecord(kRequestDescriptor, &reply, sizeof reply);
    }

    static bool IsOwnRequest(const uint8_t* frame, ssize_t length, const uint8_t* ownMac)
    {
        return length >= kMinSentFrameOctets && length <= kMaxSentFrameOctets &&
               std::memcmp(frame, kSentDestination, 6) == 0 &&
               std::memcmp(frame + 6, ownMac, 6) == 0 && frame[12] == (kAcceptedEtherType >> 8) &&
               frame[13] == (kAcceptedEtherType & 0xFF);
    }

    // Passes on what the capture socket holds, up to one batch.
    void PassFrames()
    {
        for (int taken = 0; taken < kRelayBatch && capture >= 0; ++taken) {
            RELAYHEADER header;
            uint8_t frame[kMaxRelayedFrameOctets];
            iovec in{frame, sizeof frame};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
            msghdr msg{};
            msg.msg_iov = &in;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(capture, &msg, MSG_TRUNC | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                    return;
                // A link that went down may come up again; an adapter that
                // went is gone for good.
                if (errno == ENETDOWN && !AdapterGone(capture)) {
                    linkDown = true;
                    return;
                }
                StopCapture();
                return;
            }
            linkDown = false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                    timeval stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    header.header[0] = static_cast<uint32_t>(stamp.tv_sec);
                    header.header[1] = static_cast<uint32_t>(stamp.tv_usec);
                }
            }
            const size_t kept = std::min(static_cast<size_t>(n), sizeof frame);
            header.header[2] = static_cast<uint32_t>(kept);
            header.header[3] = static_cast<uint32_t>(n);
            iovec out[2] = {{&header, sizeof header}, {frame, kept}};
            msghdr relay{};
            relay.msg_iov = out;
            relay.msg_iovlen = 2;
            // Never waits for the tool: a frame it has no room for is lost,
            // as one the capture socket had no room for would be.
            if (sendmsg(kReceiveDescriptor, &relay, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN && errno != ENOBUFS)
                StopCapture();
        }
    }

    // The capture socket failed for good, or the tool reads no more: the
    // tool sees the end of the receive pair.
    void StopCapture()
    {
        close(capture);
        capture = -1;
        linkDown = false;
        shutdown(kReceiveDescriptor, SHUT_WR);
    }

    int capture;
    int sendSocket;
    uint32_t refused = 0;
    bool linkDown = false;
};

}  // namespace

int main(int argc, char** argv)
{
    parentAtStart = getppid();
    struct sigaction onDeath {};
    onDeath.sa_handler = OnParentDeath;
    sigaction(SIGHUP, &onDeath, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0) != 0 || getppid() != parentAtStart)
        return 1;

    if (!IsSeqPacketPair(kRequestDescriptor)) {
        std::fprintf(stderr,
                     "%s is started by qvr-config-tool, which hands it two sockets as its "
                     "standard input and output\n",
                     kHelperFileName);
        return 2;
    }
    if (argc != 2 || !IsSeqPacketPair(kReceiveDescriptor)) {
        const OPENREPLY usage = Failed(OPEN_USAGE, "arguments", EINVAL);
        SendRecord(kRequestDescriptor, &usage, sizeof usage);
        return 2;
    }
    // The tool sends nothing on the receive pair.
    shutdown(kReceiveDescriptor, SHUT_RD);
    const int ifIndex = UsableAdapterIndex(argv[1]);
    if (ifIndex <= 0) {
        const OPENREPLY notAdapter = Failed(OPEN_NOT_ADAPTER, "adapter", ENODEV);
        SendRecord(kRequestDescriptor, &notAdapter, sizeof notAdapter);
        return 1;
    }
    OPENREPLY failure;
    // All EtherTypes: a socket of one EtherType gets a frame only after the
    // kernel has dropped its VLAN tag from the metadata, where the filter
    // looks for it.
    const int capture = OpenPacketSocket(ifIndex, kResponseFilter, std::size(kResponseFilter),
                                         ETH_P_ALL, true, failure);
    const int send = capture < 0 ? -1
                                 : OpenPacketSocket(ifIndex, kRejectAll, std::size(kRejectAll), 0,
                                                    false, failure);
    if (send >= 0 && !DropPrivileges())
        failure = Failed(OPEN_FAILED, "drop capabilities", errno);
    else if (send >= 0)
        failure.status = OPEN_OK;
    if (!SendRecord(kRequestDescriptor, &failure, sizeof failure) || failure.status != OPEN_OK)
        return 1;
    return Relay(capture, send).Run();
}
