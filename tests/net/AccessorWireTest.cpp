// The function accessors against simulated switches on a veth wire: per
// case, what reaches the switch (read from the requests it logged: function,
// operation, index, value), what the record keeps, and the errors with
// their detail texts. One table; each row gets a fresh node.

#include "protocol/FunctionTable.h"
#include "tests/net/NodeWire.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace nodetest;

namespace {

// One function request as the switch should see it. value counts only for
// OP_SET; text only for a string value.
struct SENT {
    // Looked up with FindFunctionByName while the row is checked, so rows name functions instead
    // of ids. A name the table does not know fails the ASSERT_NE there and ends the whole test.
    const char* function;
    int32_t operation;
    // Indexes on the wire count from 1 while the accessors and the record count from 0, so port 3
    // is expected as 4. The default 0 stands for a function that takes no index, such as
    // energy-saving.
    int32_t index1 = 0;
    // Second index, also counted from 1: the VLAN entry, the multiple VLAN group or the counter
    // slot. SetVlanTrunk(1, 9, ...) must therefore arrive as index1 2 and index2 10.
    int32_t index2 = 0;
    // Some values are numbers counted from 1 as well. vlan-access to slot 2 is expected as 3, and
    // mirroring-dest 7 as 8, while the record keeps 2 and 7.
    int64_t value = 0;
    // A non-null pointer switches the comparison from VALUE_INTEGER and value to
    // VALUE_OCTET_STRING and the octets. It is ignored unless operation is OP_SET.
    const char* text = nullptr;
};

// A row runs in a fixed order: prepare, clearing of the request log, call, comparison of result
// and error, comparison of the logged requests with sent, then check. Rows share one simulator,
// but each has its own node.
struct ACCESSORCASE {
    const char* name;
    SIMMAC target;
    // Runs before the request log is cleared, so whatever it makes the node or the simulator do
    // does not count as sent. It is called without a test for empty, so a row with no preparation
    // passes Nothing and not nullptr.
    std::function<void(SWITCHDATA&, L2SWITCHNODE&, CSimulator&)> prepare;
    // Several accessors can be chained with &&: the row then yields 1 only if each of them
    // succeeds, and the chain stops at the first failure, leaving the later requests out of the
    // log.
    std::function<int(L2SWITCHNODE&)> call;
    int expected;
    int32_t code;        // when expected is 0
    std::string detail;  // when expected is 0
    // Compared in order and in full. An empty list is a claim of its own: no function request may
    // reach the switch, which is how the range checks and the unchanged values are shown to act
    // before sending.
    std::vector<SENT> sent;
    // May be nullptr, which makes an empty std::function that the loop skips.
    std::function<void(const SWITCHDATA&)> check;  // the record afterwards
};

void Nothing(SWITCHDATA&, L2SWITCHNODE&, CSimulator&) {}

constexpr int32_t SET = OP_SET;
// A row with DEF, GET or EXE gives no value, because the loop expects VALUE_NULL for every
// operation other than OP_SET.
constexpr int32_t DEF = OP_SET_DEFAULT;
constexpr int32_t GET = OP_GET;
constexpr int32_t EXE = OP_EXECUTE;

// Details are compared as whole strings, so a change of wording in the accessors has to be
// repeated here. The text counts ports from 1: passing port 8 means the ninth port and is refused
// with "1 to 8".
const std::string kPort8 = "Input port number for the value from 1 to 8.";
// Shared by the vlan-id, vlan-access and vlan-trunk rows. Slot 256 would be entry 257, and slot -1
// entry 0, so both fall outside the range in the text.
const std::string kSlot256 = "Input registration number for the value from 1 to 256.";

// Builds the table anew on each call. The lambdas capture nothing and work only on the record,
// node and simulator handed to them, so the rows hold no references that could dangle.
std::vector<ACCESSORCASE> Cases()
{
    // Short names for the target column only. Lambdas with an empty capture list cannot use these
    // locals, which is why the prepare steps write kSwitch8 and kSwitch24 in full.
    const SIMMAC S8 = kSwitch8;
    const SIMMAC S24 = kSwitch24;
    // clang-format off
    return {
        // Default rule and value encoding.
        {"port-speed to auto is a return to the default", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetPortSpeed(3, 1, 0); }, 1, 0, "",
         {{"port-speed", DEF, 4}}, nullptr},
        {"port-speed to 100-fdx is a set of 5", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetPortSpeed(3, 5, 0); }, 1, 0, "",
         {{"port-speed", SET, 4, 0, 5}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[3].portSpeed, 5); }},
        {"energy-saving on", S8, Nothing, [](L2SWITCHNODE& n) { return n.SetEnergySaving(1, 0); },
         1, 0, "", {{"energy-saving", SET, 0, 0, 1}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.energySaving, 1); }},
        {"led-brightness normal is the default", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetLedBrightness(0, 0); }, 1, 0, "",
         {{"led-brightness", DEF}}, nullptr},
        {"port-use off", S8, Nothing, [](L2SWITCHNODE& n) { return n.SetPortUse(7, 0, 0); }, 1, 0,
         "", {{"port-use", SET, 8, 0, 0}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[7].portUse, 0); }},
        {"auto crossover, downshift, flow control", S8, Nothing,
         [](L2SWITCHNODE& n) {
             // The order of the chain is the order expected in the log. Downshift 1 is the default
             // value and so goes out as OP_SET_DEFAULT, while crossover 0 and flow control 1 are
             // plain sets.
             return n.SetPortAutoCrossover(0, 0, 0) && n.SetPortSpeedDownshift(1, 1, 0) &&
                    n.SetPortFlowControl(2, 1, 0);
         },
         1, 0, "",
         {{"port-auto-crossover", SET, 1, 0, 0}, {"port-speed-downshift", DEF, 2},
          {"port-flow-control", SET, 3, 0, 1}},
         [](const SWITCHDATA& d) {
             // The record is indexed from 0, so the request with index1 1 belongs to port[0] and
             // the one with index1 3 to port[2].
             EXPECT_EQ(d.port[0].autoCrossover, 0);
             EXPECT_EQ(d.port[2].flowControl, 1);
         }},
        {"system name is sent as its octets", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetSystemName("Lab-Switch", 0); }, 1, 0, "",
         {{"system-name", SET, 0, 0, 0, "Lab-Switch"}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.systemName.Get(), "Lab-Switch"); }},
        {"the default system name is a return to the default", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.systemName = "Other"; },
         [](L2SWITCHNODE& n) { return n.SetSystemName("QVR4300-8G_S8-0001", 0); }, 1, 0, "",
         {{"system-name", DEF}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.systemName.Get(), "QVR4300-8G_S8-0001"); }},

        // Unchanged values: nothing sent in mode 1, sent in mode 0.
        {"unchanged flow control in mode 1 sends nothing", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.port[2].flowControl = 1; },
         [](L2SWITCHNODE& n) { return n.SetPortFlowControl(2, 1, 1); }, 1, 0, "", {}, nullptr},
        {"unchanged flow control in mode 0 is sent", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.port[2].flowControl = 1; },
         [](L2SWITCHNODE& n) { return n.SetPortFlowControl(2, 1, 0); }, 1, 0, "",
         {{"port-flow-control", SET, 3, 0, 1}}, nullptr},
        {"unchanged system name compares exactly (case counts)", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.systemName = "lab"; },
         [](L2SWITCHNODE& n) { return n.SetSystemName("lab", 1) && n.SetSystemName("LAB", 1); },
         1, 0, "", {{"system-name", SET, 0, 0, 0, "LAB"}}, nullptr},

        // Port checks.
        {"port 8 on the 8-port model", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetPortUse(8, 0, 1); }, 0, ERR_BAD_PORT_NUMBER, kPort8, {},
         nullptr},
        {"port -1", S8, Nothing, [](L2SWITCHNODE& n) { return n.SetPortSpeed(-1, 5, 0); }, 0,
         ERR_BAD_PORT_NUMBER, kPort8, {}, nullptr},
        {"port 23 is fine on the 24-port model", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetLoopDetectPortUse(23, 0, 0); }, 1, 0, "",
         {{"loopdetect-port-use", SET, 24, 0, 0}}, nullptr},
        {"status read of a bad port", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.GetPortSpeedStatus(24); }, 0, ERR_BAD_PORT_NUMBER,
         "Input port number for the value from 1 to 24.", {}, nullptr},

        // VLANs.
        {"vlan-id 4095 is out of range", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanId(5, 4095, 0); }, 0, ERR_OUT_OF_RANGE,
         "Input VLAN ID for the value from 1 to 4094.", {}, nullptr},
        {"vlan-id slot 256", S8, Nothing, [](L2SWITCHNODE& n) { return n.SetVlanId(256, 100, 0); },
         0, ERR_BAD_REGISTRATION_NUMBER, kSlot256, {}, nullptr},
        {"vlan-id equal to its own entry is the default", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanId(5, 6, 0); }, 1, 0, "", {{"vlan-id", DEF, 6}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[5], 6); }},
        {"vlan-id 1 is the default", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanId(5, 1, 0); }, 1, 0, "", {{"vlan-id", DEF, 6}},
         nullptr},
        {"vlan-id 100 in slot 4", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanId(4, 100, 0); }, 1, 0, "",
         {{"vlan-id", SET, 5, 0, 100}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[4], 100); }},
        {"slot 0 with VLAN 1 in mode 1 succeeds without a request", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanId(0, 1, 1); }, 1, 0, "", {}, nullptr},
        {"slot 0 in mode 0 is refused", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanId(0, 1, 0); }, 0, ERR_BAD_REGISTRATION_NUMBER,
         kSlot256, {}, nullptr},
        {"slot 0 with another VLAN is refused", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanId(0, 5, 1); }, 0, ERR_BAD_REGISTRATION_NUMBER,
         kSlot256, {}, nullptr},
        {"vlan-access of port 0 to slot 2 sends entry 3", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanAccess(0, 2, 0); }, 1, 0, "",
         {{"vlan-access", SET, 1, 0, 3}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[0].vlanAccess, 2); }},
        {"vlan-access slot 0 is the default", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanAccess(1, 0, 0); }, 1, 0, "",
         {{"vlan-access", DEF, 2}}, nullptr},
        {"vlan-access slot 256", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanAccess(1, 256, 0); }, 0,
         ERR_BAD_REGISTRATION_NUMBER, kSlot256, {}, nullptr},
        {"vlan-port-mode trunk", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanPortMode(5, 1, 0); }, 1, 0, "",
         {{"vlan-port-mode", SET, 6, 0, 1}}, nullptr},
        {"vlan-trunk join sends port and entry", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanTrunk(1, 9, 1, 0); }, 1, 0, "",
         {{"vlan-trunk", SET, 2, 10, 1}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[1].vlanTrunk[9], 1); }},
        {"vlan-trunk slot -1", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanTrunk(1, -1, 1, 0); }, 0,
         ERR_BAD_REGISTRATION_NUMBER, kSlot256, {}, nullptr},
        {"vlan-multiple-use on", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanMultipleUse(1, 0); }, 1, 0, "",
         {{"vlan-multiple-use", SET, 0, 0, 1}}, nullptr},
        {"vlan-multiple group 8 on the 8-port model", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanMultiple(0, 8, 1, 0); }, 0, ERR_OUT_OF_RANGE,
         "Input multiple VLAN ID for the value from 1 to 8.", {}, nullptr},
        {"vlan-multiple sends port and group", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetVlanMultiple(2, 7, 1, 0); }, 1, 0, "",
         {{"vlan-multiple", SET, 3, 8, 1}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[2].vlanMultiple[7], 1); }},

        // Counters.
        {"counter slot 3 on the 8-port model", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetCounterFrameRxType(0, 3, 5, 0); }, 0,
         ERR_BAD_COUNTER_NUMBER, "Input counter number for the value from 1 to 3.", {}, nullptr},
        {"receive kind 20 in slot 4 is the default", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetCounterFrameRxType(0, 4, 20, 0); }, 1, 0, "",
         {{"counter-frame-rx-type", DEF, 1, 5}}, nullptr},
        {"transmit kind 26 in slot 4", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetCounterFrameTxType(1, 4, 26, 0); }, 1, 0, "",
         {{"counter-frame-tx-type", SET, 2, 5, 26}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[1].counterTxType[4], 26); }},
        {"frame and octet counter reads", S24, Nothing,
         [](L2SWITCHNODE& n) {
             // The second argument is the counter slot, counted from 0: (3, 1) is read as port 4,
             // counter 2. The octet counters have no slot, so their index2 stays 0.
             return n.GetCounterFrameRx(3, 1) && n.GetCounterFrameTx(4, 0) &&
                    n.GetCounterOctetRx(5) && n.GetCounterOctetTx(6);
         },
         1, 0, "",
         {{"status-counter-frame-rx", GET, 4, 2}, {"status-counter-frame-tx", GET, 5, 1},
          {"status-counter-octet-rx", GET, 6}, {"status-counter-octet-tx", GET, 7}},
         nullptr},
        {"counter read of slot 5", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.GetCounterFrameTx(0, 5); }, 0, ERR_BAD_COUNTER_NUMBER,
         "Input counter number for the value from 1 to 5.", {}, nullptr},
        {"clear-counter and restart are executes", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.ClearCounter() && n.Restart(); }, 1, 0, "",
         {{"clear-counter", EXE}, {"restart", EXE}}, nullptr},

        // QoS.
        {"remark class 5", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetQosDscpRemarkClass(0, 5, 0); }, 0, ERR_OUT_OF_RANGE,
         "Input received frame replace class for the value from 0 to 4.", {}, nullptr},
        {"remark type and class", S24, Nothing,
         [](L2SWITCHNODE& n) {
             // Class 4 is the upper end of the range; the row above shows 5 refused.
             return n.SetQosDscpRemarkType(0, 2, 0) && n.SetQosDscpRemarkClass(0, 4, 0);
         },
         1, 0, "", {{"qos-dscp-remark-type", SET, 1, 0, 2}, {"qos-dscp-remark-class", SET, 1, 0, 4}},
         nullptr},
        {"speed unit 3 is the default", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetQosSpeedUnit(3, 0); }, 1, 0, "",
         {{"qos-speed-unit", DEF}}, nullptr},
        {"policing index 0 to 2 with the same multiplier sends nothing", S24,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) {
             // Starts from index 0 with multiplier 1. Index 2 leads to the same multiplier, and
             // only the multiplier travels to the switch, so in mode 1 there is nothing to send.
             d.port[0].policingSpeedIndex = 0;
             d.port[0].policingSpeed = 1;
         },
         [](L2SWITCHNODE& n) { return n.SetQosPolicingSpeed(0, 2, 1); }, 1, 0, "", {},
         [](const SWITCHDATA& d) {
             // The chosen index is stored even though no request went out. Skipping the store
             // together with the send would leave the old index 0 in the record.
             EXPECT_EQ(d.port[0].policingSpeedIndex, 2);
             EXPECT_EQ(d.port[0].policingSpeed, 1);
         }},
        {"policing index 8 sends 17", S24,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) {
             // Same start as the row above, but index 8 gives multiplier 17. That differs from the
             // stored 1, so mode 1 has to send it.
             d.port[0].policingSpeedIndex = 0;
             d.port[0].policingSpeed = 1;
         },
         [](L2SWITCHNODE& n) { return n.SetQosPolicingSpeed(0, 8, 1); }, 1, 0, "",
         {{"qos-policing-speed", SET, 1, 0, 17}},
         [](const SWITCHDATA& d) {
             // Index and multiplier are separate fields: the index stays on the tool's side, and
             // the multiplier is the value the switch was sent.
             EXPECT_EQ(d.port[0].policingSpeedIndex, 8);
             EXPECT_EQ(d.port[0].policingSpeed, 17);
         }},
        {"policing index -2 sends the stored multiplier 1 as the default", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetQosPolicingSpeed(2, -2, 0); }, 1, 0, "",
         {{"qos-policing-speed", DEF, 3}},
         [](const SWITCHDATA& d) {
             // Index -2 picks no multiplier of its own: the stored one remains and is what gets
             // sent. Here that is 1, the default, so the request is OP_SET_DEFAULT with no value.
             EXPECT_EQ(d.port[2].policingSpeedIndex, -2);
             EXPECT_EQ(d.port[2].policingSpeed, 1);
         }},
        {"shaping index -2 keeps and sends the stored multiplier", S24,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.port[4].shapingSpeed = 30; },
         [](L2SWITCHNODE& n) { return n.SetQosShapingSpeed(4, -2, 0); }, 1, 0, "",
         {{"qos-shaping-speed", SET, 5, 0, 30}},
         [](const SWITCHDATA& d) {
             // The stored 30 is not the default, so the same index -2 now produces a plain set
             // with 30. Together with the policing row this shows that the multiplier, not the
             // index, decides between set and default.
             EXPECT_EQ(d.port[4].shapingSpeedIndex, -2);
             EXPECT_EQ(d.port[4].shapingSpeed, 30);
         }},
        {"policing and shaping use", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetQosPolicingUse(0, 1, 0) && n.SetQosShapingUse(0, 1, 0); },
         1, 0, "", {{"qos-policing-use", SET, 1, 0, 1}, {"qos-shaping-use", SET, 1, 0, 1}}, nullptr},
        {"a speed index outside the table is refused", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetQosShapingSpeed(0, 9, 0); }, 0, ERR_ILLEGAL_SPEED, "9",
         {}, nullptr},

        // Mirroring.
        {"mirroring-dest 23 is the 24-port default", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetMirroringDest(23, 0); }, 1, 0, "",
         {{"mirroring-dest", DEF}}, nullptr},
        {"mirroring-dest 7 on the 24-port model sends 8 without index", S24, Nothing,
         [](L2SWITCHNODE& n) { return n.SetMirroringDest(7, 0); }, 1, 0, "",
         {{"mirroring-dest", SET, 0, 0, 8}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.mirroringDest, 7); }},
        {"mirroring-dest 7 is the 8-port default", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetMirroringDest(7, 0); }, 1, 0, "",
         {{"mirroring-dest", DEF}}, nullptr},
        {"mirroring-dest 8 on the 8-port model", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetMirroringDest(8, 0); }, 0, ERR_BAD_PORT_NUMBER, kPort8,
         {}, nullptr},
        {"mirroring use and sources", S8, Nothing,
         [](L2SWITCHNODE& n) {
             // mirroring-use applies to the whole switch and has no index; the two source settings
             // are per port, so ports 1 and 2 go out as 2 and 3.
             return n.SetMirroringUse(1, 0) && n.SetMirroringSrcRx(1, 1, 0) &&
                    n.SetMirroringSrcTx(2, 1, 0);
         },
         1, 0, "",
         {{"mirroring-use", SET, 0, 0, 1}, {"mirroring-src-rx", SET, 2, 0, 1},
          {"mirroring-src-tx", SET, 3, 0, 1}},
         nullptr},

        // Loop detection.
        {"loop detection time 10", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetLoopDetectTime(10, 0); }, 1, 0, "",
         {{"loopdetect-time", SET, 0, 0, 10}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.loopDetectTime, 10); }},
        {"loop detection time 61", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetLoopDetectTime(61, 0); }, 0, ERR_OUT_OF_RANGE,
         "Input loop detection time for the value from 2 to 60.", {}, nullptr},
        {"loop detection count 2", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetLoopDetectCount(2, 0); }, 0, ERR_OUT_OF_RANGE,
         "Input number of MAC address migrations for the value from 3 to 65535.", {}, nullptr},
        {"recovery timer 86401", S8, Nothing,
         [](L2SWITCHNODE& n) { return n.SetLoopDetectRecoveryTimer(86401, 0); }, 0,
         ERR_OUT_OF_RANGE, "Input loop detection down timeout time for the value from 1 to 86400.",
         {}, nullptr},
        {"loop settings in range", S8, Nothing,
         [](L2SWITCHNODE& n) {
             // 65535 is the upper end of the count range and must pass. 300 is the default
             // recovery time, so it goes out as OP_SET_DEFAULT without a value.
             return n.SetLoopDetectCount(65535, 0) && n.SetLoopDetectRecoveryTimer(300, 0) &&
                    n.SetLoopDetectLinkdown(2, 0);
         },
         1, 0, "",
         {{"loopdetect-count", SET, 0, 0, 65535}, {"loopdetect-recovery-timer", DEF},
          {"loopdetect-linkdown", SET, 0, 0, 2}},
         nullptr},

        // Status reads.
        {"a down link read sets the port down", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator& s) {
             // Seeded with a value other than 0, so that the 0 checked afterwards can only come
             // from the read.
             d.portStatus[1].linkStatus = 5;
             // The simulator counts ports from 1: its port 2 is portStatus[1] in the record.
             s.SetLinkStatus(kSwitch8, 2, 0);
         },
         [](L2SWITCHNODE& n) { return n.GetPortSpeedStatus(1); }, 1, 0, "",
         {{"status-port-speed", GET, 2}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.portStatus[1].linkStatus.load(), 0); }},
        {"link answers 1 and 7 are ignored", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator& s) {
             // The two ports start with different values, so a mix-up between them would show as
             // well as an overwrite.
             d.portStatus[1].linkStatus = 5;
             d.portStatus[2].linkStatus = 4;
             // The read itself still succeeds with these answers; only the store is skipped. A 0
             // and a 6 are stored, as the rows before and after this one show.
             s.SetLinkStatus(kSwitch8, 2, 1);
             s.SetLinkStatus(kSwitch8, 3, 7);
         },
         [](L2SWITCHNODE& n) { return n.GetPortSpeedStatus(1) && n.GetPortSpeedStatus(2); }, 1, 0,
         "", {{"status-port-speed", GET, 2}, {"status-port-speed", GET, 3}},
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.portStatus[1].linkStatus.load(), 5);
             EXPECT_EQ(d.portStatus[2].linkStatus.load(), 4);
         }},
        {"link answer 6 is stored", S8,
         [](SWITCHDATA&, L2SWITCHNODE&, CSimulator& s) { s.SetLinkStatus(kSwitch8, 4, 6); },
         [](L2SWITCHNODE& n) { return n.GetPortSpeedStatus(3); }, 1, 0, "",
         {{"status-port-speed", GET, 4}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.portStatus[3].linkStatus.load(), 6); }},
        {"loop status read", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.portStatus[0].loopStatus = 2; },
         [](L2SWITCHNODE& n) { return n.GetLoopDetectPortStatus(0); }, 1, 0, "",
         {{"status-loopdetect-port", GET, 1}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.portStatus[0].loopStatus.load(), 0); }},
        {"fan read clears a stale alarm (before any alarm)", S24,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.fanAlarm = 1; },
         [](L2SWITCHNODE& n) { return n.GetFanStatus(); }, 1, 0, "", {{"status-fan", GET}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.fanAlarm.load(), 0); }},
        {"fan read after an alarm", S24,
         [](SWITCHDATA&, L2SWITCHNODE&, CSimulator& s) { s.FireFanAlarm(kSwitch24); },
         [](L2SWITCHNODE& n) { return n.GetFanStatus(); }, 1, 0, "", {{"status-fan", GET}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.fanAlarm.load(), 1); }},

        // Identity.
        {"identity getters store the switch's texts", S8,
         [](SWITCHDATA& d, L2SWITCHNODE& n, CSimulator&) {
             // The old texts are replaced first, so that finding the switch's texts afterwards
             // proves the getters stored them.
             d.firmwareRevision = "";
             d.serialNumber = "";
             d.macText = "stale";
             // While this is set the identity getters store their text without writing the
             // configuration file, which keeps this row to the requests and the record.
             n.fetchInfoPending = 1;
         },
         [](L2SWITCHNODE& n) {
             // Each getter sends exactly one request without an index, in this order.
             return n.GetFirmwareRevision() && n.GetSerialNumber() && n.GetModelName() &&
                    n.GetSystemMacAddress();
         },
         1, 0, "",
         {{"firmware-revision", GET}, {"serial-number", GET}, {"model-name", GET},
          {"system-macaddress", GET}},
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.firmwareRevision.Get(), "1.00.00");
             EXPECT_EQ(d.serialNumber.Get(), kSerial8);
             EXPECT_EQ(d.modelName.Get(), MODEL_NAME_8PORT);
             // The address is kept as text, in upper-case hex with colons.
             EXPECT_EQ(d.macText.Get(), "02:4E:00:00:08:01");
         }},

        // State gates.
        {"a setter during the firmware transfer", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.state = SWSTATE_FW_TRANSFER; },
         [](L2SWITCHNODE& n) { return n.SetPortSpeed(0, 5, 1); }, 0, ERR_FIRMWARE_UPDATING, "", {},
         nullptr},
        {"an identity getter during the firmware preparation", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.state = SWSTATE_FW_PREPARE; },
         [](L2SWITCHNODE& n) { return n.GetModelName(); }, 0, ERR_FIRMWARE_UPDATING, "", {},
         nullptr},
        {"status reads answer at once during the transfer", S24,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) {
             // In this state the status reads return 1 without asking the switch. The seeded alarm
             // would be cleared by a real answer, as in the stale alarm row, so its survival shows
             // that nothing was stored.
             d.state = SWSTATE_FW_TRANSFER;
             d.fanAlarm = 1;
         },
         [](L2SWITCHNODE& n) { return n.GetFanStatus() && n.GetCounterOctetRx(0); }, 1, 0, "", {},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.fanAlarm.load(), 1); }},
        {"status reads answer at once while reflecting", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.state = SWSTATE_REFLECTING; },
         [](L2SWITCHNODE& n) { return n.GetPortSpeedStatus(0) && n.GetLoopDetectPortStatus(0); },
         1, 0, "", {}, nullptr},
        {"a refused command is remembered while reflecting", S8,
         [](SWITCHDATA& d, L2SWITCHNODE&, CSimulator&) { d.state = SWSTATE_REFLECTING; },
         [](L2SWITCHNODE& n) {
             // The result is held back so that lastRequest can be examined here: check receives
             // only the record, and lastRequest is a member of the node.
             const int ok = n.SetPortUse(9, 0, 0);
             EXPECT_EQ(n.lastRequest.Get().functionId, FindFunctionByName("port-use")->functionId);
             // The remembered request already carries the wire index, 9 + 1, although port 9 does
             // not exist on this model and the call is refused.
             EXPECT_EQ(n.lastRequest.Get().index1, 10);
             return ok;
         },
         0, ERR_BAD_PORT_NUMBER, kPort8, {}, nullptr},

        // Rejections leave the record as it was.
        {"a set answered with result 8", S8,
         [](SWITCHDATA&, L2SWITCHNODE&, CSimulator& s) {
             // The rule stays in the simulator after the call and is removed by ClearRejects at
             // the end of the row. The refused request is still logged, so the row lists it in
             // sent.
             s.RejectFunction(kSwitch8, {FindFunctionByName("port-speed")->functionId, 0, -1,
                                         RESULT_ILLEGAL_PARAMETER});
         },
         [](L2SWITCHNODE& n) { return n.SetPortSpeed(0, 6, 1); }, 0, ERR_ILLEGAL_PARAMETER, "",
         {{"port-speed", SET, 1, 0, 6}},
         [](const SWITCHDATA& d) {
             // The record takes a value only after the switch has accepted it. Storing 6 before
             // the answer would leave the tool and the switch with different settings.
             EXPECT_EQ(d.port[0].portSpeed, 1);
             // A successful set in mode 1 raises syncedChecksum by one, so the two being equal
             // here shows that the refused set did not count.
             EXPECT_EQ(d.syncedChecksum, d.settingsChecksum);
         }},
        {"a set answered with result 4", S8,
         [](SWITCHDATA&, L2SWITCHNODE&, CSimulator& s) {
             // The switch's result 4 must surface as ERR_CHECKSUM_MISMATCH, and the record keeps
             // its loop detection time of 3.
             s.RejectFunction(kSwitch8, {FindFunctionByName("loopdetect-time")->functionId, 0, -1,
                                         RESULT_CHECKSUM_MISMATCH});
         },
         [](L2SWITCHNODE& n) { return n.SetLoopDetectTime(20, 1); }, 0, ERR_CHECKSUM_MISMATCH, "",
         {{"loopdetect-time", SET, 0, 0, 20}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.loopDetectTime, 3); }},
        {"a set answered with an unknown result", S8,
         [](SWITCHDATA&, L2SWITCHNODE&, CSimulator& s) {
             // 77 is a result the tool has no error for. It is reported as ERR_FATAL and, as with
             // the known results, the record stays unchanged.
             s.RejectFunction(kSwitch8, {FindFunctionByName("vlan-id")->functionId, 0, -1, 77});
         },
         [](L2SWITCHNODE& n) { return n.SetVlanId(3, 300, 1); }, 0, ERR_FATAL, "",
         {{"vlan-id", SET, 4, 0, 300}},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[3], 1); }},
    };
    // clang-format on
}

