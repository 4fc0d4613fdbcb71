#pragma once
// A tap adapter for wire tests: the only Ethernet adapter a test's private
// namespace needs, whose far end is a descriptor of the test. Used from one
// thread at a time.

#include "protocol/MessageCodec.h"
#include "protocol/NetInterface.h"
#include "tests/net/VethPair.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace nettest {

// A tap adapter that lives while this object does: up, IPv6 off. Frames the
// tool sends come out of Receive; frames given to Send reach the tool as
// received on the adapter. Refuses to exist outside a private namespace.
class TapWire {
public:
    explicit TapWire(const char* ifName) : name(ifName)
    {
        if (!nettest::InPrivateNetns()) {
            error = "refusing to create a tap outside a private network namespace";
            return;
        }
        fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = std::string("/dev/net/tun: ") + std::strerror(errno);
            return;
        }
        ifreq request{};
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::strncpy(request.ifr_name, ifName, IFNAMSIZ - 1);
        if (::ioctl(fd, TUNSETIFF, &request) < 0) {
            error = std::string("TUNSETIFF: ") + std::strerror(errno);
            return;
        }
        std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + ifName + "/disable_ipv6") << "1";
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq flags{};
        std::strncpy(flags.ifr_name, ifName, IFNAMSIZ - 1);
        bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &flags) == 0;
        flags.ifr_flags |= IFF_UP;
        up = up && ::ioctl(control, SIOCSIFFLAGS, &flags) == 0;
        ifreq hw{};
        std::strncpy(hw.ifr_name, ifName, IFNAMSIZ - 1);
        const bool haveMac = control >= 0 && ::ioctl(control, SIOCGIFHWADDR, &hw) == 0;
        if (control >= 0)
            ::close(control);
        if (!up || !haveMac) {
            error = "cannot bring the tap up or read its MAC";
            return;
        }
        std::memcpy(mac, hw.ifr_hwaddr.sa_data, 6);
        valid = true;
    }
    ~TapWire()
    {
        if (fd >= 0)
            ::close(fd);  // the device goes with its last descriptor
    }
    TapWire(const TapWire&) = delete;
    TapWire& operator=(const TapWire&) = delete;

    bool IsValid() const { return valid; }
    const std::string& Error() const { return error; }
    const std::string& Name() const { return name; }
    const uint8_t* Mac() const { return mac; }

    bool Send(const std::vector<uint8_t>& frame)
    {
        return ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    }
    // The next frame the tool sent within timeoutMs, or -1.
    int Receive(uint8_t* buffer, size_t capacity, int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        const ssize_t n = ::read(fd, buffer, capacity);
        return n < 0 ? -1 : static_cast<int>(n);
    }
    // The protocol messages of the given kind the tool sends within
    // timeoutMs of quiet.
    int CountSent(int32_t kind, int timeoutMs)
    {
        int count = 0;
        uint8_t frame[2048];
        for (;;) {
            const int n = Receive(frame, sizeof frame, timeoutMs);
            if (n < 0)
                return count;
            count += IsMessage(frame, n, kind);
        }
    }
    // Whether the tool sends a message of the given kind within timeoutMs.
    bool WaitForSent(int32_t kind, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t frame[2048];
        while (std::chrono::steady_clock::now() < end) {
            const int n = Receive(frame, sizeof frame, 100);
            if (n >= 0 && IsMessage(frame, n, kind))
                return true;
        }
        return false;
    }

private:
    static bool IsMessage(const uint8_t* frame, int n, int32_t kind)
    {
        if (n < kEthernetHeaderOctets || std::memcmp(frame, kRequestMulticast, 6) != 0 ||
            frame[12] != 0xE8 || frame[13] != 0x12)
            return false;
        SWITCHPACKET packet;
        ERRORINFO ignored;
        return DecodeMessage(ignored, frame + kEthernetHeaderOctets,
                             static_cast<size_t>(n - kEthernetHeaderOctets), packet) &&
               packet.applicationNumber == kind;
    }

    std::string name;
    std::string error;
    int fd = -1;
    bool valid = false;
    uint8_t mac[6] = {};
};

}  // namespace nettest
