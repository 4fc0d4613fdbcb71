#include "switch/L2SwitchNode.h"

#include "switch/SwitchHost.h"
#include "platform/Repaint.h"
#include "platform/Tick.h"
#include "protocol/FunctionTable.h"
#include "protocol/NetInterface.h"
#include "switch/SwitchNodeData.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// The calling thread's own last failure and the node it belongs to, so that
// a caller reads its own error even while another thread fails on the node.
thread_local const L2SWITCHNODE* tlsErrorNode = nullptr;
thread_local ERRORINFO tlsError;

// The calling thread's own last request made while reflecting, and the
// OWNREQUEST (of one node) it belongs to.
thread_local const OWNREQUEST* tlsRequestOwner = nullptr;
thread_local FUNCTIONREQUEST tlsRequest;

// ---- The request engine, as the node uses it ----

// Sends packet to destination; on failure error receives the sender's code
// and detail (this caller's own, whatever other threads send meanwhile).
// stops, when given, end the send before its frame leaves.
int EngineSend(SWITCHPACKET& packet, const uint8_t* destination, platform::Event* reply,
               std::atomic<int32_t>* sequenceOut, int useGivenId, int32_t givenId, ERRORINFO& error,
               const SENDSTOPS* stops = nullptr)
{
    return SwitchHost().SendRequest(packet, destination, reply, sequenceOut, useGivenId, givenId,
                                    error, stops);
}

int EngineTake(SWITCHPACKET* packet, platform::Event* reply)
{
    return SwitchHost().TakeResponse(packet, reply);
}

}  // namespace

// ---- Each thread's last request while reflecting ----

OWNREQUEST::~OWNREQUEST()
{
    Clear();
}

void OWNREQUEST::Set(const FUNCTIONREQUEST& request)
{
    tlsRequestOwner = this;
    tlsRequest = request;
}

FUNCTIONREQUEST OWNREQUEST::Get() const
{
    return tlsRequestOwner == this ? tlsRequest : FUNCTIONREQUEST{};
}

void OWNREQUEST::Clear()
{
    if (tlsRequestOwner == this)
        tlsRequestOwner = nullptr;
}

L2SWITCHNODE::L2SWITCHNODE() = default;

uint64_t L2SWITCHNODE::TakeInstanceId()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

L2SWITCHNODE::~L2SWITCHNODE()
{
    StopThread();
    {
        platform::Lock lock(csWaiters);
        for (platform::Event* event : waiterEvents)
            delete event;
        waiterEvents.clear();
        for (platform::Event* event : spareWaiterEvents)
            delete event;
        spareWaiterEvents.clear();
    }
    delete ownData;  // never data: a bound record belongs to the configuration data
    ownData = nullptr;
    if (tlsErrorNode == this)
        tlsErrorNode = nullptr;
}

// ---- Errors ----

ERRORINFO L2SWITCHNODE::GetLastError() const
{
    if (tlsErrorNode == this)
        return tlsError;
    platform::Lock lock(csError);
    return lastError;
}

void L2SWITCHNODE::SetLastError(int32_t code, const std::string& text)
{
    {
        platform::Lock lock(csError);
        lastError.Set(code, text);
    }
    tlsErrorNode = this;
    tlsError.Set(code, text);
}

void L2SWITCHNODE::SetLastError(const ERRORINFO& error)
{
    SetLastError(error.code, error.text);
}

// ---- Transactions ----

