/*
 * Sends a firmware image to one switch on a separate thread and publishes its progress through
 * atomics. Start launches Run, which opens the image and hands it to Transfer; that repeats the
 * preparation request until the switch is ready, then sends block after block until an empty one
 * is acknowledged. Every outcome of the thread goes through End, which stores the text, the state
 * and then asks for a repaint. RequestAbort comes from another thread and only sets a flag, which
 * Transfer tests before each request, and wakes the node's waiters.
 */
#include "app/FirmwareTransfer.h"

#include "app/App.h"
#include "platform/Event.h"
#include "platform/RegularFile.h"
#include "protocol/MessageBodies.h"
#include "switch/L2SwitchNode.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace {

// "Cannot open the firmware file.": also the text of a read that fails in
// the middle of the image.
constexpr int32_t IDS_FW_FILE_UNREADABLE = 2342;

// The file's length now; 0 when it cannot be told.
uint64_t FileLength(std::FILE* file)
{
    // Asked of the open handle, not of the path, so the answer belongs to the file being read even
    // if the path now names another.
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::FILE* OpenFirmwareImage(const std::string& path)
{
    return platform::OpenRegularFile(path);
}

CFirmwareTransfer::CFirmwareTransfer(L2SWITCHNODE* target, std::string imagePath,
                                     std::function<void()> repaintPage)
    : node(target), path(std::move(imagePath)), repaint(std::move(repaintPage))
{
}

CFirmwareTransfer::~CFirmwareTransfer()
{
    // Destroying a std::thread that is still joinable terminates the program.
    Join();
}

int CFirmwareTransfer::Start()
{
    // A thread whose function has returned stays joinable until it is joined, so a second Start is
    // refused until Join has run.
    if (thread.joinable())
        return 0;
    try {
        thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

void CFirmwareTransfer::Join()
{
    if (thread.joinable())
        thread.join();
}

bool CFirmwareTransfer::IsEndState(int32_t value)
{
    switch (value) {
    case FWUPD_OPEN_FAILED:
    case FWUPD_PREPARE_FAILED:
    case FWUPD_TRANSFER_FAILED:
    case FWUPD_CANCELED:
    case FWUPD_COMPLETE:
        return true;
    default:
        return false;
    }
}

std::string CFirmwareTransfer::ResultMessage(int32_t result, int prepare)
{
    int32_t code = 0;
    switch (result) {
    case RESULT_BUSY:
    case RESULT_MAGIC_MISMATCH:
    case RESULT_CHECKSUM_MISMATCH:
    case RESULT_FLASH_WRITE_FAILED:
    case RESULT_NO_SUCH_FUNCTION:
    case RESULT_ILLEGAL_ACCESS:
    case RESULT_ILLEGAL_PARAMETER:
        // Holds only while the seven results and their error codes are both consecutive and in the
        // same order: RESULT_BUSY + 2 gives ERR_SWITCH_BUSY + 2.
        code = ERR_SWITCH_BUSY + (result - RESULT_BUSY);  // error codes follow the results
        break;
    case RESULT_UNKNOWN:
        code = ERR_FATAL;
        break;
    default:
        return theApp.LoadLocalizedString(prepare ? IDS_FW_PREPARE_UNKNOWN
                                                  : IDS_FW_TRANSFER_UNKNOWN);
    }
    return theApp.GetErrorMessage(code, std::string());
}

int32_t CFirmwareTransfer::PercentOf(uint64_t sent, uint64_t length)
{
    if (length == 0)
        return 0;
    if (sent >= length)
        return 100;
    // Multiplied before dividing, as the integer quotient alone would be 0 until the end: 512 of
    // 2048 gives 51200 / 2048 = 25.
    return static_cast<int32_t>(sent * 100 / length);
}

int CFirmwareTransfer::RequestAbort()
{
    int32_t result = -1;
    if (!node->FirmwareAbort(&result) || result != RESULT_OK)
        return 0;
    Repaint();
    // Set before the waiters are woken, because the woken thread goes back to test this flag and
    // would otherwise carry on.
    abortRequested.store(1);
    node->SignalAllWaiters();
    return 1;
}

void CFirmwareTransfer::Repaint() const
{
    if (repaint)
        repaint();
}

void CFirmwareTransfer::End(int32_t endState, std::string text)
{
    resultText = std::move(text);
    state.store(endState, std::memory_order_release);
    Repaint();
}

void CFirmwareTransfer::PauseBeforeRetry()
{
    // A waiter event of the node: the abort's SignalAllWaiters and the
    // removal's AbortAllRequests both set it.
    platform::Event* waiter = node->AddWaiterEvent();
    // Tested only after the event is registered: an abort that arrives between this test and the
    // wait still finds the event and ends the wait. Without an event the plain sleep runs its full
    // time.
    if (!abortRequested.load() && !node->abortRequests.load()) {
        if (waiter)
            platform::WaitForEvent(*waiter, FIRMWARE_PREPARE_PAUSE_MS);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(FIRMWARE_PREPARE_PAUSE_MS));
    }
    node->RemoveWaiterEvent(waiter);
}

void CFirmwareTransfer::Run()
{
    std::FILE* file = OpenFirmwareImage(path);
    if (!file) {
        End(FWUPD_OPEN_FAILED);
        return;
    }
    // Transfer leaves the file open on every exit, so it is closed once, here. The end state is
    // already visible by then; only Join tells that the thread is done.
    Transfer(file);
    std::fclose(file);
}

void CFirmwareTransfer::Transfer(std::FILE* file)
{
    if (abortRequested.load()) {
        End(FWUPD_CANCELED);
        return;
    }
    state.store(FWUPD_PREPARING, std::memory_order_release);
    Repaint();

    // Preparation: asked again, without a limit, while the switch answers
    // pending.
    for (;;) {
        if (abortRequested.load()) {
            End(FWUPD_CANCELED);
            return;
        }
        int32_t result = -1;
        // A request that fails takes its text from the node's last error; an answer that refuses
        // takes it from ResultMessage.
        if (!node->FirmwarePrepare(&result)) {
            const ERRORINFO error = node->GetLastError();
            End(FWUPD_PREPARE_FAILED, theApp.GetErrorMessage(error.code, error.text));
            return;
        }
        if (result == RESULT_OK)
            break;
        if (result != RESULT_PENDING) {
            End(FWUPD_PREPARE_FAILED, ResultMessage(result, 1));
            return;
        }
        PauseBeforeRetry();
    }

    state.store(FWUPD_TRANSFERRING, std::memory_order_release);
    Repaint();
    int32_t blockNumber = 0;
    uint64_t sent = 0;
    FIRMWAREBLOCK block{};
    for (;;) {
        if (abortRequested.load()) {
            End(FWUPD_CANCELED);
            return;
        }
        const size_t read = std::fread(block.data, 1, FIRMWARE_BLOCK_SIZE, file);
        // A short read alone is no failure, only ferror tells: an image of 1000 octets goes out as
        // records of 512, 488 and 0.
        if (read < FIRMWARE_BLOCK_SIZE && std::ferror(file)) {
            // A failing disk or a vanished network share: the image cannot
            // be sent whole, so the transfer ends here.
            End(FWUPD_TRANSFER_FAILED, theApp.LoadLocalizedString(IDS_FW_FILE_UNREADABLE));
            return;
        }
        block.blockNumber = blockNumber;
        block.dataLength = static_cast<int32_t>(read);

        int32_t result = -1;
        if (!node->FirmwareSendBlock(block, &result)) {
            const ERRORINFO error = node->GetLastError();
            End(FWUPD_TRANSFER_FAILED, theApp.GetErrorMessage(error.code, error.text));
            return;
        }
        ++blockNumber;
        if (result == RESULT_OK) {
            sent += read;
            // Read again for each acknowledged record, so the percentage follows a file that
            // changes size. With length 0 the old percentage stays, until the empty record sets
            // 100.
            const uint64_t length = FileLength(file);
            if (length != 0)
                percent.store(PercentOf(sent, length), std::memory_order_relaxed);
            if (read == 0)
                percent.store(100, std::memory_order_relaxed);
        }
        // A pending record is not sent again and does not count: the next
        // record carries the next octets.
        if (recordTrace)
            recordTrace({block.blockNumber, block.dataLength, result, Percent()});
        if (result != RESULT_OK && result != RESULT_PENDING) {
            End(FWUPD_TRANSFER_FAILED, ResultMessage(result, 0));
            return;
        }
        // If the empty record is answered with pending, the loop reads 0 octets again and sends
        // another empty record under the next number.
        if (result == RESULT_OK && read == 0) {
            End(FWUPD_COMPLETE);
            return;
        }
    }
}
