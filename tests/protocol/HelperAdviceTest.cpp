// The advice to a user outside the wire helper's group: which group a user
// may be told to join, the range of ordinary groups read from login.defs,
// and the texts.

#include "protocol/HelperAdvice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A group qualifies in one of two ways: it bears the installer's group name, or its ID lies in the
// ordinary range. Group 0 fails under either name. The rows pin both bounds as inclusive, with 999
// and 60001 just outside.
TEST(HelperAdvice, OnlyTheInstallersGroupOrAnOrdinaryOneIsToJoin)
{
    const USERGIDRANGE users{1000, 60000};
    const struct {
        const char* what;
        gid_t gid;
        const char* name;
        bool join;
    } rows[] = {
        {"the installer's group, a system group as groupadd -r makes it", 999, "qvr", true},
        {"the installer's group at a low id", 120, "qvr", true},
        {"root's group", 0, "root", false},
        {"root's group under the installer's name", 0, "qvr", false},
        {"another system group", 999, "docker", false},
        {"a statically allocated one", 4, "adm", false},
        {"a system group without a name", 998, "998", false},
        {"nogroup, above GID_MAX", 65534, "nogroup", false},
        {"an ordinary group made for the helper", 1001, "netadmins", true},
        {"an ordinary group without a name", 4242, "4242", true},
        {"the first ordinary id", 1000, "first", true},
        {"the last ordinary id", 60000, "last", true},
        {"one below the ordinary ids", 999, "below", false},
        {"one above them", 60001, "above", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(IsGroupToJoin(r.gid, r.name, "qvr", users), r.join) << r.what;

    // Another installer's group (QVR_GROUP at install) is the one to join.
    EXPECT_TRUE(IsGroupToJoin(990, "switchadmins", "switchadmins", users));
    // With another installer's group, "qvr" has no special standing, and 990 lies below 1000, so
    // the range does not admit it either.
    EXPECT_FALSE(IsGroupToJoin(990, "qvr", "switchadmins", users));
    EXPECT_FALSE(IsGroupToJoin(990, "", "", users));
}

TEST(HelperAdvice, ReadsTheOrdinaryRangeFromLoginDefs)
{
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/qvr-login-defs-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Just the name is needed from here on; each row opens the file again by path.
    close(fd);
    // A bound that is missing or unreadable falls back to its own default, 1000 or 60000, and the
    // other is kept: GID_MIN without a value and GID_MAX 2000 give 1000 to 2000. A minimum above
    // the maximum discards both. 0x1f4 is 256 + 240 + 4 = 500.
    const struct {
        const char* what;
        const char* text;
        gid_t min;
        gid_t max;
    } rows[] = {
        {"Debian's",
         "# comment\nUID_MIN\t\t\t 1000\nGID_MIN\t\t\t 1000\nGID_MAX\t\t\t60000\n"
         "#SYS_GID_MIN\t\t  100\n",
         1000, 60000},
        {"other bounds", "GID_MIN 500\nGID_MAX   30000\n", 500, 30000},
        {"hexadecimal, as shadow reads it", "GID_MIN 0x1f4\n", 500, 60000},
        {"commented out", "#GID_MIN 500\n# GID_MAX 700\n", 1000, 60000},
        {"not a number", "GID_MIN lots\nGID_MAX 70000x\n", 1000, 60000},
        {"negative", "GID_MIN -5\n", 1000, 60000},
        {"minimum above maximum", "GID_MIN 5000\nGID_MAX 4000\n", 1000, 60000},
        {"a key with no value", "GID_MIN\nGID_MAX 2000\n", 1000, 2000},
        {"other keys only", "SYS_GID_MIN 100\nSYS_GID_MAX 999\n", 1000, 60000},
    };
    for (const auto& r : rows) {
        // Opening truncates the file, so nothing of the previous row remains. The temporary stream
        // is destroyed at the end of this statement, which flushes the text before the next line
        // reads it.
        std::ofstream(path) << r.text;
        const USERGIDRANGE range = ReadUserGidRange(path);
        EXPECT_EQ(range.min, r.min) << r.what;
        EXPECT_EQ(range.max, r.max) << r.what;
    }
    // The rows use EXPECT, which does not leave the test, so the file is removed after a mismatch
    // too.
    std::remove(path);

    // A file that cannot be opened gives both defaults.
    const USERGIDRANGE missing = ReadUserGidRange("/nonexistent/login.defs");
    EXPECT_EQ(missing.min, 1000u);
    EXPECT_EQ(missing.max, 60000u);
}

// The user nobody outside a helper owned root:<group>: usermod only for
// the installer's group (a system group, as groupadd -r made it), the
// installer for root's group or another system group.
TEST(HelperAdvice, NamesTheInstallerForRootsOrAnotherSystemGroup)
{
    const std::string helper = "/usr/local/libexec/qvr/qvr-wire-helper";
    const std::string installer = "/home/ann/qvr tool/scripts/install.sh";
    // The path contains a blank, so the advice has to quote it, or the shell would split it into
    // two arguments.
    const std::string quoted = "'/home/ann/qvr tool/scripts/install.sh'";
    const USERGIDRANGE users{1000, 60000};
    // Varies what the advice depends on, the group and whether the user joined it since login; the
    // other fields stay fixed.
    const auto outside = [&](gid_t gid, const std::string& name, bool joined) {
        return OUTSIDEGROUP{.helper = helper,
                            .gid = gid,
                            .groupName = name,
                            .user = "nobody",
                            .joinedSinceLogin = joined,
                            .tool = "/usr/local/bin/qvr-config-tool"};
    };
    // The full wording is repeated here and in join below, so a change to the English texts has to
    // be made in this test as well.
    const auto reinstall = [&](const std::string& group) {
        return "the wire helper " + helper +
               " is not installed for a group of its own (its group is " + group +
               "); install it with: sudo bash " + quoted;
    };
    // usermod needs -a beside -G, or it would replace the user's other supplementary groups. The
    // new login is needed because a running session keeps the groups it started with.
    const auto join = [&](const std::string& group) {
        return "only the group " + group + " may run the wire helper " + helper +
               " and the user nobody is not in it; add the user with: sudo usermod -aG " + group +
               " nobody (then log in again)";
    };
    // The kind of group is decided first. For the installer's group, having joined since login
    // turns the usermod advice into a new login or sg; for root's group it changes nothing, and
    // the answer stays to reinstall. Group 27 is below 1000 and not the installer's, so it gets
    // the same answer, while 1001 is in the range and may be joined.
    const struct {
        const char* what;
        OUTSIDEGROUP user;
        int32_t language;
        std::string text;
    } rows[] = {
        {"the installer's group", outside(999, "qvr", false), 0, join("qvr")},
        {"the installer's group, joined after logging in", outside(999, "qvr", true), 0,
         "the user nobody joined the group qvr after logging in, which runs the wire helper " +
             helper +
             "; log in again, or start the tool with: sg qvr /usr/local/bin/qvr-config-tool"},
        {"root's group", outside(0, "root", false), 0, reinstall("root")},
        {"root's group, the user in it by the database", outside(0, "root", true), 0,
         reinstall("root")},
        {"root's group, Japanese", outside(0, "root", false), 1,
         "ワイヤーヘルパー " + helper +
             " は専用のグループ向けにインストールされていません (グループ: root)。"
             "次のコマンドでインストールしてください: sudo bash " +
             quoted},
        {"another system group", outside(27, "sudo", false), 0, reinstall("sudo")},
        {"an ordinary group", outside(1001, "netadmins", false), 0, join("netadmins")},
    };
    // Language 1 selects the Japanese text, 0 the English one; the paths and the install command
    // are the same in both.
    for (const auto& r : rows)
        EXPECT_EQ(OutsideGroupText(r.user, "qvr", users, installer, r.language), r.text) << r.what;
}

}  // namespace
