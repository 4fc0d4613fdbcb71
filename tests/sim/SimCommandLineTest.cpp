// The simulator program's command line and its standard-input commands.

#include "sim/SimCommandLine.h"
#include "sim/SimFunctions.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds text to the simulator's parsers and command runner and checks the structures, replies and
// error messages that come back. Switch specifications and reject rules are tested alone first,
// then as values inside a whole argument list. The last test sends commands to one running
// simulator, so its steps build on each other: settings and knobs changed early are read again
// later. Refused input has to return false and leave a message, and a refused switch specification
// must also leave the caller's configuration alone.
constexpr SIMMAC MAC_1{0x02, 0, 0, 0, 0, 0x01};

// Model, MAC address and serial number are positional and required; the settings after them are
// optional key=value parts.
TEST(SimSwitchSpec, ValidForms)
{
    SIMSWITCHCONFIG config;
    std::string error;
    ASSERT_TRUE(ParseSimSwitchSpec("8G,02:00:00:00:00:01,SN0001", config, error)) << error;
    EXPECT_EQ(config.model, SIM_MODEL_8G);
    EXPECT_EQ(config.mac, MAC_1);
    EXPECT_EQ(config.serialNumber, "SN0001");
    // Without a parent part the parent address stays all zero, which IsZeroMac reports, and the
    // uplink is port 1.
    EXPECT_TRUE(IsZeroMac(config.parentMac));
    EXPECT_EQ(config.uplinkPort, 1);

    // The model is accepted with its product prefix too. In the parent part the port follows the
    // address after one more colon, so 02:00:00:00:00:01:3 means port 3 of the switch
    // 02:00:00:00:00:01. Uplink 24 is valid here because the model has that many ports; the 8G
    // model refuses 9.
    ASSERT_TRUE(ParseSimSwitchSpec(
        "QVR4300-24G,02:00:00:00:00:0a,X9,parent=02:00:00:00:00:01:3,uplink=24,firmware=2.0",
        config, error))
        << error;
    EXPECT_EQ(config.model, SIM_MODEL_24G);
    EXPECT_EQ(config.mac[5], 0x0A);
    EXPECT_EQ(config.parentMac, MAC_1);
    EXPECT_EQ(config.parentPort, 3);
    EXPECT_EQ(config.uplinkPort, 24);
    EXPECT_EQ(config.firmwareRevision, "2.0");
}

TEST(SimSwitchSpec, InvalidFormsAreRefusedWithAReason)
{
    const char* specs[] = {
        "",
        "8G,02:00:00:00:00:01",                               // no serial
        "16G,02:00:00:00:00:01,S",                            // no such model
        "8G,02:00:00:00:00,S",                                // short MAC
        "8G,02-00-00-00-00-01,S",                             // wrong separators
        "8G,02:00:00:00:00:0G,S",                             // not hexadecimal
        "8G,02:00:00:00:00:01,",                              // empty serial
        "8G,02:00:00:00:00:01,S,parent=02:00:00:00:00:02",    // no port
        "8G,02:00:00:00:00:01,S,parent=02:00:00:00:00:02:0",  // port 0
        "8G,02:00:00:00:00:01,S,parent=02:00:00:00:00:02:x",
        "8G,02:00:00:00:00:01,S,uplink=9",  // beyond the model
        "8G,02:00:00:00:00:01,S,colour=red",
    };
    for (const char* spec : specs) {
        SIMSWITCHCONFIG config;
        // A marker that must survive the refusal. The colour=red and uplink=9 rows fail only after
        // a valid serial number, so values read before the mistake must not reach the caller's
        // structure.
        config.serialNumber = "untouched";
        // A new string for each row, so a message left by an earlier row can't satisfy the check.
        std::string error;
        EXPECT_FALSE(ParseSimSwitchSpec(spec, config, error)) << spec;
        EXPECT_FALSE(error.empty()) << spec;
        EXPECT_EQ(config.serialNumber, "untouched") << spec;
    }
}

