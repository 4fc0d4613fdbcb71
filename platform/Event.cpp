/*
 * Builds events on eventfd counters, where a count above zero means signalled. The public waits
 * all end in WaitImpl, which polls every descriptor at once and then claims one event through
 * TryConsume. Poll only reports readiness, so threads sharing an auto-reset event may all wake,
 * but the read in TryConsume lets one of them win.
 */
#include "platform/Event.h"

#include "platform/Tick.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace platform {

// Non-blocking mode is what lets Reset and TryConsume return at once when the counter is zero.
Event::Event(Mode mode, bool initiallySet)
    : fd_(eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC)), mode_(mode)
{
}

Event::~Event()
{
    if (fd_ >= 0)
        close(fd_);
}

void Event::Set()
{
    if (fd_ < 0)
        return;
    // Each Set adds to the counter and one read clears it, so three Sets before a wait wake one
    // auto-reset waiter, not three.
    uint64_t one = 1;
    // A counter at its limit is still signalled; nothing to do on EAGAIN.
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void Event::Reset()
{
    if (fd_ < 0)
        return;
    uint64_t value;
    [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
}

bool Event::TryConsume()
{
    if (fd_ < 0)
        return false;
    // No read here: the event stays signalled for other waiters until Reset.
    if (mode_ == Mode::ManualReset)
        return IsSet();
    uint64_t value;
    // Reading resets the counter; when another waiter got there first the
    // read fails with EAGAIN and this waiter has not been woken.
    return read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

bool Event::IsSet() const
{
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

namespace {

int WaitImpl(std::span<Event* const> events, int extraFd, uint32_t timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(events.size() + 1);
    for (Event* e : events) {
        if (!e || !e->IsValid())
            return kWaitFailed;
        // Pushed in argument order, so fds[i] belongs to events[i] in the loop below.
        fds.push_back({e->Fd(), POLLIN, 0});
    }
    if (extraFd >= 0)
        fds.push_back({extraFd, POLLIN, 0});

    const uint32_t start = GetTickCount();
    for (;;) {
        int waitMs = -1;
        if (timeoutMs != kInfinite) {
            // Unsigned subtraction survives tick wrap-around: from 0xFFFFFFF0 to 0x10 gives 32.
            const uint32_t elapsed = GetTickCount() - start;
            waitMs = elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
        }
        for (auto& p : fds)
            p.revents = 0;
        const int n = poll(fds.data(), fds.size(), waitMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        if (n == 0)
            return kWaitTimeout;
        for (size_t i = 0; i < events.size(); ++i) {
            if ((fds[i].revents & POLLIN) && events[i]->TryConsume())
                return static_cast<int>(i);
        }
        // Tested after the events, so they take precedence. Error and hang-up count too, since
        // poll would keep returning at once for them and the loop would spin.
        if (extraFd >= 0 && (fds.back().revents & (POLLIN | POLLERR | POLLHUP)))
            return static_cast<int>(events.size());
        // Another waiter consumed the event first: wait again for the rest
        // of the time-out.
    }
}

}  // namespace

int WaitForEvents(std::span<Event* const> events, uint32_t timeoutMs)
{
    return WaitImpl(events, -1, timeoutMs);
}

int WaitForEvents(std::initializer_list<Event*> events, uint32_t timeoutMs)
{
    return WaitImpl(std::span<Event* const>(events.begin(), events.size()), -1, timeoutMs);
}

int WaitForEvent(Event& event, uint32_t timeoutMs)
{
    Event* one[] = {&event};
    return WaitImpl(one, -1, timeoutMs);
}

int WaitForEventsOrFd(std::span<Event* const> events, int fd, uint32_t timeoutMs)
{
    return WaitImpl(events, fd, timeoutMs);
}

}  // namespace platform
