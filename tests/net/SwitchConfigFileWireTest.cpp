// One switch's settings file against simulated switches on a veth wire: a
// richly configured 24-port switch saved and loaded into its replacement
// unit (same MAC address, its own serial number and firmware) leaves that
// unit holding exactly the first one's settings with its own identity; the
// load cases of the filtered read (another switch's block, no select line,
// leading lines, a foreign identity, QoS lines on the 8-port model, bad
// lines) each end with the switch holding what the stored record holds.

#include "app/ConfigData.h"
#include "app/SwitchConfigFile.h"
#include "platform/UserMessages.h"
#include "tests/net/NodeWire.h"
#include "tests/net/QtWire.h"
#include "tests/support/RichRecord.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace nodetest;

namespace {

// Loads settings files into a node bound to a stored record and checks that the record, the
// simulated switch and the application's own file agree afterwards. StoredNode sets up the node
// and its record, Reflect brings the switch to the record's settings, and Load reads a file and
// waits for the reflection that the load itself requests. The ends of reflections are seen through
// messages posted to a recorder, which must be emptied before each request. The text helpers build
// the files with the line ends and select lines that the loader reads.
const std::string kSet = "switch control function set ";

// Binary mode keeps the CR LF line ends that the searches look for. A file that does not exist
// reads as an empty string, which the load cases use for an error log that was never written.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content. The stream is closed on return, so the file can be loaded at once.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Ends every line, the last one included, so the results can be joined with + and still keep one
// setting per line.
std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The select and identity lines of a block.
std::string Block(const std::string& mac, const std::string& model,
                  const std::string& serial = "S-FILE", const std::string& firmware = "0.0.1")
{
    // The empty string puts a blank line before the select line. The identity lines start with #,
    // and setting lines appended to the result belong to this block until the next select line.
    return CrLf({"", "switch select " + mac,
                 "#switch control function get firmware-revision " + firmware,
                 "#switch control function get serial-number " + serial,
                 "#switch control function get model-name " + model});
}

class SwitchConfigFileWire : public NodeWire {
protected:
    void SetUp() override
    {
        NodeWire::SetUp();
        // A return from the base class's SetUp does not end this one, so a skipped or failed start
        // has to be noticed here.
        if (IsSkipped() || HasFatalFailure())
            return;
        nettest::UseOffscreenApplication();
        // theApp is shared by all tests of the program, so its language and configuration are put
        // back to a known state before each test.
        theApp.language = 0;
        theApp.configData.Reset();
    }

    void TearDown() override
    {
        // The recorder belongs to this class and is destroyed before the members of the base
        // class, so the nodes must let go of it first.
        for (auto& n : nodes)
            n->iconWnd = nullptr;
        NodeWire::TearDown();
        // Comes after the base class's teardown because the nodes point to records held by the
        // configuration data.
        theApp.configData.Reset();
    }

    // A node bound to a stored record of the configuration data, as
    // registration leaves a switch; every earlier node and record is gone.
    L2SWITCHNODE& StoredNode(const SIMMAC& mac, const char* serial = nullptr,
                             const char* firmware = nullptr)
    {
        // The old nodes are stopped and destroyed before the stored records are removed, since
        // they still point to them. This also ends every reference that an earlier call returned.
        for (auto& n : nodes) {
            n->AbortAllRequests();
            n->iconWnd = nullptr;
        }
        nodes.clear();
        theApp.configData.RemoveAllSwitches();
        L2SWITCHNODE& n = MakeNode(mac, &tile);
        // Keeps the pause between retries of a reflection short, so that the test does not wait
        // for it.
        n.reflectRetryPauseMs = 2;
        // A null serial number or firmware leaves what MakeNode put into the record.
        if (serial)
            n.data->serialNumber = serial;
        if (firmware)
            n.data->firmwareRevision = firmware;
        n.data->nameDefaulted = 0;
        // Done before the copy is made, so the stored record starts out normalized.
        NormalizeSwitchData(*n.data);
        auto* stored = new SWITCHDATA(*n.data);
        stored->boundToSwitch = 1;
        stored->modelCode = ModelCodeFromName(stored->modelName.Get());
        theApp.configData.AddSwitch(stored);
        // The node has to be on the stored record before its own one is deleted; the other way
        // round it could be left with a dangling pointer. The pointer is then cleared so that it
        // cannot be deleted twice.
        n.AttachData(stored, &tile);
        delete n.ownData;
        n.ownData = nullptr;
        // Computed last, from the record the node now uses.
        n.UpdateSettingsChecksum(1);
        return n;
    }

