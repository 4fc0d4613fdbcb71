#pragma once
// Wire fixture for tests: a veth pair inside the test's private network
// namespace, both ends up and with IPv6 off (so the kernel's own IPv6 chatter
// stays off the wire), deleted again by the destructor. It refuses to touch
// anything outside a private namespace. Used from one test thread.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace nettest {

// True only inside the private namespace set up by tests/net/run-in-netns.sh
// (QVR_TEST_NETNS=1) and when this process's network namespace differs from
// that of the process that started it, so a wire test can never reach an
// interface of the machine.
bool InPrivateNetns();

// Skips the current test unless it runs in a private network namespace.
#define QVR_REQUIRE_NETNS()                                                                 \
    do {                                                                                    \
        if (!::nettest::InPrivateNetns())                                                   \
            GTEST_SKIP() << "wire test: needs a private network namespace (run by ctest "   \
                            "through tests/net/run-in-netns.sh as root, QVR_TEST_NETNS=1)"; \
    } while (0)

class VethPair {
public:
    // Names are at most 15 characters. Check IsValid() (or use
    // ASSERT_TRUE(pair.IsValid()) << pair.Error()) before using the pair.
    VethPair(const std::string& name, const std::string& peerName);
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    bool IsValid() const { return valid; }
    const std::string& Error() const { return error; }

    const std::string& Name() const { return name; }      // the end the tool opens
    const std::string& PeerName() const { return peer; }  // the far end
    int Index() const;      // interface index of Name(), 0 when missing
    int PeerIndex() const;  // interface index of PeerName(), 0 when missing
    const uint8_t* Mac() const { return mac; }
    const uint8_t* PeerMac() const { return peerMac; }

    // Takes one end down or up (true on success); for tests of a lost link.
    // Up, with the other end up, it returns once the kernel reports both
    // ends' links up: until then a veth end drops what is sent on it.
    bool SetUp(const std::string& ifName, bool up);
    // Adds an address ("10.1.2.3/8", "2001:db8::5/64") to one end.
    bool AddAddress(const std::string& ifName, const std::string& cidr);
    // Turns IPv6 back on (or off) on one end.
    bool SetIpv6(const std::string& ifName, bool on);
    bool SetMtu(const std::string& ifName, int mtu);
    // Gives one end another MAC (Mac() and PeerMac() follow).
    bool SetMac(const std::string& ifName, const uint8_t* newMac);
    // Deletes the pair and creates it again under the same names (new
    // interface indexes and MACs); for tests of a vanished adapter.
    bool Recreate();

private:
    bool IsOurs(const std::string& ifName) const;
    // True once both ends report their operational status up (within
    // timeoutMs).
    bool WaitForLinksUp(int timeoutMs);
    bool Create();
    void Delete();

    std::string name;
    std::string peer;
    std::string error;
    bool valid = false;
    uint8_t mac[6] = {};
    uint8_t peerMac[6] = {};
};

// A raw AF_PACKET socket bound to one interface, for driving the far end of a
// veth in tests: sends whole frames and receives whatever reaches the
// interface (all EtherTypes, promiscuous).
class RawSocket {
public:
    explicit RawSocket(const std::string& ifName);
    ~RawSocket();
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool IsValid() const { return fd >= 0; }
    const std::string& Error() const { return error; }
    bool Send(const uint8_t* frame, size_t length);
    bool Send(const std::vector<uint8_t>& frame) { return Send(frame.data(), frame.size()); }
    // Next incoming frame within timeoutMs; -1 when none arrived. Frames this
    // socket sent itself are skipped.
    int Receive(uint8_t* buffer, size_t capacity, int timeoutMs);

private:
    int fd = -1;
    int ifIndex = 0;
    std::string error;
};

// Runs a program found on PATH with its arguments, no shell; true when it
// exits with 0, else false with what failed in error.
bool Run(std::initializer_list<const char*> args, std::string& error);

// A 46-octet message whose second octet tells frames apart; it starts as a
// BER sequence does (0x30) and ends with 0xEE, so a cut frame shows.
std::vector<uint8_t> MarkedMessage(uint8_t mark);

// Builds a frame: destination, source, EtherType (high octet first), payload,
// zero-filled to minLength octets.
std::vector<uint8_t> BuildFrame(const uint8_t* dst, const uint8_t* src, uint16_t etherType,
                                const std::vector<uint8_t>& payload, size_t minLength = 60);

}  // namespace nettest
