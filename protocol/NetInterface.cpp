#include "protocol/NetInterface.h"

#include "platform/NetAdapters.h"
#include "platform/Tick.h"
#include "platform/ThreadName.h"
#include "platform/wirehelper/WireRelay.h"

#include <pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {

// Window messages posted to the application (its UM_FATAL_COMM_ERROR and
// UM_FRAMES_RECEIVED); the numbers are fixed by the application's list.
constexpr uint32_t kMsgFatalCommError = 0x501;
constexpr uint32_t kMsgFramesReceived = 0x502;

// The helper's kernel filter lets through what the capture thread keeps,
// and it sends what SendPacket builds.
static_assert(std::equal(std::begin(kResponseMulticast), std::end(kResponseMulticast),
                         std::begin(wirehelper::kAcceptedDestination)));
static_assert(std::equal(std::begin(kRequestMulticast), std::end(kRequestMulticast),
                         std::begin(wirehelper::kSentDestination)));
static_assert(kProtocolEtherType == wirehelper::kAcceptedEtherType);
static_assert(kMaxSendFrameOctets == wirehelper::kMaxSentFrameOctets);
static_assert(kRecvFrameOctets < wirehelper::kMaxRelayedFrameOctets);

constexpr int kReadTimeoutMs = 50;
// Frames taken in one go before the control events are looked at again;
// without immediate mode all that arrived during one time-out, up to the
// larger number.
constexpr int kReadBatch = 64;
constexpr int kBufferedReadBatch = 4096;
// Result posted with UM_FATAL_COMM_ERROR for a read error (libpcap's
// PCAP_ERROR, as the Windows tool reported it).
constexpr intptr_t kReadErrorResult = PCAP_ERROR;
// The helper sends at once; a send whose answer has not come by then has
// failed, but the helper is kept: one that ended closes its end of the pair.
constexpr int kSendAnswerWaitMs = 2000;

// Capture devices that libpcap lists but that are no Ethernet adapter.
constexpr std::string_view kPseudoDevices[] = {"any", "nflog", "nfqueue", "bluetooth-monitor"};
constexpr std::string_view kPseudoDevicePrefixes[] = {"dbus-"};

constexpr const char* kNoAddressText = "---.---.---.---";

bool IsPseudoDevice(std::string_view name)
{
    for (std::string_view p : kPseudoDevices) {
        if (name == p)
            return true;
    }
    for (std::string_view p : kPseudoDevicePrefixes) {
        if (name.starts_with(p))
            return true;
    }
    return false;
}

}  // namespace

std::string CNetInterface::ExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, static_cast<size_t>(n));
}

CNetInterface::CNetInterface(bool immediateMode_) : immediateMode(immediateMode_) {}

CNetInterface::~CNetInterface()
{
    Close();
}

void CNetInterface::SetMessagePoster(MessagePoster newPoster)
{
    std::lock_guard<std::mutex> lock(posterLock);
    poster = std::move(newPoster);
}

void CNetInterface::SetFrameHandler(FrameHandler handler)
{
    std::lock_guard<std::mutex> lock(posterLock);
    frameHandler = std::move(handler);
}

void CNetInterface::SetLogFolder(const std::string& folder)
{
    platform::Lock lock(logLock);
    logFolder = folder;
}

void CNetInterface::PostToApp(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::mutex> lock(posterLock);
    if (poster)
        poster(message, wParam, lParam);
}

