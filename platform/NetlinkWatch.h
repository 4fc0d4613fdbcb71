#pragma once
// Notice of changes to the machine's adapters: a subscription to the kernel's
// link and address notifications (rtnetlink groups RTMGRP_LINK,
// RTMGRP_IPV4_IFADDR and RTMGRP_IPV6_IFADDR) in the caller's network
// namespace, and the lookup of the watched adapter in a list of adapters.
// One thread uses a NetlinkWatch; FindAdapterByMac is stateless.

#include "platform/NetAdapters.h"

#include <cstdint>
#include <vector>

namespace platform {

class NetlinkWatch {
public:
    // Opens the subscription; IsValid() tells whether that worked.
    NetlinkWatch();
    ~NetlinkWatch();
    NetlinkWatch(const NetlinkWatch&) = delete;
    NetlinkWatch& operator=(const NetlinkWatch&) = delete;

    // Opens the subscription when it is not open; true when it is open.
    bool Open();
    void Close();
    bool IsValid() const { return fd >= 0; }
    // Readable while a notification waits; -1 when not open.
    int Fd() const { return fd; }
    // errno of the last failed open or read; 0 when none failed.
    int ErrorNumber() const { return errorNumber; }

    // Reads every waiting notification without blocking, so that the next
    // wait on Fd() sleeps until the next change. Returns the number of
    // messages read (a lost burst, when the socket's buffer overran, counts
    // as one), or -1 after a read error, which also closes the subscription.
    int Drain();

private:
    int fd = -1;
    int errorNumber = 0;
};

// The first adapter, in list order, whose physical address begins with the
// six octets of mac; null when none does. The loopback and adapters with
// fewer than six address octets never match, so an all-zero MAC cannot pick
// the loopback (whose address is all zero on Linux).
const NETADAPTER* FindAdapterByMac(const std::vector<NETADAPTER>& adapters, const uint8_t* mac);

}  // namespace platform
