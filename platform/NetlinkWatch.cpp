/*
 * Holds one non-blocking netlink socket that the kernel writes to on link and address changes. The
 * owner waits on Fd(), calls Drain to empty the socket, and reads the adapters afresh to learn
 * what changed. A read error in Drain closes the socket but keeps errorNumber; Open can then be
 * called again to subscribe anew.
 */
#include "platform/NetlinkWatch.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

NetlinkWatch::NetlinkWatch()
{
    Open();
}

NetlinkWatch::~NetlinkWatch()
{
    Close();
}

bool NetlinkWatch::Open()
{
    if (fd >= 0)
        return true;
    const int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (s < 0) {
        errorNumber = errno;
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        errorNumber = errno;
        close(s);
        return false;
    }
    // Set only once bind has worked, so IsValid() does not report a socket that has no
    // subscription.
    fd = s;
    errorNumber = 0;
    return true;
}

void NetlinkWatch::Close()
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

int NetlinkWatch::Drain()
{
    if (fd < 0)
        return -1;
    // The notifications' content is not needed: any change restarts the
    // caller's wait, and the caller reads the whole adapter list itself.
    alignas(nlmsghdr) char buffer[8192];
    int messages = 0;
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return messages;
            if (errno == ENOBUFS) {
                // Notifications were lost; the socket stays usable.
                ++messages;
                // Messages that did fit may still be queued, so reading goes on until the socket
                // is empty.
                continue;
            }
            errorNumber = errno;
            Close();
            return -1;
        }
        int remaining = static_cast<int>(got);
        for (auto* msg = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(msg, remaining);
             msg = NLMSG_NEXT(msg, remaining))
            ++messages;
        if (got == 0)
            return messages;
    }
}

// The result points into adapters and is valid only while that vector is unchanged.
const NETADAPTER* FindAdapterByMac(const std::vector<NETADAPTER>& adapters, const uint8_t* mac)
{
    for (const NETADAPTER& adapter : adapters) {
        // The size test also keeps memcmp inside the address; a longer address matches on its
        // first six octets.
        if (adapter.loopback || adapter.physicalAddress.size() < 6)
            continue;
        if (std::memcmp(adapter.physicalAddress.data(), mac, 6) == 0)
            return &adapter;
    }
    return nullptr;
}

}  // namespace platform
