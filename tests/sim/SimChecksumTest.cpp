// The switch's own settings checksum against the known stream and CRC values.

#include "sim/SimChecksum.h"
#include "sim/SimFunctions.h"
#include "sim/SimSwitch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Compares the settings stream and checksum of a simulated switch with literal octets and CRC
// values. MakeSwitch builds a fresh switch for each check, and its serial number matters because
// the default system name ends in it, as in QVR4300-24G_S123. Each STREAMCASE row goes through one
// parameterised test, which applies the row's change, reads the stream and then reads the
// checksum. With no counted setting away from its default the stream is empty, and the checksum is
// the untouched start register 0xFFFFFFFF, which is -1 when read as signed.
CSimSwitch MakeSwitch(int32_t model, const std::string& serial = "S123")
{
    SIMSWITCHCONFIG config;
    config.model = model;
    config.mac = {0x02, 0, 0, 0, 0, 0x10};
    config.serialNumber = serial;
    return CSimSwitch(config);
}

// Starts the register at 0xFFFFFFFF and returns it without the final inversion that common CRC-32
// applies. An empty vector therefore gives 0xFFFFFFFF back, which is what the factory rows expect.
uint32_t Crc(const std::vector<uint8_t>& stream)
{
    return SimCrc32Update(0xFFFFFFFFu, stream.data(), stream.size());
}

// Common CRC-32 of these nine digits is 0xCBF43926. Without the closing inversion the result is
// its complement, 0x340BC6D9.
TEST(SimCrc, JamCrcCheckValueAndEmptyStream)
{
    const char digits[] = "123456789";
    // The length is given as 9 because the array holds ten octets, and the terminating zero must
    // stay out of the CRC.
    EXPECT_EQ(SimCrc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(digits), 9),
              0x340BC6D9u);
    // A null pointer with length 0 has to be accepted: data() of an empty vector may be null, and
    // Crc passes it on for rows with an empty stream.
    EXPECT_EQ(SimCrc32Update(0xFFFFFFFFu, nullptr, 0), 0xFFFFFFFFu);
    // Feeding in two pieces continues the same register.
    const uint32_t half = SimCrc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(digits), 4);
    EXPECT_EQ(SimCrc32Update(half, reinterpret_cast<const uint8_t*>(digits) + 4, 5), 0x340BC6D9u);
}

// Rows are filled by position, so a field added or moved here has to be matched in every row of
// the table below.
struct STREAMCASE {
    const char* name;
    int32_t model;
    std::function<void(CSimSwitch&)> change;
    // The function id comes first as two octets, high octet first. Each entry then gives the
    // indexes its function uses and the value, four octets each: port 3 at speed 5 is 02 01, 00 00
    // 00 03, 00 00 00 05. The system name differs, as its raw octets follow the id with no length
    // or terminator.
    std::vector<uint8_t> stream;
    uint32_t checksum;  // 0: not pinned, the CRC of the stream is checked only
};

class SimChecksumStream : public ::testing::TestWithParam<STREAMCASE> {};

TEST_P(SimChecksumStream, StreamAndChecksum)
{
    const STREAMCASE& c = GetParam();
    CSimSwitch simSwitch = MakeSwitch(c.model);
    c.change(simSwitch);
    const std::vector<uint8_t> stream = SimSettingsStream(simSwitch);
    EXPECT_EQ(stream, c.stream);
    // The expected CRC is taken from the row's octets, not from the returned stream, so a wrong
    // stream can't vouch for its own checksum. The cast turns the signed result into the unsigned
    // form of the literals.
    EXPECT_EQ(static_cast<uint32_t>(SimSettingsChecksum(simSwitch)), Crc(c.stream));
    if (c.checksum != 0) {
        // Crc relies on SimCrc32Update itself, so the pinned literals add a check that does not
        // depend on that routine.
        EXPECT_EQ(static_cast<uint32_t>(SimSettingsChecksum(simSwitch)), c.checksum);
    }
}

