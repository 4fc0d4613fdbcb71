#pragma once
// The link between the tool and qvr-wire-helper, the one small program that
// opens packet sockets. The tool makes two Unix socket pairs
// (SOCK_SEQPACKET, one datagram per frame) and starts the helper with the
// interface name as its only argument, one end of the request pair as its
// standard input and one end of the receive pair as its standard output.
// The helper opens the interface's packet sockets, answers with one
// OPENREPLY record on the request pair and keeps the sockets: no packet
// socket ever leaves it.
//  - Request pair: the tool sends whole frames, each in one SENDREQUEST
//    record after its number; the helper sends each one only when it is a
//    request of this protocol from the adapter's own MAC and answers every
//    record with one SENDREPLY record that carries the request's number.
//  - Receive pair: the helper passes every frame its capture socket lets
//    through as one RELAYHEADER followed by the frame's octets; the tool
//    sends nothing on it.
// The helper ends when the tool's end of the request pair closes or the tool
// dies. Plain C++ without Qt: the helper includes it too.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace wirehelper {

inline constexpr const char* kHelperFileName = "qvr-wire-helper";
// Names the helper to use instead of the one looked for next to the tool
// and in the installed place (tests and the demo set it).
inline constexpr const char* kHelperPathVariable = "QVR_WIRE_HELPER";

// The helper's descriptors towards the tool.
inline constexpr int kRequestDescriptor = 0;  // standard input
inline constexpr int kReceiveDescriptor = 1;  // standard output

// What the capture socket lets through, installed and locked in the kernel
// by the helper: frames to the response multicast with the protocol's
// EtherType and no VLAN tag.
inline constexpr uint8_t kAcceptedDestination[6] = {0x03, 0x5A, 0xC4, 0x00, 0xE8, 0x13};
inline constexpr uint16_t kAcceptedEtherType = 0xE812;

// What the send socket sends: frames to the request multicast with the
// protocol's EtherType and the adapter's own MAC as source, of 60 (a
// message of at least 46 octets) to 1600 octets.
inline constexpr uint8_t kSentDestination[6] = {0x03, 0x5A, 0xC4, 0x00, 0xE8, 0x12};
inline constexpr int kMinSentFrameOctets = 60;
inline constexpr int kMaxSentFrameOctets = 1600;
// The longest frame passed to the tool whole; a longer one is passed cut
// to this length, with its length on the wire in the header.
inline constexpr int kMaxRelayedFrameOctets = 2048;

enum OpenStatus : int32_t {
    OPEN_OK = 0,             // the sockets are open; frames flow
    OPEN_USAGE = 1,          // not started the way the tool starts it
    OPEN_NOT_ADAPTER = 2,    // the name is no usable Ethernet adapter
    OPEN_NO_CAPABILITY = 3,  // the kernel refused a packet socket: no CAP_NET_RAW
    OPEN_FAILED = 4,         // another step failed: step and errorNumber say which
};

struct OPENREPLY {
    int32_t status = OPEN_FAILED;
    int32_t errorNumber = 0;  // errno of the failed step
    char step[32] = {};       // the failed step, for the error detail
};

enum SendStatus : int32_t {
    SEND_OK = 0,       // the frame went out whole
    SEND_FAILED = 1,   // the kernel refused it: errorNumber says why
    SEND_REFUSED = 2,  // not a request of this protocol from this adapter: not sent
};

// One frame to send, after a number of the tool's choosing that its answer
// echoes: an answer that comes after the tool gave up waiting for it is
// never taken for a later frame's. The record ends with the frame.
struct SENDREQUEST {
    uint32_t sequence = 0;
    uint8_t frame[kMaxSentFrameOctets];
};
inline constexpr int kSendRequestHeaderOctets = sizeof(uint32_t);
static_assert(offsetof(SENDREQUEST, frame) == kSendRequestHeaderOctets);

struct SENDREPLY {
    uint32_t sequence = 0;  // the request's; 0 for a record too short to hold one
    int32_t status = SEND_FAILED;
    int32_t errorNumber = 0;
    uint32_t refused = 0;  // frames this helper has refused so far
};

// Before each relayed frame: the capture time stamp (seconds,
// microseconds), the octets that follow and the frame's length on the wire.
struct RELAYHEADER {
    uint32_t header[4] = {};
};

// The address family of a socket (AF_UNIX, AF_PACKET), or -1 for a
// descriptor that is no socket: the helper checks the pairs it was given.
inline int SocketDomain(int fd)
{
    int domain = -1;
    socklen_t length = sizeof domain;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 ? domain : -1;
}

}  // namespace wirehelper
