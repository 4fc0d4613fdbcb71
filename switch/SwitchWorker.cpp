// The per-switch worker: one thread per switch node that runs the node's
// longer jobs away from the user-interface thread - the status poll, the
// identity fetch and the configuration check with the settings reflection.
// Jobs are auto-reset events; the worker runs one at a time.
// Threads: the UI thread asks for jobs, starts and stops the worker and
// holds its reflection while it rewrites the record in use; the worker
// writes the status and identity fields of the record in use and repaints
// the tile through posted repaint requests.

#include "switch/L2SwitchNode.h"

#include "platform/Event.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

unsigned WorkerThreadEntry(L2SWITCHNODE* node)
{
    platform::NameThisThread("qvr-worker");
    node->WorkerThreadProc();
    return 0;
}

void L2SWITCHNODE::StartWorker()
{
    if (workerThread.joinable())
        return;
    // A stop of an earlier worker leaves quitEvent set.
    quitEvent.Reset();
    quitAsked = 0;
    try {
        workerThread = std::thread(WorkerThreadEntry, this);
    } catch (const std::system_error&) {
        // The job's event stays set; a later request tries the thread again.
        SetLastError(ERR_POLL_FAILED);
    }
}

void L2SWITCHNODE::RequestPoll()
{
    StartWorker();
    pollEvent.Set();
}

void L2SWITCHNODE::RequestInfoFetch()
{
    StartWorker();
    fetchInfoPending = 1;
    fetchInfoEvent.Set();
}

int32_t L2SWITCHNODE::RequestReflect(int32_t param)
{
    const std::string model = data ? data->modelName.Get() : std::string();
    if (model != MODEL_NAME_8PORT && model != MODEL_NAME_24PORT) {
        SetLastError(ERR_UNKNOWN_MODEL);
        return 0;
    }
    if (reflecting.load() == 1)
        return 1;
    reflectParam = param;
    StartWorker();
    reflectEvent.Set();
    return 1;
}

int32_t L2SWITCHNODE::HoldReflection(uint32_t waitMs)
{
    std::unique_lock<std::mutex> gate(reflectGateLock);
    ++reflectHolds;
    if (reflectRunning) {
        reflectStop = 1;
        reflectStopEvent.Set();
        if (!reflectGateChanged.wait_for(gate, std::chrono::milliseconds(waitMs),
                                         [this] { return !reflectRunning; })) {
            // Still asked to stop: it ends soon, and a later try gets the hold.
            --reflectHolds;
            reflectGateChanged.notify_all();
            return 0;
        }
    }
    return 1;
}

int32_t L2SWITCHNODE::HoldReflectionIfIdle()
{
    std::lock_guard<std::mutex> gate(reflectGateLock);
    if (reflectRunning)
        return 0;
    ++reflectHolds;
    return 1;
}

void L2SWITCHNODE::ReleaseReflection()
{
    std::lock_guard<std::mutex> gate(reflectGateLock);
    if (reflectHolds > 0)
        --reflectHolds;
    reflectGateChanged.notify_all();
}

bool L2SWITCHNODE::BeginReflection()
{
    // A hold spans no message loop of the UI thread, so this wait is short;
    // StopThread ends it too.
    std::unique_lock<std::mutex> gate(reflectGateLock);
    reflectGateChanged.wait(gate, [this] { return reflectHolds == 0 || QuitAsked(); });
    if (reflectHolds != 0)
        return false;
    reflectRunning = true;
    reflectStop = 0;
    reflectStopEvent.Reset();
    reflectionThread = std::this_thread::get_id();
    return true;
}

void L2SWITCHNODE::EndReflection()
{
    std::lock_guard<std::mutex> gate(reflectGateLock);
    reflectionThread = std::thread::id();
    reflectRunning = false;
    reflectGateChanged.notify_all();
}

bool L2SWITCHNODE::InOwnReflection() const
{
    return reflectionThread.load() == std::this_thread::get_id();
}

void L2SWITCHNODE::WorkerThreadProc()
{
    enum { kPoll, kReflect, kFetch, kQuit };
    for (;;) {
        // First signalled in this order wins: poll, check, fetch, quit.
        const int job = platform::WaitForEvents(
            {&pollEvent, &reflectEvent, &fetchInfoEvent, &quitEvent}, platform::kInfinite);
        switch (job) {
        case kPoll:
            RunPoll();
            break;
        case kReflect:
            ReflectConfigProc(reflectParam.load());
            break;
        case kFetch:
            RunInfoFetch();
            break;
        case kQuit:
            // A transaction or a later stop that waits on it must see it too.
            quitEvent.Set();
            return;
        default:
            // The events cannot be waited on: nothing would ever wake the
            // worker again, so it ends instead of spinning.
            return;
        }
    }
}

void L2SWITCHNODE::RunPoll()
{
    SWITCHDATA* d = data;
    if (d && monitoring.load() == 1 && d->modelCode != MODEL_UNKNOWN) {
        bool changed = false;
        const auto note = [&](bool differs) {
            if (differs) {
                changed = true;
                Repaint();
            }
        };
        if (GetModelInfo(d->modelCode).hasFanStatus) {
            const int32_t fan = d->fanAlarm.load();
            GetFanStatus();
            note(d->fanAlarm.load() != fan);
        }
        const int32_t ports = std::min(d->portCount.load(), SWITCH_PORT_MAX);
        for (int32_t p = 0; p < ports; ++p) {
            PORTSTATUS& status = d->portStatus[p];
            const int32_t link = status.linkStatus.load();
            if (!GetPortSpeedStatus(p))
                break;
            note(status.linkStatus.load() != link);
            const int32_t loop = status.loopStatus.load();
            if (!GetLoopDetectPortStatus(p))
                break;
            note(status.loopStatus.load() != loop);
        }
        if (changed)
            Repaint();
    }
    // Poll requests that came in while this one ran are dropped.
    pollEvent.Reset();
}

void L2SWITCHNODE::RunInfoFetch()
{
    struct ITEM {
        std::atomic<int32_t>& fetched;
        int (L2SWITCHNODE::*get)();
    };
    const ITEM items[] = {
        {macFetched, &L2SWITCHNODE::GetSystemMacAddress},
        {firmwareFetched, &L2SWITCHNODE::GetFirmwareRevision},
        {modelFetched, &L2SWITCHNODE::GetModelName},
        {serialFetched, &L2SWITCHNODE::GetSerialNumber},
    };
    bool complete = true;
    for (const ITEM& item : items) {
        if (item.fetched.load() == 0 && (this->*item.get)())
            item.fetched = 1;
        complete = complete && item.fetched.load() == 1;
    }
    if (complete)
        infoComplete = 1;
    fetchInfoPending = 0;
    // A registration may be waiting for this fetch.
    infoFetchedEvent.Set();
}
