#include "protocol/NetInterface.h"

#include "platform/NetAdapters.h"
#include "platform/Tick.h"
#include "platform/ThreadName.h"

#include <pcap.h>

#include <algorithm>
#include <cerrno>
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

constexpr int kSnapLength = 65536;
constexpr int kReadTimeoutMs = 50;
// Frames taken from the library in one go before the control events are
// looked at again.
constexpr int kReadBatch = 64;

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

std::string ExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, static_cast<size_t>(n));
}

// The path as one shell word, so the command can be pasted as it stands.
std::string ShellWord(const std::string& text)
{
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("/._+-,:=@%", c) != nullptr;
    });
    if (plain)
        return text;
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

// Detail of ERR_DEVICE_OPEN_FAILED for a lack of rights: what is missing and
// the command that grants it to this very binary.
std::string MissingCapabilityText()
{
    return "the capability CAP_NET_RAW is missing; grant it once with: "
           "sudo setcap cap_net_raw+eip " +
           ShellWord(ExecutablePath());
}

}  // namespace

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
    adapters.clear();
    if (!devices) {
        lastError.Set(ERR_NETWORK_UNAVAILABLE);
        return 0;
    }
    std::vector<platform::NETADAPTER> list;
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
        adapters.push_back(std::move(info));
    }
    pcap_freealldevs(devices);
    return 1;
}

int CNetInterface::GetMacAddress(uint8_t* mac, int index)
{
    std::memset(mac, 0, 6);
    const int i = index < 0 ? selectedIndex : index;
    if (i < 0 || static_cast<size_t>(i) >= adapters.size()) {
        lastError.Set(ERR_DEVICE_INDEX_RANGE);
        return 0;
    }
    std::memcpy(mac, adapters[static_cast<size_t>(i)].physicalAddress, 6);
    return 1;
}

