/*
 * Writes configuration texts into a fresh data folder, has the application read them, and checks
 * the three places where a read leaves its results: the switch records, the settings in theApp and
 * the error log. In plain mode LoadConfigFile fills theApp.configData; in filter mode
 * ReadConfigFile puts one switch's record into a separate CConfigData, while VLAN names still go
 * to theApp. ParseLog takes the log apart again so that refused lines can be compared one by one.
 * Some tests also write the data back and compare the files octet by octet.
 */
#include "AppTestSupport.h"
#include "ConfigTestSupport.h"

#include "app/App.h"
#include "app/ConfigFileReader.h"
#include "platform/DataFolder.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <iconv.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Counts the converters this test program opens; every call goes on to the C
// library's own iconv_open.
static std::atomic<int> iconvOpenCount{0};

// Being defined in the test program itself, this function is found before the C library's when the
// dynamic linker resolves the name, so calls from the program come through here. RTLD_NEXT asks
// for the next definition after this one, which is the library's; a plain call to iconv_open would
// come back here without end.
extern "C" iconv_t iconv_open(const char* to, const char* from)
{
    using OPENFN = iconv_t (*)(const char*, const char*);
    static const OPENFN next = reinterpret_cast<OPENFN>(dlsym(RTLD_NEXT, "iconv_open"));
    ++iconvOpenCount;
    return next(to, from);
}

namespace {

const std::string kSet = "switch control function set ";
const std::string kBlockA =
    "switch select 00:11:22:33:44:55\r\n#switch control function get model-name QVR4300-24G\r\n";
const std::string kBlockB =
    "switch select 0A:BC:DE:F0:01:02\r\n#switch control function get model-name QVR4300-8G\r\n";

struct LOGENTRY {
    std::string switchText;
    std::string command;
    std::string description;
};

// The entries of an error log written in English.
std::vector<LOGENTRY> ParseLog(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        lines.push_back(text.substr(start, pos - start));
    std::vector<LOGENTRY> entries;
    // A line without the expected label comes back whole in angle brackets, so a log of another
    // shape fails the comparison and shows the line in question.
    const auto after = [](const std::string& line, const std::string& label) {
        return line.rfind(label, 0) == 0 ? line.substr(label.size()) : "<" + line + ">";
    };
    // An entry takes five lines: one that is passed over here, the three labelled ones and an
    // empty one. The last entry counts as soon as its first four lines are there, so 10 lines give
    // the entries starting at 0 and 5.
    for (size_t i = 0; i + 4 < lines.size() + 1 && i + 3 < lines.size(); i += 5)
        entries.push_back({after(lines[i + 1], "Switch: "),
                           after(lines[i + 2], "Executed command: "),
                           after(lines[i + 3], "Error description: ")});
    return entries;
}

}  // namespace

class ConfigReader : public AppDataTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it chooses dataDir. It gives just the name; the
        // folder has to be made here, since WriteFile cannot create a file in a folder that does
        // not exist.
        AppDataTest::SetUp();
        ASSERT_EQ(platform::MakeFolderPath(dataDir), 1);
        path = dataDir + "/config_qvr.txt";
    }

    // Replaces the file and reads it in plain mode. The error log and the memory of repeated
    // entries are not emptied here, so a test that loads several times has to do that itself where
    // it matters.
    int32_t Load(const std::string& content)
    {
        WriteFile(path, content);
        return theApp.LoadConfigFile();
    }

    std::vector<LOGENTRY> Log() const { return ParseLog(LogText()); }

    std::string path;
};

TEST(SplitConfigLine, SplitsOnBlanksOnlyAndKeepsTheFirmwareRevisionWhole)
{
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    };
    // A tab stays inside its token. What follows firmware-revision and one blank is a single token
    // with its inner and trailing blanks, and when nothing follows, an empty token stands in, so
    // the value is there in either case.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a  b ", {"a", "b"}},
        {" a\tb c", {"a\tb", "c"}},
        {"#switch control function get firmware-revision 1.0  build 7 ",
         {"#switch", "control", "function", "get", "firmware-revision", "1.0  build 7 "}},
        {"get firmware-revision ", {"get", "firmware-revision", ""}},
        {"get firmware-revision", {"get", "firmware-revision", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitConfigLine(c.line), c.tokens) << '"' << c.line << '"';
}

