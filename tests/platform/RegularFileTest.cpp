// Opening a file the user names, without waiting: regular files open (also
// through a symbolic link); a named pipe, /dev/zero, a folder and a missing
// file are refused at once, and the whole-file read refuses a pipe too.

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

    // Runs open on a thread of its own and waits at most two seconds: an open
    // that waits for a pipe's writer is then released by opening the pipe
    // for writing, and reported.
    template <class Open>
    bool ReturnsAtOnce(const std::string& path, Open open)
    {
        std::atomic<bool> done{false};
        std::thread opener([&] {
            open();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool returned = done;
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
