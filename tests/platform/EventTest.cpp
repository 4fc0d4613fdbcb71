#include "platform/Event.h"
#include "platform/Tick.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using platform::Event;
using platform::WaitForEvent;
using platform::WaitForEvents;

TEST(Event, AutoResetIsConsumedByTheWaitThatReturnsIt)
{
    Event e;
    e.Set();
    EXPECT_EQ(WaitForEvent(e, 0), 0);
    EXPECT_EQ(WaitForEvent(e, 0), platform::kWaitTimeout);
}

TEST(Event, SeveralSetsBeforeAWaitWakeOnce)
{
    Event e;
    e.Set();
    e.Set();
    e.Set();
    EXPECT_EQ(WaitForEvent(e, 0), 0);
    EXPECT_EQ(WaitForEvent(e, 0), platform::kWaitTimeout);
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    Event e(Event::Mode::ManualReset);
    e.Set();
    EXPECT_EQ(WaitForEvent(e, 0), 0);
    EXPECT_EQ(WaitForEvent(e, 0), 0);
    e.Reset();
    EXPECT_EQ(WaitForEvent(e, 0), platform::kWaitTimeout);
}

TEST(Event, InitiallySetAndResetBeforeWait)
{
    Event set(Event::Mode::AutoReset, true);
    EXPECT_EQ(WaitForEvent(set, 0), 0);
    Event cleared;
    cleared.Set();
    cleared.Reset();
    EXPECT_EQ(WaitForEvent(cleared, 0), platform::kWaitTimeout);
}

TEST(Event, FirstSignalledInArgumentOrderWinsAndOnlyItIsConsumed)
{
    Event a, b, c;
    b.Set();
    c.Set();
    EXPECT_EQ(WaitForEvents({&a, &b, &c}, 0), 1);
    // c was not consumed by the wait that returned b.
    EXPECT_EQ(WaitForEvents({&a, &b, &c}, 0), 2);
    EXPECT_EQ(WaitForEvents({&a, &b, &c}, 0), platform::kWaitTimeout);
}

TEST(Event, TimeOutIsKept)
{
    // Late by no more than the machine delays a sleeping thread beside it:
    // a wait that overran its time by a unit's worth (seconds for
    // milliseconds) or never timed out fails the bound.
    const testsupport::WakeLateness lateness;
    Event e;
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(WaitForEvent(e, 60), platform::kWaitTimeout);
    const uint32_t elapsed = platform::GetTickCount() - start;
    EXPECT_GE(elapsed, 59u);
    EXPECT_LT(elapsed, 1000u + lateness.WorstMs());
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait)
{
    Event e;
    std::thread t([&] {
        platform::Sleep(20);
        e.Set();
    });
    EXPECT_EQ(WaitForEvent(e, platform::kInfinite), 0);
    t.join();
}

TEST(Event, OneSetWakesExactlyOneOfTwoWaiters)
{
    Event e, quit(Event::Mode::ManualReset);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (WaitForEvents({&e, &quit}, testsupport::kMustComeMs) == 0)
            ++woken;
    };
    std::thread t1(waiter), t2(waiter);
    platform::Sleep(30);
    e.Set();
    // One waiter must wake; a second one woken by the same set would do so
    // beside it, within the window before the quit.
    const uint32_t set = platform::GetTickCount();
    while (woken.load() == 0 && platform::GetTickCount() - set < testsupport::kMustComeMs)
        std::this_thread::yield();
    platform::Sleep(100);
    quit.Set();
    t1.join();
    t2.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(Event, DescriptorJoinsTheWaitAfterTheEvents)
{
    Event e;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Event* events[] = {&e};
    EXPECT_EQ(platform::WaitForEventsOrFd(events, fds[0], 0), platform::kWaitTimeout);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(platform::WaitForEventsOrFd(events, fds[0], 0), 1);
    // A signalled event comes before the readable descriptor.
    e.Set();
    EXPECT_EQ(platform::WaitForEventsOrFd(events, fds[0], 0), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST(Tick, WrapsAsUnsignedDifference)
{
    const uint32_t before = 0xFFFFFFF0u;
    const uint32_t after = 0x00000010u;
    EXPECT_EQ(after - before, 0x20u);
    const uint32_t t0 = platform::GetTickCount();
    platform::Sleep(15);
    EXPECT_GE(platform::GetTickCount() - t0, 14u);
}