TEST_F(ConfigReader, MissingFileFailsWithThePathAfterTheReset)
{
    // The record is there so that the empty list afterwards shows that the old data goes even when
    // the file cannot be opened.
    theApp.configData.AddSwitch(MakeRecord("QVR4300-8G", "X", kMacA));
    EXPECT_EQ(theApp.LoadConfigFile(), 0);
    EXPECT_EQ(theApp.lastError.code, ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(theApp.lastError.text, path);
    EXPECT_TRUE(theApp.configData.switches.empty());
}

TEST_F(ConfigReader, EmptyBlankAndHashLinesAreAcceptedWithoutAReport)
{
    EXPECT_EQ(Load(""), 1);
    // The set line at the end stands outside a block: in plain mode it yields neither a record nor
    // a report. #log send has no value, so it does not count as seen, unlike #log receive yes in a
    // later test.
    EXPECT_EQ(Load("\r\n   \r\n#\r\n#[0badf00d]\r\n#anything at all\r\n#log send\r\n" + kSet +
                   "port-use 1 off\r\n"),
              1);
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(theApp.configData.switches.empty());
    EXPECT_EQ(theApp.logSendSeen, 0);
}

TEST_F(ConfigReader, MonitoringLineKeepsValuesInRangeAndReplacesOthersByThree)
{
    // 1 and 11 lie outside the accepted range and each becomes 3, while 10 and 2 further down are
    // taken as they are. A word after the two numbers is ignored, and none of this is logged.
    EXPECT_EQ(Load("switch control watch interval 1 11\r\n"), 1);
    EXPECT_EQ(theApp.configData.watchInterval, 3);
    EXPECT_EQ(theApp.configData.watchDownCount, 3);
    EXPECT_EQ(Load("switch control watch interval 10 2 extra\n"), 1);
    EXPECT_EQ(theApp.configData.watchInterval, 10);
    EXPECT_EQ(theApp.configData.watchDownCount, 2);
    EXPECT_EQ(LogText(), "");
}

TEST_F(ConfigReader, BadLinesAreReportedWithTheirReason)
{
    const std::string noFunction = "No such function.";
    const std::string count = "Insufficient or too many parameters.";
    const std::string illegal = "Illegal parameter.";
    struct Case {
        const char* name;
        std::string context;  // lines before the bad one
        std::string line;
        std::string reason;
    };
    // Rows with an empty context are common lines; the others follow a select and a model line.
    // The number of tokens can decide the reason: a monitoring line with one number has too few
    // parameters, without numbers it is no known function. The huge numbers do not fit in 32 bits
    // and must be refused like other numbers out of range, not cut down to something valid.
    const Case cases[] = {
        {"monitoring with one number", "", "switch control watch interval 5", count},
        {"monitoring without numbers", "", "switch control watch interval", noFunction},
        {"monitoring with another word", "", "switch control watch period 5 5", noFunction},
        {"interface line with other words", "", "switch control use lan1 off", illegal},
        {"interface line too short", "", "switch control use lan1", illegal},
        {"select without a MAC", "", "switch select", count},
        {"select with lower-case MAC", "", "switch select 00:11:22:33:44:5e", illegal},
        {"unknown line", "", "hello world", noFunction},
        {"lone switch", "", "switch", noFunction},
        {"vlan line too short", "", "vlan lan1/1 802.1q vid=5", count},
        {"vlan id 0", "", "vlan lan1/1 802.1q vid=0 name=x", illegal},
        {"vlan id 4095", "", "vlan lan1/1 802.1q vid=4095 name=x", illegal},
        {"vlan without a digit", "", "vlan lan1/1 802.1q vid=x name=x", illegal},
        {"vlan without an index", "", "vlan lan1/ 802.1q vid=5 name=x", illegal},
        {"vlan with another tag", "", "vlan lan1/1 802.1p vid=5 name=x", illegal},
        {"vlan name without a key", "", "vlan lan1/1 802.1q vid=5 =x", illegal},
        {"vlan name without '='", "", "vlan lan1/1 802.1q vid=5 name", illegal},
        {"port 25 of 24", kBlockA, kSet + "port-speed 25 auto", illegal},
        {"port 0", kBlockA, kSet + "port-use 0 off", illegal},
        {"port without a speed word", kBlockA, kSet + "port-speed 3", count},
        {"unknown speed word", kBlockA, kSet + "port-speed 3 fast", illegal},
        {"vlan-id slot 1", kBlockA, kSet + "vlan-id 1 5", illegal},
        {"vlan-id slot 257", kBlockA, kSet + "vlan-id 257 5", illegal},
        {"vlan-id 4095", kBlockA, kSet + "vlan-id 2 4095", illegal},
        {"vlan-access slot 0", kBlockA, kSet + "vlan-access 1 0", illegal},
        {"vlan-trunk without a word", kBlockA, kSet + "vlan-trunk 1 2", count},
        {"vlan-multiple group 25", kBlockA, kSet + "vlan-multiple 1 25 join", illegal},
        {"unknown function", kBlockA, kSet + "port-sped 1 auto", noFunction},
        {"set line without a function", kBlockA, kSet, noFunction},
        {"put instead of set", kBlockA, "switch control function put port-use 1 off", noFunction},
        {"three tokens in a block", kBlockA, "switch control watch", noFunction},
        {"system name with a dot", kBlockA, kSet + "system-name a.b", illegal},
        {"system name missing", kBlockA, kSet + "system-name", count},
        {"receive counter slot 6 of 5", kBlockA, kSet + "counter-frame-rx-type 1 6 packets",
         illegal},
        {"receive-only name for sending", kBlockA,
         kSet + "counter-frame-tx-type 1 1 crc-align-errors", illegal},
        {"mirroring destination 25", kBlockA, kSet + "mirroring-dest 25", illegal},
        {"mirroring destination 9 of an 8-port record", kBlockB, kSet + "mirroring-dest 9",
         illegal},
        {"loop count 2", kBlockA, kSet + "loopdetect-count 2", illegal},
        {"loop time 61", kBlockA, kSet + "loopdetect-time 61", illegal},
        {"recovery timer 0", kBlockA, kSet + "loopdetect-recovery-timer 0", illegal},
        {"policing speed 32", kBlockA, kSet + "qos-policing-speed 1 32", illegal},
        {"unknown speed unit", kBlockA, kSet + "qos-speed-unit 100m", illegal},
        {"written unknown port mode", kBlockA, kSet + "vlan-port-mode 1 ???", illegal},
        {"huge port number", kBlockA, kSet + "port-use 99999999999999999999 off", illegal},
        {"huge negative port number", kBlockA, kSet + "port-use -99999999999 off", illegal},
        {"huge negative slot", kBlockA, kSet + "vlan-access 1 -99999999999", illegal},
        {"huge negative destination", kBlockA, kSet + "mirroring-dest -99999999999", illegal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one entry, so the log is emptied first. The memory of repeated
        // entries is not, so the lines in the table have to differ: an entry equal to a recent one
        // would only be counted.
        WriteFile(dataDir + "/error_log.txt", "");
        ASSERT_EQ(Load(c.context + c.line + "\r\n"), 1);
        const std::vector<LOGENTRY> log = Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].command, c.line);
        EXPECT_EQ(log[0].description, c.reason);
        if (c.context.empty()) {
            EXPECT_EQ(log[0].switchText, "Common data");
            continue;
        }
        // The line also goes to the block's record.
        ASSERT_EQ(theApp.configData.switches.size(), 1u);
        const SWITCHDATA& record = *theApp.configData.switches.front();
        EXPECT_EQ(log[0].switchText, FormatMacAddress(record.macAddress));
        // The list is null for a record without refused lines, hence the check before it is read.
        ASSERT_NE(record.failedCommands, nullptr);
        EXPECT_EQ(*record.failedCommands, std::list<std::string>{c.line});
        EXPECT_EQ(record.configPath, path);
    }
}

