// The simulated switches' answers to function requests: defaults per model,
// range checks, set-default, access rules, executes and the framing of the
// answers.

#include "SimTestSupport.h"

namespace simtest {
namespace {

using SimFunctions = SimSegment;

TEST_F(SimFunctions, AnswerFramingEchoesTheRequest)
{
    const std::vector<ANSWER> answers = Send(Function("port-speed", OP_GET, 2, 0, 0, 4242), MAC_A);
    ASSERT_EQ(answers.size(), 1u);
    const ANSWER& answer = answers[0];
    // The answer goes to the response multicast and not to the PC's own address; whom it is meant
    // for is told by the destination MAC inside the message.
    EXPECT_EQ(answer.ethernetDestination, SIM_RESPONSE_MULTICAST);
    EXPECT_EQ(answer.ethernetSource, MAC_A);
    EXPECT_EQ(answer.etherType, SIM_ETHERTYPE);
    // 60 octets is the shortest Ethernet frame without its check sequence, so short answers have
    // to be padded.
    EXPECT_GE(answer.frameLength, 60u);
    EXPECT_EQ(answer.packet.sequenceId, 4242);
    EXPECT_EQ(MacAt(answer.packet.sourceMac), MAC_A);
    EXPECT_EQ(MacAt(answer.packet.destinationMac), PC_MAC);
    EXPECT_EQ(answer.packet.applicationNumber, MSG_FUNCTION_RESPONSE);
}

TEST_F(SimFunctions, OnlyTheAddressedSwitchAnswers)
{
    EXPECT_EQ(Send(Function("port-speed", OP_GET, 1), MAC_B).size(), 1u);
    // No switch has this address, so the request is dropped without an error answer.
    EXPECT_EQ(Send(Function("port-speed", OP_GET, 1), SIMMAC{0x02, 0, 0, 0, 0, 0x77}).size(), 0u);
    // A function request to the multicast is for nobody.
    EXPECT_EQ(Send(Function("port-speed", OP_GET, 1), SIM_REQUEST_MULTICAST).size(), 0u);
    // The multicast request is not even logged: A has no entry, and B only the one that was
    // addressed to it.
    EXPECT_EQ(sim.CountRequests(MAC_A, MSG_FUNCTION_REQUEST), 0);
    EXPECT_EQ(sim.CountRequests(MAC_B, MSG_FUNCTION_REQUEST), 1);
}

TEST_F(SimFunctions, FramesOtherThanRequestsAreIgnored)
{
    SWITCHPACKET packet = Function("port-speed", OP_GET, 1);
    std::memcpy(packet.sourceMac, PC_MAC.data(), 6);
    std::memcpy(packet.destinationMac, MAC_A.data(), 6);
    uint8_t frame[1600] = {};
    size_t length = 0;
    ERRORINFO error;
    // The message is encoded 14 octets into the buffer, leaving room for the Ethernet header: two
    // MACs of 6 octets and the type of 2.
    ASSERT_TRUE(EncodeMessage(error, frame + 14, sizeof frame - 14, packet, length));
    // Rewrites only the header in front of the same valid message, so the count returned depends
    // on the destination and the EtherType alone.
    auto feed = [&](const SIMMAC& destination, uint8_t typeHigh, uint8_t typeLow) {
        std::memcpy(frame, destination.data(), 6);
        std::memcpy(frame + 6, PC_MAC.data(), 6);
        frame[12] = typeHigh;
        frame[13] = typeLow;
        sim.HandleFrame(frame, length + 14);
        return sim.TakeOutbox().size();
    };
    EXPECT_EQ(feed(SIM_RESPONSE_MULTICAST, 0xE8, 0x12), 0u);  // another switch's answer
    EXPECT_EQ(feed(SIM_REQUEST_MULTICAST, 0x08, 0x00), 0u);   // another EtherType
    EXPECT_EQ(feed(SIM_REQUEST_MULTICAST, 0x81, 0x00), 0u);   // VLAN-tagged
    // The counter-check: with the right header the same message is answered. Just one answer comes
    // although the frame went to the multicast, because the message inside is addressed to A.
    EXPECT_EQ(feed(SIM_REQUEST_MULTICAST, 0xE8, 0x12), 1u);
    // The buffer still holds the good frame from above; only the length given makes it unusable.
    sim.HandleFrame(frame, 10);  // shorter than a header
    EXPECT_EQ(sim.TakeOutbox().size(), 0u);
}

// Every function of the table is answered on the 24-port model, a get with
// the value type the table gives, and each operation the function lacks is
// refused.
TEST_F(SimFunctions, EveryFunctionIsAnsweredInItsOwnForm)
{
    for (const FUNCTIONINFO& info : g_functionTable) {
        SCOPED_TRACE(info.name);
        // Index 2 is in range for every kind of numbered index in the table. Functions without an
        // index, or indexed by a MAC, get 0.
        const int32_t index1 =
            info.indexType == INDEX_NONE || info.indexType == INDEX_MAC_ADDRESS ? 0 : 2;
        const bool twoIndexes = info.indexType == INDEX_PORT_GROUP ||
                                info.indexType == INDEX_PORT_COUNTER ||
                                info.indexType == INDEX_PORT_VLAN_ENTRY;
        const int32_t index2 = twoIndexes ? 2 : 0;
        const SIMFUNCTIONROW* row = FindSimFunction(info.functionId);
        // A function in the shared table without a row in the simulator's own table stops the test
        // here, before row is read.
        ASSERT_NE(row, nullptr);
        const FUNCTIONRESPONSE get = Call(Function(info.name, OP_GET, index1, index2), MAC_B);
        // The restart function is executed here as well, and the set-default after it still
        // expects an answer, so B must have no restart silence set.
        const FUNCTIONRESPONSE execute =
            Call(Function(info.name, OP_EXECUTE, index1, index2), MAC_B);
        const FUNCTIONRESPONSE reset =
            Call(Function(info.name, OP_SET_DEFAULT, index1, index2), MAC_B);
        // A function with no value type is an action: it can be executed, but neither read nor
        // reset.
        if (info.valueType == VALUE_NULL) {
            EXPECT_EQ(get.result, RESULT_ILLEGAL_ACCESS);
            EXPECT_EQ(execute.result, RESULT_OK);
            EXPECT_EQ(reset.result, RESULT_ILLEGAL_ACCESS);
            continue;
        }
        EXPECT_EQ(get.result, RESULT_OK);
        EXPECT_EQ(get.valueType, info.valueType);
        EXPECT_EQ(execute.result, RESULT_ILLEGAL_ACCESS);
        // Only settings have a default to return to; a value that can merely be read refuses the
        // set-default.
        EXPECT_EQ(reset.result,
                  row->access == SimAccess::Setting ? RESULT_OK : RESULT_ILLEGAL_ACCESS);
    }
}

// One expected factory value for each model. The name becomes part of the test's name, so it has
// to be unique and made of letters and digits only, as gtest demands.
struct DEFAULTCASE {
    const char* name;
    const char* function;
    int32_t index1;
    int32_t index2;
    int64_t small;  // 8-port model
    int64_t large;  // 24-port model
};

// Joins the simulated segment with gtest's parameter, so each row runs as a test of its own and
// GetParam gives that row.
class SimDefaults : public SimSegment, public ::testing::WithParamInterface<DEFAULTCASE> {};

TEST_P(SimDefaults, GetAnswersTheFactoryValue)
{
    const DEFAULTCASE& c = GetParam();
    // Asks both switches for the same function and indexes, so a row may use only indexes that the
    // 8-port model has too.
    for (const auto& [mac, expected] : {std::pair{MAC_A, c.small}, std::pair{MAC_B, c.large}}) {
        const FUNCTIONRESPONSE answer = Call(Function(c.function, OP_GET, c.index1, c.index2), mac);
        EXPECT_EQ(answer.result, RESULT_OK) << FormatSimMac(mac);
        EXPECT_EQ(answer.valueType, VALUE_INTEGER);
        EXPECT_EQ(answer.value.integer, expected) << FormatSimMac(mac);
    }
}

// Most rows expect the same on both models. The mirror destination is the exception: by default it
// is the last port, 8 on one and 24 on the other. Slot 3 is the highest counter slot used here, as
// the 8-port model refuses slot 4.
INSTANTIATE_TEST_SUITE_P(
    Models, SimDefaults,
    ::testing::Values(DEFAULTCASE{"PortSpeedAuto", "port-speed", 8, 0, 1, 1},
                      DEFAULTCASE{"PortUseOn", "port-use", 1, 0, 1, 1},
                      DEFAULTCASE{"FlowControlOff", "port-flow-control", 2, 0, 0, 0},
                      DEFAULTCASE{"VlanEntryEmpty", "vlan-id", 200, 0, 1, 1},
                      DEFAULTCASE{"AccessEntry1", "vlan-access", 5, 0, 1, 1},
                      DEFAULTCASE{"MirrorLastPort", "mirroring-dest", 0, 0, 8, 24},
                      DEFAULTCASE{"RxKindSlot3", "counter-frame-rx-type", 1, 3, 2, 2},
                      DEFAULTCASE{"TxKindSlot1", "counter-frame-tx-type", 4, 1, 0, 0},
                      DEFAULTCASE{"LoopCount", "loopdetect-count", 0, 0, 3, 3},
                      DEFAULTCASE{"LoopTime", "loopdetect-time", 0, 0, 3, 3},
                      DEFAULTCASE{"LoopRecovery", "loopdetect-recovery-timer", 0, 0, 300, 300},
                      DEFAULTCASE{"LoopPortUse", "loopdetect-port-use", 6, 0, 1, 1},
                      DEFAULTCASE{"AgingOn", "macaddress-aging", 0, 0, 1, 1}),
    [](const ::testing::TestParamInfo<DEFAULTCASE>& info) { return info.param.name; });

TEST_F(SimFunctions, ModelDependentDefaultsAndFunctions)
{
    // Only the 24-port model has the QoS rates, their unit, the fifth
    // counter slot and the fan.
    EXPECT_EQ(Call(Function("qos-speed-unit", OP_GET), MAC_A).result, RESULT_NO_SUCH_FUNCTION);
    EXPECT_EQ(Call(Function("status-fan", OP_GET), MAC_A).result, RESULT_NO_SUCH_FUNCTION);
    EXPECT_EQ(Call(Function("qos-speed-unit", OP_GET), MAC_B).value.integer, 3);
    EXPECT_EQ(Call(Function("qos-shaping-speed", OP_GET, 24), MAC_B).value.integer, 1);
    EXPECT_EQ(Call(Function("counter-frame-tx-type", OP_GET, 1, 5), MAC_B).value.integer, 27);
    EXPECT_EQ(Call(Function("counter-frame-rx-type", OP_GET, 1, 5), MAC_B).value.integer, 20);
    // Here the function exists and only the slot is out of range, so the result is an illegal
    // parameter and not a missing function.
    EXPECT_EQ(Call(Function("counter-frame-rx-type", OP_GET, 1, 4), MAC_A).result,
              RESULT_ILLEGAL_PARAMETER);
    // Both models report -1 although their defaults differ, so the checksum says whether a switch
    // is at its own factory values.
    EXPECT_EQ(Checksum(MAC_A), -1);
    EXPECT_EQ(Checksum(MAC_B), -1);
}

TEST_F(SimFunctions, IdentityTextsAndMac)
{
    struct {
        const char* function;
        // A std::string and not a plain text pointer, because the MAC is raw octets: with an
        // explicit length of 6 a zero octet does not end the comparison.
        std::string expected;
    } cases[] = {
        {"model-name", "QVR4300-8G"},
        {"serial-number", "SN0001"},
        {"firmware-revision", "1.00.00"},
        {"boot-rom-version", "1.00"},
        {"system-name", "QVR4300-8G_SN0001"},
        {"system-macaddress", std::string(reinterpret_cast<const char*>(MAC_A.data()), 6)},
    };
    for (const auto& c : cases) {
        const FUNCTIONRESPONSE answer = Call(Function(c.function, OP_GET));
        EXPECT_EQ(answer.result, RESULT_OK) << c.function;
        EXPECT_EQ(answer.valueType, VALUE_OCTET_STRING) << c.function;
        EXPECT_EQ(Text(answer), c.expected) << c.function;
    }
    EXPECT_EQ(Text(Call(Function("model-name", OP_GET), MAC_B)), "QVR4300-24G");
}

// A set to try on the 8-port switch and the result it must bring. As above, the name has to be
// unique and without special characters.
struct SETCASE {
    const char* name;
    const char* function;
    int32_t index1;
    int32_t index2;
    int64_t value;
    int32_t result;
};

class SimRangeChecks : public SimSegment, public ::testing::WithParamInterface<SETCASE> {};

// A set outside the range is refused with RESULT_ILLEGAL_PARAMETER and
// changes nothing; one inside is stored and read back.
TEST_P(SimRangeChecks, SetOnThe8PortModel)
{
    const SETCASE& c = GetParam();
    const FUNCTIONINFO* info = FindFunctionByName(c.function);
    ASSERT_NE(info, nullptr);
    int64_t before = 0;
    // False when the indexes themselves are out of range, as for port 9; then there is no old
    // value to compare with later.
    const bool exists = sim.GetValue(MAC_A, info->functionId, c.index1, c.index2, before);
    // The checksum shows a change anywhere in the settings, so it also covers cases in which the
    // addressed entry does not exist.
    const int32_t checksumBefore = Checksum(MAC_A);

    const FUNCTIONRESPONSE answer = Call(Function(c.function, OP_SET, c.index1, c.index2, c.value));
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.valueType, VALUE_NULL);  // a set is answered without a value
    int64_t after = 0;
    if (c.result == RESULT_OK) {
        // The stored value is checked in two ways, in the simulator directly and by a get message,
        // so an error in the answer is not taken for one in the store.
        ASSERT_TRUE(sim.GetValue(MAC_A, info->functionId, c.index1, c.index2, after));
        EXPECT_EQ(after, c.value);
        EXPECT_EQ(Call(Function(c.function, OP_GET, c.index1, c.index2)).value.integer, c.value);
    } else {
        EXPECT_EQ(Checksum(MAC_A), checksumBefore);
        if (exists) {
            ASSERT_TRUE(sim.GetValue(MAC_A, info->functionId, c.index1, c.index2, after));
            EXPECT_EQ(after, before);
        }
    }
}

// Short names that keep the table below readable; BAD is used by later tests too.
constexpr int32_t OK = RESULT_OK;
constexpr int32_t BAD = RESULT_ILLEGAL_PARAMETER;

// The rows sit at the edges of the ranges, for instance VLAN ID 4094 accepted and 0 and 4095
// refused. Some depend on more than the value: 5 is a good VLAN ID but refused for entry 1, and
// frame kind 20 is accepted for receiving and refused for sending, while 27 is accepted for
// sending.
INSTANTIATE_TEST_SUITE_P(
    Values, SimRangeChecks,
    ::testing::Values(SETCASE{"SpeedFixed", "port-speed", 3, 0, 6, OK},
                      SETCASE{"SpeedZero", "port-speed", 3, 0, 0, BAD},
                      SETCASE{"SpeedSeven", "port-speed", 3, 0, 7, BAD},
                      SETCASE{"PortNine", "port-use", 9, 0, 0, BAD},
                      SETCASE{"PortZero", "port-use", 0, 0, 0, BAD},
                      SETCASE{"OnOffTwo", "energy-saving", 0, 0, 2, BAD},
                      SETCASE{"VlanIdMax", "vlan-id", 5, 0, 4094, OK},
                      SETCASE{"VlanIdTooBig", "vlan-id", 5, 0, 4095, BAD},
                      SETCASE{"VlanIdZero", "vlan-id", 5, 0, 0, BAD},
                      SETCASE{"VlanEntry1StaysVlan1", "vlan-id", 1, 0, 5, BAD},
                      SETCASE{"VlanEntry257", "vlan-id", 257, 0, 5, BAD},
                      SETCASE{"AccessEntry256", "vlan-access", 8, 0, 256, OK},
                      SETCASE{"AccessEntry257", "vlan-access", 8, 0, 257, BAD},
                      SETCASE{"TrunkJoin", "vlan-trunk", 8, 256, 1, OK},
                      SETCASE{"TrunkEntry257", "vlan-trunk", 8, 257, 1, BAD},
                      SETCASE{"MultipleGroup8", "vlan-multiple", 2, 8, 1, OK},
                      SETCASE{"MultipleGroup9", "vlan-multiple", 2, 9, 1, BAD},
                      SETCASE{"RemarkClass4", "qos-dscp-remark-class", 1, 0, 4, OK},
                      SETCASE{"RemarkClass5", "qos-dscp-remark-class", 1, 0, 5, BAD},
                      SETCASE{"RemarkType3", "qos-dscp-remark-type", 1, 0, 3, BAD},
                      SETCASE{"MirrorPort8", "mirroring-dest", 0, 0, 1, OK},
                      SETCASE{"MirrorPort9", "mirroring-dest", 0, 0, 9, BAD},
                      SETCASE{"RxKindCrc", "counter-frame-rx-type", 2, 3, 20, OK},
                      SETCASE{"RxKindSendOnly", "counter-frame-rx-type", 2, 3, 26, BAD},
                      SETCASE{"TxKindCollisions", "counter-frame-tx-type", 2, 3, 27, OK},
                      SETCASE{"TxKindReceiveOnly", "counter-frame-tx-type", 2, 3, 20, BAD},
                      SETCASE{"TxKind29", "counter-frame-tx-type", 2, 3, 29, BAD},
                      SETCASE{"CounterSlot4On8G", "counter-frame-tx-type", 2, 4, 0, BAD},
                      SETCASE{"LoopCountMin", "loopdetect-count", 0, 0, 3, OK},
                      SETCASE{"LoopCountBelow", "loopdetect-count", 0, 0, 2, BAD},
                      SETCASE{"LoopCountAbove", "loopdetect-count", 0, 0, 65536, BAD},
                      SETCASE{"LoopTime10", "loopdetect-time", 0, 0, 10, OK},
                      SETCASE{"LoopTime61", "loopdetect-time", 0, 0, 61, BAD},
                      SETCASE{"RecoveryMax", "loopdetect-recovery-timer", 0, 0, 86400, OK},
                      SETCASE{"RecoveryAbove", "loopdetect-recovery-timer", 0, 0, 86401, BAD},
                      SETCASE{"LinkdownAction3", "loopdetect-linkdown", 0, 0, 3, BAD},
                      SETCASE{"NegativeValue", "port-flow-control", 1, 0, -1, BAD}),
    [](const ::testing::TestParamInfo<SETCASE>& info) { return info.param.name; });

TEST_F(SimFunctions, QosRatesFollowTheSpeedUnit)
{
    // 17 x 32 Mbit/s fits below 1 Gbit/s, 32 x 32 Mbit/s does not; in the
    // 128 kbit/s unit far larger multipliers fit.
    EXPECT_EQ(Call(Function("qos-policing-speed", OP_SET, 4, 0, 17), MAC_B).result, RESULT_OK);
    EXPECT_EQ(Call(Function("qos-policing-speed", OP_SET, 4, 0, 32), MAC_B).result, BAD);
    EXPECT_EQ(Call(Function("qos-policing-speed", OP_SET, 4, 0, 0), MAC_B).result, BAD);
    // The unit has to change before the next rate is set: 4000 steps of 128 kbit/s are 512 Mbit/s,
    // but 4000 steps of 32 Mbit/s would be far beyond the limit.
    EXPECT_EQ(Call(Function("qos-speed-unit", OP_SET, 0, 0, 0), MAC_B).result, RESULT_OK);
    EXPECT_EQ(Call(Function("qos-shaping-speed", OP_SET, 4, 0, 4000), MAC_B).result, RESULT_OK);
    EXPECT_EQ(Call(Function("qos-speed-unit", OP_SET, 0, 0, 4), MAC_B).result, BAD);
    // Port and value would be fine on the larger model; the 8-port switch refuses because it lacks
    // the function.
    EXPECT_EQ(Call(Function("qos-policing-use", OP_SET, 1, 0, 1), MAC_A).result,
              RESULT_NO_SUCH_FUNCTION);
}

TEST_F(SimFunctions, SetChangesTheChecksumAndSetDefaultRestoresIt)
{
    // Every value differs from the factory value of its entry, for example 1 against 300 for the
    // recovery timer. A value equal to the default would leave the checksum at -1.
    struct {
        const char* function;
        int32_t index1;
        int32_t index2;
        int64_t value;
    } cases[] = {
        {"port-speed", 3, 0, 5},
        {"vlan-id", 7, 0, 100},
        {"vlan-access", 2, 0, 7},
        {"mirroring-dest", 0, 0, 2},
        {"counter-frame-rx-type", 1, 2, 25},
        {"loopdetect-recovery-timer", 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        ASSERT_EQ(Call(Function(c.function, OP_SET, c.index1, c.index2, c.value)).result,
                  RESULT_OK);
        EXPECT_NE(Checksum(MAC_A), -1);
        const FUNCTIONRESPONSE answer =
            Call(Function(c.function, OP_SET_DEFAULT, c.index1, c.index2));
        EXPECT_EQ(answer.result, RESULT_OK);
        EXPECT_EQ(answer.valueType, VALUE_NULL);
        // This also prepares the next row: each starts from factory settings, so a changed
        // checksum can only come from its own set.
        EXPECT_EQ(Checksum(MAC_A), -1);
    }
}

TEST_F(SimFunctions, SystemNameSetAndDefault)
{
    EXPECT_EQ(Call(SetText("system-name", "Lab switch")).result, RESULT_OK);
    EXPECT_EQ(Text(Call(Function("system-name", OP_GET))), "Lab switch");
    std::string name;
    // Reads the name from the simulator without a message, to show that it was stored and not just
    // echoed.
    ASSERT_TRUE(sim.GetSystemName(MAC_A, name));
    EXPECT_EQ(name, "Lab switch");
    EXPECT_NE(Checksum(MAC_A), -1);
    // A name of 65 characters is refused as an illegal parameter.
    EXPECT_EQ(Call(SetText("system-name", std::string(65, 'x'))).result, BAD);
    EXPECT_EQ(Call(Function("system-name", OP_SET_DEFAULT)).result, RESULT_OK);
    // The factory name is put together from the model name and the serial number with an
    // underscore between them.
    EXPECT_EQ(Text(Call(Function("system-name", OP_GET))), "QVR4300-8G_SN0001");
    EXPECT_EQ(Checksum(MAC_A), -1);
}

TEST_F(SimFunctions, OperationsTheFunctionDoesNotHave)
{
    // The indexes are valid for their functions, 1 for those with a port and 0 for the rest, so
    // the refusal can only be due to the operation.
    struct {
        const char* function;
        int32_t operation;
        int32_t index1;
    } cases[] = {
        {"model-name", OP_SET_DEFAULT, 0},
        {"status-port-speed", OP_SET_DEFAULT, 1},
        {"restart", OP_GET, 0},
        {"clear-counter", OP_SET_DEFAULT, 0},
        {"port-speed", OP_EXECUTE, 1},
        {"status-loopdetect-port", OP_EXECUTE, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(Function(c.function, c.operation, c.index1)).result, RESULT_ILLEGAL_ACCESS)
            << c.function << " " << c.operation;
    }
}

TEST_F(SimFunctions, UnknownFunctionIdIsAnsweredNoSuchFunction)
{
    SWITCHPACKET packet = Function("port-speed", OP_GET, 1, 0, 0, 99);
    // The packet is built with a known name and then given the foreign number, since Function
    // takes names and not numbers.
    packet.body.functionRequest.functionId = 0x0999;
    const std::vector<ANSWER> answers = Send(packet, MAC_A);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].packet.sequenceId, 99);
    EXPECT_EQ(answers[0].packet.body.functionResponse.result, RESULT_NO_SUCH_FUNCTION);
    const std::vector<SIMREQUESTLOG> log = sim.GetRequestLog(MAC_A);
    ASSERT_EQ(log.size(), 1u);
    // The unknown number is logged as it came, together with the refusal.
    EXPECT_EQ(log[0].functionId, 0x0999);
    EXPECT_EQ(log[0].answeredResult, RESULT_NO_SUCH_FUNCTION);
}

