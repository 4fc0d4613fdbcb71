#pragma once
// A segment of simulated QVR4300 switches for tests and demos. Without an
// interface it is fed messages by hand (HandleFrame) and its answers collect
// in an outbox; on an interface it opens an AF_PACKET raw socket on it, joins
// the request multicast, and a wire thread of its own reads the requests and
// answers each at once, sends delayed answers when due and lets the frame
// counters move.
// Threads: any thread may call every public operation; an answer without
// delay is sent by the thread that handed in its request (the wire thread
// for the wire's), delayed ones by the wire thread. `lock` guards the
// switches (state, knobs, logs), the outbox, the send queue and the
// request gate.

#include "platform/Event.h"
#include "platform/Lock.h"
#include "protocol/ErrorInfo.h"
#include "sim/SimSwitch.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr SIMMAC SIM_REQUEST_MULTICAST{0x03, 0x5A, 0xC4, 0x00, 0xE8, 0x12};
inline constexpr SIMMAC SIM_RESPONSE_MULTICAST{0x03, 0x5A, 0xC4, 0x00, 0xE8, 0x13};
inline constexpr uint16_t SIM_ETHERTYPE = 0xE812;
inline constexpr size_t SIM_REQUEST_LOG_MAX = 100000;

// One frame a switch sent: the whole Ethernet frame (destination, source,
// EtherType, message, zero fill to 60 octets) and the delay it was given.
struct SIMFRAME {
    std::vector<uint8_t> octets;
    uint32_t delayMs = 0;

    // The message part (from octet 14); DecodeMessage reads it.
    const uint8_t* Message() const { return octets.data() + 14; }
    size_t MessageLength() const { return octets.size() > 14 ? octets.size() - 14 : 0; }
};

class CSimulator {
public:
    // interfaceName empty: no wire; answers go to the outbox.
    explicit CSimulator(std::string interfaceName = {});
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // Adds a switch; its parent (when not the PC) must have been added
    // before. Fails with ERR_OUT_OF_RANGE and a detail for a bad model, a
    // zero, multicast or repeated MAC, an unknown parent, or a port that the
    // parent or the switch does not have or already uses.
    int AddSwitch(const SIMSWITCHCONFIG& config, ERRORINFO& error);
    // Removes a switch (its children keep pointing at it); 0 when unknown.
    int RemoveSwitch(const SIMMAC& mac);

    // Opens the interface and starts the wire thread. Fails with
    // ERR_DEVICE_OPEN_FAILED and the system's reason.
    int Start(ERRORINFO& error);
    void Stop();
    bool IsRunning() const { return wireThread.joinable(); }

    // Hands one received Ethernet frame to the segment, as the wire thread
    // does: only frames to the request multicast with EtherType 0xE812 are
    // taken; each switch the message is for logs it and answers.
    void HandleFrame(const uint8_t* frame, size_t length);
    // The same for a bare message, wrapped in a request frame from source.
    void HandleMessage(const uint8_t* message, size_t length, const SIMMAC& source);
    // Without a wire: the frames sent since the last call, oldest first.
    std::vector<SIMFRAME> TakeOutbox();

    // Unasked notices; they also change the switch's status as the event
    // would. 0 when the switch or port is unknown.
    int FireLinkUp(const SIMMAC& mac, int32_t port, int32_t linkStatus);
    int FireLinkDown(const SIMMAC& mac, int32_t port);
    int FireFanAlarm(const SIMMAC& mac);
    int FireLoopDetected(const SIMMAC& mac, int32_t port);
    // Sends one of the four notices exactly as given (a port outside the
    // model included) without touching the switch's status; for tests of how
    // the tool treats odd notices. 0 for an unknown switch or another kind.
    int SendRawNotice(const SIMMAC& mac, int32_t kind, int32_t port, int32_t linkStatus);

    // Status and topology changes without a notice.
    int SetLinkStatus(const SIMMAC& mac, int32_t port, int32_t linkStatus);
    // Puts a station (or, with a zero MAC, nothing) on a port; the port's
    // link comes up (goes down) with it.
    int SetStation(const SIMMAC& mac, int32_t port, const SIMMAC& station);
    // Lets every up port count traffic for ms milliseconds (the wire
    // thread does this once a second).
    void AdvanceTraffic(uint32_t ms);
    // The device's reset button: every setting back to the factory value.
    int FactoryReset(const SIMMAC& mac);