// Pins the user interface language on top of the wire setup, since both the detail texts and the
// encoding of names depend on it.
class AccessorWire : public NodeWire {
protected:
    void SetUp() override
    {
        NodeWire::SetUp();
        // A skip or a fatal failure inside NodeWire::SetUp returns only from that function, so it
        // has to be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // theApp is global and one test below switches it to Japanese. Setting it before each test
        // keeps the English details independent of the order in which the tests run.
        theApp.language = 0;  // detail texts in English
    }
};

}  // namespace

// Runs the table against the simulator. Most checks are EXPECT, so one row can report several
// differences; the ASSERT checks guard later accesses and end the whole test, leaving the
// remaining rows unrun.
TEST_F(AccessorWire, EachAccessorSendsWhatItsRowSaysAndKeepsTheRecord)
{
    for (const ACCESSORCASE& c : Cases()) {
        // Adds the row's name to each failure message, since the line numbers are the same for all
        // rows.
        SCOPED_TRACE(c.name);
        L2SWITCHNODE& node = MakeNode(c.target);
        SWITCHDATA& record = *node.data;
        // Must come before the log is cleared and before the call: it sets the stored values that
        // the unchanged-value check compares with, the states, and the simulator's answers.
        c.prepare(record, node, *sim);
        sim->ClearRequestLog(c.target);

        const int result = c.call(node);
        EXPECT_EQ(result, c.expected);
        // Successful rows leave code and detail unused, and the last error is not looked at for
        // them.
        if (c.expected == 0) {
            EXPECT_EQ(node.GetLastError().code, c.code);
            EXPECT_EQ(node.GetLastError().text, c.detail);
        }

        const std::vector<SIMREQUESTLOG> got = FunctionRequests(c.target);
        // Has to be an ASSERT: the loop below uses one index for both lists and would read past
        // the end of c.sent if more requests had arrived than the row names.
        ASSERT_EQ(got.size(), c.sent.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const SENT& want = c.sent[i];
            const FUNCTIONINFO* entry = FindFunctionByName(want.function);
            ASSERT_NE(entry, nullptr) << want.function;
            EXPECT_EQ(got[i].functionId, entry->functionId) << want.function;
            EXPECT_EQ(got[i].operation, want.operation) << want.function;
            EXPECT_EQ(got[i].index1, want.index1) << want.function;
            EXPECT_EQ(got[i].index2, want.index2) << want.function;
            // Only a plain set carries a value. This also catches a return to the default that
            // sends the number along.
            if (want.operation != OP_SET) {
                EXPECT_EQ(got[i].valueType, VALUE_NULL) << want.function;
            } else if (want.text) {
                EXPECT_EQ(got[i].valueType, VALUE_OCTET_STRING) << want.function;
                EXPECT_EQ(got[i].octets, want.text) << want.function;
            } else {
                EXPECT_EQ(got[i].valueType, VALUE_INTEGER) << want.function;
                EXPECT_EQ(got[i].value, want.value) << want.function;
            }
        }
        // Comes after the request checks, with the record in the state the call left it.
        if (c.check)
            c.check(record);

        // The simulator outlives the row. A reject rule left behind would also hit later rows that
        // use the same function on this switch.
        ASSERT_TRUE(sim->ClearRejects(c.target));
    }
}

