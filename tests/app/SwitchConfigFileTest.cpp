// One switch's settings file without a wire: the proposed file name, what the
// save writes (the scratch monitoring values, the application's table, this
// switch's block alone, CR LF) and that a load whose file cannot be read
// changes nothing. The loads that reach a switch are wire tests.

#include "AppTestSupport.h"
#include "ConfigTestSupport.h"

#include "app/App.h"
#include "app/SwitchConfigFile.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(SwitchConfigFileName, BaseNameSystemNameAndExtension)
{
    const struct {
        const char* name;
        const char* systemName;  // nullptr: the default name of model and serial
        const char* model;
        const char* serial;
        const char* proposed;
    } cases[] = {
        {"renamed switch", "Core-Rack-A", MODEL_NAME_24PORT, "S24-0001",
         "config_qvr-Core-Rack-A.txt"},
        {"default name, 24 ports", nullptr, MODEL_NAME_24PORT, "S24-0001",
         "config_qvr-QVR4300-24G_S24-0001.txt"},
        {"default name, 8 ports", nullptr, MODEL_NAME_8PORT, "AB12",
         "config_qvr-QVR4300-8G_AB12.txt"},
        {"empty name", "", MODEL_NAME_8PORT, "AB12", "config_qvr-.txt"},
        // A switch-supplied text must not turn the proposal into a path.
        {"slashes", "../../etc/x", MODEL_NAME_8PORT, "AB12", "config_qvr-.._.._etc_x.txt"},
        {"blanks and dots stay", "lab 2.b", MODEL_NAME_8PORT, "AB12", "config_qvr-lab 2.b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SWITCHDATA> record(MakeRecord(c.model, c.serial, kMacA));
        if (c.systemName) {
            record->systemName = c.systemName;
            record->nameDefaulted = 1;
        }
        NormalizeSwitchData(*record);
        EXPECT_EQ(ProposedConfigFileName(*record), c.proposed);
    }
}

class SwitchConfigFile : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        // Two stored switches; the node works on the second one.
        other = MakeRecord(MODEL_NAME_8PORT, "S8-0001", kMacB);
        stored = MakeRecord(MODEL_NAME_24PORT, "S24-0001", kMacA);
        theApp.configData.AddSwitch(other);
        theApp.configData.AddSwitch(stored);
        stored->systemName = "Core-Rack-A";
        stored->nameDefaulted = 1;
        stored->energySaving = 1;
        stored->port[4].portSpeed = SPEED_100_FDX;
        NormalizeSwitchData(*other);
        node.AttachData(stored, nullptr);
        theApp.configData.watchInterval = 7;
        theApp.configData.watchDownCount = 5;
        theApp.AddOrRenameVlan(300, "office", nullptr);
    }
    void TearDown() override
    {
        node.data = nullptr;
        AppDataTest::TearDown();
    }

    SWITCHDATA* stored = nullptr;
    SWITCHDATA* other = nullptr;
    L2SWITCHNODE node;
};

TEST_F(SwitchConfigFile, SaveWritesTheDefaultMonitoringLineTheTableAndThisSwitchAlone)
{
    auto* failures = new std::list<std::string>{"switch control function set bogus 1"};
    stored->failedCommands = failures;
    const std::string path = root + "/saved.txt";
    ERRORINFO error;
    ASSERT_EQ(SaveSwitchConfigFile(theApp, node, path, error), 1);
    const std::string text = ReadFile(path);

    const std::string head =
        CrLf({"switch control watch interval 3 3", "switch control use lan1 on",
              "vlan lan1/1 802.1q vid=300 name=office"});
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\r\nswitch select 00:11:22:33:44:55\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nswitch control function set system-name Core-Rack-A\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\nswitch control function set energy-saving on\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nswitch control function set port-speed 5 100-fdx\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("0A:BC:DE:F0:01:02"), std::string::npos) << "another switch's block";
    EXPECT_EQ(text.find("S8-0001"), std::string::npos);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }

    // The stored record, the application's values and its own file are untouched.
    EXPECT_EQ(stored->failedCommands, failures);
    EXPECT_EQ(failures->size(), 1u);
    EXPECT_EQ(theApp.configData.watchInterval, 7);
    EXPECT_EQ(theApp.configData.switches.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dataDir + "/config_qvr.txt"));

    // Read back in plain mode the file yields this one switch.
    CConfigData back;
    ASSERT_EQ(theApp.ReadConfigFile(back, path, nullptr, 24, 5), 1);
    ASSERT_EQ(back.switches.size(), 1u);
    EXPECT_EQ(back.switches.front()->serialNumber.Get(), "S24-0001");
    EXPECT_EQ(back.switches.front()->port[4].portSpeed, SPEED_100_FDX);
}