TEST_F(ConfigReader, VlanNamesAreCutCheckedAndGoToTheApplicationsTable)
{
    const std::string longName(40, 'n');
    // VID 6 has a name with a dot, which is not allowed, and gets its default name instead of a
    // report. The key before the equals sign may be another word than name, and 40 characters are
    // cut to 32. VID 5 comes twice and the later line wins, so with VLAN 1 the table has 4
    // entries.
    ASSERT_EQ(Load("vlan lan1/1 802.1q vid=5 name=my vlan\r\n"
                   "vlan lan1/2 802.1q vid=6 name=a.b\r\n"
                   "vlan lan1/3 802.1q vid=7 label=" +
                   longName +
                   "\r\n"
                   "vlan lan1/0 802.1q vid=1 name=main\r\n"
                   "vlan lan1/9 802.1q vid=5 name=again\r\n"),
              1);
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(theApp.configData.vlanCount, 4);
    EXPECT_EQ(theApp.GetVlanName(1), "main");
    EXPECT_EQ(theApp.GetVlanName(5), "again");
    EXPECT_EQ(theApp.GetVlanName(6), "VLAN6");
    EXPECT_EQ(theApp.GetVlanName(7), std::string(32, 'n'));

    // Filter mode fills the application's table too, not the scratch one.
    CConfigData scratch;
    SWITCHDATA filter;
    filter.SetDefaults();
    WriteFile(path, "vlan lan1/1 802.1q vid=9 name=nine\r\n");
    ASSERT_EQ(theApp.ReadConfigFile(scratch, path, &filter, 8, 3), 1);
    EXPECT_EQ(theApp.GetVlanName(9), "nine");
    EXPECT_EQ(scratch.vlanCount, 1);
}