// Follows one node through a mode 0 set, a mode 1 set and a repeated mode 1 set, comparing the two
// checksums and the configuration file after each step.
TEST_F(AccessorWire, ModeOneRaisesSyncedChecksumOnceAndSavesModeZeroDoesNeither)
{
    namespace fs = std::filesystem;
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    SWITCHDATA& record = *node.data;
    // Starting values to compare against, so the test depends on the change and not on what
    // MakeNode puts in the record.
    const int32_t synced = record.syncedChecksum;
    const int32_t checksum = record.settingsChecksum;

    // Mode 0 sends the value but leaves both checksums and the file alone.
    ASSERT_EQ(node.SetEnergySaving(1, 0), 1);
    EXPECT_EQ(record.syncedChecksum, synced);
    EXPECT_EQ(record.settingsChecksum, checksum);
    EXPECT_FALSE(fs::exists(ConfigFilePath()));

    ASSERT_EQ(node.SetLedBrightness(1, 1), 1);
    // Raised by exactly one for the one accepted mode 1 set; the earlier mode 0 set adds nothing.
    EXPECT_EQ(record.syncedChecksum, synced + 1);
    EXPECT_NE(record.settingsChecksum, checksum);
    EXPECT_TRUE(fs::exists(ConfigFilePath()));
    // The tool's checksum is now the switch's own.
    int32_t switchChecksum = 0;
    ASSERT_TRUE(sim->GetChecksum(kSwitch8, switchChecksum));
    EXPECT_EQ(record.settingsChecksum, switchChecksum);

    // An unchanged value in mode 1 sends, stores and saves nothing.
    fs::remove(ConfigFilePath());
    // Cleared so that the empty list checked below speaks only of the repeated call.
    sim->ClearRequestLog(kSwitch8);
    // Same value and mode as before, and still a success. The file was removed above, so a save
    // would be seen by its coming back.
    ASSERT_EQ(node.SetLedBrightness(1, 1), 1);
    EXPECT_EQ(record.syncedChecksum, synced + 1);
    EXPECT_FALSE(fs::exists(ConfigFilePath()));
    EXPECT_TRUE(FunctionRequests(kSwitch8).empty());
}

