#pragma once
// One managed switch as a communicating object (L2SWITCHNODE): the record in
// use, the worker's job events, the waiter events of running requests, the
// poll counters and flags, and every request to the switch as a transaction
// (send, wait for the response, try again, give up). The 45 function
// accessors are its members too (FunctionAccessors.cpp).
//
// Threads: every thread that makes requests (switch worker, page worker, popup
// monitor, firmware transfer, UI thread) runs transactions and accessors, several
// at once; the capture thread runs MarkAlive and the notice handlers;
// the poll and UI threads read the poll counters and the pending flag.
// csWaiters guards waiterEvents, csPending settingChangePending and
// settingChangeTick, csPoll pollsSent, csPollAnswer pollsAnswered (csPoll first),
// csError lastError, reflectGateLock the reflection's hold. No node lock is
// held while a request waits or calls out. The worker thread
// (SwitchWorker.cpp) runs the poll, the identity fetch and the settings
// reflection; the UI thread starts it on a job request and stops it, and
// holds the reflection while it rewrites the record in use, as a user's
// change does on its page's worker from its request to its save.

#include "platform/Event.h"
#include "platform/Lock.h"
#include "protocol/ErrorInfo.h"
#include "protocol/MessageBodies.h"
#include "protocol/MessageCodec.h"
#include "switch/SwitchData.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QObject;
class CL2SwitchDlg;
struct TOPOLOGYNODE;
struct FUNCTIONINFO;
struct ACCESSORROW;

// Each try of a transaction waits this long for its response.
constexpr uint32_t TRANSACTION_WAIT_MS = 1000;
constexpr int32_t FUNCTION_REQUEST_TRIES = 5;
constexpr int32_t REFLECTING_REQUEST_TRIES = 30;
constexpr int32_t FIRMWARE_REQUEST_TRIES = 5;
// A set or set-default keeps the switch "being changed" for this long.
constexpr uint32_t SETTING_CHANGE_HOLD_MS = 2000;

// The last function request the calling thread made on one node while the
// node's record was being reflected. Each thread reads only what it made
// itself, so the push names and resets the setting it sent, whatever a
// page's worker or another thread sends on the node meanwhile.
class OWNREQUEST {
public:
    OWNREQUEST() = default;
    ~OWNREQUEST();
    OWNREQUEST(const OWNREQUEST&) = delete;
    OWNREQUEST& operator=(const OWNREQUEST&) = delete;

    void Set(const FUNCTIONREQUEST& request);
    // The calling thread's request; an empty one (Function ID 0) when this
    // thread made none since its last Clear.
    FUNCTIONREQUEST Get() const;
    void Clear();
};

class L2SWITCHNODE {
public:
    L2SWITCHNODE();
    ~L2SWITCHNODE();
    L2SWITCHNODE(const L2SWITCHNODE&) = delete;
    L2SWITCHNODE& operator=(const L2SWITCHNODE&) = delete;

    // ---- Transactions ----

    // Sends packet up to tries times and, with waitForResponse 1, waits for
    // its response, which then replaces the packet. useGivenId 1 sends every
    // try with givenId as its sequence number.
    int Transact(SWITCHPACKET& packet, int waitForResponse, int tries, int useGivenId,
                 int32_t givenId);
    // Sends a function request; with a response buffer, waits for the answer.
    int SendFunctionRequest(const FUNCTIONREQUEST& request, FUNCTIONRESPONSE* response);
    // Judges a function response for operation against the table entry.
    int CheckFunctionResponse(const FUNCTIONRESPONSE& response, const FUNCTIONINFO* entry,
                              int32_t operation);
    // The firmware requests; with an out argument they wait for the answer
    // and hand back its RESULT_ code for the caller to judge.
    int FirmwarePrepare(int32_t* result);
    int FirmwareSendBlock(const FIRMWAREBLOCK& block, int32_t* result);
    int FirmwareAbort(int32_t* result);

    // A transaction's waiter event: registered while it runs, so that
    // SignalAllWaiters can end it. AddWaiterEvent returns nullptr when no
    // event can be made.
    // With signalsSeen, AddWaiterEvent stores there waiterSignals as it was
    // when the event joined the list; given back to RemoveWaiterEvent, the
    // event is reset only when a signal came meanwhile.
    platform::Event* AddWaiterEvent(uint32_t* signalsSeen = nullptr);
    void RemoveWaiterEvent(platform::Event* event,
                           std::optional<uint32_t> signalsSeen = std::nullopt);
    // Ends every transaction in progress with ERR_SEND_INTERRUPTED.
    void SignalAllWaiters();
    // As SignalAllWaiters, and every later transaction fails with ERR_WINDOW_CLOSED.
    void AbortAllRequests();