TEST_F(ConfigReader, BlocksWithoutAValidModelAreDropped)
{
    // The first block has no model line, the second names a model that is not known, and the last
    // writes a known one in lower case, which does not match. Only the 0A:BC block yields a
    // record.
    ASSERT_EQ(Load("switch select 00:00:00:00:00:01\r\n" + kSet + "port-use 1 off\r\n" +
                   "switch select 00:00:00:00:00:02\r\n#switch control function get model-name "
                   "QVR4300-16G\r\n" +
                   kBlockB + kSet + "port-use 2 off\r\n" +
                   "switch select 00:00:00:00:00:03\r\n#switch control function get model-name "
                   "qvr4300-24g\r\n"),
              1);
    ASSERT_EQ(theApp.configData.switches.size(), 1u);
    const SWITCHDATA& record = *theApp.configData.switches.front();
    EXPECT_EQ(record.macText.Get(), "0A:BC:DE:F0:01:02");
    EXPECT_EQ(record.port[1].portUse, 0);
    // Plain mode gives 24 ports and 5 counter slots even to this 8-port model. In filter mode the
    // two numbers come from the caller, 8 and 3 in the filter test.
    EXPECT_EQ(record.portCount, 24);
    EXPECT_EQ(record.counterSlots, 5);
}

TEST_F(ConfigReader, TwoBlocksWithOneMacGiveTwoRecords)
{
    ASSERT_EQ(Load(kBlockA + kSet + "energy-saving on\r\n" + kBlockA), 1);
    ASSERT_EQ(theApp.configData.switches.size(), 2u);
    EXPECT_EQ(theApp.configData.switches.front()->energySaving, 1);
    EXPECT_EQ(theApp.configData.switches.back()->energySaving, 0);
}

TEST_F(ConfigReader, LfOnlyFileReadsLikeCrLf)
{
    const std::string text =
        kBlockA + kSet + "port-speed 2 100-fdx\r\n" + kSet + "system-name edge\r\n";
    std::string lf = text;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    ASSERT_EQ(Load(lf), 1);
    ASSERT_EQ(theApp.configData.switches.size(), 1u);
    EXPECT_EQ(theApp.configData.switches.front()->port[1].portSpeed, 5);
    EXPECT_EQ(theApp.configData.switches.front()->systemName.Get(), "edge");
    EXPECT_EQ(LogText(), "");
}

TEST_F(ConfigReader, FilterModeReadsOnlyTheFiltersBlockOnTopOfTheLinesBeforeIt)
{
    SWITCHDATA filter;
    filter.SetDefaults();
    std::copy(std::begin(kMacB), std::end(kMacB), filter.macAddress);
    // The set line before the first select is the common start of the record. The block of the
    // other MAC is passed over, its bad port-use line included, and the last block is laid on top.
    // There port 3 uses slot 5, which holds VID 77, so the table gets VLAN77.
    WriteFile(path, "switch control watch interval 7 7\r\n" + kSet + "energy-saving on\r\n" +
                        kBlockA + kSet + "port-use 9 bad\r\n" + kBlockB + kSet +
                        "port-use 2 off\r\n" + kSet + "vlan-id 5 77\r\n" + kSet +
                        "vlan-access 3 5\r\n");
    CConfigData scratch;
    ASSERT_EQ(theApp.ReadConfigFile(scratch, path, &filter, 8, 3), 1);
    // Monitoring values are left alone in filter mode.
    EXPECT_EQ(theApp.configData.watchInterval, 3);
    // The skipped block's bad line is not reported.
    EXPECT_EQ(LogText(), "");
    ASSERT_EQ(scratch.switches.size(), 1u);
    const SWITCHDATA& record = *scratch.switches.front();
    EXPECT_EQ(record.macText.Get(), "0A:BC:DE:F0:01:02");
    EXPECT_EQ(record.boundToSwitch, 1);
    EXPECT_EQ(record.energySaving, 1);  // from the lines before the first block
    EXPECT_EQ(record.port[1].portUse, 0);
    EXPECT_EQ(record.portCount, 8);
    EXPECT_EQ(record.counterSlots, 3);
    // The access VLAN got its default name.
    EXPECT_EQ(theApp.GetVlanName(77), "VLAN77");
}