// Goes through the getters twice, with the identity fetch pending and then not, watching the
// checksum and the file.
TEST_F(AccessorWire, IdentityGettersSaveOnlyOutsideTheIdentityFetch)
{
    namespace fs = std::filesystem;
    L2SWITCHNODE& node = MakeNode(kSwitch24);
    SWITCHDATA& record = *node.data;
    record.modelName = "unknown";
    // An arbitrary marker: if the checksum is computed again, it shows as a change from 12345.
    record.settingsChecksum = 12345;

    // During the fetch the text is stored, but neither the checksum nor the file is touched.
    node.fetchInfoPending = 1;
    ASSERT_EQ(node.GetModelName(), 1);
    EXPECT_EQ(record.modelName.Get(), MODEL_NAME_24PORT);
    EXPECT_EQ(record.settingsChecksum, 12345);
    EXPECT_FALSE(fs::exists(ConfigFilePath()));

    // From here on a getter counts as a single call and completes its store with a new checksum
    // and a save.
    node.fetchInfoPending = 0;
    const int32_t synced = record.syncedChecksum;
    ASSERT_EQ(node.GetSerialNumber(), 1);
    EXPECT_NE(record.settingsChecksum, 12345);
    // A read brings no setting to the switch, so unlike a mode 1 set it leaves syncedChecksum as
    // it was, even though it saves.
    EXPECT_EQ(record.syncedChecksum, synced);
    EXPECT_TRUE(fs::exists(ConfigFilePath()));

    // The MAC getter never saves.
    fs::remove(ConfigFilePath());
    // fetchInfoPending is 0 here, the case in which GetSerialNumber did save, so the missing file
    // is due to this getter and not to the flag.
    ASSERT_EQ(node.GetSystemMacAddress(), 1);
    EXPECT_FALSE(fs::exists(ConfigFilePath()));
}