int L2SWITCHNODE::Transact(SWITCHPACKET& packet, int waitForResponse, int tries, int useGivenId,
                           int32_t givenId)
{
    if (abortRequests.load()) {
        SetLastError(ERR_WINDOW_CLOSED);
        return 0;
    }
    if (!data) {
        // No record means no destination; nothing can be sent.
        SetLastError(ERR_NO_RESPONSE);
        return 0;
    }
    // A configuration check asked to stop sends nothing more, nor does a
    // node whose worker is being stopped.
    const bool ofReflection = InOwnReflection();
    if (ofReflection && reflectStop.load()) {
        SetLastError(ERR_SEND_INTERRUPTED);
        return 0;
    }
    if (QuitAsked()) {
        SetLastError(ERR_WINDOW_CLOSED);
        return 0;
    }

    // One reply event per thread, kept for its next transaction: a thread
    // runs one transaction at a time, every registration starts it unset,
    // and TakeResponse returns only once no answer is still setting it.
    static thread_local platform::Event reply(platform::Event::Mode::AutoReset);
    uint32_t signalsSeen = 0;
    platform::Event* waiter = AddWaiterEvent(&signalsSeen);
    // Wait set in this order: reply, waiter, quitEvent, and for the check's
    // own requests its stop. Without a waiter event the transaction still
    // runs, waiting on the others.
    std::array<platform::Event*, 4> waitSet{&reply};
    size_t waitCount = 1;
    const int waiterIndex = waiter ? 1 : -1;
    if (waiter)
        waitSet[waitCount++] = waiter;
    const int quitIndex = static_cast<int>(waitCount);
    waitSet[waitCount++] = &quitEvent;
    // Beyond every wait result when the set has no stop.
    const int stopIndex = static_cast<int>(waitCount) + (ofReflection ? 0 : 1);
    if (ofReflection)
        waitSet[waitCount++] = &reflectStopEvent;

    // A send held up by another thread's stalled one leaves its wait once a
    // stop has come meanwhile: one of the stops' events signalled (each
    // looked at, none taken), or their flags, read without a system call.
    // (Two pointers captured: the function keeps them without an allocation.)
    struct {
        const platform::Event* waiter;
        uint32_t signalsSeen;
        bool ofReflection;
    } const own{waiter, signalsSeen, ofReflection};
    const SENDSTOPS stops{
        std::span<platform::Event* const>(waitSet.data() + 1, waitCount - 1), [this, &own] {
            return (own.waiter && waiterSignals.load() != own.signalsSeen) ||
                   quitAsked.load() != 0 || (own.ofReflection && reflectStop.load()) ||
                   abortRequests.load() != 0;
        }};
    ERRORINFO sendError;  // the latest failed send of this transaction
    bool lastSendFailed = false;
    int ok = 0;
    ERRORINFO failure{ERR_NO_RESPONSE, {}};
    // True when woken names one of the stops, whose failure it then records:
    // the waiter or the check's stop interrupt, quitEvent closes.
    const auto stoppedBy = [&](int woken) {
        if (woken == waiterIndex || woken == stopIndex) {
            failure.Set(ERR_SEND_INTERRUPTED, sendError.text);
            return true;
        }
        if (woken == quitIndex) {
            quitEvent.Set();  // the worker, and other transactions, must still see it
            failure.Set(ERR_WINDOW_CLOSED, sendError.text);
            return true;
        }
        return false;
    };

    if (tries < 1) {
        failure.Set(ERR_NO_RESPONSE);
    } else {
        bool ended = false;
        for (int attempt = 0; attempt < tries && !ended; ++attempt) {
            ERRORINFO error;
            // A send that waits for nothing registers no waiting request:
            // nobody would ever take it, and its reply event dies with us.
            platform::Event* replyEvent = waitForResponse == 1 ? &reply : nullptr;
            if (!EngineSend(packet, data->macAddress, replyEvent, nullptr, useGivenId, givenId,
                            error, &stops)) {
                sendError = error;
                lastSendFailed = true;
                // A stalled sender fails only at its deadline: before the
                // next try the stops are looked at, so that a stop ends the
                // transaction within one send.
                const int woken = platform::WaitForEvents(
                    std::span<platform::Event* const>(waitSet.data() + 1, waitCount - 1), 0);
                if (stoppedBy(woken < 0 ? woken : woken + 1)) {
                    ended = true;
                } else if (abortRequests.load()) {
                    failure.Set(ERR_WINDOW_CLOSED, sendError.text);
                    ended = true;
                }
                continue;  // else the next try at once, no wait
            }
            lastSendFailed = false;
            if (waitForResponse != 1) {
                ok = 1;
                break;
            }
            const int woken = platform::WaitForEvents(
                std::span<platform::Event* const>(waitSet.data(), waitCount), TRANSACTION_WAIT_MS);
            if (woken == 0) {
                if (EngineTake(&packet, &reply)) {
                    ok = 1;
                    break;
                }
            } else if (stoppedBy(woken)) {
                EngineTake(nullptr, &reply);
                ended = true;
            } else {
                // Time-out or a failed wait. A response that slipped in after
                // the wait gave up is still taken rather than sent for again.
                if (EngineTake(&packet, &reply)) {
                    ok = 1;
                    break;
                }
            }
        }
        if (!ok && !ended) {
            if (lastSendFailed)
                failure = sendError;
            else
                failure.Set(ERR_NO_RESPONSE, sendError.text);
        }
    }

    RemoveWaiterEvent(waiter, signalsSeen);
    if (!ok)
        SetLastError(failure);
    return ok;
}