TEST_F(ConfigReader, FilterModeWithoutSelectLineYieldsTheTemplate)
{
    SWITCHDATA filter;
    filter.SetDefaults();
    std::copy(std::begin(kMacB), std::end(kMacB), filter.macAddress);
    WriteFile(path, kSet + "loopdetect-time 9\r\n" + kSet + "port-use 1 maybe\r\n" + kSet +
                        "qos-speed-unit 1m\r\n");
    CConfigData scratch;
    ASSERT_EQ(theApp.ReadConfigFile(scratch, path, &filter, 8, 3), 1);
    ASSERT_EQ(scratch.switches.size(), 1u);
    const SWITCHDATA& record = *scratch.switches.front();
    EXPECT_EQ(record.loopDetectTime, 9);
    EXPECT_EQ(record.boundToSwitch, 1);
    // The record does not take the filter's MAC: no select line gave it one, so it stays zero.
    EXPECT_EQ(FormatMacAddress(record.macAddress), "00:00:00:00:00:00");
    ASSERT_NE(record.failedCommands, nullptr);
    EXPECT_EQ(*record.failedCommands,
              (std::list<std::string>{kSet + "port-use 1 maybe", kSet + "qos-speed-unit 1m"}));
    const std::vector<LOGENTRY> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].description, "Illegal parameter.");
    EXPECT_EQ(log[1].description, "No such function.");  // a QoS rate setting with 8 ports
}

TEST_F(ConfigReader, VlanSlotsInUseGetTheirVidBackAfterTheRead)
{
    // Slot n of the file is vlanId[n - 1]. No vlan-id line names a VID here, so a slot in use gets
    // its own number: slot 3, the access slot of port 1, gives vlanId[2] = 3, and slot 4, joined
    // by port 2, gives vlanId[3] = 4. Slot 5 was only left and holds 1, the value of an empty
    // slot.
    ASSERT_EQ(Load(kBlockA + kSet + "vlan-access 1 3\r\n" + kSet + "vlan-trunk 2 4 join\r\n" +
                   kSet + "vlan-trunk 2 5 leave\r\n"),
              1);
    const SWITCHDATA& record = *theApp.configData.switches.front();
    EXPECT_EQ(record.vlanId[2], 3);
    EXPECT_EQ(record.vlanId[3], 4);
    EXPECT_EQ(record.vlanId[4], 1);  // left: no membership
}

TEST_F(ConfigReader, LogLinesSetTheSwitchesAndClearDeletesThePacketLogs)
{
    // These logs lie beside the test program, not in the data folder, so the fixture does not
    // remove them. The folder text has to end in a separator, as the names are appended to it
    // directly.
    const std::string folder = platform::GetExecutableFolder();
    ASSERT_FALSE(folder.empty());
    for (const char* name : {"QVR_SendLog.txt", "QVR_RecvLog.txt", "DebugLog.txt"})
        WriteFile(folder + name, "frame");
    // The word on sets the switch. The word yes does not, so receiving stays off, yet the line
    // counts as seen.
    ASSERT_EQ(Load("#log send on\r\n#log receive yes\r\n#log clear\r\n"), 1);
    EXPECT_EQ(theApp.network.sendLogEnabled, 1);
    EXPECT_EQ(theApp.network.receiveLogEnabled, 0);
    EXPECT_EQ(theApp.logSendSeen, 1);
    EXPECT_EQ(theApp.logReceiveSeen, 1);
    EXPECT_EQ(theApp.logClearSeen, 1);
    for (const char* name : {"QVR_SendLog.txt", "QVR_RecvLog.txt", "DebugLog.txt"})
        EXPECT_NE(access((folder + name).c_str(), F_OK), 0) << name;
}