    // Waits for the end of the reflection that was asked for.
    void WaitForReflectionEnd(L2SWITCHNODE& n)
    {
        // No event loop runs here, so messages posted to the recorder are delivered by hand on
        // each try. The end message alone is not enough: the second wait lasts until the node is
        // monitoring again and no longer reflecting, so the caller may start the next request at
        // once.
        ASSERT_TRUE(WaitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(&tile);
                return std::find(tile.messages.begin(), tile.messages.end(), UM_REFLECT_END) !=
                       tile.messages.end();
            },
            testsupport::kMustComeMs));
        ASSERT_TRUE(WaitUntil([&] { return n.monitoring.load() == 1 && n.reflecting.load() == 0; },
                              testsupport::kMustComeMs));
    }

    void Reflect(L2SWITCHNODE& n)
    {
        // Emptied before the request; otherwise the end message of an earlier reflection would
        // satisfy the wait immediately.
        tile.messages.clear();
        ASSERT_EQ(n.RequestReflect(1), 1);
        WaitForReflectionEnd(n);
    }

    // Loads path into the node and waits for the reflection it asks for.
    void Load(L2SWITCHNODE& n, const std::string& path)
    {
        tile.messages.clear();
        // No separate RequestReflect follows: the outcome says that the load has asked for the
        // reflection itself. Any other outcome stops here, as there would be no end message to
        // wait for.
        const CONFIGLOADRESULT result = LoadSwitchConfigFile(theApp, n, path);
        ASSERT_EQ(result.outcome, ConfigLoadOutcome::ReflectRequested) << result.error.code;
        WaitForReflectionEnd(n);
    }

    int32_t SimChecksum(const SIMMAC& mac) const
    {
        // Stays 0 if the simulator does not know the address, and the test is marked as failed.
        int32_t checksum = 0;
        EXPECT_TRUE(sim->GetChecksum(mac, checksum));
        return checksum;
    }

    std::string UserFile(const char* name) const { return dataFolder + "/" + name; }

    // Stands in for the switch's tile window and records the messages posted to it.
    nettest::MessageRecorder tile;
};

