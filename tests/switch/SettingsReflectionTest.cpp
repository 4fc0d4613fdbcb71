// The texts and record changes of the settings reflection that need no
// switch: the command line of a rejected request in the configuration-file
// grammar, the generic index and value texts, and the return of a rejected
// setting to its factory value.

#include "switch/SettingsReflection.h"

#include "TestSwitchHost.h"
#include "protocol/FunctionTable.h"
#include "switch/SwitchNodeData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Takes functionId and indexType from the table entry found by name, so the formatters read the
// index fields that this function uses. A name not in the table gives id 0xFFFF and INDEX_NONE,
// which the rows with "no-such-function" rely on.
FUNCTIONREQUEST Request(const char* function, int32_t operation, int32_t index1 = 0,
                        int32_t index2 = 0, int64_t value = 0)
{
    const FUNCTIONINFO* f = FindFunctionByName(function);
    FUNCTIONREQUEST r{};
    r.functionId = f ? f->functionId : 0xFFFF;
    r.indexType = f ? f->indexType : INDEX_NONE;
    r.operation = operation;
    r.index1 = index1;
    r.index2 = index2;
    // For operations other than a set the type is VALUE_NULL and the integer stored below is not
    // printed. The row with operation 9 depends on this: its value is 0, yet the line ends after
    // "energy-saving ".
    r.valueType = operation == OP_SET ? VALUE_INTEGER : VALUE_NULL;
    r.value.integer = value;
    return r;
}

// Starts from an integer set of system-name and turns it into an octet string. No terminating zero
// is copied; valueLength marks the end. The name must fit the octets field, since the copy does
// not limit it.
FUNCTIONREQUEST NameRequest(const char* name)
{
    FUNCTIONREQUEST r = Request("system-name", OP_SET);
    r.valueType = VALUE_OCTET_STRING;
    r.valueLength = static_cast<int32_t>(std::strlen(name));
    std::memcpy(r.value.octets, name, std::strlen(name));
    return r;
}

class ReflectTextTest : public ::testing::Test {
protected:
    // The expected texts, "Unknown error" among them, are compared literally, so the language of
    // the shared host is set before each test.
    void SetUp() override { TestHost().language = 0; }
};