// The form is function[@index]=result. Function and result can each be given by name or by number,
// and a numeric function id needs the 0x prefix, so 401=8 is refused.
TEST(SimReject, NamesIdsIndexesAndResults)
{
    SIMREJECT reject;
    std::string error;
    ASSERT_TRUE(ParseSimReject("port-speed@5=illegal-parameter", reject, error)) << error;
    EXPECT_EQ(reject.functionId, SIMF_PORT_SPEED);
    EXPECT_EQ(reject.index1, 5);
    EXPECT_EQ(reject.result, RESULT_ILLEGAL_PARAMETER);
    // The same structure is used again, so index1 must be put back to 0 when no index is given;
    // otherwise the 5 from the rule before would remain.
    ASSERT_TRUE(ParseSimReject("0x0401=5", reject, error)) << error;
    EXPECT_EQ(reject.functionId, SIMF_VLAN_ID);
    EXPECT_EQ(reject.index1, 0);
    EXPECT_EQ(reject.result, RESULT_FLASH_WRITE_FAILED);
    // Results 0 and 9 are refused here although 8 is accepted in the option test. The record-fault
    // option is wider and takes even 42.
    for (const char* bad : {"port-speed", "port-sped=8", "port-speed=0", "port-speed=9",
                            "port-speed=ok", "port-speed@x=8", "401=8"})
        EXPECT_FALSE(ParseSimReject(bad, reject, error)) << bad;
}

TEST(SimOptions, KnobsAndSwitches)
{
    SIMOPTIONS options;
    std::string error;
    // --silent takes no value: the next argument, --restart-silence, must be read as an option of
    // its own. --switch may be repeated, and each use adds one switch in the order given.
    ASSERT_TRUE(ParseSimCommandLine({"--interface",
                                     "veth1",
                                     "--switch",
                                     "8G,02:00:00:00:00:01,A",
                                     "--switch",
                                     "24G,02:00:00:00:00:02,B,parent=02:00:00:00:00:01:2",
                                     "--drop",
                                     "25",
                                     "--delay",
                                     "300",
                                     "--check-busy",
                                     "2",
                                     "--sync-pending",
                                     "3",
                                     "--prepare-pending",
                                     "1",
                                     "--reject",
                                     "vlan-id=8",
                                     "--silent",
                                     "--restart-silence",
                                     "5000",
                                     "--seed",
                                     "9"},
                                    options, error))
        << error;
    EXPECT_EQ(options.interfaceName, "veth1");
    // Stops the test on a wrong count, since the next line indexes the second element.
    ASSERT_EQ(options.switches.size(), 2u);
    EXPECT_EQ(options.switches[1].parentPort, 2);
    EXPECT_EQ(options.knobs.dropPercent, 25);
    EXPECT_EQ(options.knobs.delayMs, 300u);
    EXPECT_EQ(options.knobs.checkBusyCount, 2);
    EXPECT_EQ(options.knobs.syncPendingCount, 3);
    EXPECT_EQ(options.knobs.prepPendingCount, 1);
    ASSERT_EQ(options.knobs.rejects.size(), 1u);
    EXPECT_EQ(options.knobs.rejects[0].functionId, SIMF_VLAN_ID);
    EXPECT_TRUE(options.knobs.silent);
    EXPECT_EQ(options.knobs.restartSilenceMs, 5000u);
    EXPECT_EQ(options.seed, 9u);

    // Help is accepted with neither an interface nor a switch in its arguments, although an empty
    // argument list is refused.
    ASSERT_TRUE(ParseSimCommandLine({"--help"}, options, error));
    EXPECT_TRUE(options.help);
    EXPECT_NE(std::string(SimUsageText()).find("--switch"), std::string::npos);
}

