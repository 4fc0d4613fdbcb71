#pragma once
// The firmware transfer of one switch, without a window: a thread of its own
// reads the image file and sends the preparation request (asked again every
// second while the switch answers pending), then the image in records of at
// most 512 octets numbered from 0, then the empty closing record. The state,
// the percentage and the failure text are read by the transfer page's timer
// on the user-interface thread; the abort request runs there too.
//
// Threads: the transfer thread writes state (release), percent and
// resultText; resultText is complete before an end state is stored, so a
// reader that has seen the end state (acquire) may read it. abortRequested
// is written by the user-interface thread only. The repaint callback is
// called on the transfer thread and must not block (post, never send).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

class L2SWITCHNODE;

enum FirmUpdateState : int32_t {
    FWUPD_START = 0,
    FWUPD_OPEN_FAILED = 1,
    FWUPD_PREPARING = 2,
    FWUPD_PREPARE_FAILED = 3,
    FWUPD_TRANSFERRING = 4,
    FWUPD_TRANSFER_FAILED = 5,
    FWUPD_CANCELED = 6,
    FWUPD_COMPLETE = 7,
};

// The pause between a pending preparation answer and the next question.
inline constexpr uint32_t FIRMWARE_PREPARE_PAUSE_MS = 1000;

// String ids of the texts of unknown results.
inline constexpr int32_t IDS_FW_PREPARE_UNKNOWN = 2601;   // "Preparation command response: ..."
inline constexpr int32_t IDS_FW_TRANSFER_UNKNOWN = 2602;  // "Data transmission response: ..."

// Opens an image file for reading as raw octets, without waiting; null when
// it does not open or is no regular file (a folder, a named pipe, a device
// such as /dev/zero).
std::FILE* OpenFirmwareImage(const std::string& path);

// One answered record, as the transfer's trace shows it (tests follow the
// transfer record by record with it).
struct FIRMWARERECORDTRACE {
    int32_t blockNumber;
    int32_t dataLength;
    int32_t result;
    int32_t percent;  // after this record
};

class CFirmwareTransfer {
public:
    // node must outlive the transfer thread; repaint may be empty.
    CFirmwareTransfer(L2SWITCHNODE* node, std::string path, std::function<void()> repaint = {});
    // Waits for the transfer thread (it ends soon once the node's requests
    // are aborted).
    ~CFirmwareTransfer();
    CFirmwareTransfer(const CFirmwareTransfer&) = delete;
    CFirmwareTransfer& operator=(const CFirmwareTransfer&) = delete;

    // Starts the transfer thread; 0 when it cannot be created (or runs).
    int Start();
    // Waits until the transfer thread has ended; no time limit.
    void Join();
    bool Started() const { return thread.joinable(); }

    int32_t State() const { return state.load(std::memory_order_acquire); }
    int32_t Percent() const { return percent.load(std::memory_order_relaxed); }
    // The failure text of FWUPD_PREPARE_FAILED and FWUPD_TRANSFER_FAILED;
    // read it only after State() returned that end state.
    const std::string& ResultText() const { return resultText; }
    static bool IsEndState(int32_t state);

    // The abort request (user-interface thread): asks the switch; when it
    // acknowledges, the transfer ends at its next step and a request of the
    // transfer waiting for the switch ends at once. 1 when acknowledged, 0
    // when the switch refused or did not answer (the transfer goes on).
    int RequestAbort();

    // The text of a preparation (prepare 1) or record (0) answer's result
    // other than RESULT_OK and RESULT_PENDING.
    static std::string ResultMessage(int32_t result, int prepare);
    // Octets sent as a share of the file length, 0 to 100 (64-bit integer
    // division; a zero length gives 0, a length that shrank below what was
    // sent gives 100).
    static int32_t PercentOf(uint64_t sent, uint64_t length);

    // Called on the transfer thread after every answered record; set it
    // before Start.
    std::function<void(const FIRMWARERECORDTRACE&)> recordTrace;

private:
    void Run();
    void Transfer(std::FILE* file);
    // Waits out the preparation pause; an abort, or the removal of the
    // switch, ends it at once.
    void PauseBeforeRetry();
    void End(int32_t endState, std::string text = {});
    void Repaint() const;

    L2SWITCHNODE* node;
    const std::string path;
    std::function<void()> repaint;
    std::thread thread;
    std::atomic<int32_t> state{FWUPD_START};
    std::atomic<int32_t> percent{0};
    std::string resultText;
    std::atomic<int32_t> abortRequested{0};
};
