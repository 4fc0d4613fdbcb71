#pragma once
// Events that threads wait on, with the semantics the program relies on:
// an auto-reset event wakes one waiter and is reset by that wake; a wait on
// several events returns the first signalled one in argument order.
// Each event is an eventfd, so a capture or netlink descriptor can join a wait.
// Any thread may Set, Reset or wait on an event; the object itself is not moved.

#include <cstdint>
#include <initializer_list>
#include <span>

namespace platform {

// Time-out value that never expires.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// Results of the waits besides the index of the signalled object.
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

class Event {
public:
    enum class Mode { AutoReset, ManualReset };

    explicit Event(Mode mode = Mode::AutoReset, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the descriptor could not be created; Set and waits then fail.
    bool IsValid() const { return fd_ >= 0; }

    void Set();
    void Reset();
    // Non-blocking: true when the event was signalled (an auto-reset event is
    // consumed by it).
    bool TryConsume();
    // Non-blocking and consuming nothing: true while the event is signalled.
    bool IsSet() const;

    int Fd() const { return fd_; }

private:
    int fd_;
    Mode mode_;
};

// Waits until one of the events is signalled or the time-out passes.
// Returns the index of the first signalled event in argument order,
// kWaitTimeout, or kWaitFailed. Only the returned event is consumed.
int WaitForEvents(std::span<Event* const> events, uint32_t timeoutMs);
int WaitForEvents(std::initializer_list<Event*> events, uint32_t timeoutMs);
int WaitForEvent(Event& event, uint32_t timeoutMs);

// Like WaitForEvents, with one more readable descriptor after the events:
// returns events.size() when only that descriptor is readable. The descriptor
// is not read.
int WaitForEventsOrFd(std::span<Event* const> events, int fd, uint32_t timeoutMs);

}  // namespace platform
