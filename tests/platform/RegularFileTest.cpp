// Opening a file the user names, without waiting: regular files open (also
// through a symbolic link); a named pipe, /dev/zero, a folder and a missing
// file are refused at once, and the whole-file read refuses a pipe too.
// Replacing a file: only a regular one (or none), never with a mode that
// shuts its owner out; temporary files of killed saves are cleared.

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "tests/support/Waits.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace {

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/qvr-regular-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        file = folder + "/image.bin";
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("abc", out);
        std::fclose(out);
        fifo = folder + "/pipe";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        link = folder + "/link";
        ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    }

    void TearDown() override
    {
        for (const std::string& path : {file, fifo, link})
            unlink(path.c_str());
        rmdir(folder.c_str());
    }

    // Runs open on a thread of its own and waits for its return as for an
    // event that must come: an open that waits for a pipe's writer is then
    // released by opening the pipe for writing, and reported.
    template <class Open>
    bool ReturnsAtOnce(const std::string& path, Open open)
    {
        std::promise<void> done;
        std::future<void> returnedFuture = done.get_future();
        std::thread opener([&] {
            open();
            done.set_value();
        });
        const bool returned =
            returnedFuture.wait_for(std::chrono::milliseconds(testsupport::kMustComeMs)) ==
            std::future_status::ready;
        if (!returned) {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        opener.join();
        return returned;
    }

    std::string folder, file, fifo, link;
};

TEST_F(RegularFile, OnlyRegularFilesOpenAndNothingWaits)
{
    const struct {
        const char* name;
        std::string path;
        bool opens;
    } rows[] = {
        {"regular file", file, true},
        {"symbolic link to a regular file", link, true},
        {"named pipe without a writer", fifo, false},
        {"endless device", "/dev/zero", false},
        {"folder", folder, false},
        {"missing file", folder + "/missing", false},
        {"empty path", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::FILE* opened = nullptr;
        ASSERT_TRUE(ReturnsAtOnce(row.path, [&] { opened = platform::OpenRegularFile(row.path); }))
            << "the open waited";
        EXPECT_EQ(opened != nullptr, row.opens);
        if (!opened)
            continue;
        // Read as an ordinary blocking stream.
        char bytes[8] = {};
        EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened), 3u);
        EXPECT_EQ(std::string(bytes), "abc");
        EXPECT_EQ(fcntl(fileno(opened), F_GETFL) & O_NONBLOCK, 0);
        std::fclose(opened);
    }
}

// (An endless device is left to the open's own test: a read of it that
// went wrong would never end.)
TEST_F(RegularFile, WholeFileReadRefusesAPipe)
{
    {
        std::string content;
        int read = -1;
        ASSERT_TRUE(ReturnsAtOnce(fifo, [&] { read = platform::ReadFileContent(fifo, content); }))
            << "the read waited";
        EXPECT_EQ(read, 0);
        EXPECT_TRUE(content.empty());
    }
    std::string content;
    EXPECT_EQ(platform::ReadFileContent(file, content), 1);
    EXPECT_EQ(content, "abc");
}

}  // namespace

// ---- Replacing a file ----

