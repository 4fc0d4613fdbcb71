// The configuration file under bad conditions at start and on save: a file
// that is there but cannot be read is held (never written over, the user
// told its path and why, once), a missing one is the first start; a save
// that fails in the background is told once per cause and made again by the
// next registration pass; temporary files of killed saves are cleared at
// start, those of a running save kept; the deletion of unused VLAN names
// says whether it saved.

#include "AppTestSupport.h"
#include "ConfigTestSupport.h"

#include "app/AppMessageTarget.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Eight switches, each with settings of its own: what the tool must not lose.
std::string EightSwitchFile()
{
    CConfigData data;
    AddRichSwitches(data, 8);
    const std::string scratch = std::filesystem::temp_directory_path() / "qvr-eight-XXXXXX";
    std::vector<char> name(scratch.begin(), scratch.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    std::string text;
    if (theApp.WriteConfigFile(data, name.data()) == 1)
        platform::ReadFileContent(name.data(), text);
    ::unlink(name.data());
    return text;
}

struct BOX {
    std::string text;
    CNorvelApp::BoxIcon icon;
};

class ConfigFileSafety : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        ASSERT_EQ(platform::MakeFolderPath(dataDir), 1);
        path = dataDir + "/config_qvr.txt";
        qapp = std::make_unique<QCoreApplication>(argc, argv);
        target = std::make_unique<CAppMessageTarget>(theApp);
        theApp.messageTarget = target.get();
        theApp.messageBoxHook = [this](const std::string& text, const std::string&,
                                       CNorvelApp::BoxButtons, CNorvelApp::BoxIcon icon) {
            boxes.push_back({text, icon});
            return CNorvelApp::BOX_OK;
        };
    }

    void TearDown() override
    {
        theApp.messageBoxHook = nullptr;
        theApp.messageTarget = nullptr;
        target.reset();
        qapp.reset();
        std::error_code ignored;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
        AppDataTest::TearDown();
    }

    // The boxes the posted messages show (the event loop's turn).
    std::vector<std::string> Shown()
    {
        QCoreApplication::sendPostedEvents();
        std::vector<std::string> texts;
        for (const BOX& box : boxes)
            texts.push_back(box.text);
        return texts;
    }

    int TemporaryFiles() const
    {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dataDir))
            count += entry.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
        return count;
    }

    std::string path;
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> qapp;
    std::unique_ptr<CAppMessageTarget> target;
    std::vector<BOX> boxes;
};

// What stands in the configuration file's place, and why it cannot be read.
enum class Stand { ModeZero, Folder, Fifo, LinkToNothing };

struct UnreadableCase {
    const char* name;
    Stand stand;
    const char* reason;
};

class UnreadableAtStart : public ConfigFileSafety,
                          public ::testing::WithParamInterface<UnreadableCase> {};