// A row without a change still needs a callable, because the test calls it unconditionally and an
// empty std::function would throw.
const auto noChange = [](CSimSwitch&) {};

// Several rows come in pairs that show what counts as a default. Mirror destination 8 is left out
// on the 8G model but sent on the 24G one, and the speed unit counts only on the latter. An empty
// name still sends its id, 01 06, since it differs from the default name. The row name becomes
// part of the test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Vectors, SimChecksumStream,
    ::testing::Values(STREAMCASE{"Factory8G", SIM_MODEL_8G, noChange, {}, 0xFFFFFFFFu},
                      STREAMCASE{"Factory24G", SIM_MODEL_24G, noChange, {}, 0xFFFFFFFFu},
                      STREAMCASE{"EmptyNameDiffersFromDefault",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetSystemName(""); },
                                 {0x01, 0x06},
                                 0x4E5E7974u},
                      STREAMCASE{"NameSendsItsOctets",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetSystemName("ab"); },
                                 {0x01, 0x06, 'a', 'b'},
                                 0},
                      STREAMCASE{"NameComparedWithCase",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetSystemName("qvr4300-8G_S123"); },
                                 {0x01, 0x06, 'q', 'v', 'r', '4', '3', '0', '0', '-', '8', 'G', '_',
                                  'S', '1', '2', '3'},
                                 0},
                      STREAMCASE{"EnergySaving",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_ENERGY_SAVING, 0, 0, 1); },
                                 {0x01, 0x07, 0, 0, 0, 1},
                                 0x4046617Fu},
                      STREAMCASE{"PortSpeedOfPort3",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_PORT_SPEED, 3, 0, 5); },
                                 {0x02, 0x01, 0, 0, 0, 3, 0, 0, 0, 5},
                                 0x3831DDA8u},
                      STREAMCASE{"IdOnceForTwoPorts",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) {
                                     // Port 7 is written before port 3, yet the stream lists 3
                                     // first: entries are ordered by index, not by time of
                                     // writing, and share a single id in front.
                                     s.SetValue(SIMF_PORT_SPEED, 7, 0, 2);
                                     s.SetValue(SIMF_PORT_SPEED, 3, 0, 5);
                                 },
                                 {0x02, 0x01, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0, 2},
                                 0},
                      STREAMCASE{"VlanEntryHoldingOwnNumberOrOneIsDefault",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) {
                                     // A VLAN entry counts as default in two ways: entry 5 holding
                                     // 5, its own number, and entry 6 holding 1. Entry 5 holding
                                     // 100, in the next row, is sent.
                                     s.SetValue(SIMF_VLAN_ID, 5, 0, 5);
                                     s.SetValue(SIMF_VLAN_ID, 6, 0, 1);
                                 },
                                 {},
                                 0xFFFFFFFFu},
                      STREAMCASE{"VlanEntryHoldingOtherVlan",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_VLAN_ID, 5, 0, 100); },
                                 {0x04, 0x01, 0, 0, 0, 5, 0, 0, 0, 100},
                                 0},
                      STREAMCASE{"AccessVlanEntry3OnPort1",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_VLAN_ACCESS, 1, 0, 3); },
                                 {0x04, 0x03, 0, 0, 0, 1, 0, 0, 0, 3},
                                 0},
                      STREAMCASE{"TrunkPortThenEntry",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_VLAN_TRUNK, 2, 256, 1); },
                                 {0x04, 0x04, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 1},
                                 0},
                      STREAMCASE{"SpeedUnitIgnoredOn8G",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_QOS_SPEED_UNIT, 0, 0, 1); },
                                 {},
                                 0xFFFFFFFFu},
                      STREAMCASE{"SpeedUnitCountsOn24G",
                                 SIM_MODEL_24G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_QOS_SPEED_UNIT, 0, 0, 1); },
                                 {0x05, 0x03, 0, 0, 0, 1},
                                 0},
                      STREAMCASE{"MirrorPort8IsDefaultOn8G",
                                 SIM_MODEL_8G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_MIRRORING_DEST, 0, 0, 8); },
                                 {},
                                 0xFFFFFFFFu},
                      STREAMCASE{"MirrorPort8CountsOn24G",
                                 SIM_MODEL_24G,
                                 [](CSimSwitch& s) { s.SetValue(SIMF_MIRRORING_DEST, 0, 0, 8); },
                                 {0x06, 0x02, 0, 0, 0, 8},
                                 0},
                      STREAMCASE{
                          "CounterKindPortThenSlot",
                          SIM_MODEL_24G,
                          [](CSimSwitch& s) { s.SetValue(SIMF_COUNTER_FRAME_TX_TYPE, 2, 4, 26); },
                          {0x07, 0x02, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 26},
                          0},
                      STREAMCASE{
                          "FunctionsInIdOrder",
                          SIM_MODEL_8G,
                          [](CSimSwitch& s) {
                              // The higher id is written first, but 01 08 still precedes 08 05 in
                              // the stream. The value 0 for port 8 is sent too, so zero is not a
                              // general mark for "default".
                              s.SetValue(0x0805, 8, 0, 0);  // loopdetect-port-use
                              s.SetValue(SIMF_LED_BRIGHTNESS, 0, 0, 1);
                          },
                          {0x01, 0x08, 0, 0, 0, 1, 0x08, 0x05, 0, 0, 0, 8, 0, 0, 0, 0},
                          0},
                      STREAMCASE{
                          "NotCountedSettingsStayOut",
                          SIM_MODEL_8G,
                          [](CSimSwitch& s) {
                              // Both settings are written, yet neither may reach the stream, so
                              // the checksum stays at its factory value.
                              s.SetValue(0x0301, 0, 0, 0);    // macaddress-aging
                              s.SetValue(0x0302, 0, 0, 600);  // macaddress-aging-timer
                          },
                          {},
                          0xFFFFFFFFu}),
    [](const ::testing::TestParamInfo<STREAMCASE>& info) { return info.param.name; });

