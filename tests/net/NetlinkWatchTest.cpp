// The kernel's change notices (a wire test in the test's private namespace)
// and the lookup of the watched adapter by its MAC (no wire needed).

#include "platform/NetlinkWatch.h"
#include "tests/net/VethPair.h"

#include <gtest/gtest.h>

#include <functional>
#include <poll.h>
#include <vector>

using nettest::VethPair;

namespace {

bool Readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// Drains until no notice came for 300 ms; true when the watch went quiet
// (a Drain that left notices behind would keep it readable).
bool DrainUntilQuiet(platform::NetlinkWatch& watch)
{
    for (int i = 0; i < 20 && Readable(watch.Fd(), 300); ++i)
        watch.Drain();
    return !Readable(watch.Fd(), 0);
}

platform::NETADAPTER Adapter(const char* name, std::vector<uint8_t> mac, int32_t status,
                             bool loopback = false)
{
    platform::NETADAPTER a;
    a.name = name;
    a.physicalAddress = std::move(mac);
    a.operStatus = status;
    a.loopback = loopback;
    a.hardwareType = loopback ? 772 : platform::kHardwareTypeEthernet;
    return a;
}

TEST(FindAdapterByMacTest, FirstMatchInListOrderAndNeverTheLoopback)
{
    const std::vector<uint8_t> x = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::vector<uint8_t> y = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    const std::vector<platform::NETADAPTER> list = {
        Adapter("lo", {0, 0, 0, 0, 0, 0}, platform::OPER_UNKNOWN, true),
        Adapter("short", {0x02, 0xAA, 0xBB, 0xCC}, platform::OPER_UP),
        Adapter("eth0", x, platform::OPER_DOWN),
        Adapter("eth0.5", x, platform::OPER_UP),  // shares eth0's MAC, listed later
        Adapter("eth1", {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01, 0x02}, platform::OPER_UP),
    };
    const struct {
        const char* name;
        std::vector<uint8_t> mac;
        const char* found;  // null: no adapter
    } cases[] = {
        {"first of two with the MAC", x, "eth0"},
        {"a longer address that begins with the MAC", y, "eth1"},
        {"all-zero MAC does not pick the loopback", {0, 0, 0, 0, 0, 0}, nullptr},
        {"unknown MAC", {0x02, 0, 0, 0, 0, 0x09}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::NETADAPTER* found = platform::FindAdapterByMac(list, c.mac.data());
        if (!c.found) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->name, c.found);
        }
    }
    // A four-octet address never matches, even on its four octets.
    const std::vector<platform::NETADAPTER> onlyShort = {list[1]};
    EXPECT_EQ(platform::FindAdapterByMac(onlyShort, y.data()), nullptr);
}

TEST(NetlinkWatchWire, EachLinkOrAddressChangeMakesItReadableUntilDrained)
{
    QVR_REQUIRE_NETNS();
    VethPair pair("qvrnl0", "qvrnl1");
    ASSERT_TRUE(pair.IsValid()) << pair.Error();
    platform::NetlinkWatch watch;
    ASSERT_TRUE(watch.IsValid()) << watch.ErrorNumber();
    // The new pair's own notices (its carrier comes up a moment later) first.
    ASSERT_TRUE(DrainUntilQuiet(watch));
    EXPECT_EQ(watch.Drain(), 0);

    const struct {
        const char* name;
        std::function<bool()> change;
    } changes[] = {
        {"far end down", [&] { return pair.SetUp(pair.PeerName(), false); }},
        {"far end up", [&] { return pair.SetUp(pair.PeerName(), true); }},
        {"IPv4 address added", [&] { return pair.AddAddress(pair.Name(), "10.77.0.1/24"); }},
        {"IPv6 address added",
         [&] {
             return pair.SetIpv6(pair.Name(), true) &&
                    pair.AddAddress(pair.Name(), "2001:db8::77/64");
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.change()) << pair.Error();
        EXPECT_TRUE(Readable(watch.Fd(), 1000));
        EXPECT_GT(watch.Drain(), 0);
        // Later notices of the same change (the other end's carrier) may follow.
        EXPECT_TRUE(DrainUntilQuiet(watch));
        EXPECT_TRUE(watch.IsValid());
    }
}

TEST(NetlinkWatchWire, ClosedWatchReopens)
{
    platform::NetlinkWatch watch;
    ASSERT_TRUE(watch.IsValid()) << watch.ErrorNumber();
    watch.Close();
    EXPECT_FALSE(watch.IsValid());
    EXPECT_EQ(watch.Fd(), -1);
    EXPECT_EQ(watch.Drain(), -1);
    EXPECT_TRUE(watch.Open());
    EXPECT_GE(watch.Fd(), 0);
}

}  // namespace