TEST_F(SimFunctions, LinkStatusFollowsPortUseAndSpeed)
{
    // Port 1 faces the PC, port 3 switch B; the others lead nowhere.
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 1)).value.integer, 6);
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 3)).value.integer, 6);
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 2)).value.integer, 0);
    ASSERT_EQ(Call(Function("port-speed", OP_SET, 3, 0, 5)).result, RESULT_OK);
    // A fixed speed shows up as the link's speed, where the automatic setting gave 6 on this port.
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 3)).value.integer, 5);
    ASSERT_EQ(Call(Function("port-use", OP_SET, 3, 0, 0)).result, RESULT_OK);
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 3)).value.integer, 0);
    ASSERT_EQ(Call(Function("port-use", OP_SET_DEFAULT, 3)).result, RESULT_OK);
    // Switching the port off and on again must not lose its speed setting: the link returns at 5
    // and not at 6.
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 3)).value.integer, 5);
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 9)).result, BAD);
}

TEST_F(SimFunctions, CountersMoveAndExecutesClearThem)
{
    sim.AdvanceTraffic(2000);
    // These readings are kept as the starting point for the comparisons after more traffic.
    const int64_t octets = Call(Function("status-counter-octet-rx", OP_GET, 3)).value.integer;
    const int64_t packets = Call(Function("status-counter-frame-rx", OP_GET, 3, 1)).value.integer;
    const int64_t good = Call(Function("status-counter-frame-rx", OP_GET, 3, 2)).value.integer;
    const int64_t errors = Call(Function("status-counter-frame-rx", OP_GET, 3, 3)).value.integer;
    EXPECT_GT(octets, 0);
    EXPECT_GT(packets, 0);
    EXPECT_EQ(good, packets);  // slot 2 counts kind 13, every packet is good
    EXPECT_EQ(errors, 0);      // slot 3 counts kind 2, errors
    // Port 2 leads nowhere, so traffic passes it by and its counter stays at 0.
    EXPECT_EQ(Call(Function("status-counter-octet-tx", OP_GET, 2)).value.integer, 0);  // link down
    sim.AdvanceTraffic(1000);
    EXPECT_GT(Call(Function("status-counter-octet-rx", OP_GET, 3)).value.integer, octets);
    // A slot set to count broadcasts counts a share of the packets.
    ASSERT_EQ(Call(Function("counter-frame-rx-type", OP_SET, 3, 3, 3)).result, RESULT_OK);
    const int64_t broadcasts =
        Call(Function("status-counter-frame-rx", OP_GET, 3, 3)).value.integer;
    EXPECT_GT(broadcasts, 0);
    // The packet count was read before the last 1000 of traffic were added, so the broadcasts are
    // held against a smaller number than the current one.
    EXPECT_LT(broadcasts, packets);

    const FUNCTIONRESPONSE clear = Call(Function("clear-counter", OP_EXECUTE));
    EXPECT_EQ(clear.result, RESULT_OK);
    EXPECT_EQ(clear.valueType, VALUE_NULL);
    EXPECT_EQ(Call(Function("status-counter-octet-rx", OP_GET, 3)).value.integer, 0);
    EXPECT_EQ(Call(Function("status-counter-frame-rx", OP_GET, 3, 1)).value.integer, 0);
}

