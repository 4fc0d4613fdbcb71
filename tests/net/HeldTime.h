#pragma once
// How long a thread is held by the program, apart from the time a loaded
// machine keeps it from running: a bound on how long the window thread (or
// another) waits for the program judges this, so that a wait of the
// program's own (a time-out, a lock, a busy loop) fails it and load does not.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>

namespace heldtime {

using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// How long the calling thread has waited to run so far: the kernel's count
// of its time runnable without a CPU (the second field of its schedstat).
// A loaded machine makes it long; a thread that waits for the program (a
// lock, an event, a time-out) is not runnable and does not count here.
// Unreadable, it counts nothing, and a HELDTIME is the whole wall time.
inline int64_t RunQueueWaitMs()
{
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long onCpuNs = 0;
    unsigned long long waitingNs = 0;
    if (!(in >> onCpuNs >> waitingNs))
        return 0;
    return static_cast<int64_t>(waitingNs / 1000000);
}

// The wall time of the calling thread since construction (or Restart), less
// the time the machine kept it from running meanwhile: what the thread
// spent working or waiting for the program. A thread that waits out a
// time-out or spins on a flag is held by it; one behind fifteen busy loops
// is not. Read on the thread that constructed it.
class HELDTIME {
public:
    HELDTIME() { Restart(); }
    void Restart()
    {
        start = Clock::now();
        waitedAtStart = RunQueueWaitMs();
    }
    int64_t Ms() const { return std::max<int64_t>(WallMs() - WithheldMs(), 0); }
    int64_t WallMs() const { return MsSince(start); }
    int64_t WithheldMs() const { return RunQueueWaitMs() - waitedAtStart; }

private:
    Clock::time_point start;
    int64_t waitedAtStart = 0;
};

}  // namespace heldtime