TEST(SimOptions, FirmwareKnobs)
{
    // For a refused row the values after accepted are mere fillers: the loop moves on before it
    // compares them.
    struct Row {
        std::vector<std::string> options;
        bool accepted;
        int32_t block, result;
        bool silent;
        int32_t prepareResult, abortResult;
    };
    // Results can be names or numbers, so 7 is stored as RESULT_ILLEGAL_ACCESS and 42 is kept as
    // it is. The silent form stores RESULT_PENDING like the pending form, so only
    // recordFaultSilent tells the two apart. Block 0 is a real block, and an option that is not
    // given leaves its result at RESULT_OK.
    const Row rows[] = {
        {{"--record-fault", "3=pending"}, true, 3, RESULT_PENDING, false, RESULT_OK, RESULT_OK},
        {{"--record-fault", "0=flash-write-failed"},
         true,
         0,
         RESULT_FLASH_WRITE_FAILED,
         false,
         RESULT_OK,
         RESULT_OK},
        {{"--record-fault", "2047=silent"}, true, 2047, RESULT_PENDING, true, RESULT_OK, RESULT_OK},
        {{"--record-fault", "5=42", "--abort-result", "busy", "--prepare-result", "7"},
         true,
         5,
         42,
         false,
         RESULT_ILLEGAL_ACCESS,
         RESULT_BUSY},
        {{"--record-fault", "5"}, false, -1, 0, false, 0, 0},
        {{"--record-fault", "x=busy"}, false, -1, 0, false, 0, 0},
        {{"--record-fault", "1=ok"}, false, -1, 0, false, 0, 0},
        {{"--abort-result", "sometimes"}, false, -1, 0, false, 0, 0},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments{"--interface", "veth1", "--switch",
                                           "8G,02:00:00:00:00:01,A"};
        // The row's options follow a command line that is complete by itself, so a refusal can
        // only come from them.
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        SIMOPTIONS options;
        std::string error;
        // Reads two elements without a check, so each row needs at least an option and its value.
        const std::string name = row.options[0] + " " + row.options[1];
        // A mismatch here ends the whole test, so later rows are not tried; the EXPECT checks
        // below let the loop go on.
        ASSERT_EQ(ParseSimCommandLine(arguments, options, error) == 1, row.accepted) << name;
        if (!row.accepted) {
            EXPECT_FALSE(error.empty()) << name;
            continue;
        }
        EXPECT_EQ(options.knobs.recordFaultBlock, row.block) << name;
        EXPECT_EQ(options.knobs.recordFaultResult, row.result) << name;
        EXPECT_EQ(options.knobs.recordFaultSilent, row.silent) << name;
        EXPECT_EQ(options.knobs.prepareResult, row.prepareResult) << name;
        EXPECT_EQ(options.knobs.abortResult, row.abortResult) << name;
    }
}

