// qvr-wire-helper: the only program of the tool that holds cap_net_raw.
// Started by the tool as "qvr-wire-helper <interface>" with its standard
// input one end of a Unix socket pair. It checks that the interface is a
// usable Ethernet adapter, opens the capture socket (response filter
// installed and locked in the kernel, membership of the response multicast
// instead of promiscuous mode) and the send socket (receives nothing), hands
// both to the tool with SCM_RIGHTS and ends. It reads no environment, writes
// no file and touches no other interface.

#include "platform/NetAdapters.h"
#include "platform/wirehelper/WireHandover.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace wirehelper;

namespace {

constexpr int kToolSocket = 0;  // standard input
constexpr uint32_t kSnapLength = 65535;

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

void Reply(const HANDOVERREPLY& reply, const int* fds, int count)
{
    iovec iov{const_cast<HANDOVERREPLY*>(&reply), sizeof reply};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kHandoverDescriptors)] = {};
    if (count > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<size_t>(count));
        cmsghdr* header = CMSG_FIRSTHDR(&msg);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<size_t>(count));
        std::memcpy(CMSG_DATA(header), fds, sizeof(int) * static_cast<size_t>(count));
    }
    while (sendmsg(kToolSocket, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

HANDOVERREPLY Failed(int32_t status, const char* step, int errorNumber)
{
    HANDOVERREPLY reply;
    reply.status = status;
    reply.errorNumber = errorNumber;
    std::snprintf(reply.step, sizeof reply.step, "%s", step);
    return reply;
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
                     bool multicast, HANDOVERREPLY& failure)
{
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const bool refused = errno == EPERM || errno == EACCES;
        failure = Failed(refused ? HANDOVER_NO_CAPABILITY : HANDOVER_FAILED, "socket", errno);
        return -1;
    }
    sock_fprog program{static_cast<unsigned short>(length), const_cast<sock_filter*>(filter)};
    const int one = 1;
    const char* step = nullptr;
    if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
        step = "attach filter";
    } else if (setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &one, sizeof one) != 0) {
        step = "lock filter";
    } else if (multicast) {
        packet_mreq membership{};
        membership.mr_ifindex = ifIndex;
        membership.mr_type = PACKET_MR_MULTICAST;
        membership.mr_alen = 6;
        std::memcpy(membership.mr_address, kAcceptedDestination, 6);
        if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
            step = "multicast membership";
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
        failure = Failed(HANDOVER_FAILED, step, errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    if (SocketDomain(kToolSocket) != AF_UNIX) {
        std::fprintf(stderr,
                     "%s is started by qvr-config-tool, which hands it a socket as its "
                     "standard input\n",
                     kHelperFileName);
        return 2;
    }
    if (argc != 2) {
        Reply(Failed(HANDOVER_USAGE, "arguments", EINVAL), nullptr, 0);
        return 2;
    }
    const int ifIndex = UsableAdapterIndex(argv[1]);
    if (ifIndex <= 0) {
        Reply(Failed(HANDOVER_NOT_ADAPTER, "adapter", ENODEV), nullptr, 0);
        return 1;
    }
    HANDOVERREPLY failure;
    // All EtherTypes: a socket of one EtherType gets a frame only after the
    // kernel has dropped its VLAN tag from the metadata, where the filter
    // looks for it.
    const int capture = OpenPacketSocket(ifIndex, kResponseFilter, std::size(kResponseFilter),
                                         ETH_P_ALL, true, failure);
    if (capture < 0) {
        Reply(failure, nullptr, 0);
        return 1;
    }
    const int send =
        OpenPacketSocket(ifIndex, kRejectAll, std::size(kRejectAll), 0, false, failure);
    if (send < 0) {
        Reply(failure, nullptr, 0);
        return 1;
    }
    const int fds[kHandoverDescriptors] = {capture, send};
    HANDOVERREPLY ok;
    ok.status = HANDOVER_OK;
    Reply(ok, fds, kHandoverDescriptors);
    return 0;
}