// The start runs as the user (AsTheUser), in the user's own data folder;
// the file of mode 000 is root's, so its open is refused as it is for a user.
TEST_P(UnreadableAtStart, FileIsKeptAsItIsAndTheUserToldOnce)
{
    const UnreadableCase& c = GetParam();
    const std::string eight = EightSwitchFile();
    ASSERT_GT(eight.size(), 10000u);
    struct stat before {};
    switch (c.stand) {
    case Stand::ModeZero:
        WriteFile(path, eight);
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        break;
    case Stand::Folder:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        WriteFile(path + "/inside", eight);
        break;
    case Stand::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
    case Stand::LinkToNothing:
        ASSERT_EQ(symlink((dataDir + "/moved-away.txt").c_str(), path.c_str()), 0);
        break;
    }
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    if (geteuid() == 0) {
        for (const std::string& folder : {root, root + "/data", dataDir})
            ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(chown(dataDir.c_str(), kNobody, kNobody), 0);
    }

    ASSERT_TRUE(AsTheUser([] { theApp.OpenConfigFileAtStart(); }));
    EXPECT_EQ(theApp.lastError.code, ERR_NONE);
    EXPECT_TRUE(theApp.configData.switches.empty());

    // The tool works on: two switches registered, their saves made (as root
    // now, which could write any file).
    theApp.configData.AddSwitch(MakeRecord("QVR4300-8G", "NEW-1", kMacA));
    theApp.configData.AddSwitch(MakeRecord("QVR4300-24G", "NEW-2", kMacB));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(theApp.SaveConfigFileInBackground(), 0);
        EXPECT_EQ(theApp.SaveConfigFile(), 0);
        EXPECT_EQ(theApp.lastError.code, ERR_FILE_OPEN_FAILED);
        EXPECT_EQ(theApp.lastError.text, path);
    }
    theApp.NoteRegistrationSave(theApp.configData.switches.front());

    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.stand == Stand::ModeZero) {
        EXPECT_EQ(ReadFile(path), eight) << "the stored settings of eight switches are gone";
    }
    if (c.stand == Stand::Folder) {
        EXPECT_EQ(ReadFile(path + "/inside"), eight);
    }
    if (c.stand == Stand::LinkToNothing) {
        EXPECT_FALSE(std::filesystem::exists(dataDir + "/moved-away.txt"));
    }
    EXPECT_EQ(TemporaryFiles(), 0);

    const std::string told = "The configuration file " + path + " cannot be read: " + c.reason +
                             ".\nThe file is left as it is and is not written over.";
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 1u) << "one box, whatever the number of saves";
    EXPECT_EQ(shown[0].rfind(told, 0), 0u) << shown[0];
    EXPECT_EQ(boxes[0].icon, CNorvelApp::BoxIcon::Error);
    EXPECT_EQ(Count(LogText(), "cannot be read: " + std::string(c.reason)), 1u) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Stands, UnreadableAtStart,
    ::testing::Values(UnreadableCase{"ModeZero", Stand::ModeZero, "permission denied"},
                      UnreadableCase{"Folder", Stand::Folder, "it is a folder"},
                      UnreadableCase{"Fifo", Stand::Fifo, "it is a named pipe"},
                      UnreadableCase{"LinkToNothing", Stand::LinkToNothing,
                                     "it is a symbolic link to a file that does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFileSafety, MissingFileIsTheFirstStartAndItsFileGetsTheUsersMode)
{
    theApp.OpenConfigFileAtStart();
    EXPECT_EQ(theApp.lastError.code, ERR_NONE);
    EXPECT_FALSE(std::filesystem::exists(path)) << "no file until a save";
    const mode_t mask = umask(022);
    theApp.configData.AddSwitch(MakeRecord("QVR4300-8G", "NEW-1", kMacA));
    EXPECT_EQ(theApp.SaveConfigFileInBackground(), 1);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ConfigFileSafety, ReadableFileOfMode000IsRewrittenWithTheUsersMode)
{
    // Root reads a file of mode 000: it is the tool's, and the rewrite must
    // not hand the 000 on to the next start as the user.
    const std::string eight = EightSwitchFile();
    WriteFile(path, eight);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "only root reads a file of mode 000";
    const mode_t mask = umask(077);
    theApp.OpenConfigFileAtStart();
    umask(mask);
    EXPECT_EQ(theApp.configData.switches.size(), 8u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(path), eight);
}

TEST_F(ConfigFileSafety, BackgroundFailureIsToldOncePerCauseAndTheNextPassSavesAgain)
{
    theApp.configData.AddSwitch(MakeRecord("QVR4300-8G", "FIRST", kMacA));
    ASSERT_EQ(theApp.SaveConfigFileInBackground(), 1);
    const std::string first = ReadFile(path);

    // The file becomes a link to a named pipe: every save is refused.
    const std::string fifo = dataDir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(rename(path.c_str(), (dataDir + "/kept.txt").c_str()), 0);
    ASSERT_EQ(symlink(fifo.c_str(), path.c_str()), 0);
    theApp.configData.AddSwitch(MakeRecord("QVR4300-24G", "SECOND", kMacB));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(theApp.SaveConfigFileInBackground(), 0);
    // A save of a page fails too and is shown by its page: no box of its own.
    EXPECT_EQ(theApp.SaveConfigFile(), 0);
    EXPECT_EQ(theApp.lastError.text, path);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "The configuration file " + path +
                            " could not be saved: it is a symbolic link to a named pipe.\nThe "
                            "settings are kept in memory and are written to the file at the next "
                            "save.");

    // Another cause is told as well, once: the file back, but no write may
    // pass its size.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(rename((dataDir + "/kept.txt").c_str(), path.c_str()), 0);
    {
        const FileSizeLimit limit(first.size());
        EXPECT_EQ(theApp.SaveConfigFileInBackground(), 0);
        EXPECT_EQ(theApp.SaveConfigFileInBackground(), 0);
    }
    shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find(path + " could not be saved: system error " + std::to_string(EFBIG)),
              std::string::npos)
        << shown[1];
    EXPECT_EQ(ReadFile(path), first);
    EXPECT_EQ(TemporaryFiles(), 0);

    // Nothing noted, but the file is behind: the next registration pass
    // writes the record that was not saved.
    ASSERT_TRUE(theApp.unsavedRecords.empty());
    theApp.FlushRegistrationSave();
    EXPECT_NE(ReadFile(path).find("serial-number SECOND"), std::string::npos);
    EXPECT_FALSE(theApp.configSaveNotice.Behind());
    // With the file in step again, a pass saves nothing...
    ASSERT_EQ(unlink(path.c_str()), 0);
    theApp.FlushRegistrationSave();
    EXPECT_FALSE(std::filesystem::exists(path));
    // ...and a later failure of a cause told before is told again.
    ASSERT_EQ(symlink(fifo.c_str(), path.c_str()), 0);
    EXPECT_EQ(theApp.SaveConfigFileInBackground(), 0);
    EXPECT_EQ(Shown().size(), 3u);
    // (The size limit held the log back too.)
    EXPECT_EQ(Count(LogText(), "could not be saved: it is a symbolic link to a named pipe"), 2u)
        << LogText();
}

