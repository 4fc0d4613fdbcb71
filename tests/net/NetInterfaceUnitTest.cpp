// CNetInterface behaviour that needs no wire: the frame check, the packet
// log line, and the errors of an interface that is not open.

#include "protocol/NetInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes two digits at a time, so "0A0B" gives {0x0A, 0x0B}. An odd last digit is dropped and an
// empty string gives an empty vector; the bound is written i + 1 < size() because size() - 1 would
// wrap around at zero.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// The check is static, so the rows need no interface. It looks at the destination, the two octets
// at offset 12 and the length: a bare 14-octet header is enough, 13 octets are not. In the tagged
// row offset 12 holds 8100 and E812 only comes at offset 16, so the frame is refused.
TEST(NetInterfaceFrameCheck, KeepsOnlyResponseMulticastOfTheProtocolWithoutTag)
{
    struct Row {
        const char* name;
        std::string hex;
        bool accepted;
    };
    const Row rows[] = {
        {"response from a switch",
         "035AC400E813"
         "0011223344AA"
         "E812"
         "3082",
         true},
        {"any source address",
         "035AC400E813"
         "FFFFFFFFFFFF"
         "E812",
         true},
        {"request of another tool",
         "035AC400E812"
         "0011223344AA"
         "E812"
         "3082",
         false},
        {"other EtherType",
         "035AC400E813"
         "0011223344AA"
         "0800"
         "4500",
         false},
        {"swapped EtherType octets",
         "035AC400E813"
         "0011223344AA"
         "12E8",
         false},
        {"unicast destination",
         "0011223344BB"
         "0011223344AA"
         "E812",
         false},
        {"broadcast destination",
         "FFFFFFFFFFFF"
         "0011223344AA"
         "E812",
         false},
        {"802.1Q tag before E812",
         "035AC400E813"
         "0011223344AA"
         "8100"
         "0005"
         "E812",
         false},
        {"shorter than a header",
         "035AC400E813"
         "0011223344AA"
         "E8",
         false},
    };
    for (const Row& r : rows) {
        const auto frame = FromHex(r.hex);
        EXPECT_EQ(CNetInterface::IsAcceptedFrame(frame.data(), frame.size()), r.accepted) << r.name;
    }
}

// The expected lines fit one rule: groups of 6, 6 and 2 octets are tried in turn, each written
// with a blank after it if that many octets are left, and the rest follows unbroken. 7 octets give
// 6, skip the second 6 and the 2, and leave 1; 5 octets skip both sixes and give 2, then 3. The
// year keeps its last two digits, so 2124 shows as 24.
TEST(NetInterfacePacketLog, LineHasTimeStampAndHexGroups)
{
    const std::string request =
        "035AC400E812"
        "020000000001"
        "E812"
        "3082002A0201000201050406020000000001040602000000000268820010020100020102040201060500308200"
        "00";
    struct Row {
        const char* name;
        std::string frameHex;
        int year, month, day, hour, minute, second;
        // The lowest value is written -2147483647 - 1 in its row because 2147483648 does not fit
        // an int literal.
        int32_t tick;
        // Without a line end: CR LF is no part of the formatted text, though the lines in the log
        // files end with it.
        std::string line;
    };
    const Row rows[] = {
        {"get request frame", request, 2024, 5, 17, 13, 2, 9, 123456,
         "24/05/17 13:02:09(123456) 035AC400E812 020000000001 E812 "
         "3082002A020100020105040602000000000104060200000000026882001002010002010204020106050030820"
         "000"},
        {"13 octets: groups of 6, 6 and 1", "0102030405060708090A0B0C0D", 2001, 1, 2, 3, 4, 5, 0,
         "01/01/02 03:04:05(0) 010203040506 0708090A0B0C 0D"},
        {"5 octets: 2 then 3", "A1B2C3D4E5", 2099, 12, 31, 23, 59, 58, 7,
         "99/12/31 23:59:58(7) A1B2 C3D4E5"},
        {"exactly a header: blank after each group",
         "035AC400E813"
         "0A0B0C0D0E0F"
         "E812",
         2030, 10, 9, 8, 7, 6, 1, "30/10/09 08:07:06(1) 035AC400E813 0A0B0C0D0E0F E812 "},
        {"7 octets: 6 then 1", "00112233445566", 2000, 6, 6, 0, 0, 0, 1,
         "00/06/06 00:00:00(1) 001122334455 66"},
        {"tick past 2^31 shows negative", "0102", 2124, 2, 3, 4, 5, 6, -2147483647 - 1,
         "24/02/03 04:05:06(-2147483648) 0102 "},
        {"no octets", "", 2024, 1, 1, 0, 0, 0, 5, "24/01/01 00:00:00(5) "},
    };
    for (const Row& r : rows) {
        // In the row without octets data() may be null; with size 0 just the stamp and its blank
        // are expected.
        const auto frame = FromHex(r.frameHex);
        EXPECT_EQ(
            CNetInterface::FormatPacketLogLine(frame.data(), static_cast<int>(frame.size()), r.year,
                                               r.month, r.day, r.hour, r.minute, r.second, r.tick),
            r.line)
            << r.name;
    }
}