TEST(SimOptions, MistakesAreRefused)
{
    // The last three rows hold a valid interface and switch, so just the final option is at fault:
    // a percentage above 100, a negative delay and an unknown name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--interface", "veth1"},                // no switch
        {"--switch", "8G,02:00:00:00:00:01,A"},  // no interface
        {"--interface", "veth1", "--switch"},    // value missing
        {"--interface", "veth1", "--switch", "8G,02:00:00:00:00:01,A", "--drop", "101"},
        {"--interface", "veth1", "--switch", "8G,02:00:00:00:00:01,A", "--delay", "-1"},
        {"--interface", "veth1", "--switch", "8G,02:00:00:00:00:01,A", "--frobnicate", "1"},
    };
    for (const auto& arguments : cases) {
        // Options start afresh for each case, so an interface or switch from an earlier one can't
        // complete a later command line.
        SIMOPTIONS options;
        std::string error;
        EXPECT_FALSE(ParseSimCommandLine(arguments, options, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(SimCommands, ActOnTheSimulator)
{
    CSimulator sim;
    ERRORINFO error;
    SIMSWITCHCONFIG config;
    config.mac = MAC_1;
    config.serialNumber = "A";
    // The lines below dereference the snapshot of this switch, so the test must stop if it could
    // not be added.
    ASSERT_TRUE(sim.AddSwitch(config, error));
    std::string reply;

    EXPECT_TRUE(RunSimCommand(sim, "linkdown 02:00:00:00:00:01 1", reply)) << reply;
    EXPECT_EQ(sim.Snapshot(MAC_1)->Port(1).linkStatus, 0);
    // Taking the port down queues one message, and TakeOutbox hands it over.
    EXPECT_EQ(sim.TakeOutbox().size(), 1u);
    // The switch stays silent from here on, yet the commands below still work: the knob does not
    // close this control path.
    EXPECT_TRUE(RunSimCommand(sim, "silent 02:00:00:00:00:01 on", reply)) << reply;
    EXPECT_TRUE(sim.Snapshot(MAC_1)->knobs.silent);
    EXPECT_TRUE(RunSimCommand(sim, "reject 02:00:00:00:00:01 port-use=7", reply)) << reply;
    EXPECT_EQ(sim.Snapshot(MAC_1)->knobs.rejects.size(), 1u);
    // Written directly to the simulator and read back by command, which shows that both reach the
    // same switch. It also moves the checksum away from its factory value for the check below.
    ASSERT_TRUE(sim.SetValue(MAC_1, SIMF_PORT_SPEED, 4, 0, 5));
    EXPECT_TRUE(RunSimCommand(sim, "get 02:00:00:00:00:01 port-speed 4", reply));
    EXPECT_EQ(reply, "5");
    EXPECT_TRUE(RunSimCommand(sim, "checksum 02:00:00:00:00:01", reply));
    EXPECT_EQ(reply.substr(0, 2), "0x");
    // 0xFFFFFFFF is the reply for factory settings, so any other value shows that the port speed
    // was counted.
    EXPECT_NE(reply, "0xFFFFFFFF");
    // Firmware knobs while the simulator runs; the others stay.
    EXPECT_TRUE(RunSimCommand(sim, "prepare-pending 02:00:00:00:00:01 4", reply)) << reply;
    EXPECT_TRUE(RunSimCommand(sim, "record-fault 02:00:00:00:00:01 9=silent", reply)) << reply;
    EXPECT_TRUE(RunSimCommand(sim, "abort-result 02:00:00:00:00:01 busy", reply)) << reply;
    // One copy taken after all three commands, so it shows that each command changed its own knob
    // and kept the others.
    SIMKNOBS knobs = sim.Snapshot(MAC_1)->knobs;
    EXPECT_EQ(knobs.prepPendingCount, 4);
    EXPECT_EQ(knobs.recordFaultBlock, 9);
    EXPECT_TRUE(knobs.recordFaultSilent);
    EXPECT_EQ(knobs.abortResult, RESULT_BUSY);
    EXPECT_TRUE(knobs.silent);  // set before, kept
    EXPECT_TRUE(RunSimCommand(sim, "record-fault 02:00:00:00:00:01 off", reply)) << reply;
    // Turning the fault off stores -1, because 0 is a valid block number.
    EXPECT_EQ(sim.Snapshot(MAC_1)->knobs.recordFaultBlock, -1);
    // A block number alone is not enough; the command needs =result or the word off.
    EXPECT_FALSE(RunSimCommand(sim, "record-fault 02:00:00:00:00:01 9", reply));
    EXPECT_FALSE(RunSimCommand(sim, "abort-result 02:00:00:00:00:01 maybe", reply));
    EXPECT_TRUE(RunSimCommand(sim, "firmware 02:00:00:00:00:01", reply)) << reply;
    // With no image received, a dash stands in place of the hash.
    EXPECT_EQ(reply, "images 0, last 0 octets, sha256 -");
    EXPECT_TRUE(RunSimCommand(sim, "factory-reset 02:00:00:00:00:01", reply));
    EXPECT_TRUE(RunSimCommand(sim, "checksum 02:00:00:00:00:01", reply));
    // The reset undoes the port speed set above, which brings the checksum back to the factory
    // value.
    EXPECT_EQ(reply, "0xFFFFFFFF");

    // The rows cover a missing port, a port out of range, a surplus argument, a missing address,
    // an address that was never added, an unknown command and an index beyond the model.
    for (const char* bad : {"linkdown 02:00:00:00:00:01", "linkdown 02:00:00:00:00:01 25",
                            "linkup 02:00:00:00:00:01 1 7", "fan", "fan 02:00:00:00:00:09",
                            "explode 02:00:00:00:00:01", "get 02:00:00:00:00:01 port-speed 9"}) {
        EXPECT_FALSE(RunSimCommand(sim, bad, reply)) << bad;
        EXPECT_FALSE(reply.empty()) << bad;
    }
    // An empty line counts as success, so a blank line on standard input is not reported as a
    // mistake.
    EXPECT_TRUE(RunSimCommand(sim, "", reply));
    EXPECT_TRUE(RunSimCommand(sim, "help", reply));
    EXPECT_FALSE(reply.empty());
}

}  // namespace