int L2SWITCHNODE::SendFunctionRequest(const FUNCTIONREQUEST& request, FUNCTIONRESPONSE* response)
{
    if (!data) {
        SetLastError(ERR_NO_RESPONSE);
        return 0;
    }
    int32_t expectedIdle = SWSTATE_IDLE;
    data->state.compare_exchange_strong(expectedIdle, SWSTATE_REQUEST);

    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_FUNCTION_REQUEST;
    packet.body.functionRequest = request;
    const bool reflectingNow = data->state.load() == SWSTATE_REFLECTING;
    if (reflectingNow)
        lastRequest.Set(request);

    if (request.operation == OP_SET || request.operation == OP_SET_DEFAULT) {
        platform::Lock lock(csPending);
        settingChangePending = 1;
        settingChangeTick = platform::GetTickCount();
    }

    const int32_t id = SwitchHost().GetNextRequestId();
    int ok = Transact(packet, response ? 1 : 0,
                      reflectingNow ? REFLECTING_REQUEST_TRIES : FUNCTION_REQUEST_TRIES, 1, id);
    if (ok && response) {
        if (packet.applicationNumber == MSG_FUNCTION_RESPONSE) {
            *response = packet.body.functionResponse;
        } else {
            SetLastError(ERR_RX_BAD_APPLICATION);
            ok = 0;
        }
    }

    int32_t expectedRequest = SWSTATE_REQUEST;
    data->state.compare_exchange_strong(expectedRequest, SWSTATE_IDLE);
    return ok;
}

int L2SWITCHNODE::CheckFunctionResponse(const FUNCTIONRESPONSE& response, const FUNCTIONINFO* entry,
                                        int32_t operation)
{
    if (response.result == RESULT_OK) {
        const int32_t expected =
            operation == OP_GET ? (entry ? entry->valueType : -1) : int32_t{VALUE_NULL};
        if (response.valueType == expected)
            return 1;
        SetLastError(ERR_ILLEGAL_RESPONSE_VALUE);
        return 0;
    }
    if (response.result >= RESULT_BUSY && response.result <= RESULT_ILLEGAL_PARAMETER)
        SetLastError(10 + response.result);
    else
        SetLastError(ERR_FATAL);
    return 0;
}

int L2SWITCHNODE::FirmwareRequest(int32_t kind, int32_t expected, const FIRMWAREBLOCK* block,
                                  int32_t* result, int32_t stateDuring)
{
    if (!data) {
        SetLastError(ERR_NO_RESPONSE);
        return 0;
    }
    if (stateDuring >= 0)
        data->state = stateDuring;

    SWITCHPACKET packet{};
    packet.applicationNumber = kind;
    if (block)
        packet.body.firmwareBlock = *block;

    const int32_t id = SwitchHost().GetNextRequestId();
    int ok = Transact(packet, result ? 1 : 0, FIRMWARE_REQUEST_TRIES, 1, id);
    if (ok && result) {
        if (packet.applicationNumber == expected) {
            *result = packet.body.resultBody.result;
        } else {
            SetLastError(ERR_RX_BAD_APPLICATION);
            ok = 0;
        }
    }
    if (!ok && stateDuring >= 0)
        data->state = SWSTATE_IDLE;
    return ok;
}