int CNetInterface::EnumAdapters()
{
    pcap_if_t* devices = nullptr;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    if (pcap_findalldevs(&devices, errbuf) != 0) {
        lastError.Set(ERR_DEVICE_SEARCH_FAILED, errbuf);
        return 0;
    }
    {
        platform::Lock lock(adapterLock);
        adapters.clear();
    }
    if (!devices) {
        lastError.Set(ERR_NETWORK_UNAVAILABLE);
        return 0;
    }
    std::vector<platform::NETADAPTER> list;
    std::vector<NIFINFO> found;
    int errorNumber = 0;
    if (!platform::ListNetAdapters(list, errorNumber)) {
        pcap_freealldevs(devices);
        lastError.Set(errorNumber == ENOMEM ? ERR_MEMORY_EXHAUSTED : ERR_ADAPTER_SEARCH_FAILED);
        return 0;
    }

    for (pcap_if_t* dev = devices; dev; dev = dev->next) {
        if (!dev->name || IsPseudoDevice(dev->name))
            continue;
        const auto match = std::find_if(list.begin(), list.end(), [&](const auto& a) {
            return platform::IsEthernetAdapter(a) && a.name == dev->name;
        });
        if (match == list.end())
            continue;
        NIFINFO info;
        info.deviceName = dev->name;
        info.description = dev->description ? dev->description : "";
        info.ipAddress = kNoAddressText;
        for (const auto& address : match->unicastAddresses) {
            if (platform::IsDisplayAddress(address))
                info.ipAddress = address.text;
        }
        std::copy_n(match->physicalAddress.begin(),
                    std::min(match->physicalAddress.size(), sizeof info.physicalAddress),
                    info.physicalAddress);
        found.push_back(std::move(info));
    }
    pcap_freealldevs(devices);
    platform::Lock lock(adapterLock);
    adapters = std::move(found);
    return 1;
}

bool CNetInterface::CopyAdapter(int index, NIFINFO& adapter)
{
    platform::Lock lock(adapterLock);
    const int i = index < 0 ? selectedIndex : index;
    if (i < 0 || static_cast<size_t>(i) >= adapters.size())
        return false;
    adapter = adapters[static_cast<size_t>(i)];
    return true;
}

int CNetInterface::GetMacAddress(uint8_t* mac, int index)
{
    return GetMacAddress(mac, index, lastError);
}

int CNetInterface::GetMacAddress(uint8_t* mac, int index, ERRORINFO& error)
{
    std::memset(mac, 0, 6);
    NIFINFO adapter;
    if (!CopyAdapter(index, adapter)) {
        error.Set(ERR_DEVICE_INDEX_RANGE);
        return 0;
    }
    std::memcpy(mac, adapter.physicalAddress, 6);
    return 1;
}

int CNetInterface::OpenAdapter()
{
    NIFINFO chosen;
    if (!CopyAdapter(-1, chosen)) {
        lastError.Set(ERR_DEVICE_NOT_SELECTED);
        return 0;
    }
    const bool wasRunning = captureThread.joinable();
    if (wasRunning && captureHandle >= 0)
        StopCaptureThread();
    CloseHandles();
    openAdapter = std::move(chosen);
    HELPERLINK link;
    if (!StartHelper(openAdapter.deviceName, link, lastError, textLanguage.load()))
        return 0;
    captureHandle = link.receive;
    helperPid = link.pid;
    // Not yet waited for, so the number still names this helper.
    helperProcess = static_cast<int>(syscall(SYS_pidfd_open, link.pid, 0));
    {
        platform::Lock lock(sendLock);
        sendHandle = link.request;
    }
    if (wasRunning)
        return StartCapture();
    return 1;
}

int CNetInterface::Close()
{
    StopCaptureThread();
    CloseHandles();
    return 1;
}

void CNetInterface::CloseHandles()
{
    if (captureHandle >= 0) {
        close(captureHandle);
        captureHandle = -1;
    }
    bool openedMissedAnswer = false;
    {
        platform::Lock lock(sendLock);
        // The request pair in use is the opened helper's own.
        openedMissedAnswer = answerMissed && sendHandle >= 0 && sendHelperPid < 0;
        CloseSendHandle();
    }
    // Both its ends are closed: the helper ends.
    EndOpenedHelper(openedMissedAnswer);
}

void CNetInterface::EndOpenedHelper(bool missedAnswer)
{
    EndHelper(helperPid, missedAnswer);
    helperPid = -1;
    if (helperProcess >= 0) {
        close(helperProcess);
        helperProcess = -1;
    }
}

void CNetInterface::StopCaptureThread()
{
    if (!captureThread.joinable())
        return;
    controlEvents[0].Set();
    captureThread.join();
    captureRunning = false;
    controlEvents[0].Reset();
}

