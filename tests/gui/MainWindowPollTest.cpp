// The view's poll thread: one monitoring cycle at once after start-up and
// after each request with polling on, then once per interval from the end of
// the previous cycle; none at all after a request with polling off.

#include "MainWindowTestSupport.h"
#include "tests/support/ThreadProbe.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using mainwndtest::PollFixture;
using mainwndtest::Spin;
using mainwndtest::SpinUntil;
using testsupport::VoluntarySwitchesOf;

using MainWindowPollTest = PollFixture;

TEST_F(MainWindowPollTest, FirstPollComesAtOnceAfterStartUp)
{
    // The fixture's CreateMainWindow made the initial update's request: its
    // cycle comes at once, not after the 10 s interval. Two wakes, the poll
    // thread's and this one's delivery, each as late as the machine makes it.
    ASSERT_TRUE(WaitForPoll(1));
    EXPECT_LT(static_cast<int32_t>(recorder.polls[0] - createdAt),
              static_cast<int32_t>(400 + 2 * Late()));
}

TEST_F(MainWindowPollTest, ReloadPollsWithinATurnEvenInsideTheInterval)
{
    ASSERT_TRUE(WaitForPoll(1));  // the initial update's cycle; the next is 10 s away
    const size_t before = Polls();

    const uint32_t asked = platform::GetTickCount();
    platform::PostMessage(view, UM_RELOAD);
    ASSERT_TRUE(WaitForPoll(before + 1));
    // The request wakes the thread at once; far below the 10 s. The
    // request's delivery, the poll thread's wake and the poll's delivery
    // are each as late as the machine makes them.
    EXPECT_LT(recorder.polls[before] - asked, 300u + 3 * Late());
}

TEST_F(MainWindowPollTest, ThreadSleepsUntilItsNextCycleOrARequest)
{
    ASSERT_TRUE(WaitForPoll(1));  // on the 10 s interval
    Spin(200);
    const long before = VoluntarySwitchesOf("qvr-poll");
    ASSERT_GE(before, 0) << "no poll thread found";
    const size_t polls = Polls();
    Spin(1000);
    // A thread that looked for requests every 100 ms would have woken ten
    // times in this second; asleep until its cycle 10 s away, it wakes for
    // nothing (one switch allowed: its cycle may end in the second).
    EXPECT_LE(VoluntarySwitchesOf("qvr-poll") - before, 1);
    EXPECT_EQ(Polls(), polls);

    // Polling off: asleep until the next request.
    Send(UM_SET_POLLING, static_cast<uintptr_t>(-1));
    ASSERT_TRUE(WaitForRequestTaken());
    Spin(200);
    const long off = VoluntarySwitchesOf("qvr-poll");
    Spin(1000);
    EXPECT_LE(VoluntarySwitchesOf("qvr-poll") - off, 1);
}

TEST_F(MainWindowPollTest, PollingOffStopsPollsAfterThePeriodRanOut)
{
    ASSERT_TRUE(WaitForPoll(1));
    theApp.configData.watchInterval = 1;
    Send(UM_SET_POLLING, 0);
    ASSERT_TRUE(WaitForPoll(2));  // the request's immediate cycle
    // Periodic: about one cycle a second. Two more cycles come within 5 s
    // (a 10 s period, or none, would not bring them), each as late as the
    // machine makes a wake; and no more than three fall within the 2.3 s
    // after the last one seen, by the cycles' own times, counted once a
    // later cycle shows that stretch over.
    const size_t start = Polls();
    const uint32_t from = recorder.polls[start - 1];
    ASSERT_TRUE(WaitForPoll(start + 2));
    EXPECT_LT(recorder.polls[start + 1] - from, 5000u + 2 * Late());
    ASSERT_TRUE(
        SpinUntil([&] { return recorder.polls.back() - from > 2300; }, testsupport::kMustComeMs));
    const auto within =
        std::count_if(recorder.polls.begin() + static_cast<long>(start), recorder.polls.end(),
                      [&](uint32_t at) { return at - from <= 2300; });
    EXPECT_LE(within, 3);

    // Once the thread has taken the request, no cycle comes any more.
    Send(UM_SET_POLLING, static_cast<uintptr_t>(-1));
    ASSERT_TRUE(WaitForRequestTaken());
    const size_t stopped = Polls();
    Spin(2300);  // more than two periods
    EXPECT_EQ(Polls(), stopped);

    // Any other value turns polling on again, with an immediate cycle.
    const uint32_t asked = platform::GetTickCount();
    Send(UM_SET_POLLING, 0);
    ASSERT_TRUE(WaitForPoll(stopped + 1));
    EXPECT_LT(recorder.polls[stopped] - asked, 400u + 2 * Late());
}

TEST_F(MainWindowPollTest, ChangedIntervalAppliesFromTheNextRequest)
{
    ASSERT_TRUE(WaitForPoll(1));
    theApp.configData.watchInterval = 1;
    Send(UM_SET_POLLING, 0);
    ASSERT_TRUE(WaitForPoll(2));

    // Changed in the configuration only: the 1 s period still runs.
    theApp.configData.watchInterval = 10;
    // The next cycle comes well within the 10 s, by the cycles' own times;
    // waited for as long as a poll that must come, so that the wrong period
    // shows as such.
    const size_t before = Polls();
    ASSERT_TRUE(WaitForPoll(before + 1));
    EXPECT_LT(recorder.polls[before] - recorder.polls[before - 1], 5000u + Late());

    // The monitoring page's request takes the new interval.
    Send(UM_SET_POLLING, 0);
    {
        platform::Lock lock(view->pollLock);
        EXPECT_EQ(view->pollPeriodMs, 10000);
    }
    // Taken: then at most the request's own immediate cycle is still to
    // come, and the next one 10 s later. The 1 s period kept would bring
    // two or more in these 2.5 s.
    ASSERT_TRUE(WaitForRequestTaken());
    const size_t taken = Polls();
    Spin(2500);
    EXPECT_LE(Polls() - taken, 1u);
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