int L2SWITCHNODE::FirmwarePrepare(int32_t* result)
{
    return FirmwareRequest(MSG_FIRMWARE_PREPARE_REQUEST, MSG_FIRMWARE_PREPARE_RESPONSE, nullptr,
                           result, SWSTATE_FW_PREPARE);
}

int L2SWITCHNODE::FirmwareSendBlock(const FIRMWAREBLOCK& block, int32_t* result)
{
    return FirmwareRequest(MSG_FIRMWARE_DATA_REQUEST, MSG_FIRMWARE_DATA_RESPONSE, &block, result,
                           SWSTATE_FW_TRANSFER);
}

int L2SWITCHNODE::FirmwareAbort(int32_t* result)
{
    return FirmwareRequest(MSG_FIRMWARE_ABORT_REQUEST, MSG_FIRMWARE_ABORT_RESPONSE, nullptr, result,
                           -1);
}

// ---- Waiters ----

platform::Event* L2SWITCHNODE::AddWaiterEvent(uint32_t* signalsSeen)
{
    {
        platform::Lock lock(csWaiters);
        if (!spareWaiterEvents.empty()) {
            platform::Event* event = spareWaiterEvents.back();
            spareWaiterEvents.pop_back();
            waiterEvents.push_back(event);
            if (signalsSeen)
                *signalsSeen = waiterSignals.load();
            return event;
        }
    }
    auto* event = new platform::Event(platform::Event::Mode::AutoReset);
    if (!event->IsValid()) {
        delete event;
        return nullptr;
    }
    platform::Lock lock(csWaiters);
    waiterEvents.push_back(event);
    if (signalsSeen)
        *signalsSeen = waiterSignals.load();
    return event;
}

void L2SWITCHNODE::RemoveWaiterEvent(platform::Event* event, std::optional<uint32_t> signalsSeen)
{
    if (!event)
        return;
    platform::Lock lock(csWaiters);
    waiterEvents.remove(event);
    // Kept for the next transaction; a signal that came after this one had
    // ended must not end that one. Out of the list, nothing sets it again.
    // Without a signal since it joined the list it is not set.
    if (!signalsSeen || waiterSignals.load() != *signalsSeen)
        event->Reset();
    spareWaiterEvents.push_back(event);
}

void L2SWITCHNODE::SignalAllWaiters()
{
    platform::Lock lock(csWaiters);
    waiterSignals.fetch_add(1);
    for (platform::Event* event : waiterEvents)
        event->Set();
}

void L2SWITCHNODE::AbortAllRequests()
{
    abortRequests = 1;
    SignalAllWaiters();
}

// ---- Flags and counters ----

int L2SWITCHNODE::IsSettingChangePending()
{
    return IsSettingChangePending(platform::GetTickCount());
}

int L2SWITCHNODE::IsSettingChangePending(uint32_t now)
{
    platform::Lock lock(csPending);
    // Unsigned difference: right across the counter's wrap.
    if (settingChangePending && now - settingChangeTick > SETTING_CHANGE_HOLD_MS)
        settingChangePending = 0;
    return settingChangePending;
}

void L2SWITCHNODE::MarkAlive()
{
    platform::Lock poll(csPoll);
    platform::Lock answer(csPollAnswer);
    pollsAnswered = pollsSent;
}

bool L2SWITCHNODE::QuitAsked() const
{
    return quitAsked.load() != 0;
}

void L2SWITCHNODE::AskThreadToStop()
{
    // Asked once: whoever consumes quitEvent sets it again.
    if (!workerThread.joinable() || quitAsked.exchange(1) != 0)
        return;
    quitEvent.Set();
    {
        // A check that waits to begin ends on the stop.
        std::lock_guard<std::mutex> gate(reflectGateLock);
        reflectGateChanged.notify_all();
    }
}