TEST_F(ConfigReader, RichRecordsSurviveAWriteReadWriteRoundTrip)
{
    theApp.AddOrRenameVlan(100, "servers", nullptr);
    theApp.AddOrRenameVlan(4094, "mgmt", nullptr);
    theApp.logSendSeen = 1;
    theApp.network.sendLogEnabled = 1;
    theApp.configData.watchInterval = 10;
    theApp.configData.watchDownCount = 2;
    // The firmware revisions have double, trailing and leading blanks, which a reader that splits
    // the whole line at blanks would lose.
    SWITCHDATA* small = MakeRecord("QVR4300-8G", "SN-8", kMacB, "1.02 build 7  rc ");
    FillRich(*small);
    SWITCHDATA* big = MakeRecord("QVR4300-24G", "SN-24", kMacA, " 3.1");
    FillRich(*big);
    theApp.configData.AddSwitch(small);
    theApp.configData.AddSwitch(big);

    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    const std::string first = ReadFile(path);
    // The load empties the list and with it the records behind small and big, so neither pointer
    // may be used from here on.
    ASSERT_EQ(theApp.LoadConfigFile(), 1);
    EXPECT_EQ(LogText(), "");
    ASSERT_EQ(theApp.configData.switches.size(), 2u);
    EXPECT_EQ(theApp.configData.switches.front()->firmwareRevision.Get(), "1.02 build 7  rc ");
    EXPECT_EQ(theApp.configData.switches.back()->firmwareRevision.Get(), " 3.1");
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    EXPECT_EQ(ReadFile(path), first);
    // Every kind of line was in the file.
    for (const char* word :
         {"system-name", "vlan-multiple 3 24", "qos-shaping-speed 7 31", "cfi-drop",
          "loopdetect-recovery-timer 86400", "#log send on", "name=mgmt"})
        EXPECT_NE(first.find(word), std::string::npos) << word;
}