int CNetInterface::OpenDevice(const std::string& deviceName, bool forCapture, pcap** handle,
                              ERRORINFO& error)
{
    *handle = nullptr;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(deviceName.c_str(), errbuf);
    if (!p) {
        error.Set(ERR_DEVICE_OPEN_FAILED, errbuf);
        return 0;
    }
    if (forCapture) {
        pcap_set_snaplen(p, kSnapLength);
        pcap_set_promisc(p, 1);
        pcap_set_timeout(p, kReadTimeoutMs);
        pcap_set_immediate_mode(p, immediateMode ? 1 : 0);
    } else {
        // The send handle never reads; a small ring keeps it cheap.
        pcap_set_snaplen(p, 128);
        pcap_set_buffer_size(p, 128 * 1024);
        pcap_set_timeout(p, kReadTimeoutMs);
    }
    const int rc = pcap_activate(p);
    if (rc < 0) {
        if (rc == PCAP_ERROR_PERM_DENIED || rc == PCAP_ERROR_PROMISC_PERM_DENIED)
            error.Set(ERR_DEVICE_OPEN_FAILED, MissingCapabilityText());
        else
            error.Set(ERR_DEVICE_OPEN_FAILED, *pcap_geterr(p) ? pcap_geterr(p)
                                                              : pcap_statustostr(rc));
        pcap_close(p);
        return 0;
    }

    if (forCapture) {
        // The kernel passes only the frames the capture thread would keep,
        // so promiscuous traffic never reaches user space.
        bpf_program program{};
        if (pcap_setnonblock(p, 1, errbuf) != 0 ||
            pcap_compile(p, &program, CaptureFilterText(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
            error.Set(ERR_DEVICE_OPEN_FAILED, *errbuf ? errbuf : pcap_geterr(p));
            pcap_close(p);
            return 0;
        }
        const int set = pcap_setfilter(p, &program);
        pcap_freecode(&program);
        if (set != 0) {
            error.Set(ERR_DEVICE_OPEN_FAILED, pcap_geterr(p));
            pcap_close(p);
            return 0;
        }
    } else {
        // Nothing is ever read from the send handle: let the kernel keep nothing.
        bpf_insn rejectAll = BPF_STMT(BPF_RET | BPF_K, 0);
        bpf_program program{1, &rejectAll};
        pcap_setfilter(p, &program);
    }
    *handle = p;
    return 1;
}

const char* CNetInterface::CaptureFilterText()
{
    // "not vlan" also rejects a frame whose tag the kernel has moved out of
    // the frame into its metadata, where the octets 12-13 no longer show it.
    return "ether dst 03:5a:c4:00:e8:13 and ether proto 0xe812 and not vlan";
}

int CNetInterface::OpenAdapter()
{
    if (selectedIndex < 0 || static_cast<size_t>(selectedIndex) >= adapters.size()) {
        lastError.Set(ERR_DEVICE_NOT_SELECTED);
        return 0;
    }
    const bool wasRunning = captureThread.joinable();
    if (wasRunning && captureHandle)
        StopCaptureThread();
    if (captureHandle) {
        pcap_close(captureHandle);
        captureHandle = nullptr;
    }
    {
        platform::Lock lock(sendLock);
        CloseSendHandle();
    }
    openAdapter = adapters[static_cast<size_t>(selectedIndex)];
    if (!OpenDevice(openAdapter.deviceName, true, &captureHandle, lastError))
        return 0;
    {
        // Opened here so the first request does not wait for it; a failure
        // is reported by the first send, which tries again.
        platform::Lock lock(sendLock);
        ERRORINFO ignored;
        OpenSendHandle(ignored);
    }
    if (wasRunning)
        return StartCapture();
    return 1;
}

int CNetInterface::Close()
{
    StopCaptureThread();
    if (captureHandle) {
        pcap_close(captureHandle);
        captureHandle = nullptr;
    }
    platform::Lock lock(sendLock);
    CloseSendHandle();
    return 1;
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
    if (!captureHandle) {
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
    if (captureHandle)
        StopCaptureThread();
    return 1;
}

int CNetInterface::PauseCapture()
{
    if (!captureHandle) {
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
    pcap_t* handle = captureHandle;  // not replaced while this thread runs
    const int fd = pcap_get_selectable_fd(handle);
    platform::Event* events[] = {&controlEvents[0], &controlEvents[1]};
    bool paused = false;
    FrameHandler handler;
    {
        std::lock_guard<std::mutex> lock(posterLock);
        handler = frameHandler;
    }

    for (;;) {
        if (paused) {
            // Reads nothing more; only a stop ends the thread.
            platform::WaitForEvent(controlEvents[0], platform::kInfinite);
            return;
        }
        // At most one read time-out per wait, so a stop or pause is seen at
        // once and a frame is handed over as soon as the library has it.
        const int woken = fd >= 0 ? platform::WaitForEventsOrFd(events, fd, kReadTimeoutMs)
                                  : platform::WaitForEvents(events, 1);
        if (woken == 0)
            return;
        if (woken == 1) {
            paused = true;
            continue;
        }
        if (woken == platform::kWaitFailed) {
            PostToApp(kMsgFatalCommError, 0, PCAP_ERROR);
            paused = true;
            continue;
        }

        for (int i = 0; i < kReadBatch; ++i) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            const int result = pcap_next_ex(handle, &header, &data);
            if (result == 0)
                break;
            if (result < 0) {
                PostToApp(kMsgFatalCommError, 0, result);
                paused = true;
                break;
            }
            ++deliveredFrames;
            // Longer than any message of the protocol: it would not fit the record.
            if (!IsAcceptedFrame(data, header->caplen) || header->caplen > kRecvFrameOctets)
                continue;

            RECVBUFFERDATA frame;
            frame.header[0] = static_cast<uint32_t>(header->ts.tv_sec);
            frame.header[1] = static_cast<uint32_t>(header->ts.tv_usec);
            frame.header[2] = header->caplen;
            frame.header[3] = header->len;
            std::memcpy(frame.data, data, header->caplen);
            {
                platform::Lock lock(queueLock);
                receiveQueue.push_back(frame);
            }
            if (receiveLogEnabled == 1)
                WritePacketLog(data, static_cast<int>(header->caplen), kRecvLogName);
            if (handler)
                handler();
            else if (notifyEvent)
                notifyEvent->Set();
            else
                PostToApp(kMsgFramesReceived, 0, 0);
        }
    }
}

bool CNetInterface::IsAcceptedFrame(const uint8_t* frame, size_t length)
{
    return length >= static_cast<size_t>(kEthernetHeaderOctets) &&
           std::memcmp(frame, kResponseMulticast, 6) == 0 && frame[12] == (kProtocolEtherType >> 8) &&
           frame[13] == (kProtocolEtherType & 0xFF);
}

void CNetInterface::CloseSendHandle()
{
    if (sendHandle) {
        pcap_close(sendHandle);
        sendHandle = nullptr;
    }
}

int CNetInterface::OpenSendHandle(ERRORINFO& error)
{
    if (sendHandle)
        return 1;
    if (selectedIndex < 0 || static_cast<size_t>(selectedIndex) >= adapters.size()) {
        error.Set(ERR_DEVICE_NOT_SELECTED);
        return 0;
    }
    return OpenDevice(adapters[static_cast<size_t>(selectedIndex)].deviceName, false, &sendHandle,
                      error);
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
    if (selectedIndex < 0 || static_cast<size_t>(selectedIndex) >= adapters.size()) {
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
    uint8_t frame[kMaxSendFrameOctets];
    std::memcpy(frame, kRequestMulticast, 6);
    std::memcpy(frame + 6, adapters[static_cast<size_t>(selectedIndex)].physicalAddress, 6);
    frame[12] = kProtocolEtherType >> 8;
    frame[13] = kProtocolEtherType & 0xFF;
    if (count > 0)
        std::memcpy(frame + kEthernetHeaderOctets, message, static_cast<size_t>(count));
    const int length = count + kEthernetHeaderOctets;

    if (!OpenSendHandle(error))
        return 0;
    const int result = pcap_sendpacket(sendHandle, frame, length);
    if (result != 0) {
        // A handle that failed once (adapter gone or down) is opened anew
        // by the next send.
        CloseSendHandle();
        char detail[32];
        std::snprintf(detail, sizeof detail, "code=%d", result);
        error.Set(ERR_TRANSMIT_FAILED, detail);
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
    const uint32_t stored = std::min({frame.header[2], frame.header[3],
                                      static_cast<uint32_t>(kRecvFrameOctets)});
    int count = static_cast<int>(stored) - kEthernetHeaderOctets;
    count = std::max(0, std::min(capacity, count));
    if (count > 0)
        std::memcpy(buffer, frame.data + kEthernetHeaderOctets, static_cast<size_t>(count));
    receiveQueue.pop_front();
    return count;
}

std::string CNetInterface::FormatPacketLogLine(const uint8_t* frame, int count, int year,
                                               int month, int day, int hour, int minute,
                                               int second, int32_t tick)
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
                                           local.tm_mday, local.tm_hour, local.tm_min,
                                           local.tm_sec,
                                           static_cast<int32_t>(platform::GetTickCount()));
    line += "\r\n";  // the Windows tool's text-mode line end

    platform::Lock lock(logLock);
    FILE* file = std::fopen(LogFilePath(fileName).c_str(), "ab");
    if (!file)
        return;  // a log that cannot be opened loses its line
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}
