#pragma once
// The tool's only access to the wire: lists the adapters that can carry the
// protocol, opens the chosen one, runs the capture thread that queues the
// frames sent to the response multicast, sends one frame per message to the
// request multicast and writes the two optional packet logs.
// The tool holds no capability and no packet socket: qvr-wire-helper opens
// the adapter's two packet sockets (the capture socket with the response
// filter locked in the kernel), keeps them and relays frames over two socket
// pairs (NetInterfaceHelper.cpp, platform/wirehelper/WireRelay.h): the
// capture thread reads the frames it passes on, and each send hands it one
// frame and waits for its answer.
// Threads: the capture thread fills receiveQueue (queueLock), writes the
// receive log (logLock), runs the frame handler and reaps the opened helper
// once it ended; senders hold sendLock for a whole send, the helper's answer
// included, which also guards sendHandle, sendHelperPid, sendSequence and
// answerMissed; open/close/start/stop come from one thread at a time
// (the application serialises them with its networkLock) and alone write
// lastError: every other thread passes a record of its own. adapterLock
// guards adapters and selectedIndex: the adapter choice changes them under
// it, and every other thread reads them under it.

#include "platform/Event.h"
#include "platform/Lock.h"
#include "protocol/ErrorInfo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace wirehelper {
struct SENDREQUEST;
}

// Frame layout shared by everything that builds or checks a protocol frame.
inline constexpr uint8_t kRequestMulticast[6] = {0x03, 0x5A, 0xC4, 0x00, 0xE8, 0x12};
inline constexpr uint8_t kResponseMulticast[6] = {0x03, 0x5A, 0xC4, 0x00, 0xE8, 0x13};
inline constexpr uint16_t kProtocolEtherType = 0xE812;
inline constexpr int kEthernetHeaderOctets = 14;
inline constexpr int kMaxSendFrameOctets = 1600;
inline constexpr int kMaxSendMessageOctets = kMaxSendFrameOctets - kEthernetHeaderOctets;  // 1586
inline constexpr int kRecvFrameOctets = 1616;

inline constexpr const char* kSendLogName = "QVR_SendLog.txt";
inline constexpr const char* kRecvLogName = "QVR_RecvLog.txt";

// One usable adapter.
struct NIFINFO {
    std::string deviceName;   // capture device name, also the adapter's key
    std::string description;  // capture library's description (often empty on Linux)
    std::string
        ipAddress;  // numeric text of the last qualifying unicast address, or "---.---.---.---"
    uint8_t physicalAddress[8] = {};  // first 6 octets: the MAC used as source of every frame sent
};

// One accepted frame.
struct RECVBUFFERDATA {
    // time stamp seconds, microseconds, captured length, length on the wire
    uint32_t header[4] = {};
    uint8_t data[kRecvFrameOctets] = {};  // the frame from its destination MAC on
};

class CNetInterface {
public:
    // Posts a window message (UM_FATAL_COMM_ERROR, UM_FRAMES_RECEIVED) to the
    // application; set by the application, called from the capture thread.
    using MessagePoster = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

    // Takes the frames the capture thread queued, on the capture thread
    // itself: called after each frame is queued, it drains the queue
    // (ReadPacket) and hands every frame on. Set by the application.
    using FrameHandler = std::function<void()>;

    explicit CNetInterface(bool immediateMode = true);
    ~CNetInterface();
    CNetInterface(const CNetInterface&) = delete;
    CNetInterface& operator=(const CNetInterface&) = delete;

