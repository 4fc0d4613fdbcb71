#pragma once
// Holds the simulated switches at one chosen request. REQUESTHOLD, installed
// as the segment's request gate, blocks the segment's thread at the nth
// request of a kind (for function requests, the nth set of one Function ID)
// to one switch until Go (or as long as a wait for what must come), so that
// a test acts while the tool waits for that request's answer. ANSWERHOLD
// keeps only that request's answer back, so that the switches answer the
// tool's other requests meanwhile.

#include "protocol/MessageBodies.h"
#include "sim/Simulator.h"
#include "tests/support/Waits.h"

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

// Whether request, to destination, is of the moment's kind to target.
inline bool IsMomentKind(const SIMMAC& target, const MOMENT& moment, const SIMMAC& destination,
                         const SIMREQUESTLOG& request)
{
    if (destination != target || request.kind != moment.kind)
        return false;
    return !moment.functionId ||
           (request.functionId == moment.functionId && request.operation == OP_SET);
}

// What both holds share: whether their moment came, and the test's Go.
class MOMENTHOLD {
public:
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

protected:
    MOMENTHOLD(const SIMMAC& target, const MOMENT& moment) : target(target), moment(moment) {}

    const SIMMAC target;
    const MOMENT moment;
    std::mutex lock;
    std::condition_variable changed;
    int seen = 0;
    bool reached = false;
    bool go = false;
};

class REQUESTHOLD : public MOMENTHOLD {
public:
    REQUESTHOLD(const SIMMAC& target, const MOMENT& moment) : MOMENTHOLD(target, moment) {}

    void Pass(const SIMMAC& destination, const SIMREQUESTLOG& request)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!IsMomentKind(target, moment, destination, request))
            return;
        if (++seen != moment.nth)
            return;
        reached = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::milliseconds(testsupport::kMustComeMs),
                         [this] { return go; });
    }
};

// The switch takes the nth request of the moment's kind, and every such
// request after it (the tool's tries again), but answers none of them until
// Go: the tool waits as for a switch that is slow to answer.
class ANSWERHOLD : public MOMENTHOLD {
public:
    ANSWERHOLD(CSimulator& sim, const SIMMAC& target, const MOMENT& moment)
        : MOMENTHOLD(target, moment), sim(sim)
    {
    }

    // The request gate's part; called before the segment acts on request.
    void Pass(const SIMMAC& destination, const SIMREQUESTLOG& request)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (go || !IsMomentKind(target, moment, destination, request) || ++seen < moment.nth)
            return;
        reached = true;
        // The segment acts on this request next: its answer is the one lost.
        sim.SetDropNext(target, 1);
    }

private:
    CSimulator& sim;
};

}  // namespace nettest
