// The configuration file under faults while switches on the wire are
// registered, reflected and returned to factory settings: a file of several
// switches that cannot be read is kept as it is through the start and every
// registration, the user told once; on a full disk (a small tmpfs mounted in
// the test's own mount namespace) the registration's, the reflection's and
// the factory default's saves fail, the user is told once, and the records
// are saved once room is made.

#include "platform/AtomicFile.h"
#include "tests/app/ConfigTestSupport.h"
#include "screens/ResultPages.h"
#include "screens/ScreenSwitchEquip.h"
#include "tests/net/PageWire.h"
#include "tests/support/Waits.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;
using Page = CScreenSwitchEquip;

using testsupport::kMustComeMs;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

class ConfigFileFaults : public pagewire::PageWire {
protected:
    void TearDown() override
    {
        PageWire::TearDown();
        theApp.configFileHeld.clear();
        theApp.configSaveNotice.Clear();
        theApp.messageTarget.store(nullptr);
        startTarget.reset();
        if (mounted) {
            umount2(dataFolder.c_str(), MNT_DETACH);
            rmdir(dataFolder.c_str());
        }
    }

    // The boxes that told of a failed save, and of a file held at start.
    std::vector<std::string> Boxes(const char* kind) const
    {
        std::vector<std::string> out;
        for (const std::string& text : boxes)
            if (StartsWith(text, "The configuration file ") && text.find(kind) != std::string::npos)
                out.push_back(text);
        return out;
    }
    std::vector<std::string> SaveFailures() const { return Boxes(" could not be saved: "); }

    // Spins until the switches have had three more searches: each poll
    // cycle sends one, so the two cycles before the last have registered
    // what answered them (each registration wanting a save).
    bool SpinThroughTwoRegistrationPasses()
    {
        const int searches = sim->CountRequests(kSwitch8, MSG_SEARCH_REQUEST);
        return SpinUntil(
            [&] { return sim->CountRequests(kSwitch8, MSG_SEARCH_REQUEST) >= searches + 3; },
            kMustComeMs);
    }

    std::string SaveFailureText(const std::string& reason) const
    {
        return "The configuration file " + ConfigFilePath() + " could not be saved: " + reason +
               ".\nThe settings are kept in memory and are written to the file at the next save.";
    }

