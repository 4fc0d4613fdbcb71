// A configuration file the reader refused lines of is kept beside it before
// the tool first rewrites it, once, and the error log says where.

#include "AppTestSupport.h"
#include "ConfigTestSupport.h"

#include "app/App.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::string kGoodFile =
    CrLf({"switch control watch interval 5 5", "switch select 00:11:22:33:44:55",
          "#switch control function get model-name QVR4300-24G",
          "switch control function set port-use 3 off"});
// The same with two lines this version cannot take.
const std::string kDamagedFile = CrLf(
    {"switch control watch interval 5 5", "switch select 00:11:22:33:44:55",
     "#switch control function get model-name QVR4300-24G",
     "switch control function set port-use 3 off", "switch control function set port-turbo 3 on",
     "switch control function set port-speed 3 warp"});

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

}  // namespace

class ConfigBackup : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        ASSERT_EQ(platform::MakeFolderPath(dataDir), 1);
        path = dataDir + "/config_qvr.txt";
        backup = path + ".bak";
    }

    // As at start: read, then rewritten at once. A start is a new process,
    // which knows no earlier error-log entries.
    void StartWith(const std::string& content)
    {
        theApp.errorLogRepeats.Clear();
        WriteFile(path, content);
        ASSERT_EQ(theApp.LoadConfigFile(), 1);
        ASSERT_EQ(theApp.SaveConfigFile(), 1);
    }

    bool BackupExists() const { return access(backup.c_str(), F_OK) == 0; }
    std::string KeptEntry() const { return "Executed command: " + path + "\r\n"; }

    std::string path;
    std::string backup;
};

TEST_F(ConfigBackup, RefusedLinesKeepTheFileAsItWasBeforeTheFirstRewrite)
{
    StartWith(kDamagedFile);
    EXPECT_EQ(ReadFile(backup), kDamagedFile);
    const std::string log = LogText();
    // The two refused lines, then the note of the kept copy.
    EXPECT_EQ(Count(log, "Execution date:"), 3u) << log;
    EXPECT_NE(log.find("Switch: Common data\r\n" + KeptEntry() +
                       "Error description: Some lines of this file could not be read. The file as "
                       "it was is kept in " +
                       backup + ".\r\n\r\n"),
              std::string::npos)
        << log;
    EXPECT_LT(log.find("port-speed 3 warp"), log.find(KeptEntry()));
    // The rewrite holds what was read.
    EXPECT_NE(ReadFile(path).find("switch control function set port-use 3 off\r\n"),
              std::string::npos);

    // Later saves rewrite the file without keeping it again.
    theApp.configData.watchInterval = 9;
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    EXPECT_EQ(ReadFile(backup), kDamagedFile);
    EXPECT_EQ(Count(LogText(), KeptEntry()), 1u);
}

TEST_F(ConfigBackup, FileReadWholeIsNotKept)
{
    StartWith(kGoodFile);
    EXPECT_FALSE(BackupExists());
    EXPECT_EQ(LogText(), "");
}

TEST_F(ConfigBackup, OneGenerationTheLatestDamagedFile)
{
    StartWith(kDamagedFile);
    const std::string other = kDamagedFile + "totally unknown line\r\n";
    // Another damaged file put in place while the program does not run.
    StartWith(other);
    EXPECT_EQ(ReadFile(backup), other);
    EXPECT_EQ(Count(LogText(), KeptEntry()), 2u);
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir))
        kept += entry.path().filename().string().rfind("config_qvr.txt.bak", 0) == 0 ? 1 : 0;
    EXPECT_EQ(kept, 1);
}

TEST_F(ConfigBackup, TheToolsOwnOutputNeverReplacesTheKeptCopy)
{
    StartWith(kDamagedFile);
    // A switch reported a port speed that has no word: the writer writes a
    // line that the reader refuses.
    ASSERT_EQ(theApp.configData.switches.size(), 1u);
    theApp.configData.switches.front()->port[4].portSpeed = 9;
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    ASSERT_NE(ReadFile(path).find("port-speed 5 \r\n"), std::string::npos);
    // Read again (as registration does) and saved: the kept copy stays.
    ASSERT_EQ(theApp.LoadConfigFile(), 1);
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    EXPECT_EQ(ReadFile(backup), kDamagedFile);
    EXPECT_EQ(Count(LogText(), KeptEntry()), 1u);
}

TEST_F(ConfigBackup, OtherFilesReadWithRefusedLinesDoNotTouchTheConfigurationFile)
{
    StartWith(kGoodFile);
    const std::string loaded = dataDir + "/from-elsewhere.txt";
    WriteFile(loaded, kDamagedFile);
    CConfigData scratch;
    ASSERT_EQ(theApp.ReadConfigFile(scratch, loaded, nullptr, 24, 5), 1);
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    EXPECT_FALSE(BackupExists());
    // That file itself is kept when it is written over.
    ASSERT_EQ(theApp.WriteConfigFile(scratch, loaded), 1);
    EXPECT_EQ(ReadFile(loaded + ".bak"), kDamagedFile);
}

TEST_F(ConfigBackup, NoRewriteWhileTheCopyCannotBeWritten)
{
    WriteFile(path, kDamagedFile);
    ASSERT_EQ(theApp.LoadConfigFile(), 1);
    // A folder in the copy's place: the copy fails, and so does the save.
    ASSERT_TRUE(std::filesystem::create_directory(backup));
    EXPECT_EQ(theApp.SaveConfigFile(), 0);
    EXPECT_EQ(theApp.lastError.code, ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(theApp.lastError.text, backup);
    EXPECT_EQ(ReadFile(path), kDamagedFile);
    // Once it can be written, the next save keeps the file first.
    std::filesystem::remove(backup);
    ASSERT_EQ(theApp.SaveConfigFile(), 1);
    EXPECT_EQ(ReadFile(backup), kDamagedFile);
    EXPECT_NE(ReadFile(path), kDamagedFile);
}