    // Knobs, per switch; the *All forms act on every switch.
    int GetKnobs(const SIMMAC& mac, SIMKNOBS& knobs) const;
    int SetKnobs(const SIMMAC& mac, const SIMKNOBS& knobs);
    void SetKnobsAll(const SIMKNOBS& knobs);
    // Changes some knobs of one switch under the lock, keeping the others (so
    // that concurrent changes of different knobs do not undo each other).
    int ChangeKnobs(const SIMMAC& mac, const std::function<void(SIMKNOBS&)>& change);
    int SetSilent(const SIMMAC& mac, bool silent);
    int SetDropPercent(const SIMMAC& mac, int32_t percent);
    int SetDropNext(const SIMMAC& mac, int32_t count);
    int SetDelay(const SIMMAC& mac, uint32_t delayMs);
    int SetCheckBusy(const SIMMAC& mac, int32_t count);
    int SetSyncPending(const SIMMAC& mac, int32_t count);
    int RejectFunction(const SIMMAC& mac, const SIMREJECT& reject);
    int ClearRejects(const SIMMAC& mac);

    // State of one switch. The *Value forms use the Function ID and the
    // index as sent (from 1, 0 where the function has none).
    int GetValue(const SIMMAC& mac, uint16_t functionId, int32_t index1, int32_t index2,
                 int64_t& value) const;
    int SetValue(const SIMMAC& mac, uint16_t functionId, int32_t index1, int32_t index2,
                 int64_t value);
    int GetSystemName(const SIMMAC& mac, std::string& name) const;
    int SetSystemName(const SIMMAC& mac, const std::string& name);
    int GetChecksum(const SIMMAC& mac, int32_t& checksum) const;
    // A copy of the whole switch (state, knobs, log, firmware).
    std::optional<CSimSwitch> Snapshot(const SIMMAC& mac) const;

    // The requests a switch received, oldest first; the oldest half is
    // dropped whenever a log reaches SIM_REQUEST_LOG_MAX entries.
    std::vector<SIMREQUESTLOG> GetRequestLog(const SIMMAC& mac) const;
    void ClearRequestLog(const SIMMAC& mac);
    // Requests of one kind, and for function requests one Function ID
    // (0: any) and operation (-1: any).
    int CountRequests(const SIMMAC& mac, int32_t kind, uint16_t functionId = 0,
                      int32_t operation = -1) const;

    // Seeds the random source of the drop knob of every switch.
    void Seed(uint32_t seed);

    // A gate every decoded request passes before the segment acts on it,
    // with the destination and the request as it would be logged; called
    // without the lock on the thread that handed the request in, so a test
    // that blocks in it holds every switch at that request. Empty: none.
    using REQUESTGATE =
        std::function<void(const SIMMAC& destination, const SIMREQUESTLOG& request)>;
    void SetRequestGate(REQUESTGATE gate);

private:
    CSimSwitch* Find(const SIMMAC& mac);
    const CSimSwitch* Find(const SIMMAC& mac) const;
    void Emit(const CSimSwitch& sender, const SWITCHPACKET& packet, uint32_t delayMs);
    void AnswerUnknownFunction(CSimSwitch& target, const uint8_t* message, size_t length,
                               uint64_t now);
    int FireNotice(const SIMMAC& mac, int32_t kind, int32_t port, int32_t linkStatus, bool raw);
    static void AppendLog(CSimSwitch& target, SIMREQUESTLOG&& entry);
    void WireThreadProc();
    void SendDue();
    uint64_t Now() const;

    struct QUEUEDFRAME {
        uint64_t due;
        std::vector<uint8_t> octets;
    };

    mutable platform::CriticalSection lock;
    std::string interfaceName;
    std::deque<std::unique_ptr<CSimSwitch>> switches;
    std::vector<SIMFRAME> outbox;
    std::deque<QUEUEDFRAME> sendQueue;  // ordered by due time
    REQUESTGATE requestGate;
    int socketFd = -1;
    platform::Event stopEvent{platform::Event::Mode::ManualReset};
    platform::Event wakeEvent;
    std::thread wireThread;
};