    // A tmpfs of its own on the data folder (the mount namespace is the
    // test's, see run-in-netns.sh).
    void MountSmallDisk()
    {
        ASSERT_EQ(mount("tmpfs", dataFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=256k,mode=0700"),
                  0)
            << std::strerror(errno);
        mounted = true;
    }

    // Fills the disk to its last block.
    void FillDisk()
    {
        const int fd =
            ::open((dataFolder + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

    void MakeRoom() { ASSERT_EQ(unlink((dataFolder + "/filler").c_str()), 0); }

    bool FileHolds(const std::string& text) const
    {
        return ConfigFileText().find(text) != std::string::npos;
    }

    // The application's message target as start-up has it before the
    // configuration file is opened.
    std::unique_ptr<CAppMessageTarget> startTarget;
    bool mounted = false;
};

// ---- A file that cannot be read, at start ----

class UnreadableFileWire : public ConfigFileFaults {
protected:
    // The user's data folder holds root's file of mode 000 with eight
    // switches; the start runs as the user (the test drops its file-system
    // identity for that step; as a user the mode alone refuses the open).
    void PrepareDataFolder() override
    {
        CConfigData eight;
        AddRichSwitches(eight, 8);
        ASSERT_EQ(theApp.WriteConfigFile(eight, ConfigFilePath()), 1);
        ASSERT_TRUE(platform::ReadFileContent(ConfigFilePath(), stored));
        ASSERT_EQ(chmod(ConfigFilePath().c_str(), 0), 0);
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chmod(dataFolder.c_str(), 0755), 0);
            ASSERT_EQ(chown(dataFolder.c_str(), kNobody, kNobody), 0);
        }
        startTarget = std::make_unique<CAppMessageTarget>(theApp);
        theApp.messageTarget.store(startTarget.get());
        ASSERT_TRUE(AsTheUser([] { theApp.OpenConfigFileAtStart(); }));
    }

    std::string stored;
};

TEST_F(UnreadableFileWire, FileOfEightSwitchesOutlivesTheStartAndEveryRegistration)
{
    ASSERT_GT(stored.size(), 10000u);
    ASSERT_NE(WaitForSwitch(kSwitch8), nullptr);
    ASSERT_NE(WaitForSwitch(kSwitch24), nullptr);
    ASSERT_TRUE(SpinThroughTwoRegistrationPasses());

    std::string now;
    ASSERT_TRUE(platform::ReadFileContent(ConfigFilePath(), now));  // as root
    EXPECT_EQ(now, stored) << "the stored settings of eight switches were written over";
    struct stat st {};
    ASSERT_EQ(stat(ConfigFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0u) << "left exactly as it was";
    EXPECT_EQ(theApp.configData.switches.size(), 2u) << "the tool works on with what it found";

    const std::vector<std::string> held = Boxes(" cannot be read: ");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(StartsWith(held[0], "The configuration file " + ConfigFilePath() +
                                        " cannot be read: permission denied.\n"))
        << held[0];
    EXPECT_TRUE(SaveFailures().empty()) << "one box for the cause, not one per save";
}

// ---- A full disk ----

class FullDiskWire : public ConfigFileFaults {
protected:
    void PrepareDataFolder() override
    {
        MountSmallDisk();
        if (HasFatalFailure())
            return;
        if (fullFromStart)
            FillDisk();
    }

    bool fullFromStart = true;
};

TEST_F(FullDiskWire, RegistrationIsToldOnceAndSavedOnceThereIsRoom)
{
    ASSERT_NE(WaitForSwitch(kSwitch8), nullptr);
    ASSERT_NE(WaitForSwitch(kSwitch24), nullptr);
    ASSERT_TRUE(SpinUntil([&] { return !SaveFailures().empty(); }, kMustComeMs));
    ASSERT_TRUE(SpinThroughTwoRegistrationPasses());  // each saves again, and fails again
    EXPECT_EQ(SaveFailures(),
              std::vector<std::string>{SaveFailureText("no space is left on the disk")});
    EXPECT_FALSE(std::filesystem::exists(ConfigFilePath()));

    MakeRoom();
    EXPECT_TRUE(SpinUntil(
        [&] {
            return FileHolds("switch select 02:4E:00:00:08:01") &&
                   FileHolds("switch select 02:4E:00:00:24:01");
        },
        kMustComeMs))
        << ConfigFileText();
    EXPECT_EQ(SaveFailures().size(), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
}

class RoomAtStartWire : public FullDiskWire {
protected:
    RoomAtStartWire() { fullFromStart = false; }
};

TEST_F(RoomAtStartWire, ReflectionOnAFullDiskIsToldAndItsRecordSavedOnceThereIsRoom)
{
    L2SWITCHNODE* node = WaitForSwitch(kSwitch8);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(WaitForSwitch(kSwitch24), nullptr);
    ASSERT_TRUE(
        SpinUntil([&] { return FileHolds("switch select 02:4E:00:00:24:01"); }, kMustComeMs));
    const std::string before = ConfigFileText();

    FillDisk();
    // The stored record differs from the switch: the check pushes it.
    {
        platform::Lock lock(theApp.configLock);
        node->data->systemName = "pushed-name";
    }
    node->reflectRetryPauseMs = 2;
    ASSERT_EQ(node->RequestReflect(1), 1);
    ASSERT_TRUE(SpinUntil(
        [&] {
            std::string name;
            return sim->GetSystemName(kSwitch8, name) && name == "pushed-name" &&
                   !SaveFailures().empty();
        },
        kMustComeMs));
    EXPECT_EQ(SaveFailures(),
              std::vector<std::string>{SaveFailureText("no space is left on the disk")});
    EXPECT_EQ(ConfigFileText(), before) << "the file is the old one, whole";

    MakeRoom();
    EXPECT_TRUE(SpinUntil([&] { return FileHolds("set system-name pushed-name"); }, kMustComeMs))
        << ConfigFileText();
    EXPECT_EQ(SaveFailures().size(), 1u);
}

TEST_F(RoomAtStartWire, FactoryDefaultOnAFullDiskSaysSoAndIsSavedOnceThereIsRoom)
{
    L2SWITCHNODE* node = WaitForSwitch(kSwitch8);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(WaitForSwitch(kSwitch24), nullptr);
    ASSERT_EQ(node->SetSystemName("custom", 1), 1);
    ASSERT_TRUE(FileHolds("set system-name custom"));

    FillDisk();
    DoubleClickTile(node);
    Page* page = WaitForPage<Page>();
    ASSERT_NE(page, nullptr);
    Click(page->Button(Page::IDC_EQUIP_FACTORY_DEFAULT));
    // Not closed as if the file held the defaults: the page says so.
    auto* shown = WaitForPage<CScreenSwitchMessage>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title, "Return to factory default");
    EXPECT_EQ(shown->lines[0],
              "Returned to factory default, but the configuration file could not be saved.\nThe "
              "settings are written to it at the next save.");
    ASSERT_TRUE(SpinUntil([&] { return !SaveFailures().empty(); }, kMustComeMs));
    EXPECT_EQ(SaveFailures(),
              std::vector<std::string>{SaveFailureText("no space is left on the disk")});
    EXPECT_TRUE(FileHolds("set system-name custom")) << "the old file, whole";

    MakeRoom();
    // Forgotten, registered again: the file no longer holds the old name,
    // so the next start cannot push it back.
    EXPECT_TRUE(SpinUntil(
        [&] { return FileHolds("switch select 02:4E:00:00:08:01") && !FileHolds("custom"); },
        kMustComeMs))
        << ConfigFileText();
    EXPECT_EQ(SaveFailures().size(), 1u);
}

}  // namespace