TEST_F(SwitchConfigFileWire,
       SavedRichSwitchLoadedIntoItsReplacementTakesEverySettingAndKeepsItsIdentity)
{
    L2SWITCHNODE& first = StoredNode(kSwitch24);
    testsupport::ConfigureRichly(*first.data);
    // The settings were written straight into the record, so its checksum has to be computed again
    // before the reflection compares it with the switch.
    first.UpdateSettingsChecksum(1);
    Reflect(first);
    // Kept as a copy, because the first node and its record are gone once StoredNode is called for
    // the replacement.
    const int32_t richChecksum = first.data->settingsChecksum;
    ASSERT_EQ(SimChecksum(kSwitch24), richChecksum);
    // A copy of the whole simulated switch, which outlives its removal from the simulator.
    const std::optional<CSimSwitch> original = sim->Snapshot(kSwitch24);
    ASSERT_TRUE(original);

    const std::string path = UserFile("config_qvr-Core-Rack-A.txt");
    ERRORINFO error;
    ASSERT_EQ(SaveSwitchConfigFile(theApp, first, path, error), 1) << error.text;
    sim->ClearRequestLog(kSwitch24);
    const size_t requestsBefore = sim->GetRequestLog(kSwitch24).size();
    EXPECT_EQ(requestsBefore, 0u) << "the save asks the switch nothing";

    // The unit is replaced by another one with the same MAC address, its own
    // serial number and firmware, in factory state; registration binds a
    // fresh record to it.
    ASSERT_TRUE(sim->RemoveSwitch(kSwitch24));
    SIMSWITCHCONFIG replacement;
    replacement.model = SIM_MODEL_24G;
    replacement.mac = kSwitch24;
    replacement.serialNumber = "S24-0099";
    replacement.firmwareRevision = "2.01.00";
    ASSERT_TRUE(sim->AddSwitch(replacement, error)) << error.text;
    // The new unit must differ from the old one at this point, or the equal checksums at the end
    // would prove nothing about the load.
    ASSERT_NE(SimChecksum(kSwitch24), richChecksum);
    L2SWITCHNODE& second = StoredNode(kSwitch24, "S24-0099", "2.01.00");
    // Brings the fresh record and the new unit into step before the file is loaded. The log is
    // then cleared, so the request count checked below covers the load alone.
    Reflect(second);
    sim->ClearRequestLog(kSwitch24);

    Load(second, path);

    const std::optional<CSimSwitch> now = sim->Snapshot(kSwitch24);
    ASSERT_TRUE(now);
    // Compares the settings themselves; equal checksums could in principle hide a difference.
    EXPECT_TRUE(now->SameSettings(*original))
        << "the replacement holds every setting of the first unit";
    EXPECT_EQ(now->SystemName(), "Core-Rack-A");
    EXPECT_EQ(SimChecksum(kSwitch24), richChecksum);
    // The settings come from the file and the identity from the unit: the checksum is that of the
    // first switch, while the serial number and firmware are still those of the replacement.
    const SWITCHDATA& d = *second.data;
    EXPECT_EQ(d.settingsChecksum, richChecksum);
    EXPECT_EQ(d.syncedChecksum, richChecksum);
    EXPECT_EQ(d.serialNumber.Get(), "S24-0099");
    EXPECT_EQ(d.firmwareRevision.Get(), "2.01.00");
    EXPECT_EQ(d.modelName.Get(), MODEL_NAME_24PORT);
    EXPECT_EQ(d.macText.Get(), FormatSimMac(kSwitch24));
    EXPECT_EQ(d.modelCode, MODEL_24PORT);
    EXPECT_EQ(d.failedCommands, nullptr);
    // The settings travel in single requests, so a richly configured switch needs many of them.
    EXPECT_GT(sim->CountRequests(kSwitch24, MSG_FUNCTION_REQUEST), 100);

    // The application's own file keeps the new settings under the unit's identity.
    const std::string stored = ReadText(ConfigFilePath());
    // Looks in the application's own configuration file, not in the one that was loaded. The new
    // serial number must be there and S24-0001 nowhere.
    EXPECT_NE(stored.find("#S24-0099\r\n"), std::string::npos);
    EXPECT_NE(stored.find("firmware-revision 2.01.00\r\n"), std::string::npos);
    EXPECT_NE(stored.find(kSet + "system-name Core-Rack-A\r\n"), std::string::npos);
    EXPECT_EQ(stored.find("S24-0001"), std::string::npos);
}

