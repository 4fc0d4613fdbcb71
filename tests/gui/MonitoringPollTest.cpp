// Monitoring values applied to the running main window: a saved change
// starts a monitoring cycle at once and the next one comes after the new
// interval; a change that cannot be saved leaves the cycle as it runs.

#include "MainWindowTestSupport.h"

#include "app/MonitoringSettings.h"

#include <filesystem>
#include <fstream>

namespace {

using mainwndtest::PollFixture;
using mainwndtest::Spin;

class MonitoringPollTest : public PollFixture {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvr-monpoll-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("QVR_DATA_DIR", root.c_str(), 1);
        savedCount = theApp.configData.watchDownCount;
        PollFixture::SetUp();
    }
    void TearDown() override
    {
        PollFixture::TearDown();
        theApp.configData.watchDownCount = savedCount;
        unsetenv("QVR_DATA_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Running on a 10 s interval since start-up, its immediate cycle done:
    // the next one is 10 s away.
    void RunSlowly() { ASSERT_TRUE(WaitForPoll(1)); }

    std::string root;
    int32_t savedCount = 3;
};

TEST_F(MonitoringPollTest, SavedIntervalPollsAtOnceAndThenAtTheNewPace)
{
    RunSlowly();
    const size_t before = Polls();
    ERRORINFO error;
    const uint32_t applied = platform::GetTickCount();
    ASSERT_EQ(ApplyMonitoringValues(theApp, 2, 4, error), 1);
    {
        platform::Lock lock(view->pollLock);
        EXPECT_EQ(view->pollPeriodMs, 2000);
    }
    // At once: the poll thread's wake and the poll's delivery, each as late
    // as the machine makes a wake.
    ASSERT_TRUE(WaitForPoll(before + 1));
    EXPECT_LT(recorder.polls[before] - applied, 300u + 2 * Late());
    // The next cycle after 2 s, not 10. Either delivery may be late by a
    // wake's delay, which shortens or stretches the gap seen here.
    ASSERT_TRUE(WaitForPoll(before + 2));
    const uint32_t gap = recorder.polls[before + 1] - recorder.polls[before];
    EXPECT_GE(gap + Late(), 1800u);
    EXPECT_LE(gap, 2700u + Late());
    EXPECT_EQ(theApp.configData.watchDownCount, 4);
}

TEST_F(MonitoringPollTest, UnsavedValuesLeaveTheCycleAsItRuns)
{
    RunSlowly();
    const std::string blocker = root + "/plain-file";
    std::ofstream(blocker) << "x";
    setenv("QVR_DATA_DIR", (blocker + "/data").c_str(), 1);
    const size_t before = Polls();
    ERRORINFO error;
    EXPECT_EQ(ApplyMonitoringValues(theApp, 2, 4, error), 0);
    EXPECT_EQ(error.code, ERR_FILE_OPEN_FAILED);
    Spin(2500);
    EXPECT_EQ(Polls(), before) << "no cycle was started";
    platform::Lock lock(view->pollLock);
    EXPECT_EQ(view->pollPeriodMs, 10000);
    // In memory the new values hold already (the lost-switch check uses the count).
    EXPECT_EQ(theApp.configData.watchInterval, 2);
    EXPECT_EQ(theApp.configData.watchDownCount, 4);
}

}  // namespace