TEST_F(SwitchConfigFile, FailedSaveReportsThePathAndLeavesAnExistingFile)
{
    ERRORINFO error;
    const std::string missingFolder = root + "/no-such-folder/saved.txt";
    EXPECT_EQ(SaveSwitchConfigFile(theApp, node, missingFolder, error), 0);
    EXPECT_EQ(error.code, ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(error.text, missingFolder);
    EXPECT_FALSE(std::filesystem::exists(missingFolder));

    // A directory in the way of the file: the rename over it fails and the
    // directory and its content stay.
    const std::string folderPath = root + "/occupied";
    std::filesystem::create_directories(folderPath + "/inside");
    EXPECT_EQ(SaveSwitchConfigFile(theApp, node, folderPath, error), 0);
    EXPECT_EQ(error.code, ERR_FILE_OPEN_FAILED);
    EXPECT_TRUE(std::filesystem::is_directory(folderPath + "/inside"));
}

TEST_F(SwitchConfigFile, UnreadableFileLosesNothing)
{
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    const std::string savedBefore = ReadFile(dataDir + "/config_qvr.txt");
    auto* failures = new std::list<std::string>{"kept line"};
    stored->failedCommands = failures;
    stored->modelCode = MODEL_24PORT;
    std::filesystem::create_directories(root + "/a-directory");

    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"empty path", ""},
        {"no such file", root + "/missing.txt"},
        {"a directory", root + "/a-directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CONFIGLOADRESULT result = LoadSwitchConfigFile(theApp, node, c.path);
        EXPECT_EQ(result.outcome, ConfigLoadOutcome::ReadFailed);
        EXPECT_EQ(result.error.code, ERR_FILE_OPEN_FAILED);
        EXPECT_EQ(result.error.text, c.path);
        EXPECT_EQ(node.data, stored);
        EXPECT_EQ(stored->systemName.Get(), "Core-Rack-A");
        EXPECT_EQ(stored->energySaving, 1);
        EXPECT_EQ(stored->port[4].portSpeed, SPEED_100_FDX);
        EXPECT_EQ(stored->modelCode, MODEL_24PORT);
        EXPECT_EQ(stored->failedCommands, failures);
        EXPECT_EQ(failures->size(), 1u);
        EXPECT_EQ(ReadFile(dataDir + "/config_qvr.txt"), savedBefore);
        EXPECT_EQ(theApp.configData.vlanCount, 2);
        EXPECT_EQ(theApp.configData.watchInterval, 7);
        EXPECT_FALSE(node.workerThread.joinable()) << "no reflection may be asked for";
    }
}

// A switch whose model is not one of the two refuses the reflection: the
// stored record has been replaced and saved all the same, with the switch's
// identity, and the earlier rejected lines have given way to the file's.
TEST_F(SwitchConfigFile, RefusedReflectionKeepsTheLoadedRecordStoredAndSaved)
{
    stored->modelName = "QVR9999-X";
    stored->failedCommands = new std::list<std::string>{"an earlier rejected line"};
    const std::string path = root + "/load.txt";
    WriteFile(path, CrLf({"switch control watch interval 9 9",
                          "switch control function set energy-saving off",
                          "switch control function set led-brightness economy",
                          "switch control function set bogus-function 1"}));
    ASSERT_FALSE(std::filesystem::exists(dataDir + "/config_qvr.txt"));
    const CONFIGLOADRESULT result = LoadSwitchConfigFile(theApp, node, path);
    EXPECT_EQ(result.outcome, ConfigLoadOutcome::ReflectRefused);
    EXPECT_EQ(result.error.code, ERR_UNKNOWN_MODEL);
    EXPECT_EQ(node.data, stored);
    EXPECT_EQ(stored->ledBrightness, 1);
    EXPECT_EQ(stored->energySaving, 0);
    EXPECT_EQ(stored->port[4].portSpeed, SPEED_AUTO)
        << "what the file does not set is the factory value";
    EXPECT_EQ(stored->modelName.Get(), "QVR9999-X");
    EXPECT_EQ(stored->serialNumber.Get(), "S24-0001");
    EXPECT_EQ(stored->macText.Get(), "00:11:22:33:44:55");
    EXPECT_EQ(stored->modelCode, MODEL_UNKNOWN);
    ASSERT_NE(stored->failedCommands, nullptr);
    EXPECT_EQ(
        std::vector<std::string>(stored->failedCommands->begin(), stored->failedCommands->end()),
        std::vector<std::string>{"switch control function set bogus-function 1"});
    EXPECT_EQ(theApp.configData.watchInterval, 7) << "the file's monitoring line is not read";
    EXPECT_FALSE(node.workerThread.joinable());
    // Saved (a record of an unknown model writes only an empty line, so
    // the file shows the table and the other switch).
    const std::string saved = ReadFile(dataDir + "/config_qvr.txt");
    EXPECT_NE(saved.find("vlan lan1/1 802.1q vid=300 name=office"), std::string::npos);
    EXPECT_NE(saved.find("switch select 0A:BC:DE:F0:01:02"), std::string::npos);
}

}  // namespace
