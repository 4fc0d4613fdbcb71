/*
 * Keeps the owner, the nesting depth and the count of waiters under a short internal mutex,
 * state_, which is not held while a thread sleeps. Both lock and try_lock come down to TakeIfFree;
 * a thread that fails there in LockUnless registers as a waiter and then alternates between poll
 * and another attempt. The last unlock wakes the waiters through freed_, and the next taker resets
 * it.
 */
#include "platform/InterruptibleLock.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace platform {

bool InterruptibleLock::TakeIfFree()
{
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ != self)
        return false;
    owner_ = self;
    ++depth_;
    if (freedSignalled_) {
        // Held again: the waiters sleep until the next unlock.
        freed_.Reset();
        freedSignalled_ = false;
    }
    return true;
}

void InterruptibleLock::lock()
{
    LockUnless({}, nullptr);
}

bool InterruptibleLock::try_lock()
{
    std::lock_guard<std::mutex> guard(state_);
    return TakeIfFree();
}

void InterruptibleLock::unlock()
{
    std::lock_guard<std::mutex> guard(state_);
    if (depth_ == 0 || --depth_ > 0)
        return;
    owner_ = {};
    if (waiters_ > 0 && !freedSignalled_) {
        freed_.Set();
        freedSignalled_ = true;
    }
}

bool InterruptibleLock::LockUnless(std::span<Event* const> stops,
                                   const std::function<bool()>& stopped)
{
    {
        std::lock_guard<std::mutex> guard(state_);
        if (TakeIfFree())
            return true;
        // Counted under the same hold of state_ as the failed attempt, so an unlock cannot slip in
        // between and find nobody to signal.
        ++waiters_;
    }
    std::vector<pollfd> fds;
    fds.reserve(stops.size() + 1);
    // Without its eventfd the lock is looked at again every millisecond.
    if (freed_.IsValid())
        fds.push_back({freed_.Fd(), POLLIN, 0});
    // With a valid freed_ its entry is fds[0] and the stops start at 1; otherwise they start at 0.
    const size_t firstStop = fds.size();
    for (Event* stop : stops)
        if (stop && stop->IsValid())
            fds.push_back({stop->Fd(), POLLIN, 0});

    const auto leave = [this] {
        std::lock_guard<std::mutex> guard(state_);
        --waiters_;
        return false;
    };
    for (;;) {
        // The predicate is asked outside state_: it may take locks of its own.
        if (stopped && stopped())
            return leave();
        for (auto& p : fds)
            p.revents = 0;
        const int n = poll(fds.data(), fds.size(), freed_.IsValid() ? -1 : 1);
        if (n < 0 && errno != EINTR)
            poll(nullptr, 0, 1);  // a failed wait: look again shortly, never spin
        for (size_t i = firstStop; n > 0 && i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))
                return leave();
        std::lock_guard<std::mutex> guard(state_);
        // The event can wake several waiters; one gets the lock here and the others go round to
        // poll again.
        if (TakeIfFree()) {
            --waiters_;
            return true;
        }
    }
}

}  // namespace platform