void L2SWITCHNODE::StopThread()
{
    if (!workerThread.joinable())
        return;
    AskThreadToStop();
    if (workerThread.get_id() == std::this_thread::get_id()) {
        // The worker stopping itself cannot wait for itself; it ends on its own.
        workerThread.detach();
        return;
    }
    workerThread.join();
}

void L2SWITCHNODE::Repaint()
{
    platform::RequestRepaint(iconWnd.load());
}

void L2SWITCHNODE::InvalidateIcon()
{
    Repaint();
}

// ---- Notices ----

void L2SWITCHNODE::SetPortLinkStatus(int32_t port, int32_t linkStatus)
{
    if (!data || port < 0 || port >= SWITCH_PORT_MAX)
        return;
    data->portStatus[port].linkStatus = linkStatus;
    Repaint();
}

void L2SWITCHNODE::ClearPortLinkStatus(int32_t port)
{
    if (!data || port < 0 || port >= SWITCH_PORT_MAX)
        return;
    data->portStatus[port].linkStatus = LINK_DOWN;
    Repaint();
}

void L2SWITCHNODE::OnFanAlarm()
{
    if (!data)
        return;
    data->fanAlarm = 1;
    Repaint();
    SwitchHost().OnSwitchEquipmentChanged(this);
}

void L2SWITCHNODE::SetPortLoopDetected(int32_t port)
{
    if (!data || port < 0 || port >= SWITCH_PORT_MAX)
        return;
    data->portStatus[port].loopStatus = LOOP_STATUS_LINKDOWN;
    Repaint();
}

// ---- The record in use ----

SWITCHDATA* L2SWITCHNODE::GetOwnData()
{
    if (!ownData)
        ownData = new SWITCHDATA();
    return ownData;
}

void L2SWITCHNODE::AttachData(SWITCHDATA* record, QObject* window)
{
    // The worker reads the pointer without a lock: a registration that binds
    // the record already in use again writes nothing.
    if (data != record)
        data = record;
    iconWnd = window;
    if (record)
        RefreshRecordDerivedFields(*record);
}

void L2SWITCHNODE::UpdateModelInfo()
{
    if (data)
        UpdateRecordModelInfo(*data);
}

void L2SWITCHNODE::SetMacAddress(const uint8_t* mac)
{
    if (data && mac)
        SetRecordMacAddress(*data, mac);
}

void L2SWITCHNODE::RewriteToFactoryDefaults()
{
    if (!data)
        return;
    SWITCHDATA& live = *data;
    const CRecordReadersLock readers;
    uint8_t mac[MAC_ADDRESS_SIZE];
    std::memcpy(mac, live.macAddress, sizeof mac);
    const std::string modelName = live.modelName.Get();
    const std::string serialNumber = live.serialNumber.Get();
    const std::string firmwareRevision = live.firmwareRevision.Get();
    live.SetDefaults();
    SetMacAddress(mac);
    live.modelName = modelName;
    live.serialNumber = serialNumber;
    live.firmwareRevision = firmwareRevision;
    UpdateModelInfo();
    // With model and serial back, the default system name is made again.
    NormalizeSwitchData(live);
    live.modelCode = 0;
}

void L2SWITCHNODE::UpdateSettingsChecksum(int syncToo)
{
    if (data)
        UpdateRecordSettingsChecksum(*data, syncToo);
}

// ---- Requests to every switch ----

int SendSearchRequest(const SEARCHREQUEST& body, std::atomic<int32_t>* sequenceId, ERRORINFO* error)
{
    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_SEARCH_REQUEST;
    packet.body.searchRequest = body;
    ERRORINFO failure;
    const int sent = EngineSend(packet, kRequestMulticast, nullptr, sequenceId, 0, 0, failure);
    if (!sent && error)
        *error = failure;
    return sent;
}

int SendLeaveNotice(ERRORINFO* error)
{
    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_LEAVE_NOTICE;
    ERRORINFO failure;
    const int sent = EngineSend(packet, kRequestMulticast, nullptr, nullptr, 0, 0, failure);
    if (!sent && error)
        *error = failure;
    return sent;
}