TEST_F(SimFunctions, RestartKeepsSettingsAndClearsStatus)
{
    ASSERT_EQ(Call(Function("port-speed", OP_SET, 2, 0, 4)).result, RESULT_OK);
    // Kept to show after the restart that no setting was touched; the changed port speed makes it
    // differ from the factory checksum.
    const int32_t checksum = Checksum(MAC_A);
    sim.AdvanceTraffic(1000);
    // Gives the restart a status to clear besides the counters.
    ASSERT_TRUE(sim.FireLoopDetected(MAC_A, 3));
    sim.TakeOutbox();
    EXPECT_EQ(Call(Function("restart", OP_EXECUTE)).result, RESULT_OK);
    const std::optional<CSimSwitch> after = sim.Snapshot(MAC_A);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->restarts, 1);
    // Status and counters are gone after the restart, while the checksum below stays the same.
    EXPECT_EQ(after->Port(3).loopStatus, 0);
    EXPECT_EQ(after->Port(3).octetsRx, 0);
    EXPECT_EQ(Checksum(MAC_A), checksum);
}

TEST_F(SimFunctions, RestartSilenceSwallowsRequests)
{
    SIMKNOBS knobs;
    // A minute is far longer than the test runs, so the silence cannot end between the checks and
    // nothing has to wait.
    knobs.restartSilenceMs = 60000;
    ASSERT_TRUE(sim.SetKnobs(MAC_A, knobs));
    // The restart request itself is still answered; the silence covers what comes after it.
    EXPECT_EQ(Call(Function("restart", OP_EXECUTE)).result, RESULT_OK);
    EXPECT_EQ(Send(Function("port-speed", OP_SET, 2, 0, 4), MAC_A).size(), 0u);
    EXPECT_EQ(Value(MAC_A, SIMF_PORT_SPEED, 2), 1);  // not acted on either
    // The silence belongs to one switch: B answers as before.
    EXPECT_EQ(Send(Function("port-speed", OP_GET, 2), MAC_B).size(), 1u);
}