namespace {

// What lstat says of an entry: its type, inode and (for a link) its target.
struct ENTRYSTATE {
    mode_t type = 0;
    ino_t inode = 0;
    std::string target;
    bool operator==(const ENTRYSTATE&) const = default;
};

ENTRYSTATE StateOf(const std::string& path)
{
    ENTRYSTATE state;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return state;
    state.type = st.st_mode & S_IFMT;
    state.inode = st.st_ino;
    if (S_ISLNK(st.st_mode)) {
        char buffer[4096] = {};
        const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
        state.target.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    }
    return state;
}

int TemporaryFilesIn(const std::string& folder)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            ++count;
    return count;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST_F(RegularFile, ReplaceRefusesAnythingButARegularFileAndLeavesItAsItWas)
{
    const std::string device = folder + "/device";
    // A node of its own (the numbers of /dev/null): a faulty save replaces
    // only this one. Making it needs root.
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::string toDevice = folder + "/to-device";
    const std::string toFifo = folder + "/to-pipe";
    const std::string toNothing = folder + "/to-nothing";
    const std::string toFolder = folder + "/to-folder";
    const std::string sub = folder + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(symlink(device.c_str(), toDevice.c_str()), 0);
    ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
    ASSERT_EQ(symlink((folder + "/missing").c_str(), toNothing.c_str()), 0);
    ASSERT_EQ(symlink(sub.c_str(), toFolder.c_str()), 0);
    const struct {
        const char* name;
        std::string path;
        platform::FileKind kind;
        bool viaLink;
    } rows[] = {
        {"named pipe", fifo, platform::FileKind::Fifo, false},
        {"link to a named pipe", toFifo, platform::FileKind::Fifo, true},
        {"device node", device, platform::FileKind::Device, false},
        {"link to a device node", toDevice, platform::FileKind::Device, true},
        {"link to nothing", toNothing, platform::FileKind::LinkToNothing, true},
        {"folder", sub, platform::FileKind::Folder, false},
        {"link to a folder", toFolder, platform::FileKind::Folder, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.kind == platform::FileKind::Device && !haveDevice)
            continue;
        const ENTRYSTATE before = StateOf(row.path);
        platform::FILEFAULT fault;
        EXPECT_EQ(platform::ReplaceFileContent(row.path, "new content", &fault), 0);
        EXPECT_EQ(fault.kind, row.kind);
        EXPECT_EQ(fault.viaLink, row.viaLink);
        EXPECT_TRUE(StateOf(row.path) == before) << "the entry was replaced";
        EXPECT_EQ(StateOf(folder + "/missing").type, 0u) << "the link's target was created";
    }
    if (haveDevice) {
        struct stat st {};
        ASSERT_EQ(stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    EXPECT_EQ(TemporaryFilesIn(folder), 0);
    // A link to a regular file is still followed.
    EXPECT_EQ(platform::ReplaceFileContent(link, "through the link"), 1);
    EXPECT_EQ(StateOf(link).target, file);
    std::string content;
    ASSERT_EQ(platform::ReadFileContent(file, content), 1);
    EXPECT_EQ(content, "through the link");
    for (const std::string& path : {toDevice, toFifo, toNothing, toFolder, device})
        unlink(path.c_str());
    rmdir(sub.c_str());
}

TEST_F(RegularFile, ReplacedFileShutsItsOwnerOutNeverAgain)
{
    const mode_t mask = umask(022);
    const struct {
        const char* name;
        mode_t before;
        mode_t after;
    } rows[] = {
        {"mode 000 becomes the user's mode", 0000, 0644},
        {"write-only becomes the user's mode", 0200, 0644},
        {"owner read and write stay with the rest", 0640, 0640},
        {"private stays private", 0600, 0600},
        {"read-only stays read-only", 0400, 0400},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(chmod(file.c_str(), row.before), 0);
        ASSERT_EQ(platform::ReplaceFileContent(file, "x"), 1);
        EXPECT_EQ(ModeOf(file), row.after);
    }
    const std::string fresh = folder + "/fresh";
    umask(077);
    ASSERT_EQ(platform::ReplaceFileContent(fresh, "x"), 1);
    EXPECT_EQ(ModeOf(fresh), 0600u);
    umask(mask);
    unlink(fresh.c_str());
}

TEST_F(RegularFile, FailedOpenTellsWhyTheFileCannotBeUsed)
{
    platform::FILEFAULT fault;
    EXPECT_EQ(platform::OpenRegularFile(folder + "/missing", &fault), nullptr);
    EXPECT_EQ(fault.kind, platform::FileKind::Missing);
    EXPECT_EQ(platform::OpenRegularFile(fifo, &fault), nullptr);
    EXPECT_EQ(fault.kind, platform::FileKind::Fifo);
    EXPECT_EQ(platform::OpenRegularFile(folder, &fault), nullptr);
    EXPECT_EQ(fault.kind, platform::FileKind::Folder);
    // A file that is there and refused keeps its kind and gives the error.
    // Root is refused nothing: it opens as nobody (this thread only).
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const bool root = geteuid() == 0;
    if (root)
        setfsuid(65534);
    std::FILE* opened = platform::OpenRegularFile(file, &fault);
    if (root)
        setfsuid(0);
    EXPECT_EQ(opened, nullptr);
    if (opened)
        std::fclose(opened);
    EXPECT_EQ(fault.kind, platform::FileKind::Regular);
    EXPECT_EQ(fault.systemError, EACCES);
}

// ---- Temporary files of killed saves ----

namespace {

// A child process that only waits; it ends when the object goes.
struct WAITINGPROCESS {
    WAITINGPROCESS()
    {
        pid = fork();
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~WAITINGPROCESS()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid;
};

// The number of a process that has ended and been reaped.
pid_t EndedProcess()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

TEST_F(RegularFile, StaleTemporariesGoAndThoseOfARunningSaveStay)
{
    const WAITINGPROCESS running;
    ASSERT_GT(running.pid, 0);
    const std::string prefix = file + ".tmp-";
    const auto name = [&](pid_t pid, int n) {
        return prefix + std::to_string(pid) + "-" + std::to_string(n);
    };
    const std::string ofRunning = name(running.pid, 0);
    const std::string ofRunningOld = name(running.pid, 1);
    const std::string ofEnded = name(EndedProcess(), 0);
    const std::string ofThisProcess = name(getpid(), 7);
    const std::string notOurs = file + ".tmp-notes";
    const std::string linkNamed = name(EndedProcess(), 1);
    for (const std::string& path : {ofRunning, ofRunningOld, ofEnded, ofThisProcess, notOurs}) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("partial", out);
        std::fclose(out);
    }
    ASSERT_EQ(symlink(file.c_str(), linkNamed.c_str()), 0);
    const timespec dayAgo[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, ofRunningOld.c_str(), dayAgo, 0), 0);

    EXPECT_EQ(platform::RemoveStaleTemporaries(file, 600), 3);
    EXPECT_TRUE(std::filesystem::exists(ofRunning)) << "a running save's file went";
    EXPECT_FALSE(std::filesystem::exists(ofRunningOld));
    EXPECT_FALSE(std::filesystem::exists(ofEnded));
    EXPECT_FALSE(std::filesystem::exists(ofThisProcess));
    EXPECT_TRUE(std::filesystem::exists(notOurs));
    EXPECT_TRUE(std::filesystem::is_symlink(linkNamed));
    std::string content;
    ASSERT_EQ(platform::ReadFileContent(file, content), 1);
    EXPECT_EQ(content, "abc");
    for (const std::string& path : {ofRunning, notOurs, linkNamed})
        unlink(path.c_str());
}
