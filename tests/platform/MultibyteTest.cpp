/*
 * Checks two separate groups of helpers: text conversion between UTF-8 and a code page, and the
 * functions that find the data folder, create folder paths and replace a file's content. The
 * conversion test works on strings alone. The folder tests each get a fresh temporary folder from
 * their fixture and create their files and folders beneath it, so removing that one folder
 * afterwards clears them all.
 */
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Multibyte.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using platform::Codepage;
using platform::MultibyteToUtf8;
using platform::Utf8ToMultibyte;

TEST(Multibyte, ConvertsBothWaysAndMarksWhatTheCodePageCannotHold)
{
    struct Case {
        const char* name;
        Codepage codepage;
        std::string utf8;
        std::string bytes;
    };
    // Each row is checked in both directions, so only text that survives the round trip belongs
    // here; lossy cases follow the loop.
    const Case cases[] = {
        {"ASCII is unchanged", Codepage::Cp932, "switch-1 ABC", "switch-1 ABC"},
        {"Japanese in code page 932", Codepage::Cp932,
         "実行日時:", "\x8E\xC0\x8D\x73\x93\xFA\x8E\x9E:"},
        {"half-width katakana", Codepage::Cp932, "ｱ", "\xB1"},
        {"Latin-1 letter", Codepage::Latin1, "café", "caf\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToMultibyte(c.utf8, c.codepage), c.bytes);
        EXPECT_EQ(MultibyteToUtf8(c.bytes, c.codepage), c.utf8);
    }
    // The character's three UTF-8 octets become one question mark, not three.
    EXPECT_EQ(Utf8ToMultibyte("a実b", Codepage::Latin1), "a?b");
    // 0xE3 opens a three-octet sequence, but "(" cannot continue it, so only 0xE3 is replaced.
    EXPECT_EQ(Utf8ToMultibyte("x\xE3(y", Codepage::Cp932),
              "x?(y");  // broken sequence loses nothing after it
    // A space cannot be a trail octet, so it is kept and not swallowed with the lead.
    EXPECT_EQ(MultibyteToUtf8("A\x81 B", Codepage::Cp932), "A? B");  // lead octet without a trail
    EXPECT_EQ(MultibyteToUtf8("A\x81", Codepage::Cp932), "A?");      // cut at the end
    EXPECT_EQ(Utf8ToMultibyte("", Codepage::Cp932), "");
}

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/qvr-folder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        unsetenv("QVR_DATA_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        // A missing file gives an empty string, just as an empty one does.
        s << in.rdbuf();
        return s.str();
    }
    std::string root;
};

TEST_F(FolderTest, DataFolderComesFromTheEnvironmentAndIsCreatedWithItsParents)
{
    setenv("QVR_DATA_DIR", (root + "/a/b").c_str(), 1);
    EXPECT_EQ(platform::GetDataFolder(), root + "/a/b/");
    EXPECT_EQ(platform::MakeFolderPath(platform::GetDataFolder()), 1);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b"));
    EXPECT_EQ(platform::MakeFolderPath(platform::GetDataFolder()), 1);  // already there

    unsetenv("QVR_DATA_DIR");
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    // Copied because the setenv below may invalidate the pointer getenv returned; after that the
    // pointer only tells whether the variable was set.
    const std::string saved = savedXdg ? savedXdg : "";
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    EXPECT_EQ(platform::GetDataFolder(), root + "/xdg/Vantor/QVR_Application/");
    if (savedXdg)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    // The temporary stream closes at the end of this statement, leaving a regular file where the
    // next path needs a folder.
    std::ofstream(root + "/file") << "x";
    EXPECT_EQ(platform::MakeFolderPath(root + "/file/sub/"), 0);
}

TEST_F(FolderTest, ReplacingAFileKeepsItsModeAndFollowsALink)
{
    const std::string path = root + "/config.txt";
    ASSERT_EQ(platform::ReplaceFileContent(path, "one"), 1);
    EXPECT_EQ(Read(path), "one");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(platform::ReplaceFileContent(path, "two"), 1);
    EXPECT_EQ(Read(path), "two");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const std::string link = root + "/link.txt";
    std::filesystem::create_symlink(path, link);
    ASSERT_EQ(platform::ReplaceFileContent(link, "three"), 1);
    // is_symlink looks at the link itself, so a save that renamed its new file over the link would
    // fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read(path), "three");

    // A folder in the way is never replaced.
    std::filesystem::create_directory(root + "/dir");
    EXPECT_EQ(platform::ReplaceFileContent(root + "/dir", "x"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/dir"));
    EXPECT_EQ(platform::ReplaceFileContent(root + "/missing/x.txt", "x"), 0);
}