// Mixes four kinds of lines at random, 400 per seed, into a block and ends the file with a good
// block. Three things must hold: the certainly bad lines are reported in file order, no good line
// is reported, and the last record writes back as the block it came from. Lines of the other kinds
// may be accepted or refused, as chance has it.
TEST_F(ConfigReader, GarbageAndMutatedLinesNeverStopTheReadNorSpoilTheGoodLines)
{
    // The good lines: the block of a richly set record, written by the writer.
    SWITCHDATA* reference = MakeRecord("QVR4300-24G", "REF", kMacA);
    FillRich(*reference);
    CConfigData referenceData;
    referenceData.AddSwitch(reference);
    const std::string referencePath = root + "/reference.txt";
    ASSERT_EQ(theApp.WriteConfigFile(referenceData, referencePath), 1);
    const std::string referenceText = ReadFile(referencePath);
    std::vector<std::string> validLines;
    for (size_t start = 0, pos; (pos = referenceText.find("\r\n", start)) != std::string::npos;
         start = pos + 2)
        validLines.push_back(referenceText.substr(start, pos - start));
    const std::string referenceBlock = referenceText.substr(referenceText.find("switch select"));

    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // mt19937 yields the same numbers for a seed with any standard library, and the remainder,
        // unlike the library's distributions, keeps it so; a failing seed can be run again.
        const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        std::vector<std::string> badLines;  // certainly refused, must each be reported
        // Set lines count only inside a block; in plain mode a block, once
        // begun, always has a record.
        std::string file = kBlockB;
        for (int i = 0; i < 400; ++i) {
            std::string line;
            switch (pick(4)) {
            case 0: {  // random octets, no line end
                const size_t length = pick(60);
                for (size_t k = 0; k < length; ++k) {
                    // Codes 1 to 255, so no zero octet. CR and LF become blanks, as either would
                    // end the line and make two of it.
                    char c = static_cast<char>(1 + pick(255));
                    line += (c == '\n' || c == '\r') ? ' ' : c;
                }
                break;
            }
            case 1: {  // a valid line with a few octets changed, dropped or added
                line = validLines[pick(validLines.size())];
                // One to three edits. Dropping octets can empty the line, and then the loop stops,
                // since pick(0) would divide by zero.
                for (size_t edits = 1 + pick(3); edits > 0 && !line.empty(); --edits) {
                    const size_t at = pick(line.size());
                    const char c = static_cast<char>(' ' + pick(95));
                    switch (pick(3)) {
                    case 0:
                        line[at] = c;
                        break;
                    case 1:
                        line.erase(at, 1);
                        break;
                    default:
                        line.insert(at, 1, c);
                        break;
                    }
                }
                break;
            }
            case 2: {  // a valid line cut short
                line = validLines[pick(validLines.size())];
                // The new length is 0 up to the full length, so an empty line and the uncut line
                // can both come out.
                line.resize(pick(line.size() + 1));
                break;
            }
            default: {  // a set line with a port out of range, each another
                // (an entry equal to a recent one would only be counted)
                line = kSet + (pick(2) ? "port-use " : "port-flow-control ") +
                       std::to_string(25 + i) + " on";
                // The ports run from 25 to 424, all above the 24 that exist, so refusal is
                // certain. The number i is in each, so no two of them are equal.
                badLines.push_back(line);
                break;
            }
            }
            file += line + (pick(2) ? "\r\n" : "\n");
        }
        // The good block last, so that nothing after it can change it.
        file += referenceBlock;

        WriteFile(dataDir + "/error_log.txt", "");
        // The same port lines can come up under another seed. With the entries of the last seed
        // still remembered they would be counted and not written, and next would not reach the
        // end.
        theApp.errorLogRepeats.Clear();
        theApp.configData.Reset();
        ASSERT_EQ(Load(file), 1);

        // Every refused line was reported, in file order, and no good line was.
        const std::vector<LOGENTRY> log = Log();
        // next stands at the bad line awaited. Entries for other refused lines are passed over, so
        // reaching the end proves both that the bad lines are there and that they kept their
        // order.
        size_t next = 0;
        for (const LOGENTRY& entry : log) {
            if (next < badLines.size() && entry.command == badLines[next])
                ++next;
            EXPECT_EQ(std::count(validLines.begin(), validLines.end(), entry.command), 0)
                << "a good line was reported: " << entry.command;
            // A line that came again (a line cut short the same way) is
            // written once, its count noted after the description.
            const std::string description =
                entry.description.substr(0, entry.description.find(" (The same error"));
            ASSERT_TRUE(description == "Illegal parameter." || description == "No such function." ||
                        description == "Insufficient or too many parameters.")
                << entry.description;
        }
        EXPECT_EQ(next, badLines.size()) << "not every refused line was reported";

        // The good block's record is whole: writing it again gives its block.
        ASSERT_FALSE(theApp.configData.switches.empty());
        SWITCHDATA* last = theApp.configData.switches.back();
        EXPECT_EQ(last->failedCommands, nullptr);
        // A CConfigData deletes its records, so the record leaves the application's list before
        // lastOnly takes it; held by both, it would be deleted twice.
        theApp.configData.switches.pop_back();
        CConfigData lastOnly;
        lastOnly.AddSwitch(last);
        const std::string againPath = root + "/again.txt";
        ASSERT_EQ(theApp.WriteConfigFile(lastOnly, againPath), 1);
        const std::string again = ReadFile(againPath);
        EXPECT_EQ(again.substr(again.find("switch select")), referenceBlock);
    }
}

TEST_F(ConfigReader, JapaneseUserInterfaceKeepsTextsInCodePage932)
{
    theApp.language = 1;
    theApp.configData.AddSwitch(MakeRecord("QVR4300-8G", "J1", kMacA, "版 1.0"));
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    const std::string bytes = ReadFile(path);
    // In code page 932 the character is the two octets 94 C5. The read has to turn them back, so
    // that the record ends up with the text it started from.
    EXPECT_NE(bytes.find("firmware-revision \x94\xC5 1.0\r\n"), std::string::npos);
    ASSERT_EQ(theApp.LoadConfigFile(), 1);
    ASSERT_EQ(theApp.configData.switches.size(), 1u);
    EXPECT_EQ(theApp.configData.switches.front()->firmwareRevision.Get(), "版 1.0");
}