TEST(SimChecksum, CounterSlotsBeyondTheModelDoNotExist)
{
    CSimSwitch small = MakeSwitch(SIM_MODEL_8G);
    // Slot 4 is refused on the 8G model, while the same call succeeds on the 24G one below.
    EXPECT_FALSE(small.SetValue(SIMF_COUNTER_FRAME_RX_TYPE, 1, 4, 7));
    EXPECT_FALSE(small.SetValue(SIMF_PORT_SPEED, 9, 0, 5));
    // Refused writes must leave no trace: after a bad slot and a bad port the stream is still the
    // empty one.
    EXPECT_EQ(SimSettingsChecksum(small), -1);
    CSimSwitch large = MakeSwitch(SIM_MODEL_24G);
    EXPECT_TRUE(large.SetValue(SIMF_COUNTER_FRAME_RX_TYPE, 1, 4, 7));
    EXPECT_NE(SimSettingsChecksum(large), -1);
}

TEST(SimChecksum, FactoryResetReturnsToTheEmptyStream)
{
    CSimSwitch simSwitch = MakeSwitch(SIM_MODEL_24G);
    // Port 24 is valid only on the larger model, so the reset has to reach the upper ports as well
    // as the name.
    simSwitch.SetValue(SIMF_PORT_SPEED, 24, 0, 6);
    simSwitch.SetSystemName("lab");
    // Proves that the changes moved the checksum away from -1. Without this step, the final
    // comparison would also pass if neither change had taken effect.
    ASSERT_NE(SimSettingsChecksum(simSwitch), -1);
    simSwitch.FactoryReset();
    // The reset restores the name built from model and serial number, not an empty one, which
    // would count as a change.
    EXPECT_EQ(simSwitch.SystemName(), "QVR4300-24G_S123");
    EXPECT_EQ(SimSettingsChecksum(simSwitch), -1);
}

}  // namespace