// Each case loads a file into a stored switch and lets the reflection run;
// afterwards the switch holds exactly the stored record and the identity is
// the switch's own.
TEST_F(SwitchConfigFileWire, LoadCasesOfTheFilteredRead)
{
    const std::string mac8 = FormatSimMac(kSwitch8);
    const std::string mac24 = FormatSimMac(kSwitch24);
    // Lines that concern the whole program, put in front of every case's file. The interval of 9
    // differs from the 3 that is checked after each load, so reading the line by mistake would
    // show.
    const std::string head =
        CrLf({"switch control watch interval 9 9", "switch control use lan1 on"});
    struct Case {
        const char* name;
        SIMMAC mac;
        // Gives the switch and its record many settings before the load, to show that settings the
        // file does not name fall back to factory values and do not stay.
        bool richBefore;
        std::string file;
        std::function<void(const SWITCHDATA&)> check;
        // Must be as long as logMessages: entry i of one belongs to entry i of the other.
        std::vector<std::string> failed;       // the record's failed commands, in order
        std::vector<std::string> logMessages;  // in the error log with the failed lines
    };
    const Case cases[] = {
        {"another switch's block and no leading lines: factory values",
         kSwitch24,
         true,
         head + Block("02:4E:00:00:99:99", MODEL_NAME_24PORT) + CrLf({kSet + "energy-saving on"}),
         [](const SWITCHDATA& d) {
             // The only setting line stands under another address, so energy saving stays off, and
             // the rich settings from before the load are gone as well.
             EXPECT_EQ(d.energySaving, 0);
             EXPECT_EQ(d.port[0].portSpeed, SPEED_AUTO);
             EXPECT_EQ(d.vlanId[1], 1);
             EXPECT_EQ(d.qosSpeedUnit, SPEED_UNIT_32M);
             EXPECT_EQ(d.systemName.Get(), DefaultSystemName(MODEL_NAME_24PORT, kSerial24));
         },
         {},
         {}},
        {"setting lines without a select line apply to this switch",
         kSwitch8,
         false,
         head + CrLf({kSet + "energy-saving on", kSet + "port-speed 3 100-fdx",
                      kSet + "loopdetect-count 9"}),
         [](const SWITCHDATA& d) {
             // Ports are counted from 1 in the file and from 0 in the record: "port-speed 3" ends
             // up in port[2].
             EXPECT_EQ(d.energySaving, 1);
             EXPECT_EQ(d.port[2].portSpeed, SPEED_100_FDX);
             EXPECT_EQ(d.loopDetectCount, 9);
         },
         {},
         {}},
        {"leading lines and the switch's own block together",
         kSwitch24,
         false,
         head + CrLf({kSet + "energy-saving on"}) + Block(mac24, MODEL_NAME_24PORT) +
             CrLf({kSet + "led-brightness economy", kSet + "port-use 24 off"}),
         [](const SWITCHDATA& d) {
             // Energy saving comes from the leading line, the other two values from the block;
             // neither part replaces the other.
             EXPECT_EQ(d.energySaving, 1);
             EXPECT_EQ(d.ledBrightness, 1);
             EXPECT_EQ(d.port[23].portUse, 0);
         },
         {},
         {}},
        {"a foreign identity in the own block is not taken",
         kSwitch24,
         false,
         head + Block(mac24, MODEL_NAME_24PORT, "FOREIGN-1", "9.9.9") +
             CrLf({"#switch control function get system-macaddress 02:4E:00:00:99:99",
                   kSet + "system-name Edge-7"}),
         [](const SWITCHDATA& d) { EXPECT_EQ(d.systemName.Get(), "Edge-7"); },
         {},
         {}},
        {"own block without a model line is dropped: leading lines only",
         kSwitch24,
         true,
         head + CrLf({kSet + "led-brightness economy", "", "switch select " + mac24,
                      kSet + "energy-saving on"}),
         [](const SWITCHDATA& d) {
             // The brightness stands before the select line and is taken. Energy saving stands in
             // the block that lacks a model line and is dropped with it.
             EXPECT_EQ(d.ledBrightness, 1);
             EXPECT_EQ(d.energySaving, 0);
             EXPECT_EQ(d.port[0].portSpeed, SPEED_AUTO);
         },
         {},
         {}},
        {"QoS rates on the 24-port model reach the switch",
         kSwitch24,
         false,
         head + Block(mac24, MODEL_NAME_24PORT) +
             CrLf({kSet + "qos-speed-unit 1m", kSet + "qos-policing-use 4 on",
                   kSet + "qos-policing-speed 4 5", kSet + "qos-shaping-use 9 on",
                   kSet + "qos-shaping-speed 9 10"}),
         [](const SWITCHDATA& d) {
             // The rate is kept twice, as the number from the file and as its index within the
             // chosen unit. "qos-policing-speed 4 5" gives port[3] the speed 5 and the index of 5
             // in the 1m unit.
             EXPECT_EQ(d.qosSpeedUnit, SPEED_UNIT_1M);
             EXPECT_EQ(d.port[3].policingSpeed, 5);
             EXPECT_EQ(d.port[3].policingSpeedIndex, QosSpeedIndexOf(SPEED_UNIT_1M, 5));
             EXPECT_EQ(d.port[8].shapingSpeed, 10);
             EXPECT_EQ(d.port[8].shapingSpeedIndex, QosSpeedIndexOf(SPEED_UNIT_1M, 10));
         },
         {},
         {}},
        {"QoS rate lines on the 8-port model are no function",
         kSwitch8,
         false,
         head + Block(mac8, MODEL_NAME_8PORT) +
             CrLf({kSet + "qos-speed-unit 1m", kSet + "qos-policing-use 2 on",
                   kSet + "loopdetect-time 7"}),
         [](const SWITCHDATA& d) {
             // This line follows the two refused ones, so a refused line does not end the reading
             // of the block.
             EXPECT_EQ(d.loopDetectTime, 7);
             EXPECT_EQ(d.port[1].policingUse, 0);
         },
         {kSet + "qos-speed-unit 1m", kSet + "qos-policing-use 2 on"},
         {"No such function.", "No such function."}},
        {"bad lines are reported and the others take effect",
         kSwitch24,
         false,
         head + Block(mac24, MODEL_NAME_24PORT) +
             CrLf({kSet + "port-speed 25 auto", kSet + "port-speed 3", kSet + "no-such-function 1",
                   kSet + "vlan-id 1 5", kSet + "led-brightness economy",
                   kSet + "mirroring-use on"}),
         [](const SWITCHDATA& d) {
             // Two good lines stand after four bad ones: a port beyond the 24 there are, a missing
             // value, an unknown name, and VLAN entry 1, which may not be changed. Port 3 keeps
             // its automatic speed because its line had no value.
             EXPECT_EQ(d.ledBrightness, 1);
             EXPECT_EQ(d.mirroringUse, 1);
             EXPECT_EQ(d.port[2].portSpeed, SPEED_AUTO);
         },
         {kSet + "port-speed 25 auto", kSet + "port-speed 3", kSet + "no-such-function 1",
          kSet + "vlan-id 1 5"},
         {"Illegal parameter.", "Insufficient or too many parameters.", "No such function.",
          "Illegal parameter."}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a switch in factory state, so nothing a former case sent can
        // carry over.
        ASSERT_TRUE(sim->FactoryReset(c.mac));
        L2SWITCHNODE& n = StoredNode(c.mac);
        // Copied before the load as the values to compare with, since the load works on this same
        // record.
        const std::string serial = n.data->serialNumber.Get();
        const std::string model = n.data->modelName.Get();
        if (c.richBefore) {
            testsupport::ConfigureRichly(*n.data);
            n.UpdateSettingsChecksum(1);
            Reflect(n);
            // Makes sure the rich settings really reached the switch; otherwise the case could not
            // show that they are taken back.
            ASSERT_EQ(SimChecksum(c.mac), n.data->settingsChecksum);
        }
        // Removed after the preparing reflection, so the log read later holds only what the load
        // wrote. A file that is not there is no error for remove.
        std::filesystem::remove(dataFolder + "/error_log.txt");
        const std::string path = UserFile("load.txt");
        WriteText(path, c.file);

        Load(n, path);

        // Fetched after the load, so it is the record the node holds by then.
        const SWITCHDATA& d = *n.data;
        c.check(d);
        EXPECT_EQ(d.serialNumber.Get(), serial);
        EXPECT_EQ(d.modelName.Get(), model);
        EXPECT_EQ(d.firmwareRevision.Get(), "1.00.00");
        EXPECT_EQ(d.macText.Get(), FormatSimMac(c.mac));
        EXPECT_EQ(SimChecksum(c.mac), d.settingsChecksum) << "the switch holds the stored record";
        // The checksum noted at the last synchronization must equal the current one, so the node
        // takes the switch as up to date.
        EXPECT_EQ(d.syncedChecksum, d.settingsChecksum);
        EXPECT_EQ(theApp.configData.watchInterval, 3)
            << "the monitoring line of the file is not read";
        if (c.failed.empty()) {
            EXPECT_EQ(d.failedCommands, nullptr);
        } else {
            ASSERT_NE(d.failedCommands, nullptr);
            // Copied into a vector so that the order and the number of the commands are compared
            // as well as their text.
            EXPECT_EQ(std::vector<std::string>(d.failedCommands->begin(), d.failedCommands->end()),
                      c.failed);
        }
        // Each failed line in the error log under this switch, with its message, in order.
        const std::string log = ReadText(dataFolder + "/error_log.txt");
        // The search only moves forward: from a command to its message, and from there to the next
        // command. With "No such function." expected twice, the second command is looked for
        // behind the first message, so one message cannot serve for both.
        size_t at = 0;
        for (size_t i = 0; i < c.failed.size(); ++i) {
            at = log.find(c.failed[i], at);
            ASSERT_NE(at, std::string::npos) << c.failed[i];
            const size_t message = log.find(c.logMessages[i], at);
            ASSERT_NE(message, std::string::npos) << c.logMessages[i];
            at = message;
        }
        // Without failed lines the log must be empty or not there at all; both read as an empty
        // string.
        if (c.failed.empty()) {
            EXPECT_TRUE(log.empty()) << log;
        } else {
            EXPECT_NE(log.find(FormatSimMac(c.mac) + "\r\n"), std::string::npos)
                << "logged under the switch";
        }
        // The application's file holds the new record under the switch's identity.
        const std::string stored = ReadText(ConfigFilePath());
        // The line end is part of the text searched for, so a longer value that merely begins the
        // same way does not match.
        EXPECT_NE(stored.find("switch select " + FormatSimMac(c.mac) + "\r\n"), std::string::npos);
        EXPECT_NE(stored.find("#switch control function get serial-number " + serial + "\r\n"),
                  std::string::npos);
    }
}

}  // namespace
