#pragma once
// Fixture for tests of the application's data: a fresh data folder
// ($QVR_DATA_DIR) per test, English user interface, default configuration
// data and log switches; all of it restored afterwards.

#include "app/App.h"
#include "platform/DataFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

class AppDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvr-appdata-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // A folder below the temporary one, so that its creation is tested too.
        dataDir = root + "/data/sub";
        setenv("QVR_DATA_DIR", dataDir.c_str(), 1);
        ResetApp();
    }

    void TearDown() override
    {
        ResetApp();
        unsetenv("QVR_DATA_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    static void ResetApp()
    {
        theApp.language = 0;
        theApp.configData.Reset();
        theApp.logSendSeen = 0;
        theApp.logReceiveSeen = 0;
        theApp.logClearSeen = 0;
        theApp.network.sendLogEnabled = 0;
        theApp.network.receiveLogEnabled = 0;
        theApp.lastError.Set(0);
        theApp.errorLogRepeats.Clear();
        theApp.configFileHeld.clear();
        theApp.configSaveNotice.Clear();
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    static void WriteFile(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }

    std::string LogText() const { return ReadFile(dataDir + "/error_log.txt"); }

    std::string root;
    std::string dataDir;
};

// While it lives, no write of this process may make a file longer than
// limit octets: the write fails (EFBIG) as it would on a disk without room.
class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t limit)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction), 0);
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
        rlimit small = previousLimit;
        small.rlim_cur = static_cast<rlim_t>(limit);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previousLimit);
        sigaction(SIGXFSZ, &previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction previousAction {};
    rlimit previousLimit{};
};
