#pragma once
// A re-entrant lock whose wait can end on a stop. A thread that waits for it
// behind another thread's long hold (a send to a stalled wire helper) leaves
// the wait as soon as one of its stop events is signalled or its stop
// predicate turns true, whoever holds the lock and however many wait.
//
// An uncontended lock and unlock make no system call: waiters sleep in poll
// on an eventfd that the last unlock signals only while somebody waits.

#include "platform/Event.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

namespace platform {

class InterruptibleLock {
public:
    InterruptibleLock() = default;
    InterruptibleLock(const InterruptibleLock&) = delete;
    InterruptibleLock& operator=(const InterruptibleLock&) = delete;

    // The standard lockable operations (usable with std::lock_guard).
    void lock();
    bool try_lock();
    void unlock();

    // Takes the lock unless a stop comes first: one of stops signalled (each
    // only looked at, none consumed) or stopped() true, before or during the
    // wait. True when the lock is held.
    bool LockUnless(std::span<Event* const> stops, const std::function<bool()>& stopped);

private:
    // Takes the lock when it is free or already this thread's; state_ held.
    bool TakeIfFree();

    std::mutex state_;  // guards everything below
    std::thread::id owner_{};
    uint32_t depth_ = 0;
    uint32_t waiters_ = 0;
    // Signalled while the lock is free and somebody waits (set by the unlock
    // that freed it, reset by the next taker).
    Event freed_{Event::Mode::ManualReset};
    bool freedSignalled_ = false;
};

using InterruptibleLockGuard = std::lock_guard<InterruptibleLock>;

}  // namespace platform