int CNetInterface::StartCapture()
{
    if (captureHandle < 0) {
        lastError.Set(ERR_DEVICE_NOT_OPEN);
        return 0;
    }
    StopCaptureThread();
    {
        platform::Lock lock(queueLock);
        receiveQueue.clear();
    }
    // The new thread starts unpaused, also when a pause came in while the
    // old one was already stopping.
    controlEvents[0].Reset();
    controlEvents[1].Reset();
    try {
        captureThread = std::thread(&CNetInterface::CaptureThreadEntry, this);
    } catch (const std::system_error&) {
        lastError.Set(ERR_CAPTURE_THREAD_FAILED);
        return 0;
    }
    captureRunning = true;
    return 1;
}

int CNetInterface::StopCapture()
{
    if (captureHandle >= 0)
        StopCaptureThread();
    return 1;
}

int CNetInterface::PauseCapture()
{
    if (captureHandle < 0) {
        lastError.Set(ERR_DEVICE_NOT_OPEN);
        return 0;
    }
    if (captureThread.joinable())
        controlEvents[1].Set();
    return 1;
}

unsigned CNetInterface::CaptureThreadEntry(CNetInterface* self)
{
    platform::NameThisThread("qvr-capture");
    self->CaptureThreadProc();
    return 0;
}

void CNetInterface::CaptureThreadProc()
{
    const int fd = captureHandle;  // not replaced while this thread runs
    const bool immediate = immediateMode;
    platform::Event* events[] = {&controlEvents[0], &controlEvents[1]};
    bool paused = false;
    // The helper's end is the usual reason for a pause: the paused thread
    // reaps it once it has ended (its pidfd, helperProcess, is readable),
    // so that it does not stay a zombie until the adapter is closed.
    FrameHandler handler;
    {
        std::lock_guard<std::mutex> lock(posterLock);
        handler = frameHandler;
    }

    for (;;) {
        if (paused) {
            // Reads nothing more; only a stop ends the thread.
            platform::Event* stop[] = {&controlEvents[0]};
            if (platform::WaitForEventsOrFd(stop, helperProcess, platform::kInfinite) != 1)
                return;
            // The helper ended: reaped, and its pidfd, readable from now on,
            // closed, so that no capture started later waits on it (or reaps
            // with a number that names no helper any more).
            EndOpenedHelper();
            continue;
        }
        // In immediate mode the thread sleeps until a frame, the end of the
        // helper's capture or a control event comes: nothing wakes it at
        // idle (the helper itself watches a link that is down). Without
        // immediate mode it takes what arrived once per read time-out, so a
        // stop or pause is seen within one.
        const int woken = immediate ? platform::WaitForEventsOrFd(events, fd, platform::kInfinite)
                                    : platform::WaitForEvents(events, kReadTimeoutMs);
        if (woken == 0)
            return;
        if (woken == 1) {
            paused = true;
            continue;
        }
        // The descriptor is readable, or one more time-out has passed.
        bool failed = woken == platform::kWaitFailed;
        if (!failed)
            failed = ReadFrames(fd, immediate ? kReadBatch : kBufferedReadBatch, handler) < 0;
        if (failed) {
            PostToApp(kMsgFatalCommError, 0, kReadErrorResult);
            paused = true;
        }
    }
}

