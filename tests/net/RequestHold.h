#pragma once
// Holds the simulated switches at one chosen request: installed as the
// segment's request gate, it blocks the segment's thread at the nth request
// of a kind (for function requests, the nth set of one Function ID) to one
// switch until Go (or 10 s), so that a test acts while the tool waits for
// that request's answer.

#include "protocol/MessageBodies.h"
#include "sim/Simulator.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nettest {

// The request the switches are held at.
struct MOMENT {
    const char* name;
    int32_t kind;         // the request's message kind (0: none is held)
    uint16_t functionId;  // of a function request: its sets only
    int nth;              // the nth such request to the switch
};

class REQUESTHOLD {
public:
    REQUESTHOLD(const SIMMAC& target, const MOMENT& moment) : target(target), moment(moment) {}

    void Pass(const SIMMAC& destination, const SIMREQUESTLOG& request)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (destination != target || request.kind != moment.kind)
            return;
        if (moment.functionId &&
            (request.functionId != moment.functionId || request.operation != OP_SET))
            return;
        if (++seen != moment.nth)
            return;
        reached = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(10), [this] { return go; });
    }

    bool Reached()
    {
        std::lock_guard<std::mutex> guard(lock);
        return reached;
    }

    void Go()
    {
        std::lock_guard<std::mutex> guard(lock);
        go = true;
        changed.notify_all();
    }

private:
    const SIMMAC target;
    const MOMENT& moment;
    std::mutex lock;
    std::condition_variable changed;
    int seen = 0;
    bool reached = false;
    bool go = false;
};

}  // namespace nettest
