/*
 * Checks how network adapters are described, judged and compared. The tests for state numbers,
 * usability and signatures run on values built by hand, so they do not depend on the machine. The
 * listing test instead asks the system for its real interfaces and needs a loopback among them.
 */
#include "platform/NetAdapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <net/if.h>

using namespace platform;

TEST(NetAdapters, KernelOperStatesMapToTheWindowsNumbers)
{
    struct Row {
        uint32_t kernel;
        int32_t windows;
    };
    // Kernel IF_OPER_UNKNOWN .. IF_OPER_UP, then values the kernel does not
    // define; Windows: 1 up, 2 down, 3 testing, 4 unknown, 5 dormant, 6 not
    // present, 7 lower layer down.
    const Row rows[] = {
        {0, 4}, {1, 6}, {2, 2}, {3, 7}, {4, 3}, {5, 5}, {6, 1}, {7, 4}, {255, 4},
    };
    // Undefined states must end as 4 and not pass through unchanged: a kernel 7 passed on as 7
    // would read as lower layer down.
    for (const Row& r : rows)
        EXPECT_EQ(OperStatusFromKernel(r.kernel), r.windows) << "kernel state " << r.kernel;
}

TEST(NetAdapters, OnlyNonLoopbackEthernetWithSixOctetMacIsUsable)
{
    struct Row {
        const char* name;
        bool loopback;
        uint16_t hardwareType;
        size_t macLength;
        bool usable;
    };
    // Two rows isolate a single condition. The loopback with Ethernet type has a six-octet MAC, so
    // only its flag can rule it out; the Ethernet type without MAC fails on length alone.
    const Row rows[] = {
        {"ethernet", false, 1, 6, true},
        {"loopback", true, 772, 6, false},
        {"loopback flagged with Ethernet type", true, 1, 6, false},
        {"tunnel without MAC", false, 65534, 0, false},
        {"Ethernet type without MAC", false, 1, 0, false},
        {"infiniband-sized address", false, 32, 20, false},
    };
    for (const Row& r : rows) {
        NETADAPTER a;
        a.name = "x";
        a.loopback = r.loopback;
        a.hardwareType = r.hardwareType;
        // Fills the address with macLength equal octets; a length of 0 leaves it empty, which
        // stands for no MAC.
        a.physicalAddress.assign(r.macLength, 0x02);
        EXPECT_EQ(IsEthernetAdapter(a), r.usable) << r.name;
    }
}

TEST(NetAdapters, ListsTheLoopbackAsLoopbackAndNotUsable)
{
    std::vector<NETADAPTER> list;
    int err = -1;
    ASSERT_EQ(ListNetAdapters(list, err), 1) << "errno " << err;
    // Searched by the raw interface flag, so that the check of the loopback field below tests
    // something the search did not already assume.
    const auto lo = std::find_if(list.begin(), list.end(),
                                 [](const NETADAPTER& a) { return (a.flags & IFF_LOOPBACK) != 0; });
    // Must be fatal, since the lines below dereference lo.
    ASSERT_NE(lo, list.end());
    EXPECT_TRUE(lo->loopback);
    EXPECT_FALSE(IsEthernetAdapter(*lo));
    EXPECT_EQ(lo->ifIndex, static_cast<int32_t>(if_nametoindex(lo->name.c_str())));
    // The exact state is left open because Linux commonly reports a loopback as unknown, not up;
    // only the range is checked, and that it is not "not present".
    EXPECT_GE(lo->operStatus, OPER_UP);
    EXPECT_LE(lo->operStatus, OPER_LOWER_LAYER_DOWN);
    EXPECT_NE(lo->operStatus, OPER_NOT_PRESENT);
    // Names are unique: every interface appears once however many addresses it has.
    for (const auto& a : list)
        EXPECT_EQ(std::count_if(list.begin(), list.end(),
                                [&](const NETADAPTER& b) { return b.name == a.name; }),
                  1)
            << a.name;
}

TEST(NetAdapters, SignatureChangesWithNamesFlagsMacsAndAddresses)
{
    NETADAPTER eth;
    eth.name = "eth0";
    eth.ifIndex = 2;
    eth.flags = IFF_UP | IFF_RUNNING;
    eth.hardwareType = 1;
    eth.physicalAddress = {0x02, 0, 0, 0, 0, 0x01};
    eth.unicastAddresses = {{"10.0.0.1", 2, false}};
    const std::vector<NETADAPTER> base = {eth};
    const std::string baseSignature = AdapterListSignature(base);

    // Equal lists must give equal signatures, otherwise the differences expected below would prove
    // nothing.
    EXPECT_EQ(AdapterListSignature(base), baseSignature);
    // The operational status is reported on its own, not through the signature.
    auto same = base;
    same[0].operStatus = OPER_DOWN;
    EXPECT_EQ(AdapterListSignature(same), baseSignature);

    struct Row {
        const char* change;
        std::function<void(std::vector<NETADAPTER>&)> apply;
    };
    // Each row makes one change to the one-adapter base list, so a failure names the property the
    // signature misses.
    const Row rows[] = {
        {"renamed", [](auto& l) { l[0].name = "eth1"; }},
        {"went down", [](auto& l) { l[0].flags &= ~IFF_UP; }},
        {"lost carrier", [](auto& l) { l[0].flags &= ~IFF_RUNNING; }},
        {"new MAC", [](auto& l) { l[0].physicalAddress[5] = 0x02; }},
        {"address added",
         [](auto& l) {
             l[0].unicastAddresses.push_back({"10.0.0.2", 2, false});
         }},
        {"address changed", [](auto& l) { l[0].unicastAddresses[0].text = "10.0.0.9"; }},
        {"address removed", [](auto& l) { l[0].unicastAddresses.clear(); }},
        {"adapter added",
         [](auto& l) {
             // push_back of the vector's own element is allowed even when the vector has to grow.
             l.push_back(l[0]);
             l[1].name = "eth1";
         }},
        {"adapter removed", [](auto& l) { l.clear(); }},
        {"re-created with a new index", [](auto& l) { l[0].ifIndex = 7; }},
    };
    for (const Row& r : rows) {
        // A fresh copy for each row keeps changes from adding up; otherwise an earlier change
        // could hide a later one that goes unnoticed, and the row that clears the list would leave
        // no l[0] for the next.
        auto changed = base;
        r.apply(changed);
        EXPECT_NE(AdapterListSignature(changed), baseSignature) << r.change;
    }
}