    // 1 while a set or set-default was made within the last 2000 ms; the
    // flag lapses on the first query after that. The second form takes the
    // current tick count (for tests of the counter's wrap).
    int IsSettingChangePending();
    int IsSettingChangePending(uint32_t now);
    // The switch answered the latest search.
    void MarkAlive();
    // Asks the worker thread, when there is one, to stop without waiting for
    // it: its requests end within their own send in flight. A removal asks
    // every switch it takes out before it waits for any.
    void AskThreadToStop();
    // Ends the worker thread, when there is one, and waits for it: within
    // one request's send, since every request ends on the stop.
    void StopThread();
    // True once the stop was asked for (quitEvent stays set for the others).
    bool QuitAsked() const;
    // Repaints the whole tile, when there is one.
    void InvalidateIcon();

    // ---- Notices of the switch (capture thread, port 0 to 23) ----
    void SetPortLinkStatus(int32_t port, int32_t linkStatus);
    void ClearPortLinkStatus(int32_t port);
    void OnFanAlarm();
    void SetPortLoopDetected(int32_t port);

    // ---- The record in use ----
    SWITCHDATA* GetOwnData();
    void AttachData(SWITCHDATA* record, QObject* window);
    void UpdateModelInfo();
    void SetMacAddress(const uint8_t* mac);
    // Factory default of the record in use: every setting back to its
    // default (the failed-command list goes with them), the identity kept
    // (MAC, model name, serial number, firmware revision), normalised, and
    // the model code 0 until the switch is registered again. One step under
    // the host's record readers' locks: no save or lookup sees half of it.
    void RewriteToFactoryDefaults();
    void UpdateSettingsChecksum(int syncToo);

    // ---- Function accessors (FunctionAccessors.cpp) ----
    // Setters take mode 1 for a change made by the user, 0 for the reflection.
    int GetFirmwareRevision();
    int GetSerialNumber();
    int GetModelName();
    int GetSystemMacAddress();
    int SetSystemName(const std::string& name, int32_t mode);
    int SetEnergySaving(int32_t value, int32_t mode);
    int SetLedBrightness(int32_t value, int32_t mode);
    int GetFanStatus();
    int Restart();
    int SetPortSpeed(int32_t port, int32_t value, int32_t mode);
    int SetPortUse(int32_t port, int32_t value, int32_t mode);
    int SetPortAutoCrossover(int32_t port, int32_t value, int32_t mode);
    int SetPortSpeedDownshift(int32_t port, int32_t value, int32_t mode);
    int SetPortFlowControl(int32_t port, int32_t value, int32_t mode);
    int GetPortSpeedStatus(int32_t port);
    int SetVlanId(int32_t slot, int32_t value, int32_t mode);
    int SetVlanPortMode(int32_t port, int32_t value, int32_t mode);
    int SetVlanAccess(int32_t port, int32_t slot, int32_t mode);
    int SetVlanTrunk(int32_t port, int32_t slot, int32_t value, int32_t mode);
    int SetVlanMultipleUse(int32_t value, int32_t mode);
    int SetVlanMultiple(int32_t port, int32_t group, int32_t value, int32_t mode);
    int SetQosDscpRemarkType(int32_t port, int32_t value, int32_t mode);
    int SetQosDscpRemarkClass(int32_t port, int32_t value, int32_t mode);
    int SetQosSpeedUnit(int32_t value, int32_t mode);
    int SetQosPolicingUse(int32_t port, int32_t value, int32_t mode);
    int SetQosPolicingSpeed(int32_t port, int32_t index, int32_t mode);
    int SetQosShapingUse(int32_t port, int32_t value, int32_t mode);
    int SetQosShapingSpeed(int32_t port, int32_t index, int32_t mode);
    int SetMirroringUse(int32_t value, int32_t mode);
    int SetMirroringDest(int32_t port, int32_t mode);
    int SetMirroringSrcRx(int32_t port, int32_t value, int32_t mode);
    int SetMirroringSrcTx(int32_t port, int32_t value, int32_t mode);
    int SetCounterFrameRxType(int32_t port, int32_t counter, int32_t value, int32_t mode);
    int SetCounterFrameTxType(int32_t port, int32_t counter, int32_t value, int32_t mode);
    int GetCounterFrameRx(int32_t port, int32_t counter);
    int GetCounterFrameTx(int32_t port, int32_t counter);
    int GetCounterOctetRx(int32_t port);
    int GetCounterOctetTx(int32_t port);
    int ClearCounter();
    int SetLoopDetectCount(int32_t value, int32_t mode);
    int SetLoopDetectTime(int32_t value, int32_t mode);
    int SetLoopDetectLinkdown(int32_t value, int32_t mode);
    int SetLoopDetectRecoveryTimer(int32_t value, int32_t mode);
    int SetLoopDetectPortUse(int32_t port, int32_t value, int32_t mode);
    int GetLoopDetectPortStatus(int32_t port);

