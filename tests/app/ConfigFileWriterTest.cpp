#include "AppTestSupport.h"
#include "ConfigTestSupport.h"

#include "app/App.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

const std::string kHead = CrLf({"switch control watch interval 3 3", "switch control use lan1 on"});

// The header, select and identity lines of a block.
std::string BlockHead(const std::string& mac, const std::string& serial, const std::string& model,
                      const std::string& firmware = "1.0.0",
                      const std::string& checksum = "ffffffff")
{
    return CrLf({"", "#", "#" + mac, "#" + serial, "#[" + checksum + "]", "#", "",
                 "switch select " + mac,
                 "#switch control function get firmware-revision " + firmware,
                 "#switch control function get serial-number " + serial,
                 "#switch control function get model-name " + model});
}

}  // namespace

class ConfigWriter : public AppDataTest {
protected:
    std::string Save()
    {
        EXPECT_EQ(theApp.SaveConfigFile(), 1);
        return ReadFile(dataDir + "/config_qvr.txt");
    }
};

TEST_F(ConfigWriter, ResetDataWritesExactlyTwoLinesAndCreatesTheFolders)
{
    EXPECT_EQ(theApp.GetConfigFilePath(), dataDir + "/config_qvr.txt");
    EXPECT_EQ(Save(), kHead);
    // No temporary file is left next to it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(ConfigWriter, VlanTableWritesEntryZeroOnlyWhenRenamed)
{
    theApp.AddOrRenameVlan(300, "office", nullptr);
    theApp.AddOrRenameVlan(20, nullptr, nullptr);
    EXPECT_EQ(Save(), kHead + CrLf({"vlan lan1/1 802.1q vid=20 name=VLAN20",
                                    "vlan lan1/2 802.1q vid=300 name=office"}));
    theApp.AddOrRenameVlan(1, "main", nullptr);
    EXPECT_EQ(Save(), kHead + CrLf({"vlan lan1/0 802.1q vid=1 name=main",
                                    "vlan lan1/1 802.1q vid=20 name=VLAN20",
                                    "vlan lan1/2 802.1q vid=300 name=office"}));
}

TEST_F(ConfigWriter, LogLinesOnlyAfterAReadMetThem)
{
    theApp.network.sendLogEnabled = 1;
    EXPECT_EQ(Save(), kHead);
    theApp.logSendSeen = 1;
    theApp.logReceiveSeen = 1;
    theApp.logClearSeen = 1;
    EXPECT_EQ(Save(), kHead + CrLf({"#log send on", "#log receive off", "#log clear"}));
}

TEST_F(ConfigWriter, UnknownModelWritesOneEmptyLine)
{
    theApp.configData.AddSwitch(MakeRecord("unknown", "S1", kMacA));
    theApp.configData.AddSwitch(MakeRecord("QVR4300-8g", "S2", kMacB));  // case matters
    EXPECT_EQ(Save(), kHead + "\r\n\r\n");
}

TEST_F(ConfigWriter, DefaultTwentyFourPortRecordWritesOnlyItsHeaderAndIdentity)
{
    theApp.configData.AddSwitch(MakeRecord("QVR4300-24G", "S123", kMacA));
    EXPECT_EQ(Save(), kHead + BlockHead("00:11:22:33:44:55", "S123", "QVR4300-24G"));
    // The normalisation ran: default name and destination, neither written.
    const SWITCHDATA& record = *theApp.configData.switches.front();
    EXPECT_EQ(record.systemName.Get(), "QVR4300-24G_S123");
    EXPECT_EQ(record.mirroringDest, 23);
}

TEST_F(ConfigWriter, SettingLinesFollowTheTableOrderWithOneBasedNumbers)
{
    SWITCHDATA* record = MakeRecord("QVR4300-24G", "S9", kMacB, "2.0 beta");
    NormalizeSwitchData(*record);
    record->settingsChecksum = 0x0BADF00D;
    record->systemName = "";  // empty: no line
    record->ledBrightness = 1;
    record->port[0].portSpeed = 1;  // auto: no line
    record->port[2].portSpeed = 9;  // no word: an empty one
    record->port[4].portSpeed = 6;
    record->port[1].portUse = 0;
    record->vlanId[1] = 2;  // equals its slot number 2: no line
    record->vlanId[2] = 100;
    record->port[3].vlanAccess = 2;
    record->port[3].vlanTrunk[255] = 1;
    record->port[5].vlanPortMode = 7;  // no word
    record->port[0].vlanMultiple[23] = 1;
    record->mirroringDest = 0;
    record->port[6].mirroringSrcRx = 1;
    record->port[6].mirroringSrcTx = 2;  // only exactly 1 is written
    record->port[7].counterRxType[4] = 25;
    record->port[7].counterTxType[4] = 28;
    record->port[7].counterTxType[1] = 0;
    record->loopDetectRecoveryTimer = 600;  // not written without linkdown-recovery
    theApp.configData.AddSwitch(record);

    const std::string set = "switch control function set ";
    EXPECT_EQ(
        Save(),
        kHead + BlockHead("0A:BC:DE:F0:01:02", "S9", "QVR4300-24G", "2.0 beta", "0badf00d") +
            CrLf({set + "led-brightness economy", set + "port-speed 3 ",
                  set + "port-speed 5 1000-fdx", set + "port-use 2 off", set + "vlan-id 3 100",
                  set + "vlan-port-mode 6 ???", set + "vlan-access 4 3",
                  set + "vlan-trunk 4 256 join", set + "vlan-multiple 1 24 join",
                  set + "mirroring-dest 1", set + "mirroring-src-rx 7 on",
                  set + "counter-frame-rx-type 8 5 control-packets",
                  set + "counter-frame-tx-type 8 2 packets",
                  set + "counter-frame-tx-type 8 5 cfi-drop"}));
}

TEST_F(ConfigWriter, QosRateLinesOnlyForTheTwentyFourPortModelOrAnUnboundEightPortRecord)
{
    struct Case {
        const char* name;
        const char* model;
        int32_t bound;
        bool qosLines;
    };
    const Case cases[] = {
        {"8-port bound to a switch", "QVR4300-8G", 1, false},
        {"8-port read from the file only", "QVR4300-8G", 0, true},
        {"24-port bound to a switch", "QVR4300-24G", 1, true},
    };
    const std::string set = "switch control function set ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.configData.RemoveAllSwitches();
        SWITCHDATA* record = MakeRecord(c.model, "Q1", kMacA);
        record->boundToSwitch = c.bound;
        record->qosSpeedUnit = 1;
        record->port[0].policingUse = 1;
        record->port[0].policingSpeed = 5;
        record->port[1].shapingUse = 1;
        record->port[1].shapingSpeed = 30;
        record->port[2].dscpRemarkType = 2;  // not a rate setting: always written
        theApp.configData.AddSwitch(record);
        std::string expected = kHead + BlockHead("00:11:22:33:44:55", "Q1", c.model) +
                               CrLf({set + "qos-dscp-remark-type 3 cs"});
        if (c.qosLines)
            expected += CrLf({set + "qos-speed-unit 1m", set + "qos-policing-use 1 on",
                              set + "qos-policing-speed 1 5", set + "qos-shaping-use 2 on",
                              set + "qos-shaping-speed 2 30"});
        EXPECT_EQ(Save(), expected);
    }
}