TEST_F(SimFunctions, FactoryResetReturnsEverySetting)
{
    ASSERT_EQ(Call(Function("vlan-id", OP_SET, 9, 0, 300)).result, RESULT_OK);
    ASSERT_EQ(Call(SetText("system-name", "edge")).result, RESULT_OK);
    ASSERT_EQ(Call(Function("loopdetect-time", OP_SET, 0, 0, 30)).result, RESULT_OK);
    ASSERT_NE(Checksum(MAC_A), -1);
    // The reset is a call on the simulator and not a message, so it needs no answer and does not
    // depend on the switch being reachable.
    ASSERT_TRUE(sim.FactoryReset(MAC_A));
    EXPECT_EQ(Checksum(MAC_A), -1);
    EXPECT_EQ(Value(MAC_A, SIMF_VLAN_ID, 9), 1);
    EXPECT_EQ(Text(Call(Function("system-name", OP_GET))), "QVR4300-8G_SN0001");
    // An unknown address is reported as false and not passed over.
    EXPECT_FALSE(sim.FactoryReset(SIMMAC{0x02, 9, 9, 9, 9, 9}));
}

// Two switches compare by model, system name and every setting value;
// identity, status and firmware do not count.
TEST(SimSwitchSettings, SameSettingsComparesEverySettingAndNothingElse)
{
    // The last octet of the MAC is the first character of the serial number, so A1 gives 0x41 and
    // B2 gives 0x42, and the two units differ in address and serial.
    const auto make = [](int32_t model, const char* serial) {
        SIMSWITCHCONFIG config;
        config.model = model;
        config.mac = SIMMAC{0x02, 0, 0, 0, 0, static_cast<uint8_t>(serial[0])};
        config.serialNumber = serial;
        return CSimSwitch(config);
    };
    const struct {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas in the table captures
        // anything.
        void (*change)(CSimSwitch&);
        bool same;
    } cases[] = {
        {"factory state of another unit", [](CSimSwitch&) {}, true},
        {"status and firmware differ",
         [](CSimSwitch& s) {
             // None of these four fields is a setting, so a difference in all of them together
             // must not count.
             s.Port(3).linkStatus = 6;
             s.Port(3).packetsRx = 99;
             s.firmwareUpdates = 2;
             s.fanAlarm = 1;
         },
         true},
        {"one port setting", [](CSimSwitch& s) { s.SetValue(SIMF_PORT_SPEED, 24, 0, 5); }, false},
        {"one VLAN slot", [](CSimSwitch& s) { s.SetValue(SIMF_VLAN_ID, 256, 0, 4094); }, false},
        {"one counter slot of the last port",
         [](CSimSwitch& s) { s.SetValue(SIMF_COUNTER_FRAME_TX_TYPE, 24, 5, 26); }, false},
        {"system name", [](CSimSwitch& s) { s.SetSystemName("edge"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both units are made anew for every row, so a change made in one row cannot hide or cause
        // a difference in the next.
        CSimSwitch first = make(SIM_MODEL_24G, "A1");
        CSimSwitch second = make(SIM_MODEL_24G, "B2");
        // The factory name holds the serial number: give both one name.
        first.SetSystemName("rack");
        second.SetSystemName("rack");
        c.change(second);
        // Compared in both directions, since the result must not depend on which of the two is
        // asked.
        EXPECT_EQ(first.SameSettings(second), c.same);
        EXPECT_EQ(second.SameSettings(first), c.same);
    }
    // The serial number is the same and no setting was changed, yet the two models have different
    // port counts and must never compare as equal.
    CSimSwitch eight = make(SIM_MODEL_8G, "A1");
    CSimSwitch twentyFour = make(SIM_MODEL_24G, "A1");
    EXPECT_FALSE(eight.SameSettings(twentyFour));
}

TEST_F(SimFunctions, LoopDetectionStatusAndReset)
{
    ASSERT_TRUE(sim.FireLoopDetected(MAC_A, 3));
    ASSERT_EQ(sim.TakeOutbox().size(), 1u);  // the notice
    // With the factory action the loop is only reported: status 1, and the link stays up at 6.
    EXPECT_EQ(Call(Function("status-loopdetect-port", OP_GET, 3)).value.integer, 1);
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 3)).value.integer, 6);
    // With the link-down action the looped port goes down until the reset.
    ASSERT_EQ(Call(Function("loopdetect-linkdown", OP_SET, 0, 0, 2)).result, RESULT_OK);
    // The port is already marked from the first loop, and a second one still sends its notice and
    // takes up the new action.
    ASSERT_TRUE(sim.FireLoopDetected(MAC_A, 3));
    ASSERT_EQ(sim.TakeOutbox().size(), 1u);
    // Status 2 marks a port taken down because of the loop, against 1 for a loop that was only
    // noticed.
    EXPECT_EQ(Call(Function("status-loopdetect-port", OP_GET, 3)).value.integer, 2);
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 3)).value.integer, 0);
    // The port shows the recovery time in force, here the factory value of 300.
    EXPECT_EQ(Call(Function("status-loopdetect-recovery-timer", OP_GET, 3)).value.integer, 300);
    EXPECT_EQ(Call(Function("reset-loopdetect", OP_EXECUTE)).result, RESULT_OK);
    EXPECT_EQ(Call(Function("status-loopdetect-port", OP_GET, 3)).value.integer, 0);
    // The reset clears the mark and also brings the link back, without the port being switched on
    // by hand.
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 3)).value.integer, 6);
}

TEST_F(SimFunctions, MacTableStatus)
{
    Send(Search(), SIM_REQUEST_MULTICAST);  // teaches the PC's MAC
    const FUNCTIONRESPONSE onPort = Call(Function("status-macaddress-port", OP_GET, 3));
    EXPECT_EQ(onPort.valueType, VALUE_OCTET_STRING);
    // The answer is six raw octets, so the expected string is built with its length and not up to
    // a zero octet.
    EXPECT_EQ(Text(onPort), std::string(reinterpret_cast<const char*>(MAC_B.data()), 6));
    SWITCHPACKET byMac = Function("status-macaddress-addr", OP_GET);
    // This function is looked up by a MAC, which has a field of its own in the request; Function
    // fills only the numbered indexes.
    std::memcpy(byMac.body.functionRequest.indexMac, PC_MAC.data(), 6);
    // The value is the port behind which the address was learnt: the PC sits on port 1.
    EXPECT_EQ(Call(byMac).value.integer, 1);
    std::memcpy(byMac.body.functionRequest.indexMac, MAC_A.data(), 6);
    // Port 0 means that the address is not in the table; a switch does not list its own MAC there.
    EXPECT_EQ(Call(byMac).value.integer, 0);
}

}  // namespace
}  // namespace simtest
