// The view's poll thread: one monitoring cycle at once after start-up and
// after each request with polling on, then once per interval from the end of
// the previous cycle; none at all after a request with polling off.

#include "MainWindowTestSupport.h"
#include "tests/support/ThreadProbe.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using mainwndtest::MainWindowFixture;
using mainwndtest::Spin;
using mainwndtest::SpinUntil;
using testsupport::VoluntarySwitchesOf;

class MainWindowPollTest : public MainWindowFixture {
protected:
    size_t Polls() const { return recorder.polls.size(); }
    bool WaitForPoll(size_t count, int ms)
    {
        return SpinUntil([&] { return Polls() >= count; }, ms);
    }
};

TEST_F(MainWindowPollTest, FirstPollComesAtOnceAfterStartUp)
{
    // The fixture's CreateMainWindow made the initial update's request.
    EXPECT_TRUE(WaitForPoll(1, 400));
}

TEST_F(MainWindowPollTest, ReloadPollsWithinATurnEvenInsideTheInterval)
{
    theApp.configData.watchInterval = 10;
    Send(UM_SET_POLLING, 0);  // interval now 10 s
    ASSERT_TRUE(WaitForPoll(1, 400));
    Spin(300);
    const size_t before = Polls();

    const uint32_t asked = platform::GetTickCount();
    platform::PostMessage(view, UM_RELOAD);
    ASSERT_TRUE(WaitForPoll(before + 1, 1000));
    // The request wakes the thread at once; far below the 10 s.
    EXPECT_LT(recorder.polls.back() - asked, 300u);
}

TEST_F(MainWindowPollTest, ThreadSleepsUntilItsNextCycleOrARequest)
{
    theApp.configData.watchInterval = 10;
    Send(UM_SET_POLLING, 0);
    ASSERT_TRUE(WaitForPoll(1, 400));
    Spin(200);
    const long before = VoluntarySwitchesOf("qvr-poll");
    ASSERT_GE(before, 0) << "no poll thread found";
    const size_t polls = Polls();
    Spin(1000);
    // A thread that looked for requests every 100 ms would have woken ten
    // times in this second; asleep until its cycle 10 s away, it wakes for
    // nothing.
    EXPECT_LE(VoluntarySwitchesOf("qvr-poll") - before, 1);
    EXPECT_EQ(Polls(), polls);

    // Polling off: asleep until the next request.
    Send(UM_SET_POLLING, static_cast<uintptr_t>(-1));
    Spin(200);
    const long off = VoluntarySwitchesOf("qvr-poll");
    Spin(1000);
    EXPECT_LE(VoluntarySwitchesOf("qvr-poll") - off, 1);
}

TEST_F(MainWindowPollTest, PollingOffStopsPollsAfterThePeriodRanOut)
{
    theApp.configData.watchInterval = 1;
    Send(UM_SET_POLLING, 0);
    ASSERT_TRUE(WaitForPoll(1, 400));
    // Periodic: about one cycle a second. Two more cycles come (a 10 s
    // period, or none, would not bring them within 5 s), and no more than
    // three fall within the 2.3 s after the last one seen, by the cycles' own
    // times, counted once a later cycle shows that stretch over.
    const size_t start = Polls();
    const uint32_t from = recorder.polls[start - 1];
    ASSERT_TRUE(WaitForPoll(start + 2, 5000));
    ASSERT_TRUE(SpinUntil([&] { return recorder.polls.back() - from > 2300; }, 5000));
    const auto within =
        std::count_if(recorder.polls.begin() + static_cast<long>(start), recorder.polls.end(),
                      [&](uint32_t at) { return at - from <= 2300; });
    EXPECT_LE(within, 3);

    Send(UM_SET_POLLING, static_cast<uintptr_t>(-1));
    Spin(150);  // a cycle already running may still deliver
    const size_t stopped = Polls();
    Spin(2300);  // more than two periods
    EXPECT_EQ(Polls(), stopped);

    // Any other value turns polling on again, with an immediate cycle.
    Send(UM_SET_POLLING, 0);
    EXPECT_TRUE(WaitForPoll(stopped + 1, 400));
}

TEST_F(MainWindowPollTest, ChangedIntervalAppliesFromTheNextRequest)
{
    theApp.configData.watchInterval = 1;
    Send(UM_SET_POLLING, 0);
    ASSERT_TRUE(WaitForPoll(1, 400));

    // Changed in the configuration only: the 1 s period still runs.
    theApp.configData.watchInterval = 10;
    // The next cycle comes well within the 10 s, by the cycles' own times;
    // waited for beyond 10 s, so that the wrong period shows as such.
    const size_t before = Polls();
    ASSERT_TRUE(WaitForPoll(before + 1, 12000));
    EXPECT_LT(recorder.polls[before] - recorder.polls[before - 1], 5000u);

    // The monitoring page's request takes the new interval.
    Send(UM_SET_POLLING, 0);
    {
        platform::Lock lock(view->pollLock);
        EXPECT_EQ(view->pollPeriodMs, 10000);
    }
    const size_t requested = Polls();
    ASSERT_TRUE(WaitForPoll(requested + 1, 400));
    Spin(250);  // a 1 s cycle that was due as the request came
    const size_t after = Polls();
    Spin(1500);
    EXPECT_EQ(Polls(), after);
}

TEST_F(MainWindowPollTest, IntervalIsReadUnderTheConfigurationLock)
{
    // A read of the configuration file holds configLock while it sets the
    // interval; a poll request meanwhile waits for it and takes the new one.
    std::atomic<bool> held{false};
    std::thread reader([&] {
        platform::Lock lock(theApp.configLock);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        theApp.configData.watchInterval = 7;
    });
    while (!held)
        std::this_thread::yield();
    Send(UM_SET_POLLING, 0);
    reader.join();
    platform::Lock lock(view->pollLock);
    EXPECT_EQ(view->pollPeriodMs, 7000);
}

}  // namespace
