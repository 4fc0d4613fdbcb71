#pragma once
// How long the tests wait for the program, and the machine's own delay
// against which a bound on promptness is judged. A loaded machine delays a
// sound program by its scheduling; a fault (a report that never comes, a
// hang of seconds, a busy loop) is not a delay of that kind.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace testsupport {

// A wait for an event that must come guards against one that never comes:
// it ends the test in bounded time and is far beyond any delay a loaded
// machine gives a sound program.
inline constexpr int kMustComeMs = 30000;

// Beside a timed piece of the program: a thread that sleeps one period
// after another and keeps how late its latest wake came. What the machine
// gave a sleeping thread in the same run, so a bound on the program's pace
// can allow for it and still fail a fault of its own scale.
class WakeLateness {
public:
    explicit WakeLateness(std::chrono::milliseconds period = std::chrono::milliseconds(10))
        : period(period), thread([this] { Run(); })
    {
    }
    ~WakeLateness()
    {
        stop = true;
        thread.join();
    }
    WakeLateness(const WakeLateness&) = delete;
    WakeLateness& operator=(const WakeLateness&) = delete;

    // The longest delay beyond its deadline that a wake has had so far.
    std::chrono::milliseconds Worst() const { return std::chrono::milliseconds(worstMs.load()); }
    uint32_t WorstMs() const { return static_cast<uint32_t>(worstMs.load()); }
    // Forgets the delays so far: the next measure starts now.
    void Restart() { worstMs = 0; }

private:
    void Run()
    {
        using Clock = std::chrono::steady_clock;
        while (!stop) {
            const Clock::time_point deadline = Clock::now() + period;
            std::this_thread::sleep_until(deadline);
            const auto late =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - deadline);
            long seen = worstMs.load();
            while (late.count() > seen && !worstMs.compare_exchange_weak(seen, late.count())) {
            }
        }
    }

    const std::chrono::milliseconds period;
    std::atomic<long> worstMs{0};
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace testsupport
