// kill -9 at random moments while the configuration file is being saved:
// afterwards the file is always one whole file, the content of the last save
// that renamed its temporary file, never a mix or a cut. The saving program is
// qvr-save-loop (the tool's own save path in a loop, alternating two
// contents). The temporary file a killed save leaves is cleared by the
// start's cleanup. Besides the random moments, some kills are aimed, through
// the folder's inotify events, at a save's temporary file just made and at
// the rename just done, so that both kinds of moment land on any machine.

#include "AppTestSupport.h"

#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The running qvr-save-loop; killed and waited for at the latest when the
// object goes, so that a failed check leaves no saver behind.
struct SAVER {
    SAVER() = default;
    SAVER(const SAVER&) = delete;
    SAVER& operator=(const SAVER&) = delete;
    ~SAVER() { Kill(); }

    // kill -9 and wait, then reads the signals it sent before it died; the
    // wait status, or -1 when nothing ran.
    int Kill()
    {
        int status = -1;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            pid = -1;
        }
        if (output >= 0) {
            while (Next() != 0) {
            }
            ::close(output);
            output = -1;
        }
        return status;
    }

    // The next signal octet, or 0 when it ended; counts the saves begun.
    char Next()
    {
        char c = 0;
        while (true) {
            const ssize_t n = ::read(output, &c, 1);
            if (n == 1) {
                begun += c == 'S' ? 1 : 0;
                return c;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return 0;
        }
    }

    pid_t pid = -1;
    int output = -1;  // its standard output: "R", then "S" as each save begins
    int begun = 0;    // the "S" read: saves 0 .. begun - 2 have renamed theirs
};