TEST_F(ConfigWriter, RecoveryTimerOnlyWithLinkdownRecovery)
{
    struct Case {
        int32_t linkdown;
        int32_t timer;
        std::vector<std::string> lines;
    };
    const std::string set = "switch control function set ";
    const Case cases[] = {
        {0, 600, {}},
        {1, 600, {set + "loopdetect-linkdown linkdown"}},
        {2,
         600,
         {set + "loopdetect-linkdown linkdown-recovery", set + "loopdetect-recovery-timer 600"}},
        {2, 300, {set + "loopdetect-linkdown linkdown-recovery"}},
        {5, 600, {set + "loopdetect-linkdown ???"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.linkdown << " " << c.timer);
        theApp.configData.RemoveAllSwitches();
        SWITCHDATA* record = MakeRecord("QVR4300-8G", "L1", kMacA);
        record->loopDetectLinkdown = c.linkdown;
        record->loopDetectRecoveryTimer = c.timer;
        theApp.configData.AddSwitch(record);
        std::string expected = kHead + BlockHead("00:11:22:33:44:55", "L1", "QVR4300-8G");
        for (const std::string& line : c.lines)
            expected += line + "\r\n";
        EXPECT_EQ(Save(), expected);
    }
}

TEST_F(ConfigWriter, LineBreaksInStoredTextsCannotAddLines)
{
    SWITCHDATA* record =
        MakeRecord("QVR4300-8G", "S1", kMacA, "1.0\nswitch control watch interval 9 9");
    theApp.configData.AddSwitch(record);
    const std::string text = Save();
    EXPECT_NE(text.find("firmware-revision 1.0 switch control watch interval 9 9\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nswitch control watch interval 9"), std::string::npos);
}

TEST_F(ConfigWriter, FailedWriteLeavesTheOldFileAndReportsThePath)
{
    theApp.configData.AddSwitch(MakeRecord("QVR4300-24G", "OLD", kMacA));
    const std::string old = Save();
    const std::string path = dataDir + "/config_qvr.txt";

    // A new content that cannot be written whole: the file-size limit stops
    // the write in the middle.
    for (int i = 0; i < 200; ++i)
        theApp.AddOrRenameVlan(100 + i, nullptr,
                               nullptr);  // only 33 fit; enough text is the records'
    for (int i = 0; i < 20; ++i) {
        SWITCHDATA* record = MakeRecord("QVR4300-24G", "NEW", kMacB);
        record->port[0].vlanTrunk[1] = 1;
        for (int p = 0; p < 24; ++p)
            record->port[p].portUse = 0;
        theApp.configData.AddSwitch(record);
    }
    int32_t result = 0;
    {
        const FileSizeLimit limit(old.size() + 100);
        result = theApp.SaveConfigFile();
    }

    EXPECT_EQ(result, 0);
    EXPECT_EQ(theApp.lastError.code, ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(theApp.lastError.text, path);
    EXPECT_EQ(ReadFile(path), old);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
    // Without the limit the same save succeeds.
    EXPECT_EQ(theApp.SaveConfigFile(), 1);
    EXPECT_GT(ReadFile(path).size(), old.size() + 100);
}

TEST_F(ConfigWriter, PathInAMissingFolderFailsWithThePath)
{
    const std::string path = root + "/missing/config.txt";
    EXPECT_EQ(theApp.WriteConfigFile(theApp.configData, path), 0);
    EXPECT_EQ(theApp.lastError.code, ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(theApp.lastError.text, path);
}

TEST_F(ConfigWriter, ScratchDataWritesItsOwnMonitoringValuesAndTheApplicationsTable)
{
    theApp.AddOrRenameVlan(7, "seven", nullptr);
    CConfigData scratch;
    scratch.watchInterval = 5;
    scratch.watchDownCount = 6;
    scratch.AddSwitch(MakeRecord("QVR4300-8G", "P1", kMacB));
    const std::string path = root + "/saved.txt";
    ASSERT_EQ(theApp.WriteConfigFile(scratch, path), 1);
    EXPECT_EQ(ReadFile(path),
              CrLf({"switch control watch interval 5 6", "switch control use lan1 on",
                    "vlan lan1/1 802.1q vid=7 name=seven"}) +
                  BlockHead("0A:BC:DE:F0:01:02", "P1", "QVR4300-8G"));
}

TEST_F(ConfigWriter, ConcurrentSavesAndTableChangesAlwaysLeaveAWholeFile)
{
    theApp.configData.AddSwitch(MakeRecord("QVR4300-24G", "C1", kMacA));
    theApp.configData.AddSwitch(MakeRecord("QVR4300-8G", "C2", kMacB));
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    const std::string path = dataDir + "/config_qvr.txt";
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> savers;
    for (int t = 0; t < 3; ++t)
        savers.emplace_back([&] {
            while (!stop)
                if (theApp.SaveConfigFile() != 1)
                    ++failures;
        });
    std::atomic<bool> changed{false};
    // Every save flushes to disk, so a few dozen changes are plenty.
    std::thread changer([&] {
        for (int i = 0; i < 40; ++i) {
            theApp.AddOrRenameVlan(2 + i % 40, ("n" + std::to_string(i)).c_str(), nullptr);
            theApp.DeleteUnusedVlanNames({static_cast<uint16_t>(2 + (i * 7) % 40)}, nullptr);
        }
        changed = true;
    });
    int reads = 0;
    while (!changed) {
        const std::string text = ReadFile(path);
        const bool whole = text.rfind(kHead, 0) == 0 &&
                           text.find("get model-name QVR4300-8G\r\n") != std::string::npos &&
                           text.substr(text.size() - 2) == "\r\n";
        if (!whole) {
            ADD_FAILURE() << "read " << reads << " saw a partial file:\n" << text;
            break;
        }
        ++reads;
    }
    EXPECT_GT(reads, 0);
    changer.join();
    stop = true;
    for (std::thread& t : savers)
        t.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(ConfigWriter, FailedSavesOfOtherThreadsReportIntoTheirOwnRecords)
{
    // Page and switch workers save with a record of their own: each thread
    // sees its own path, and the user-interface thread's lastError is left
    // alone. Two threads fail on different paths at the same time.
    theApp.lastError = ERRORINFO{ERR_NONE, "untouched"};
    constexpr int kSaves = 200;
    std::atomic<int> wrongPath{0};
    std::vector<std::thread> savers;
    for (const char* folder : {"/missing-a/config.txt", "/missing-b/config.txt"}) {
        const std::string path = root + folder;
        savers.emplace_back([&wrongPath, path] {
            for (int i = 0; i < kSaves; ++i) {
                ERRORINFO error;
                if (theApp.WriteConfigFile(theApp.configData, path, error) != 0 ||
                    error.code != ERR_FILE_OPEN_FAILED || error.text != path)
                    ++wrongPath;
            }
        });
    }
    for (std::thread& saver : savers)
        saver.join();
    EXPECT_EQ(wrongPath.load(), 0);
    EXPECT_EQ(theApp.lastError.code, ERR_NONE);
    EXPECT_EQ(theApp.lastError.text, "untouched");

    ERRORINFO error;
    EXPECT_EQ(theApp.SaveConfigFile(error), 1);
    EXPECT_EQ(error.code, ERR_NONE);
}