// The record holds names in UTF-8 and the wire carries them in the code page of the chosen
// language. The test looks at both sides of that conversion and at the length limit.
TEST_F(AccessorWire, NamesTravelInTheCodePageOfTheUserInterface)
{
    // Japanese user interface: code page 932 both ways.
    theApp.language = 1;
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    // Two characters of three UTF-8 bytes each, six bytes in all.
    ASSERT_EQ(node.SetSystemName("\xE3\x82\xB9\xE3\x82\xA4", 0), 1);  // "スイ"
    const auto sent = FunctionRequests(kSwitch8);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].valueType, VALUE_OCTET_STRING);
    // The same two characters in code page 932 take two octets each: 83 58 and 83 43.
    EXPECT_EQ(sent[0].octets, "\x83\x58\x83\x43");
    // The record keeps the UTF-8 text, not the octets that were sent.
    EXPECT_EQ(node.data->systemName.Get(), "\xE3\x82\xB9\xE3\x82\xA4");

    // English: Latin-1, one octet per character.
    theApp.language = 0;
    sim->ClearRequestLog(kSwitch8);
    // C3 A9 is one character in two UTF-8 bytes, so five bytes go in.
    ASSERT_EQ(node.SetSystemName("Caf\xC3\xA9", 0), 1);  // "Café"
    const auto latin = FunctionRequests(kSwitch8);
    ASSERT_EQ(latin.size(), 1u);
    // Four octets come out: the accented letter is the single octet E9 in Latin-1.
    EXPECT_EQ(latin[0].octets, "Caf\xE9");

    // A name longer than the value field is refused, not cut short.
    sim->ClearRequestLog(kSwitch8);
    // One character over the limit. The call fails before anything is sent, so the switch keeps
    // its old name.
    EXPECT_EQ(node.SetSystemName(std::string(65, 'n'), 0), 0);
    EXPECT_EQ(node.GetLastError().code, ERR_OUT_OF_RANGE);
    EXPECT_TRUE(FunctionRequests(kSwitch8).empty());
    // 64 characters fill the value field exactly and are accepted, which fixes the limit between
    // 64 and 65.
    EXPECT_EQ(node.SetSystemName(std::string(64, 'n'), 0), 1);
}