    // ---- Worker (SwitchWorker.cpp) ----
    // The worker's three jobs; each starts the worker on first use. The UI
    // thread asks for them (tile timer, view, registration, search responses).
    void RequestPoll();
    void RequestInfoFetch();
    // 0 with ERR_UNKNOWN_MODEL for a model name that is no QVR4300 model; 1
    // when the check was asked for or is running already.
    int32_t RequestReflect(int32_t param);
    // The worker's loop: one job at a time until quitEvent.
    void WorkerThreadProc();
    // Before the UI thread rewrites the record in use: asks a running
    // configuration check to stop (it ends within its current request or
    // pause), waits up to waitMs for its end and keeps a later one from
    // starting until ReleaseReflection. 1 when held; 0 when a check still
    // runs after waitMs (nothing is held then).
    int32_t HoldReflection(uint32_t waitMs);
    // The same for a rewrite that gives way to a running check instead of
    // stopping it: 1 and held when none runs, else 0 and nothing held.
    int32_t HoldReflectionIfIdle();
    void ReleaseReflection();

    // ---- Settings reflection (SettingsReflection.cpp, worker thread) ----
    // The configuration check, and when the checksums differ the push of the
    // stored settings between a synchronisation and a final check.
    int32_t ReflectConfigProc(int32_t param);
    // Writes every stored setting that differs from its factory value.
    int32_t ReflectAllSettings();
    // After a failed setter of the push: 1 goes on, 0 stops it.
    int32_t LogReflectError();

    // ---- Errors ----
    // The calling thread's own last failure on this node (several threads may
    // fail on one node at once); the node-wide lastError when this thread has
    // recorded none here.
    ERRORINFO GetLastError() const;
    // Records a failure in lastError (under csError) and as this thread's own.
    void SetLastError(int32_t code, const std::string& text = std::string());
    void SetLastError(const ERRORINFO& error);

