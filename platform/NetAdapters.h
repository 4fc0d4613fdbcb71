#pragma once
// The machine's network adapters as the tool needs them: name, flags,
// hardware type and MAC, unicast addresses as numeric text and the
// operational status in the Windows numbering. Read from getifaddrs and
// rtnetlink, so it always describes the caller's own network namespace.
// Stateless; any thread may call it.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Operational status numbers, as Windows reports them.
enum OperStatus : int32_t {
    OPER_UP = 1,
    OPER_DOWN = 2,
    OPER_TESTING = 3,
    OPER_UNKNOWN = 4,
    OPER_DORMANT = 5,
    OPER_NOT_PRESENT = 6,
    OPER_LOWER_LAYER_DOWN = 7,
};

// Hardware type of an Ethernet adapter (ARPHRD_ETHER).
inline constexpr uint16_t kHardwareTypeEthernet = 1;

struct ADAPTERADDRESS {
    std::string text;  // numeric host text (getnameinfo), IPv6 with its %scope when link-local
    int family = 0;    // AF_INET or AF_INET6
    bool linkLocal = false;  // 169.254.0.0/16 or fe80::/10: not registered in DNS
};

struct NETADAPTER {
    std::string name;
    int32_t ifIndex = 0;
    uint32_t flags = 0;                    // IFF_* flags of the interface
    bool loopback = false;                 // IFF_LOOPBACK
    uint16_t hardwareType = 0;             // ARPHRD_* from the AF_PACKET entry; 0 when it has none
    std::vector<uint8_t> physicalAddress;  // empty when the adapter has none
    std::vector<ADAPTERADDRESS> unicastAddresses;  // in the order the kernel lists them
    int32_t operStatus = OPER_UNKNOWN;
};

// Fills adapters (in interface order). Returns 1, or 0 with the errno value
// in errorNumber (ENOMEM when memory ran out).
int ListNetAdapters(std::vector<NETADAPTER>& adapters, int& errorNumber);

// Kernel operational state (IF_OPER_* 0 to 6) to the Windows number.
int32_t OperStatusFromKernel(uint32_t kernelOperState);

// True for an adapter that can carry raw Ethernet frames of the tool: an
// Ethernet hardware type with a six-octet MAC, and not the loopback.
bool IsEthernetAdapter(const NETADAPTER& adapter);

// True for an address the tool shows as the adapter's IP address (the
// counterpart of a DNS-eligible, non-transient unicast address).
bool IsDisplayAddress(const ADAPTERADDRESS& address);

// A text that changes whenever an adapter appears or goes, or its flags,
// MAC or addresses change; compared between two checks of the list.
std::string AdapterListSignature(const std::vector<NETADAPTER>& adapters);

}  // namespace platform
