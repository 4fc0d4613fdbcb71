#include "platform/InterruptibleLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using platform::Event;
using platform::InterruptibleLock;
TEST(InterruptibleLock, ExcludesOtherThreadsAndIsReentrant)
{
    InterruptibleLock lock;
    int64_t counter = 0;  // plain: only the lock orders the threads
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<InterruptibleLock> outer(lock);
                std::lock_guard<InterruptibleLock> inner(lock);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);

    lock.lock();
    lock.lock();
    std::atomic<bool> took{true};
    std::thread([&] { took = lock.try_lock(); }).join();
    EXPECT_FALSE(took.load());
    lock.unlock();
    std::thread([&] { took = lock.try_lock(); }).join();
    EXPECT_FALSE(took.load()) << "free after one of two unlocks";
    lock.unlock();
    std::thread([&] {
        took = lock.try_lock();
        if (took)
            lock.unlock();
    }).join();
    EXPECT_TRUE(took.load());
}

// Several threads wait behind a long hold (as behind a send to a stalled
// peer). The one whose stop event is signalled leaves at once, without
// consuming it; the others go on waiting and each gets the lock once the
// holder lets go.
TEST(InterruptibleLock, AWaiterLeavesOnItsStopWhileOthersWait)
{
    InterruptibleLock lock;
    lock.lock();
    constexpr int kWaiters = 3;
    Event stops[kWaiters];
    std::atomic<int> result[kWaiters];
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        result[w] = -1;
        waiters.emplace_back([&, w] {
            Event* mine[] = {&stops[w]};
            const bool got = lock.LockUnless(mine, nullptr);
            if (got)
                lock.unlock();
            result[w] = got ? 1 : 0;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // It ends while the lock is still held here.
    stops[1].Set();
    waiters[1].join();
    EXPECT_EQ(result[1].load(), 0);
    EXPECT_TRUE(stops[1].IsSet()) << "the stop was consumed";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result[0].load(), -1);
    EXPECT_EQ(result[2].load(), -1);

    lock.unlock();
    waiters[0].join();
    waiters[2].join();
    EXPECT_EQ(result[0].load(), 1);
    EXPECT_EQ(result[2].load(), 1);
}

// A stop that came before the call ends it while the lock is held elsewhere;
// a free lock is taken whatever the stops say.
TEST(InterruptibleLock, AStopBeforeTheWaitEndsItAtOnce)
{
    InterruptibleLock lock;
    Event stop;
    Event* stops[] = {&stop};
    std::atomic<bool> flag{true};
    const auto stopped = [&] { return flag.load(); };
    lock.lock();
    std::atomic<int> result{-1};
    std::thread([&] { result = lock.LockUnless(stops, stopped) ? 1 : 0; }).join();
    EXPECT_EQ(result.load(), 0);
    flag = false;
    stop.Set();
    std::thread([&] { result = lock.LockUnless(stops, stopped) ? 1 : 0; }).join();
    EXPECT_EQ(result.load(), 0);
    lock.unlock();

    EXPECT_TRUE(lock.LockUnless(stops, stopped));
    lock.unlock();
}