TEST_F(ConfigFileSafety, DeletingUnusedVlanNamesSaysWhetherItSaved)
{
    ASSERT_EQ(theApp.AddOrRenameVlan(100, "sales", nullptr), 1);
    EXPECT_EQ(theApp.DeleteUnusedVlanNames({100}, nullptr), 1);
    EXPECT_EQ(ReadFile(path).find("sales"), std::string::npos);
    ASSERT_EQ(theApp.AddOrRenameVlan(200, "lab", nullptr), 1);
    ASSERT_EQ(mkfifo((dataDir + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink((dataDir + "/pipe").c_str(), path.c_str()), 0);
    EXPECT_EQ(theApp.DeleteUnusedVlanNames({200}, nullptr), 0);
    EXPECT_EQ(theApp.GetVlanName(200), "") << "the table changes whatever the save did";
    EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(ConfigFileSafety, StartClearsTemporariesOfKilledSavesAndKeepsThoseOfARunningOne)
{
    // A running save of another process (one that only waits), a killed
    // save of a process that is gone, and one of the backup copy.
    const pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(running, 0);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string ofRunning = path + ".tmp-" + std::to_string(running) + "-0";
    const std::string ofGone = path + ".tmp-" + std::to_string(gone) + "-3";
    const std::string ofGoneBackup = path + ".bak.tmp-" + std::to_string(gone) + "-4";
    for (const std::string& file : {ofRunning, ofGone, ofGoneBackup})
        WriteFile(file, "partial");
    WriteFile(path, CrLf({"switch control watch interval 5 5"}));

    theApp.OpenConfigFileAtStart();
    EXPECT_TRUE(std::filesystem::exists(ofRunning));
    EXPECT_FALSE(std::filesystem::exists(ofGone));
    EXPECT_FALSE(std::filesystem::exists(ofGoneBackup));
    EXPECT_EQ(theApp.configData.watchInterval, 5);
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

}  // namespace
