// kill -9 at random moments while the configuration file is being saved:
// afterwards the file is always one whole file, the old content or the new,
// never a mix or a cut. The saving program is qvr-save-loop (the tool's own
// save path in a loop, alternating two contents). The temporary file a
// killed save leaves is cleared by the start's cleanup.

#include "AppTestSupport.h"

#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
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

    // kill -9 and wait; the wait status, or -1 when nothing ran.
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
            ::close(output);
            output = -1;
        }
        return status;
    }

    pid_t pid = -1;
    int output = -1;  // its standard output: "R", then "S" per save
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

// The next signal octet of the saver, or 0 when it ended.
char NextSignal(const SAVER& saver)
{
    char c = 0;
    while (true) {
        const ssize_t n = ::read(saver.output, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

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
    constexpr int kRounds = 250;
    std::mt19937 random(0x5AFE);
    const std::string path = dataDir + "/config_qvr.txt";
    std::string a, b;
    int leftOver = 0;
    std::chrono::nanoseconds saveTime{0};
    int olds = 0, news = 0;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        SAVER saver;
        StartSaver(saver);
        ASSERT_GT(saver.pid, 0);
        ASSERT_EQ(NextSignal(saver), 'R');
        if (a.empty()) {
            a = ReadFile(dataDir + "/a.txt");
            b = ReadFile(dataDir + "/b.txt");
            ASSERT_GT(a.size(), 10 * b.size());
        }
        // Let one to four saves begin (the first round: one must have ended),
        // timing them, then kill somewhere inside the next stretch.
        const int starts = (round == 0 ? 2 : 1) + static_cast<int>(random() % 4);
        auto last = std::chrono::steady_clock::now();
        for (int s = 0; s < starts; ++s) {
            ASSERT_EQ(NextSignal(saver), 'S');
            const auto now = std::chrono::steady_clock::now();
            if (s > 0)
                saveTime = (saveTime * 7 + (now - last)) / 8;
            last = now;
        }
        const auto window = std::max<int64_t>(
            1, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count());
        ::usleep(static_cast<useconds_t>(random() % (window * 3 / 2 + 1)));
        const int status = saver.Kill();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself with " << status;

        const std::string content = ReadFile(path);
        ASSERT_TRUE(content == a || content == b)
            << "a file of " << content.size() << " octets, neither content";
        (content == a ? olds : news)++;
        // A killed save may leave its temporary file; it never replaces the
        // file, and the next start clears it (its process is gone).
        const int left = TemporaryFiles();
        leftOver += left;
        EXPECT_EQ(platform::RemoveStaleTemporaries(path, CNorvelApp::STALE_TEMPORARY_SECONDS),
                  left);
        ASSERT_EQ(TemporaryFiles(), 0) << "a killed save's temporary file outlived the start";
    }
    // Kills landed at both kinds of moments.
    EXPECT_GT(olds, kRounds / 10);
    EXPECT_GT(news, kRounds / 10);
    EXPECT_GT(leftOver, 0) << "no kill landed inside a save";
    RecordProperty("temporaryFilesLeft", leftOver);
    std::printf(
        "save-kill: %d rounds, file A %d times, B %d times, %d temporary files left by killed "
        "saves, "
        "save time %lld us\n",
        kRounds, olds, news, leftOver,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count()));
}