int CNetInterface::ReadFrames(int fd, int limit, const FrameHandler& handler)
{
    int queued = 0;
    for (int taken = 0; taken < limit; ++taken) {
        struct {
            wirehelper::RELAYHEADER relay;
            uint8_t frame[wirehelper::kMaxRelayedFrameOctets];
        } datagram;
        const ssize_t got = recv(fd, &datagram, sizeof datagram, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        // The helper stopped capturing (its adapter went) or ended.
        if (got <= 0)
            return -1;
        ++deliveredFrames;
        const uint32_t* header = datagram.relay.header;
        const uint32_t n = header[3];
        // Longer than any message of the protocol: it would not fit the record.
        const bool accepted = got >= static_cast<ssize_t>(sizeof datagram.relay) &&
                              n <= kRecvFrameOctets && header[2] == n &&
                              static_cast<size_t>(got) == sizeof datagram.relay + n &&
                              IsAcceptedFrame(datagram.frame, n);
        if (!accepted)
            continue;
        RECVBUFFERDATA frame;
        std::copy_n(header, 4, frame.header);
        std::memcpy(frame.data, datagram.frame, n);
        {
            platform::Lock lock(queueLock);
            receiveQueue.push_back(frame);
        }
        ++queued;
        if (receiveLogEnabled == 1)
            WritePacketLog(frame.data, static_cast<int>(n), kRecvLogName);
        if (handler)
            handler();
        else if (notifyEvent)
            notifyEvent->Set();
        else
            PostToApp(kMsgFramesReceived, 0, 0);
    }
    return queued;
}

bool CNetInterface::IsAcceptedFrame(const uint8_t* frame, size_t length)
{
    return length >= static_cast<size_t>(kEthernetHeaderOctets) &&
           std::memcmp(frame, kResponseMulticast, 6) == 0 &&
           frame[12] == (kProtocolEtherType >> 8) && frame[13] == (kProtocolEtherType & 0xFF);
}

void CNetInterface::CloseSendHandle()
{
    if (sendHandle >= 0) {
        close(sendHandle);
        sendHandle = -1;
    }
    EndHelper(sendHelperPid, answerMissed);
    sendHelperPid = -1;
    answerMissed = false;
}

int CNetInterface::OpenSendHandle(const std::string& deviceName, ERRORINFO& error)
{
    if (sendHandle >= 0)
        return 1;
    // A helper for sending alone: it stops capturing when it finds the
    // receive pair closed.
    HELPERLINK link;
    if (!StartHelper(deviceName, link, error, textLanguage.load()))
        return 0;
    close(link.receive);
    sendHandle = link.request;
    sendHelperPid = link.pid;
    return 1;
}

bool CNetInterface::SendThroughHelper(wirehelper::SENDREQUEST& request, int length,
                                      bool& helperLost)
{
    helperLost = false;
    // A stop does not wait again for a helper that let a deadline pass.
    if (answerMissed && stopping)
        return false;
    request.sequence = ++sendSequence;
    const auto size = static_cast<ssize_t>(wirehelper::kSendRequestHeaderOctets + length);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendAnswerWaitMs);
    const auto msLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(left.count(), 0));
    };
    // Handed over without blocking: a helper that reads nothing fills the
    // pair, and the send then waits for room only until its deadline.
    ssize_t sent;
    for (;;) {
        sent = send(sendHandle, &request, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0 || (errno != EINTR && errno != EAGAIN))
            break;
        pollfd room{sendHandle, POLLOUT, 0};
        if (errno == EAGAIN && poll(&room, 1, msLeft()) == 0) {
            // Full until the deadline: failed as without an answer.
            answerMissed = true;
            return false;
        }
    }
    if (sent != size) {
        // The helper's end is closed: it ended.
        helperLost = sent < 0 && (errno == EPIPE || errno == ECONNRESET);
        return false;
    }
    // Answers of earlier sends that gave up waiting come first; they are
    // passed over.
    wirehelper::SENDREPLY reply;
    for (int waitMs = msLeft();;) {
        const ssize_t n = ReceiveFromHelper(sendHandle, &reply, sizeof reply, waitMs);
        if (n == 0) {
            // The helper ended: its end of the pair closed.
            helperLost = true;
            return false;
        }
        // No answer in time: the send failed, but the helper lives (its end
        // would have closed) and is kept; its late answer carries this
        // send's number and is passed over by a later send.
        if (n != static_cast<ssize_t>(sizeof reply)) {
            answerMissed = true;
            return false;
        }
        if (reply.sequence == request.sequence)
            break;
        waitMs = msLeft();
    }
    answerMissed = false;
    // A send socket whose adapter went is bound to nothing: the next send
    // starts a new helper. One whose link is down works again once it is up.
    helperLost = reply.status == wirehelper::SEND_FAILED &&
                 (reply.errorNumber == ENXIO || reply.errorNumber == ENODEV);
    return reply.status == wirehelper::SEND_OK;
}

int CNetInterface::SendPacket(const uint8_t* message, int count)
{
    ERRORINFO error;
    const int ok = SendPacket(message, count, error);
    if (!ok) {
        platform::Lock lock(sendLock);
        lastError = error;
    }
    return ok;
}