TEST_F(ReflectTextTest, CommandLineUsesTheWordsOfTheConfigurationFile)
{
    // Indexes appear as sent, index1 before index2; the value becomes a word if the function has
    // one for it and a plain number otherwise. Port-speed value 6 ends in "1000-fdx", while value
    // 0 has no word and ends in "0". The word also depends on the direction of a counter: kind 26
    // is "drops" for transmit but stays "26" for receive.
    const struct {
        const char* name;
        FUNCTIONREQUEST request;
        const char* line;
    } cases[] = {
        {"port speed word after the port", Request("port-speed", OP_SET, 5, 0, 6),
         "switch control function set port-speed 5 1000-fdx"},
        {"port speed without a word is generic", Request("port-speed", OP_SET, 5, 0, 0),
         "switch control function set port-speed 5 0"},
        {"switch-wide word, no port", Request("energy-saving", OP_SET, 0, 0, 1),
         "switch control function set energy-saving on"},
        {"speed unit", Request("qos-speed-unit", OP_SET, 0, 0, 0),
         "switch control function set qos-speed-unit 128k"},
        {"loop action", Request("loopdetect-linkdown", OP_SET, 0, 0, 2),
         "switch control function set loopdetect-linkdown linkdown-recovery"},
        {"trunk: port and entry, then the word", Request("vlan-trunk", OP_SET, 3, 10, 1),
         "switch control function set vlan-trunk 3 10 join"},
        {"multiple VLAN: port and group", Request("vlan-multiple", OP_SET, 2, 4, 0),
         "switch control function set vlan-multiple 2 4 leave"},
        {"remark class", Request("qos-dscp-remark-class", OP_SET, 7, 0, 4),
         "switch control function set qos-dscp-remark-class 7 class4"},
        {"receive counter by kind", Request("counter-frame-rx-type", OP_SET, 1, 2, 25),
         "switch control function set counter-frame-rx-type 1 2 control-packets"},
        {"receive counter kind 26 has no receive name",
         Request("counter-frame-rx-type", OP_SET, 1, 2, 26),
         "switch control function set counter-frame-rx-type 1 2 26"},
        {"transmit counter kind 26", Request("counter-frame-tx-type", OP_SET, 2, 4, 26),
         "switch control function set counter-frame-tx-type 2 4 drops"},
        {"transmit counter kind 28", Request("counter-frame-tx-type", OP_SET, 2, 1, 28),
         "switch control function set counter-frame-tx-type 2 1 cfi-drop"},
        {"transmit counter kind 0", Request("counter-frame-tx-type", OP_SET, 2, 1, 0),
         "switch control function set counter-frame-tx-type 2 1 packets"},
        {"receive-only kind on the transmit side",
         Request("counter-frame-tx-type", OP_SET, 2, 1, 20),
         "switch control function set counter-frame-tx-type 2 1 20"},
        {"vlan-id is generic: entry and VID", Request("vlan-id", OP_SET, 5, 0, 100),
         "switch control function set vlan-id 5 100"},
        {"vlan-access is generic: port and entry", Request("vlan-access", OP_SET, 3, 0, 6),
         "switch control function set vlan-access 3 6"},
        {"mirroring destination as sent", Request("mirroring-dest", OP_SET, 0, 0, 6),
         "switch control function set mirroring-dest 6"},
        {"rate is generic", Request("qos-policing-speed", OP_SET, 4, 0, 17),
         "switch control function set qos-policing-speed 4 17"},
        {"set-default of a port function", Request("port-use", OP_SET_DEFAULT, 4),
         "switch control function set-default port-use 4"},
        {"set-default of a switch function keeps the blank",
         Request("energy-saving", OP_SET_DEFAULT),
         "switch control function set-default energy-saving "},
        {"system name", NameRequest("Lab Switch"),
         "switch control function set system-name Lab Switch"},
        {"unknown operation, generic value", Request("energy-saving", 9, 0, 0, 0),
         "switch control function Unknown error energy-saving "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatReflectCommandLine(c.request), c.line) << c.name;
    // Without a table entry there is no name to print, so the whole line is empty rather than a
    // line with a gap.
    EXPECT_EQ(FormatReflectCommandLine(Request("no-such-function", OP_SET)), "");
}

TEST_F(ReflectTextTest, GenericIndexAndValueTexts)
{
    FUNCTIONREQUEST mac = Request("status-macaddress-addr", OP_GET);
    const uint8_t octets[6] = {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xEF};
    std::memcpy(mac.indexMac, octets, 6);
    EXPECT_EQ(FormatFunctionIndex(mac), "00:1A:2B:C3:D4:EF");

    // This one request is altered field by field below. The texts change although the function id
    // stays that of port-use, because the formatters go by the index and value types held in the
    // request.
    FUNCTIONREQUEST odd = Request("port-use", OP_SET, 1, 0, -7);
    EXPECT_EQ(FormatFunctionIndexValue(odd), "1 -7");
    // Type 9 matches no index layout. The text adds the number in brackets, unlike the command
    // line, where an unknown operation gives the bare "Unknown error".
    odd.indexType = 9;
    EXPECT_EQ(FormatFunctionIndex(odd), "Unknown error(9)");
    odd.valueType = 5;
    EXPECT_EQ(FormatFunctionValue(odd), "Unknown error(5)");
    odd.indexType = INDEX_NUMBER_PAIR;
    odd.index2 = 12;
    EXPECT_EQ(FormatFunctionIndex(odd), "1 12");

    // Only valueLength octets count, and never more than the field holds.
    FUNCTIONREQUEST name = NameRequest("abcdef");
    name.valueLength = 3;
    EXPECT_EQ(FormatFunctionValue(name), "abc");
    // A claimed length beyond the field must be cut to FUNCTION_VALUE_SIZE. Just the upper bound
    // is asserted; how the octets after "abcdef" are shown is left open.
    name.valueLength = 1000;
    EXPECT_LE(FormatFunctionValue(name).size(), FUNCTION_VALUE_SIZE);
    EXPECT_EQ(FormatFunctionIndexValue(Request("energy-saving", OP_GET)), "");
}

// The order matters: SetDefaults overwrites model name and serial number, so it comes first, and
// NormalizeSwitchData builds the system name from both, so it comes last. The 8-port model ends up
// with "QVR4300-8G_SN1" and mirroring destination 7.
SWITCHDATA Record(const char* model)
{
    SWITCHDATA d;
    d.SetDefaults();
    d.modelName = model;
    d.serialNumber = "SN1";
    UpdateRecordModelInfo(d);
    NormalizeSwitchData(d);
    return d;
}

TEST(ResetRejectedSettingTest, RejectedValuesReturnToTheirFactoryValues)
{
    // Each row configures a value, passes the refused request and checks the field. Request
    // indexes count from 1 and the arrays from 0, so port 5 is port[4]. The mirroring destination
    // shifts likewise: record value 2 is sent as 3. Its factory value follows the model, 7 for 8
    // ports and 23 for 24.
    const struct {
        const char* name;
        const char* model;
        std::function<void(SWITCHDATA&)> configure;
        FUNCTIONREQUEST request;
        std::function<void(const SWITCHDATA&)> check;
    } cases[] = {
        {"port speed of port 5", MODEL_NAME_8PORT, [](SWITCHDATA& d) { d.port[4].portSpeed = 6; },
         Request("port-speed", OP_SET, 5, 0, 6),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[4].portSpeed, 1); }},
        {"vlan-id entry 5", MODEL_NAME_8PORT, [](SWITCHDATA& d) { d.vlanId[4] = 300; },
         Request("vlan-id", OP_SET, 5, 0, 300),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[4], 1); }},
        {"trunk slot of one port", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.port[2].vlanTrunk[9] = d.port[2].vlanTrunk[8] = 1; },
         Request("vlan-trunk", OP_SET, 3, 10, 1),
         [](const SWITCHDATA& d) {
             // Slots 8 and 9 both started at 1, so an index off by one or a reset of the whole
             // port would show here.
             EXPECT_EQ(d.port[2].vlanTrunk[9], 0);
             EXPECT_EQ(d.port[2].vlanTrunk[8], 1) << "the neighbouring slot stays";
         }},
        {"policing rate: index 2 and multiplier 1", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) {
             // The rate occupies two fields, a table index and a multiplier, while the request
             // carries one number. Both must return together, or a mix such as index 3 with
             // multiplier 1 would remain.
             d.port[1].policingSpeed = 5;
             d.port[1].policingSpeedIndex = 3;
         },
         Request("qos-policing-speed", OP_SET, 2, 0, 5),
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.port[1].policingSpeedIndex, 2);
             EXPECT_EQ(d.port[1].policingSpeed, 1);
         }},
        {"mirroring destination of the 8-port model", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.mirroringDest = 2; }, Request("mirroring-dest", OP_SET, 0, 0, 3),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.mirroringDest, 7); }},
        {"mirroring destination of the 24-port model", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) { d.mirroringDest = 2; }, Request("mirroring-dest", OP_SET, 0, 0, 3),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.mirroringDest, 23); }},
        {"transmit counter slot 4", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) { d.port[1].counterTxType[3] = 26; },
         Request("counter-frame-tx-type", OP_SET, 2, 4, 26),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[1].counterTxType[3], 12); }},
        {"receive counter slot 5", MODEL_NAME_24PORT,
         [](SWITCHDATA& d) { d.port[0].counterRxType[4] = 3; },
         Request("counter-frame-rx-type", OP_SET, 1, 5, 3),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[0].counterRxType[4], 20); }},
        {"system name", MODEL_NAME_8PORT, [](SWITCHDATA& d) { d.systemName = "Lab"; },
         NameRequest("Lab"),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.systemName.Get(), "QVR4300-8G_SN1"); }},
        {"recovery timer, also for a set-default", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.loopDetectRecoveryTimer = 10; },
         Request("loopdetect-recovery-timer", OP_SET_DEFAULT),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.loopDetectRecoveryTimer, 300); }},
        {"loop detection of a port", MODEL_NAME_8PORT,
         [](SWITCHDATA& d) { d.port[0].loopDetectUse = 0; },
         Request("loopdetect-port-use", OP_SET, 1, 0, 0),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[0].loopDetectUse, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SWITCHDATA d = Record(c.model);
        c.configure(d);
        EXPECT_EQ(ResetRejectedSetting(d, c.request), 1);
        c.check(d);
    }
}