// Shows the order inside a mode 1 set: send, store, raise syncedChecksum, then save. A failure in
// the last step fails the call but undoes none of the earlier ones.
TEST_F(AccessorWire, AFailedSaveReportsTheFileErrorAfterTheStore)
{
    // The data folder is a regular file: the configuration cannot be written.
    const std::string blocker = dataFolder + "/not-a-folder";
    // Creates an empty regular file; only its existence matters.
    std::FILE* file = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // No folder can exist below a regular file, so opening the configuration there fails whatever
    // rights the test runs with. The path is set before the node is made and used.
    setenv("QVR_DATA_DIR", (blocker + "/data").c_str(), 1);

    L2SWITCHNODE& node = MakeNode(kSwitch8);
    const int32_t synced = node.data->syncedChecksum;
    // A result of 0 therefore does not prove that the switch refused the value; the error code has
    // to tell a failed save from a refused set.
    EXPECT_EQ(node.SetLoopDetectTime(12, 1), 0);
    EXPECT_EQ(node.GetLastError().code, ERR_FILE_OPEN_FAILED);
    EXPECT_FALSE(node.GetLastError().text.empty());
    // The switch took it and the record keeps it.
    EXPECT_EQ(node.data->loopDetectTime, 12);
    // The set counts as synced although the file was not written.
    EXPECT_EQ(node.data->syncedChecksum, synced + 1);
    int64_t onSwitch = 0;
    // Asks the simulator directly, past the node, so the answer does not depend on the record. The
    // indexes are 0 because the setting belongs to the whole switch.
    ASSERT_TRUE(
        sim->GetValue(kSwitch8, FindFunctionByName("loopdetect-time")->functionId, 0, 0, onSwitch));
    EXPECT_EQ(onSwitch, 12);
    // The variable belongs to the whole process, so it is pointed back at the test's own folder.
    setenv("QVR_DATA_DIR", dataFolder.c_str(), 1);
}
