/*
 * Builds the adapter list in two steps: getifaddrs supplies the interfaces and their addresses,
 * merged here by name, and a netlink link dump then supplies the operational states, joined on the
 * interface index. The list is assembled in a local vector and handed over only once both steps
 * have worked, so a failed call leaves the caller's adapters as they were. The remaining functions
 * are plain tests on a finished entry, plus a text form of the list for comparing two readings.
 */
#include "platform/NetAdapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <iterator>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Kernel IF_OPER_* value (the index) to the Windows number.
constexpr int32_t kOperStatusByKernelState[] = {
    OPER_UNKNOWN,           // IF_OPER_UNKNOWN
    OPER_NOT_PRESENT,       // IF_OPER_NOTPRESENT
    OPER_DOWN,              // IF_OPER_DOWN
    OPER_LOWER_LAYER_DOWN,  // IF_OPER_LOWERLAYERDOWN
    OPER_TESTING,           // IF_OPER_TESTING
    OPER_DORMANT,           // IF_OPER_DORMANT
    OPER_UP,                // IF_OPER_UP
};

// Operational states by interface index, from one rtnetlink link dump.
// sysfs is not used: /sys/class/net shows the namespace that mounted /sys,
// which is not the caller's inside a private network namespace.
int ReadOperStates(std::map<int32_t, uint32_t>& states, int& errorNumber)
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        errorNumber = errno;
        return 0;
    }
    struct {
        nlmsghdr header;
        ifinfomsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.ifi_family = AF_UNSPEC;
    if (send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        errorNumber = errno;
        close(fd);
        return 0;
    }

    std::vector<char> buffer(32768);
    // The kernel answers a dump with many messages, possibly spread over several reads, so reading
    // goes on until NLMSG_DONE. When an error ends it early, states may be partly filled.
    for (;;) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            close(fd);
            return 0;
        }
        int remaining = static_cast<int>(got);
        for (auto* msg = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(msg, remaining);
             msg = NLMSG_NEXT(msg, remaining)) {
            if (msg->nlmsg_type == NLMSG_DONE) {
                close(fd);
                return 1;
            }
            if (msg->nlmsg_type == NLMSG_ERROR) {
                const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(msg));
                // The kernel sends the error number negated: -1 becomes errno 1. A zero is a plain
                // acknowledgement, which does not answer a dump, so it is reported as EIO.
                errorNumber = err->error ? -err->error : EIO;
                close(fd);
                return 0;
            }
            if (msg->nlmsg_type != RTM_NEWLINK)
                continue;
            auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(msg));
            int attrLength = static_cast<int>(IFLA_PAYLOAD(msg));
            for (auto* attr = IFLA_RTA(info); RTA_OK(attr, attrLength);
                 attr = RTA_NEXT(attr, attrLength)) {
                // The state is a single octet, hence the one-byte read; a link without this
                // attribute gets no entry in states.
                if (attr->rta_type == IFLA_OPERSTATE && RTA_PAYLOAD(attr) >= 1)
                    states[info->ifi_index] = *static_cast<const uint8_t*>(RTA_DATA(attr));
            }
        }
        if (got == 0) {
            errorNumber = EIO;
            close(fd);
            return 0;
        }
    }
}

bool IsLinkLocal(const sockaddr* addr)
{
    if (addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
        const uint32_t host = ntohl(in->sin_addr.s_addr);
        return (host & 0xFFFF0000u) == 0xA9FE0000u;  // 169.254.0.0/16
    }
    // Anything but AF_INET is read as IPv6 here, so callers may pass only those two families. The
    // mask keeps the top two bits of the second octet: fe80 to febf match (0xBF & 0xC0 is 0x80),
    // fec0 does not.
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    return in6->sin6_addr.s6_addr[0] == 0xFE && (in6->sin6_addr.s6_addr[1] & 0xC0) == 0x80;
}

// Finds the entry or appends a new one. The reference points into the vector and holds only until
// a later call adds an adapter.
NETADAPTER& AdapterNamed(std::vector<NETADAPTER>& adapters, const char* name)
{
    for (auto& a : adapters) {
        if (a.name == name)
            return a;
    }
    adapters.emplace_back();
    adapters.back().name = name;
    return adapters.back();
}

}  // namespace

int32_t OperStatusFromKernel(uint32_t kernelOperState)
{
    // The table has seven entries, so 6 gives OPER_UP, and 7 or more falls back to OPER_UNKNOWN
    // instead of reading past the end.
    if (kernelOperState >= std::size(kOperStatusByKernelState))
        return OPER_UNKNOWN;
    return kOperStatusByKernelState[kernelOperState];
}

int ListNetAdapters(std::vector<NETADAPTER>& adapters, int& errorNumber)
{
    std::vector<NETADAPTER> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        errorNumber = errno;
        return 0;
    }
    for (ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        NETADAPTER& adapter = AdapterNamed(list, entry->ifa_name);
        adapter.flags = entry->ifa_flags;
        adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        const sockaddr* addr = entry->ifa_addr;
        if (!addr)
            continue;
        if (addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(addr);
            adapter.ifIndex = ll->sll_ifindex;
            adapter.hardwareType = ll->sll_hatype;
            const size_t length = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
            adapter.physicalAddress.assign(ll->sll_addr, ll->sll_addr + length);
        } else if (addr->sa_family == AF_INET || addr->sa_family == AF_INET6) {
            char host[NI_MAXHOST];
            const socklen_t size =
                addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            if (getnameinfo(addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
                continue;
            adapter.unicastAddresses.push_back({host, addr->sa_family, IsLinkLocal(addr)});
        }
    }
    freeifaddrs(all);

    std::map<int32_t, uint32_t> states;
    if (!ReadOperStates(states, errorNumber))
        return 0;
    for (auto& adapter : list) {
        // An adapter without an AF_PACKET entry still has index 0, so it is looked up by name. If
        // the name is gone by now the index stays 0, no state is found and the adapter counts as
        // not present.
        if (adapter.ifIndex == 0)
            adapter.ifIndex = static_cast<int32_t>(if_nametoindex(adapter.name.c_str()));
        const auto found = states.find(adapter.ifIndex);
        adapter.operStatus =
            found == states.end() ? OPER_NOT_PRESENT : OperStatusFromKernel(found->second);
    }
    adapters = std::move(list);
    return 1;
}

bool IsEthernetAdapter(const NETADAPTER& adapter)
{
    return !adapter.loopback && adapter.hardwareType == kHardwareTypeEthernet &&
           adapter.physicalAddress.size() == 6;
}

bool IsDisplayAddress(const ADAPTERADDRESS& address)
{
    return !address.linkLocal;
}

std::string AdapterListSignature(const std::vector<NETADAPTER>& adapters)
{
    // One line per adapter: index 2, flags 0x1003 and hardware type 1 give eth0|2|1003|1| followed
    // by the MAC in hex and then each address behind a bar. The operational status is not part of
    // it, so a change of that alone leaves the text equal.
    std::string signature;
    char part[32];
    for (const auto& a : adapters) {
        signature += a.name;
        // At most 28 characters (11 + 8 + 5 for the numbers and four bars), so part is never cut
        // short.
        std::snprintf(part, sizeof part, "|%d|%x|%u|", a.ifIndex, a.flags, a.hardwareType);
        signature += part;
        for (uint8_t octet : a.physicalAddress) {
            std::snprintf(part, sizeof part, "%02X", octet);
            signature += part;
        }
        for (const auto& address : a.unicastAddresses) {
            signature += '|';
            signature += address.text;
        }
        signature += '\n';
    }
    return signature;
}

}  // namespace platform