TEST(ResetRejectedSettingTest, OtherRequestsChangeNothing)
{
    // Each row must be turned down before anything is written. Port 0 would become array index -1,
    // port 25 index 24, one past the last of 24 ports, and trunk slot 257 index 256. The get is
    // refused for its operation, although port 5 exists.
    const struct {
        const char* name;
        FUNCTIONREQUEST request;
    } cases[] = {
        {"a get", Request("port-speed", OP_GET, 5)},
        {"a port beyond the record", Request("port-speed", OP_SET, 25, 0, 6)},
        {"port 0", Request("port-speed", OP_SET, 0, 0, 6)},
        {"a trunk slot beyond the table", Request("vlan-trunk", OP_SET, 1, 257, 1)},
        {"a function the push never writes", Request("macaddress-aging", OP_SET, 0, 0, 0)},
        {"an unknown function", Request("no-such-function", OP_SET)},
    };
    for (const auto& c : cases) {
        SWITCHDATA d = Record(MODEL_NAME_24PORT);
        // Speed 6 differs from the factory value 1 on each port, so a reset of a wrong port, such
        // as 25 clamped to 24, would be noticed.
        for (PORTSETTING& s : d.port)
            s.portSpeed = 6;
        // Index 255 is slot 256, the neighbour of the refused slot 257; a clamped index would
        // clear it.
        d.port[0].vlanTrunk[255] = 1;
        EXPECT_EQ(ResetRejectedSetting(d, c.request), 0) << c.name;
        for (const PORTSETTING& s : d.port)
            EXPECT_EQ(s.portSpeed, 6) << c.name;
        EXPECT_EQ(d.port[0].vlanTrunk[255], 1) << c.name;
    }
}

}  // namespace