    int EnumAdapters();
    // Lists the adapters and opens one: the only one without asking, else the
    // one adapterChooser picks (NetInterfaceSelect.cpp). User-interface thread.
    int SelectAdapter();
    // Asks the user for one of several adapters: rows of (IP address text,
    // description) in adapter order; returns 1 with the row in *chosen, or 0
    // when the user cancelled. Installed by the window layer before start-up.
    using AdapterChooser = std::function<int(
        const std::vector<std::pair<std::string, std::string>>& rows, int* chosen)>;
    static AdapterChooser adapterChooser;
    // Copies the first six octets of an adapter's physicalAddress into mac
    // (cleared first); a negative index means the selected adapter.
    int GetMacAddress(uint8_t* mac, int index);
    // The same, leaving a failure in the caller's own record instead of
    // lastError: for every thread but the one that opens and closes.
    int GetMacAddress(uint8_t* mac, int index, ERRORINFO& error);
    int OpenAdapter();
    int Close();
    int StartCapture();
    int StopCapture();
    int PauseCapture();
    int SendPacket(const uint8_t* message, int count);
    // The same, leaving a failure in the caller's own record instead of
    // lastError, so that concurrent senders keep their errors apart.
    int SendPacket(const uint8_t* message, int count, ERRORINFO& error);
    int GetPacketCount();
    int ReadPacket(uint8_t* buffer, int capacity);
    void WritePacketLog(const uint8_t* frame, int count, const char* fileName);

    // Our own additions.
    // Immediate mode hands each frame over as it arrives; off, the capture
    // thread takes the frames that arrived once per 50 ms read time-out.
    // Takes effect when the capture thread starts.
    void SetImmediateMode(bool on) { immediateMode = on; }
    void SetMessagePoster(MessagePoster poster);
    // After each queued frame the capture thread runs the frame handler when
    // one is set, else sets notifyEvent when that is set, else posts
    // UM_FRAMES_RECEIVED. Takes effect when the capture thread starts.
    void SetFrameHandler(FrameHandler handler);
    // Folder of the packet logs; empty (the default) means the executable's.
    void SetLogFolder(const std::string& folder);
    // While the program stops its traffic, a helper that has missed an
    // answer (it may be stopped) is not waited for again: a send to it fails
    // at once. Set and cleared by the thread that stops and starts.
    void SetStopping(bool on) { stopping = on; }
    // The language of the texts that say how to mend a helper that cannot
    // be started (1 Japanese, else 0); the application sets its own.
    void SetTextLanguage(int32_t language) { textLanguage = language; }
    bool IsOpen() const { return captureHandle >= 0; }
    bool IsCapturing() const { return captureRunning; }  // a paused thread counts
    // Frames the helper passed to a capture thread since construction,
    // counted before the thread's own check.
    uint64_t GetDeliveredFrameCount() const { return deliveredFrames.load(); }

    // The capture thread's own check: response multicast destination and
    // EtherType E8 12 at octets 12-13 (so a VLAN-tagged frame fails).
    static bool IsAcceptedFrame(const uint8_t* frame, size_t length);
    // One packet log line without its line end: time stamp, then the frame in
    // hexadecimal groups of 6, 6, 2 octets and the rest.
    static std::string FormatPacketLogLine(const uint8_t* frame, int count, int year, int month,
                                           int day, int hour, int minute, int second, int32_t tick);
    // A running qvr-wire-helper and this process's ends of its two pairs.
    struct HELPERLINK {
        pid_t pid = -1;
        int request = -1;  // frames to send out, one answer each
        int receive = -1;  // the frames the capture socket lets through
    };
    // Starts qvr-wire-helper for one adapter: it opens the capture socket
    // (response filter locked in the kernel) and the send socket and keeps
    // them. Returns 1 with the link, else 0 with ERR_DEVICE_OPEN_FAILED whose
    // detail says what is missing and how to mend it, in the language given
    // (1 Japanese, else 0) where the string tables hold the text.
    static int StartHelper(const std::string& deviceName, HELPERLINK& link, ERRORINFO& error,
                           int32_t language = 0);
    // Waits for a helper whose request end was closed to end (it ends at
    // once; one that does not within a second is killed); -1 does nothing.
    // One that has missed an answer is killed at once: a stopped helper
    // would not end by itself.
    static void EndHelper(pid_t pid, bool missedAnswer = false);
    // The helper this process starts: $QVR_WIRE_HELPER when set, else the one
    // next to the executable when it exists, else the installed one.
    static std::string HelperPath();
    // Waits up to waitMs for one record from the helper on fd and reads it.
    // Returns the record's length (0 when the helper ended without one, -1
    // on a time-out or an error).
    static ssize_t ReceiveFromHelper(int fd, void* record, size_t size, int waitMs);