void StartSaver(SAVER& saver)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    saver.pid = ::fork();
    if (saver.pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(QVR_SAVE_LOOP_PATH, QVR_SAVE_LOOP_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    saver.output = fds[0];
}

// The data folder's inotify events of the configuration file's saves: a
// save's temporary file made, and a temporary file renamed over the file.
// Each save makes one and renames it, so the n-th event of a kind is save
// n - 1's.
struct FILEWATCH {
    explicit FILEWATCH(const std::string& folder) : fd(::inotify_init1(IN_CLOEXEC))
    {
        if (fd >= 0 && ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    FILEWATCH(const FILEWATCH&) = delete;
    FILEWATCH& operator=(const FILEWATCH&) = delete;
    ~FILEWATCH()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads the events queued (at least one); false when reading fails.
    bool Read()
    {
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return n < 0 && errno == EINTR;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len ? event->name : "";
            if ((event->mask & IN_CREATE) && name.rfind("config_qvr.txt.tmp-", 0) == 0)
                ++made;
            if ((event->mask & IN_MOVED_TO) && name == "config_qvr.txt")
                ++renamed;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return true;
    }

    int fd = -1;
    int made = 0;     // temporary files of the configuration file made
    int renamed = 0;  // renames over the configuration file
};

// Waits until the watch has seen count events of the kind (made or
// renamed), reading the saver's signals meanwhile; false when the saver
// ended or a read failed first.
bool WaitForSaves(SAVER& saver, FILEWATCH& watch, int FILEWATCH::*kind, int count)
{
    while (watch.*kind < count) {
        pollfd fds[2] = {{watch.fd, POLLIN, 0}, {saver.output, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if ((fds[0].revents & POLLIN) && !watch.Read())
            return false;
        if (fds[1].revents != 0 && saver.Next() == 0)
            return false;
    }
    return true;
}

// Where a round's kill is aimed.
enum class MOMENT {
    Random,       // a random time after one to four saves began
    Inside,       // at once when save 2 (content A, the long one) made its temporary file
    AfterRename,  // at once when save 1 renamed its temporary file over the file
};

}  // namespace

class ConfigSaveKill : public AppDataTest {
protected:
    int TemporaryFiles() const
    {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dataDir))
            count += entry.path().filename().string().rfind("config_qvr.txt.tmp-", 0) == 0 ? 1 : 0;
        return count;
    }
};

TEST_F(ConfigSaveKill, FileIsAlwaysTheOldOrTheNewContentWhole)
{
    // Random rounds, with every tenth pair aimed; then, should a kind of
    // moment still be missing, aimed rounds for it, up to kMaxRounds.
    constexpr int kRounds = 250;
    constexpr int kMaxRounds = 500;
    std::mt19937 random(0x5AFE);
    const std::string path = dataDir + "/config_qvr.txt";
    // The watch needs the folder before the first saver makes it.
    std::filesystem::create_directories(dataDir);
    std::string a, b;
    std::string previous;  // the file as the last round left it
    int leftOver = 0;
    std::chrono::nanoseconds saveTime{0};
    int before = 0, after = 0;  // kills before / after the aimed-at save's rename
    int aimed = 0, round = 0;

    for (; round < kMaxRounds; ++round) {
        const bool missing = before == 0 || after == 0 || leftOver == 0;
        if (round >= kRounds && !missing)
            break;
        MOMENT moment = round % 10 == 8   ? MOMENT::Inside
                        : round % 10 == 9 ? MOMENT::AfterRename
                                          : MOMENT::Random;
        if (round >= kRounds)
            moment = before == 0 || leftOver == 0 ? MOMENT::Inside : MOMENT::AfterRename;
        SCOPED_TRACE(round);
        FILEWATCH watch(dataDir);
        ASSERT_GE(watch.fd, 0);
        SAVER saver;
        StartSaver(saver);
        ASSERT_GT(saver.pid, 0);
        ASSERT_EQ(saver.Next(), 'R');
        if (a.empty()) {
            a = ReadFile(dataDir + "/a.txt");
            b = ReadFile(dataDir + "/b.txt");
            ASSERT_GT(a.size(), 10 * b.size());
        }
        const auto contentOf = [&](int save) -> const std::string& {
            return save < 0 ? previous : save % 2 ? b : a;
        };
        // The save whose rename the kill is placed before or after.
        int target = 0;
        if (moment == MOMENT::Random) {
            // Let one to four saves begin (the first round: one must have
            // ended), timing them, then kill somewhere inside the next stretch.
            const int starts = (round == 0 ? 2 : 1) + static_cast<int>(random() % 4);
            auto last = std::chrono::steady_clock::now();
            for (int s = 0; s < starts; ++s) {
                ASSERT_EQ(saver.Next(), 'S');
                const auto now = std::chrono::steady_clock::now();
                if (s > 0)
                    saveTime = (saveTime * 7 + (now - last)) / 8;
                last = now;
            }
            target = starts - 1;
            const auto window = std::max<int64_t>(
                1, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count());
            ::usleep(static_cast<useconds_t>(random() % (window * 3 / 2 + 1)));
        } else {
            ++aimed;
            target = moment == MOMENT::Inside ? 2 : 1;
            ASSERT_TRUE(moment == MOMENT::Inside
                            ? WaitForSaves(saver, watch, &FILEWATCH::made, target + 1)
                            : WaitForSaves(saver, watch, &FILEWATCH::renamed, target + 1))
                << "the saver ended before save " << target << " got there";
        }
        const int status = saver.Kill();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself with " << status;

        // Saves 0 .. begun - 2 have renamed theirs; the last one begun may
        // have. The file is whole and the content of one of these two.
        const std::string content = ReadFile(path);
        const int begun = saver.begun;
        ASSERT_GE(begun, target + 1);
        const bool lastRenamed = content == contentOf(begun - 1);
        ASSERT_TRUE(lastRenamed || content == contentOf(begun - 2))
            << "a file of " << content.size() << " octets, neither the content of save "
            << begun - 1 << " nor that of the save before (" << begun << " begun)";
        // Which save's content it is, when the two contents differ.
        if (contentOf(begun - 1) != contentOf(begun - 2))
            ((lastRenamed ? begun - 1 : begun - 2) < target ? before : after)++;
        previous = content;
        // A killed save may leave its temporary file; it never replaces the
        // file, and the next start clears it (its process is gone).
        const int left = TemporaryFiles();
        leftOver += left;
        EXPECT_EQ(platform::RemoveStaleTemporaries(path, CNorvelApp::STALE_TEMPORARY_SECONDS),
                  left);
        ASSERT_EQ(TemporaryFiles(), 0) << "a killed save's temporary file outlived the start";
    }
    // Kills landed at both kinds of moments, and inside a save's write.
    EXPECT_GT(before, 0) << "no kill landed before the rename of the save aimed at";
    EXPECT_GT(after, 0) << "no kill landed after the rename of the save aimed at";
    EXPECT_GT(leftOver, 0) << "no kill landed inside a save";
    RecordProperty("temporaryFilesLeft", leftOver);
    std::printf(
        "save-kill: %d rounds (%d aimed), %d kills before the rename of the save aimed at, %d "
        "after, %d temporary files left by killed saves, save time %lld us\n",
        round, aimed, before, after, leftOver,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count()));
}
