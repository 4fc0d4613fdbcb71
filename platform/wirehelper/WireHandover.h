#pragma once
// The handover between the tool and qvr-wire-helper, the one small program
// that holds cap_net_raw. The tool makes a Unix socket pair, starts the
// helper with one end as its standard input and the interface name as its
// only argument; the helper answers with one HANDOVERREPLY record and, on
// success, the two open packet sockets of that interface as SCM_RIGHTS, then
// ends. Plain C++ without Qt: the helper includes it too.

#include <sys/socket.h>

#include <cstdint>

namespace wirehelper {

inline constexpr const char* kHelperFileName = "qvr-wire-helper";
// Names the helper to use instead of the one looked for next to the tool
// and in the installed place (tests and the demo set it).
inline constexpr const char* kHelperPathVariable = "QVR_WIRE_HELPER";

// What the capture socket lets through, installed and locked in the kernel
// by the helper: frames to the response multicast with the protocol's
// EtherType and no VLAN tag.
inline constexpr uint8_t kAcceptedDestination[6] = {0x03, 0x5A, 0xC4, 0x00, 0xE8, 0x13};
inline constexpr uint16_t kAcceptedEtherType = 0xE812;

enum HandoverStatus : int32_t {
    HANDOVER_OK = 0,             // descriptors follow: [0] capture, [1] send
    HANDOVER_USAGE = 1,          // not started the way the tool starts it
    HANDOVER_NOT_ADAPTER = 2,    // the name is no usable Ethernet adapter
    HANDOVER_NO_CAPABILITY = 3,  // the kernel refused a packet socket: no CAP_NET_RAW
    HANDOVER_FAILED = 4,         // another step failed: step and errorNumber say which
};

inline constexpr int kHandoverDescriptors = 2;

struct HANDOVERREPLY {
    int32_t status = HANDOVER_FAILED;
    int32_t errorNumber = 0;  // errno of the failed step
    char step[32] = {};       // the failed step, for the error detail
};

// The address family of a socket (AF_UNIX, AF_PACKET), or -1 for a
// descriptor that is no socket; both sides check what they were given.
inline int SocketDomain(int fd)
{
    int domain = -1;
    socklen_t length = sizeof domain;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 ? domain : -1;
}

}  // namespace wirehelper