TEST_F(ConfigReader, EveryLineEndReadsTheSameAndTheRewriteKeepsEverySetting)
{
    const std::vector<std::string> lines = {"switch control watch interval 7 4",
                                            "switch control use lan1 on",
                                            "vlan lan1/1 802.1q vid=20 name=cams",
                                            "switch select 00:11:22:33:44:55",
                                            "#switch control function get model-name QVR4300-24G",
                                            "#switch control function get serial-number SN-7",
                                            kSet + "port-speed 2 100-fdx",
                                            kSet + "system-name edge",
                                            kSet + "vlan-access 3 2",
                                            kSet + "loopdetect-time 9"};
    struct Case {
        const char* name;
        std::string ends;  // the line end after line i is ends[i % size], "R" CR, "N" LF, "B" CR LF
    };
    // A pattern is used over and over: RNBRRN ends the ten lines with R N B R R N R N B R, so the
    // kinds change within one file and its last line ends in a lone CR.
    const Case cases[] = {{"CR LF", "B"}, {"LF", "N"}, {"CR alone", "R"}, {"mixed", "RNBRRN"}};
    std::string reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file;
        for (size_t i = 0; i < lines.size(); ++i) {
            const char end = c.ends[i % c.ends.size()];
            file += lines[i] + (end == 'R' ? "\r" : end == 'N' ? "\n" : "\r\n");
        }
        WriteFile(dataDir + "/error_log.txt", "");
        ASSERT_EQ(Load(file), 1);
        EXPECT_EQ(LogText(), "");
        EXPECT_EQ(theApp.configData.watchInterval, 7);
        EXPECT_EQ(theApp.configData.watchDownCount, 4);
        EXPECT_EQ(theApp.GetVlanName(20), "cams");
        ASSERT_EQ(theApp.configData.switches.size(), 1u);
        const SWITCHDATA& record = *theApp.configData.switches.front();
        EXPECT_EQ(record.serialNumber.Get(), "SN-7");
        EXPECT_EQ(record.port[1].portSpeed, 5);
        EXPECT_EQ(record.systemName.Get(), "edge");
        EXPECT_EQ(record.port[2].vlanAccess, 1);
        EXPECT_EQ(record.loopDetectTime, 9);
        // The rewrite at start keeps every setting whatever the line ends were.
        ASSERT_EQ(theApp.SaveConfigFile(), 1);
        const std::string saved = ReadFile(path);
        // The CR LF case comes first, and its rewrite is the measure for the other three.
        if (reference.empty())
            reference = saved;
        EXPECT_EQ(saved, reference);
        for (const std::string& line : {kSet + "port-speed 2 100-fdx", kSet + "loopdetect-time 9",
                                        std::string("switch control watch interval 7 4")})
            EXPECT_NE(saved.find(line + "\r\n"), std::string::npos) << line;
    }
}

// The third CR makes a second empty line, and the last set line is ended by a lone CR at the very
// end of the file, where no further octet follows to tell it from a CR LF.
TEST_F(ConfigReader, BlankLinesBetweenCrLineEndsAreEmptyLines)
{
    // CR CR LF is a lone CR and then CR LF: an empty line, reported nowhere.
    ASSERT_EQ(Load(kBlockA + kSet + "energy-saving on\r\r\n\r" + kSet + "led-brightness economy\r"),
              1);
    EXPECT_EQ(LogText(), "");
    ASSERT_EQ(theApp.configData.switches.size(), 1u);
    EXPECT_EQ(theApp.configData.switches.front()->energySaving, 1);
    EXPECT_EQ(theApp.configData.switches.front()->ledBrightness, 1);
}

TEST_F(ConfigReader, OneCodeConverterServesTheWholeRead)
{
    // 300 lines pass through the 24 ports more than twelve times (300 / 24 = 12.5), so a converter
    // opened for each line would show clearly in the count.
    std::string file = kBlockA;
    for (int i = 0; i < 300; ++i)
        file += kSet + "port-use " + std::to_string(1 + i % 24) + " off\r\n";
    WriteFile(path, file);
    for (const int32_t language : {0, 1}) {
        SCOPED_TRACE(language);
        theApp.language = language;
        // The counter covers the whole program and is never set back, so the difference is what
        // this read opened. At most one is allowed, which also admits a read that opens none.
        const int before = iconvOpenCount.load();
        ASSERT_EQ(theApp.LoadConfigFile(), 1);
        EXPECT_LE(iconvOpenCount.load() - before, 1);
        ASSERT_EQ(theApp.configData.switches.size(), 1u);
        EXPECT_EQ(theApp.configData.switches.front()->port[23].portUse, 0);
    }
    EXPECT_EQ(LogText(), "");
}