// These calls return 1 for success and 0 for failure, with the reason left in lastError.
TEST(NetInterfaceClosed, OperationsFailWithTheDesignedCodes)
{
    CNetInterface net;
    uint8_t mac[6];
    // Filled with a pattern so that the zeros expected below prove that the failed call cleared
    // the buffer.
    std::memset(mac, 0xAA, sizeof mac);
    // Index -1 means the selected adapter, and none is selected here.
    EXPECT_EQ(net.GetMacAddress(mac, -1), 0);
    EXPECT_EQ(net.lastError.code, ERR_DEVICE_INDEX_RANGE);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(6, 0));

    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the rows cannot capture anything.
        int (*call)(CNetInterface&);
        int code;
    };
    // Static so that the SendPacket lambda can use it without a capture.
    static const uint8_t message[46] = {0x30};
    const Row rows[] = {
        {"OpenAdapter", [](CNetInterface& n) { return n.OpenAdapter(); }, ERR_DEVICE_NOT_SELECTED},
        {"StartCapture", [](CNetInterface& n) { return n.StartCapture(); }, ERR_DEVICE_NOT_OPEN},
        {"PauseCapture", [](CNetInterface& n) { return n.PauseCapture(); }, ERR_DEVICE_NOT_OPEN},
        {"SendPacket", [](CNetInterface& n) { return n.SendPacket(message, 46); },
         ERR_DEVICE_NOT_SELECTED},
        {"GetMacAddress(0)",
         [](CNetInterface& n) {
             uint8_t m[6];
             return n.GetMacAddress(m, 0);
         },
         ERR_DEVICE_INDEX_RANGE},
    };
    for (const Row& r : rows) {
        // StartCapture and PauseCapture expect the same code one after the other; without this
        // reset the second could pass on the first one's error.
        net.lastError.Set(0);
        EXPECT_EQ(r.call(net), 0) << r.name;
        EXPECT_EQ(net.lastError.code, r.code) << r.name;
        EXPECT_EQ(net.lastError.text, "") << r.name;
    }
    // Stopping and closing succeed even when nothing was ever opened, so clean-up need not check
    // the state first.
    EXPECT_EQ(net.StopCapture(), 1);
    EXPECT_EQ(net.Close(), 1);
    EXPECT_EQ(net.GetPacketCount(), 0);
    uint8_t buffer[1600];
    EXPECT_EQ(net.ReadPacket(buffer, sizeof buffer), 0);
}

// The entry is put straight into the adapter list, without EnumAdapters, to reach the state
// between selecting and opening.
TEST(NetInterfaceClosed, SelectedButNotCapturingAdapter)
{
    CNetInterface net;
    NIFINFO fake;
    fake.deviceName = "qvr-no-such-0";  // a name no interface has
    // Eight octets, of which a MAC address takes the first six; 0x66 and 0x77 must not show up in
    // it.
    const uint8_t physical[8] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    std::memcpy(fake.physicalAddress, physical, sizeof physical);
    net.adapters.push_back(fake);
    net.selectedIndex = 0;

    uint8_t mac[6];
    // Answered from the list entry alone, as no such device exists.
    EXPECT_EQ(net.GetMacAddress(mac, -1), 1);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(physical, physical + 6));

    const uint8_t message[46] = {};
    // With an adapter selected the send gets past ERR_DEVICE_NOT_SELECTED and fails on the missing
    // capture thread instead.
    EXPECT_EQ(net.SendPacket(message, 46), 0);
    EXPECT_EQ(net.lastError.code, ERR_CAPTURE_THREAD_MISSING);
    // The caller's own record gets the failure; lastError is left alone.
    ERRORINFO own;
    // The send above left its code here, so it is cleared to show that the next one writes to own
    // alone.
    net.lastError.Set(0);
    EXPECT_EQ(net.SendPacket(message, 46, own), 0);
    EXPECT_EQ(own.code, ERR_CAPTURE_THREAD_MISSING);
    EXPECT_EQ(net.lastError.code, 0);

    // The device does not exist: the open fails with the library's text.
    EXPECT_EQ(net.OpenAdapter(), 0);
    EXPECT_EQ(net.lastError.code, ERR_DEVICE_OPEN_FAILED);
    // Only the presence of a text is checked, since its wording is the library's. This must come
    // before StartCapture, which overwrites lastError.
    EXPECT_FALSE(net.lastError.text.empty());
    EXPECT_FALSE(net.IsOpen());
    EXPECT_EQ(net.StartCapture(), 0);
    EXPECT_EQ(net.lastError.code, ERR_DEVICE_NOT_OPEN);
}