    // ---- State of the node ----
    // This node's number, never given to another node of the process: what
    // names the switch where a later node could reuse its address (a forget
    // deferred or posted until the window thread handles it).
    const uint64_t instanceId = TakeInstanceId();
    ERRORINFO lastError;                     // guarded by csError; read it with GetLastError
    std::atomic<QObject*> iconWnd{nullptr};  // repaint target (the tile); not owned
    SWITCHDATA* data = nullptr;              // the record in use
    SWITCHDATA* ownData = nullptr;           // owned until a configuration record is bound
    int32_t pollsSent = 0;                   // guarded by csPoll
    int32_t pollsAnswered = 0;               // guarded by csPollAnswer
    OWNREQUEST lastRequest;                  // each thread's last request while reflecting
    std::atomic<int32_t> monitoring{0};
    std::atomic<int32_t> abortRequests{0};            // never cleared once set
    std::list<platform::Event*> waiterEvents;         // owned; guarded by csWaiters
    std::vector<platform::Event*> spareWaiterEvents;  // owned, unset, for reuse; csWaiters
    std::thread workerThread;
    platform::Event pollEvent;
    platform::Event reflectEvent;
    platform::Event fetchInfoEvent;
    platform::Event infoFetchedEvent;  // set once a fetch has ended (fetchInfoPending 0 again)
    platform::Event quitEvent;         // also the third wait object of every transaction
    // Set before quitEvent by a stop, cleared with it when a worker starts:
    // what a transaction reads on each send instead of the event.
    std::atomic<int32_t> quitAsked{0};
    // Counted up (under csWaiters) by every SignalAllWaiters before it sets
    // the events: a transaction whose count moved since its waiter event was
    // registered has been signalled.
    std::atomic<uint32_t> waiterSignals{0};
    std::atomic<int32_t> reflecting{0};
    int32_t settingChangePending = 0;  // guarded by csPending
    uint32_t settingChangeTick = 0;    // guarded by csPending
    std::atomic<int32_t> fetchInfoPending{0};
    std::atomic<int32_t> infoComplete{0};
    std::atomic<int32_t> macFetched{0};
    std::atomic<int32_t> firmwareFetched{0};
    std::atomic<int32_t> modelFetched{0};
    std::atomic<int32_t> serialFetched{0};
    platform::CriticalSection csWaiters;
    platform::CriticalSection csPending;
    platform::CriticalSection csPoll;
    platform::CriticalSection csPollAnswer;
    // Searches a lost switch is still kept after its check ended: the worker
    // sets it, the UI thread counts it down.
    std::atomic<int32_t> graceCount{0};
    CL2SwitchDlg* iconDlg = nullptr;
    TOPOLOGYNODE* treeNode = nullptr;
    std::atomic<int32_t> active{0};
    // The argument of the last reflection request (handed to the check).
    std::atomic<int32_t> reflectParam{1};
    // 1 while the switch answers the configuration check busy (the check asks
    // again after each pause); the tile reads it to show the switch as busy.
    std::atomic<int32_t> switchBusy{0};
    // The pause between a busy or pending answer and the next question of
    // the check and the synchronisation; tests shorten it.
    std::atomic<uint32_t> reflectRetryPauseMs{1000};
    // 1 once a hold asked the running check to stop; cleared when the next
    // check starts. reflectStopEvent (manual reset) is set with it and ends
    // the check's current request or pause; only the check's own thread
    // (reflectionThread, while it runs) waits on it.
    std::atomic<int32_t> reflectStop{0};
    platform::Event reflectStopEvent{platform::Event::Mode::ManualReset};
    std::atomic<std::thread::id> reflectionThread{};

private:
    // One accessor run: the pattern every accessor shares, driven by its row.
    int RunAccessor(const ACCESSORROW& row, int32_t port, int32_t sub, int32_t value, int32_t mode,
                    const std::string* name);
    int FirmwareRequest(int32_t kind, int32_t expected, const FIRMWAREBLOCK* block, int32_t* result,
                        int32_t stateDuring);
    static uint64_t TakeInstanceId();
    void Repaint();
    void StartWorker();
    void RunPoll();
    void RunInfoFetch();
    // The reflection's steps (SettingsReflection.cpp).
    int ConfigCheck(int32_t& switchChecksum);
    int ConfigSync();
    int PauseBeforeRetry();
    void PostToTile(uint32_t message);
    // The check's start (waits while a hold lasts; false when the worker is
    // stopped meanwhile, and the check does not run) and end (SwitchWorker.cpp).
    bool BeginReflection();
    void EndReflection();
    // True on the thread of a running check; its requests then also end on
    // a stop.
    bool InOwnReflection() const;

    // Guards reflectHolds and reflectRunning; reflectGateChanged tells the
    // other side of a change.
    std::mutex reflectGateLock;
    std::condition_variable reflectGateChanged;
    int32_t reflectHolds = 0;
    bool reflectRunning = false;

    mutable platform::CriticalSection csError;
};

// The worker thread's start routine: runs the node's WorkerThreadProc.
unsigned WorkerThreadEntry(L2SWITCHNODE* node);

// How long the UI thread waits for a running configuration check to stop
// before it rewrites the record in use.
constexpr uint32_t REFLECTION_HOLD_WAIT_MS = 1000;

// The node's reflection held for a scope (L2SWITCHNODE::HoldReflection, or
// with IfIdle HoldReflectionIfIdle); Held tells whether it was granted. The
// scope runs no message loop. A running check takes the host's locks
// (configuration, error log, request engine) before it ends: a hold that
// may wait for it is taken with none of them held.
class CReflectionHold {
public:
    struct IfIdle {};

    explicit CReflectionHold(L2SWITCHNODE& node, uint32_t waitMs = REFLECTION_HOLD_WAIT_MS)
        : node(node), held(node.HoldReflection(waitMs) == 1)
    {
    }
    CReflectionHold(L2SWITCHNODE& node, IfIdle) : node(node), held(node.HoldReflectionIfIdle() == 1)
    {
    }
    ~CReflectionHold()
    {
        if (held)
            node.ReleaseReflection();
    }
    CReflectionHold(const CReflectionHold&) = delete;
    CReflectionHold& operator=(const CReflectionHold&) = delete;

    bool Held() const { return held; }

private:
    L2SWITCHNODE& node;
    const bool held;
};

// Sends one search request to every switch (no response awaited here); the
// sequence number used goes to sequenceId before the frame leaves. Returns 1
// when sent, else 0 with the sender's failure in error (when given).
int SendSearchRequest(const SEARCHREQUEST& body, std::atomic<int32_t>* sequenceId,
                      ERRORINFO* error = nullptr);
// Sends one leave notice to every switch. Returns 1 when sent, else 0 as above.
int SendLeaveNotice(ERRORINFO* error = nullptr);