int CNetInterface::SendPacket(const uint8_t* message, int count, ERRORINFO& error)
{
    NIFINFO adapter;
    if (!CopyAdapter(-1, adapter)) {
        error.Set(ERR_DEVICE_NOT_SELECTED);
        return 0;
    }
    if (!captureRunning) {
        error.Set(ERR_CAPTURE_THREAD_MISSING);
        return 0;
    }
    if (count < 0 || count > kMaxSendMessageOctets || (count > 0 && !message)) {
        error.Set(ERR_BUFFER_EXHAUSTED);
        return 0;
    }

    platform::Lock lock(sendLock);
    wirehelper::SENDREQUEST request;
    uint8_t* frame = request.frame;
    std::memcpy(frame, kRequestMulticast, 6);
    std::memcpy(frame + 6, adapter.physicalAddress, 6);
    frame[12] = kProtocolEtherType >> 8;
    frame[13] = kProtocolEtherType & 0xFF;
    if (count > 0)
        std::memcpy(frame + kEthernetHeaderOctets, message, static_cast<size_t>(count));
    const int length = count + kEthernetHeaderOctets;

    if (!OpenSendHandle(adapter.deviceName, error))
        return 0;
    bool helperLost = false;
    if (!SendThroughHelper(request, length, helperLost)) {
        if (helperLost)
            CloseSendHandle();
        // The result libpcap gives for a failed send, as the Windows tool
        // reported it; also for a frame the helper refused.
        error.Set(ERR_TRANSMIT_FAILED, "code=-1");
        return 0;
    }
    if (sendLogEnabled == 1)
        WritePacketLog(frame, length, kSendLogName);
    return 1;
}

int CNetInterface::GetPacketCount()
{
    platform::Lock lock(queueLock);
    return static_cast<int>(receiveQueue.size());
}

int CNetInterface::ReadPacket(uint8_t* buffer, int capacity)
{
    platform::Lock lock(queueLock);
    if (receiveQueue.empty())
        return 0;
    const RECVBUFFERDATA& frame = receiveQueue.front();
    // Never past what was stored, whatever the wire length says.
    const uint32_t stored =
        std::min({frame.header[2], frame.header[3], static_cast<uint32_t>(kRecvFrameOctets)});
    int count = static_cast<int>(stored) - kEthernetHeaderOctets;
    count = std::max(0, std::min(capacity, count));
    if (count > 0)
        std::memcpy(buffer, frame.data + kEthernetHeaderOctets, static_cast<size_t>(count));
    receiveQueue.pop_front();
    return count;
}

std::string CNetInterface::FormatPacketLogLine(const uint8_t* frame, int count, int year, int month,
                                               int day, int hour, int minute, int second,
                                               int32_t tick)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d(%d) ", year % 100, month, day,
                  hour, minute, second, tick);
    std::string line = text;
    line.reserve(line.size() + static_cast<size_t>(std::max(count, 0)) * 2 + 3);

    static constexpr char kHex[] = "0123456789ABCDEF";
    int at = 0;
    auto hex = [&](int n) {
        for (int i = 0; i < n; ++i, ++at) {
            line += kHex[frame[at] >> 4];
            line += kHex[frame[at] & 0x0F];
        }
    };
    // Destination, source and EtherType each as a group of their own, then the message.
    for (int group : {6, 6, 2}) {
        if (count - at >= group) {
            hex(group);
            line += ' ';
        }
    }
    hex(count - at);
    return line;
}

std::string CNetInterface::LogFilePath(const char* fileName)
{
    std::string folder = logFolder;
    if (folder.empty()) {
        folder = ExecutablePath();
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    }
    return folder + "/" + fileName;
}

void CNetInterface::WritePacketLog(const uint8_t* frame, int count, const char* fileName)
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::string line = FormatPacketLogLine(frame, count, local.tm_year + 1900, local.tm_mon + 1,
                                           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                           static_cast<int32_t>(platform::GetTickCount()));
    line += "\r\n";  // the Windows tool's text-mode line end

    platform::Lock lock(logLock);
    FILE* file = std::fopen(LogFilePath(fileName).c_str(), "ab");
    if (!file)
        return;  // a log that cannot be opened loses its line
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}