    // State of the interface.
    ERRORINFO lastError;
    std::vector<NIFINFO> adapters;
    NIFINFO openAdapter;
    std::deque<RECVBUFFERDATA> receiveQueue;
    int captureHandle = -1;  // the helper's receive pair; -1 when closed
    std::thread captureThread;
    platform::Event* notifyEvent = nullptr;
    platform::Event controlEvents[2];  // [0] stop, [1] pause; auto-reset
    int32_t selectedIndex = -1;
    // Inside sendLock when both are held; nothing is taken inside it.
    platform::CriticalSection adapterLock;
    platform::CriticalSection sendLock;
    platform::CriticalSection queueLock;
    platform::CriticalSection logLock;
    std::atomic<int32_t> sendLogEnabled{0};
    std::atomic<int32_t> receiveLogEnabled{0};

private:
    static unsigned CaptureThreadEntry(CNetInterface* self);
    void CaptureThreadProc();
    void StopCaptureThread();
    void CloseHandles();
    // Ends and reaps the helper OpenAdapter started and closes its pidfd.
    void EndOpenedHelper(bool missedAnswer = false);
    void CloseSendHandle();
    int OpenSendHandle(const std::string& deviceName, ERRORINFO& error);
    // Copies the adapter at index (a negative one: the selected adapter)
    // under adapterLock; false when there is none.
    bool CopyAdapter(int index, NIFINFO& adapter);
    // Hands the request's frame to the helper under the next number and
    // takes the answer of that number, both by one deadline; false on any
    // failure. helperLost says that the helper ended or its adapter went: a
    // later send needs a new helper. One that is only slow, or reads nothing
    // so that the pair is full, is kept.
    bool SendThroughHelper(wirehelper::SENDREQUEST& request, int length, bool& helperLost);
    // Takes up to limit frames from the receive pair, queues the accepted
    // ones and hands each on (frame handler, notifyEvent or
    // UM_FRAMES_RECEIVED). Returns the frames queued, or -1 when the helper
    // stopped capturing (its adapter went) or ended.
    int ReadFrames(int fd, int limit, const FrameHandler& handler);
    static std::string ExecutablePath();
    void PostToApp(uint32_t message, uintptr_t wParam, intptr_t lParam);
    std::string LogFilePath(const char* fileName);

    // The helper's request pair, guarded by sendLock; -1 when a send is to
    // start a helper of its own.
    int sendHandle = -1;
    pid_t helperPid = -1;  // the helper OpenAdapter started; -1 once reaped
    // That helper's pidfd, which the paused capture thread waits on.
    int helperProcess = -1;
    pid_t sendHelperPid = -1;   // one a send started; guarded by sendLock
    uint32_t sendSequence = 0;  // the number of the last send; guarded by sendLock
    // The helper behind sendHandle let a send's deadline pass; guarded by
    // sendLock, cleared by an answer in time and with the handle.
    bool answerMissed = false;
    std::atomic<bool> stopping{false};
    std::atomic<int32_t> textLanguage{0};
    bool immediateMode;
    std::atomic<bool> captureRunning{false};  // captureThread exists; read by senders
    std::atomic<uint64_t> deliveredFrames{0};
    std::mutex posterLock;  // guards poster and frameHandler; taken alone
    MessagePoster poster;
    FrameHandler frameHandler;  // copied by the capture thread when it starts
    std::string logFolder;      // guarded by logLock
};
