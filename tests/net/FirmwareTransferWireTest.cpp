// The firmware transfer against a simulated switch on a veth wire: the
// records the switch receives for the edge-case image lengths and pending
// answers, a 1 MiB image arriving whole, aborts between and during records,
// a refused abort, failures by result, silence and removal, and the switch
// node's state on the way.

#include "app/FirmwareTransfer.h"
#include "platform/Tick.h"
#include "tests/net/FirmwareImage.h"
#include "tests/net/FirmwarePause.h"
#include "tests/net/NodeWire.h"
#include "tests/support/Waits.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

using namespace nodetest;
using testsupport::kMustComeMs;

namespace {

// One data request as the switch saw it. The defaulted equality lets a test compare a whole list
// of records, order included, with a single EXPECT_EQ.
struct RECORD {
    int32_t blockNumber;
    int32_t dataLength;
    bool operator==(const RECORD&) const = default;
};

// Lets GoogleTest print a record as {block, length} when two lists differ, instead of its raw
// bytes.
std::ostream& operator<<(std::ostream& out, const RECORD& r)
{
    return out << "{" << r.blockNumber << ", " << r.dataLength << "}";
}

// Runs one transfer at a time against a simulated switch and keeps two views of it: the switch's
// request log, and the trace the transfer reports through its callback. Tests that compare the
// trace clear it themselves, as Begin only appends to it.
class FirmwareTransferWire : public NodeWire {
protected:
    // The transfer holds a plain pointer to its node, and its callback refers to the node and to
    // this fixture, so it has to be gone before the base class tears down. Aborting the nodes'
    // requests first ends a transfer that a failed assertion left waiting.
    void TearDown() override
    {
        // The transfer runs on a node of the fixture: it ends before the node.
        for (auto& node : nodes)
            node->AbortAllRequests();
        transfer.reset();
        NodeWire::TearDown();
        for (const std::string& path : files)
            unlink(path.c_str());
    }

    // A file of length octets with seeded contents.
    std::string MakeImage(size_t length, uint32_t seed = 1)
    {
        // The number of files so far makes the name unique within a test, which holds only because
        // the path is added to files right afterwards.
        const std::string path = dataFolder + "/image-" + std::to_string(files.size()) + ".bin";
        images[path] = fwtest::WriteImageFile(path, length, seed);
        files.push_back(path);
        return path;
    }

    // Starts a transfer of path to node that keeps its record trace.
    CFirmwareTransfer& Begin(L2SWITCHNODE& node, const std::string& path)
    {
        // Replaces the transfer of an earlier row. The loops that call this repeatedly have waited
        // for that one's end first.
        transfer = std::make_unique<CFirmwareTransfer>(&node, path, [this] { ++repaints; });
        // Set before Start, so that the first record is already traced. The node is captured by
        // reference and must outlive the transfer.
        transfer->recordTrace = [this, &node](const FIRMWARERECORDTRACE& record) {
            std::lock_guard<std::mutex> lock(traceLock);
            trace.push_back(record);
            statesDuring.push_back(node.data->state.load());
        };
        EXPECT_EQ(transfer->Start(), 1);
        return *transfer;
    }

    // Waits for an end state; FWUPD_START when none came in time.
    int32_t WaitForEnd(int timeoutMs = kMustComeMs)
    {
        // FWUPD_START is not among the end states the tests expect, so a timeout shows up as a
        // failed comparison in the caller instead of a hang.
        if (!WaitUntil([&] { return CFirmwareTransfer::IsEndState(transfer->State()); }, timeoutMs))
            return FWUPD_START;
        // Once joined, the transfer no longer adds to the trace, so a test may read or clear the
        // trace and the states without taking traceLock.
        transfer->Join();
        return transfer->State();
    }

    bool InPreparationPause(L2SWITCHNODE& node, int asked) const
    {
        // The mac is fixed, so node has to be the one made for kSwitch8. The qualified name is
        // needed because this method hides the function of the same name.
        return fwtest::InPreparationPause(*sim, kSwitch8, node, asked);
    }

    // Milliseconds since a tick, less the worst wake delay the machine gave
    // a sleeping thread meanwhile: what a bound on promptness judges.
    uint32_t PromptnessSince(uint32_t tick) const
    {
        // Unsigned subtraction stays right when the tick counter wraps. The result stops at 0: 950
        // ms elapsed with 120 ms of lateness count as 830, while 80 ms with the same lateness
        // count as 0 and not as a huge wrapped number. Callers restart lateness close to the start
        // of the measured span, so that older delays are not deducted.
        const uint32_t elapsed = platform::GetTickCount() - tick;
        const uint32_t late = lateness.WorstMs();
        return elapsed > late ? elapsed - late : 0;
    }

    std::vector<RECORD> RecordsReceived(const SIMMAC& mac) const
    {
        // The log holds every kind of request since it was last cleared. Repeated sendings of a
        // record appear as separate entries, which is how the tests count tries.
        std::vector<RECORD> out;
        for (const SIMREQUESTLOG& entry : sim->GetRequestLog(mac))
            if (entry.kind == MSG_FIRMWARE_DATA_REQUEST)
                out.push_back({entry.blockNumber, entry.dataLength});
        return out;
    }

    std::vector<int32_t> Percents()
    {
        std::lock_guard<std::mutex> lock(traceLock);
        std::vector<int32_t> out;
        for (const FIRMWARERECORDTRACE& record : trace)
            out.push_back(record.percent);
        return out;
    }

    std::unique_ptr<CFirmwareTransfer> transfer;
    std::vector<std::string> files;
    std::map<std::string, std::vector<uint8_t>> images;
    std::mutex traceLock;
    std::vector<FIRMWARERECORDTRACE> trace;
    // The node's state as read at each traced record, parallel to trace.
    std::vector<int32_t> statesDuring;
    std::atomic<int> repaints{0};
    testsupport::WakeLateness lateness;
};

TEST_F(FirmwareTransferWire, RecordsTheSwitchReceivesForImageLengthsAndPendingAnswers)
{
    struct Row {
        const char* name;
        size_t length;
        int32_t prepPending;
        int32_t pendingRecord;  // -1: none
        std::vector<RECORD> records;
        std::vector<int32_t> percents;  // after each answered record
    };
    // Every image ends with an empty record, even when its length is a multiple of 512: 1024
    // octets go as 512, 512 and 0, and 1000 as 512, 488 and 0. Percentages are rounded down, so
    // 512 of 1000 octets give 51. An empty image consists of the closing record alone and counts
    // as 100.
    const Row rows[] = {
        {"1024 octets", 1024, 0, -1, {{0, 512}, {1, 512}, {2, 0}}, {50, 100, 100}},
        {"1000 octets", 1000, 0, -1, {{0, 512}, {1, 488}, {2, 0}}, {51, 100, 100}},
        {"empty image", 0, 0, -1, {{0, 0}}, {100}},
        {"preparation pending 3 times", 1024, 3, -1, {{0, 512}, {1, 512}, {2, 0}}, {50, 100, 100}},
        // The pending record is not sent again and does not count; the next
        // record carries the next octets.
        {"record 1 pending", 1536, 0, 1, {{0, 512}, {1, 512}, {2, 512}, {3, 0}}, {33, 33, 66, 100}},
    };
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    // All rows share one node and one simulated switch, so the request log, the trace and the
    // knobs are set afresh for each row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim->ClearRequestLog(kSwitch8);
        trace.clear();
        statesDuring.clear();
        SIMKNOBS knobs;
        knobs.prepPendingCount = row.prepPending;
        // Only the block is chosen here; the fault's result keeps its default, which this row
        // relies on to be a pending answer.
        knobs.recordFaultBlock = row.pendingRecord;
        ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
        const std::string path = MakeImage(row.length, static_cast<uint32_t>(row.length));

        // Restarted before the start tick is read, so that the measured lateness covers the whole
        // transfer.
        lateness.Restart();
        const uint32_t start = platform::GetTickCount();
        Begin(node, path);
        ASSERT_EQ(WaitForEnd(), FWUPD_COMPLETE) << transfer->ResultText();
        const uint32_t elapsed = platform::GetTickCount() - start;
        const uint32_t prompt = PromptnessSince(start);

        EXPECT_EQ(RecordsReceived(kSwitch8), row.records);
        EXPECT_EQ(Percents(), row.percents);
        EXPECT_EQ(transfer->Percent(), 100);
        // Each pending answer costs one more question, and the last question gets the final
        // answer: 3 pending answers make 4 questions.
        EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_FIRMWARE_PREPARE_REQUEST), row.prepPending + 1);
        // One second between the questions of the preparation, and no pause
        // more (one would add a second).
        EXPECT_GE(elapsed, 1000u * static_cast<uint32_t>(row.prepPending));
        // With 3 pending answers the transfer must take at least 3000 ms and, less the wake delay,
        // under 3900 ms; without any it must stay under 900 ms. The lower bound uses the raw time,
        // since lateness can only lengthen it.
        EXPECT_LT(prompt, 1000u * static_cast<uint32_t>(row.prepPending) + 900u)
            << elapsed << " ms, worst wake delay " << lateness.Worst().count() << " ms";
        for (int32_t state : statesDuring)
            EXPECT_EQ(state, SWSTATE_FW_TRANSFER);
        const std::optional<CSimSwitch> after = sim->Snapshot(kSwitch8);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->lastFirmwareImage, images[path]);
        // Set by hand because the next row starts its transfer on this same node.
        node.data->state = SWSTATE_IDLE;
    }
}

TEST_F(FirmwareTransferWire, OneMebibyteImageArrivesWholeAndInOrder)
{
    L2SWITCHNODE& node = MakeNode(kSwitch24);
    const std::string path = MakeImage(1 << 20, 77);
    Begin(node, path);
    // 2049 records, each answered before the next goes out, get a longer limit than the default.
    ASSERT_EQ(WaitForEnd(60000), FWUPD_COMPLETE) << transfer->ResultText();

    const std::vector<RECORD> records = RecordsReceived(kSwitch24);
    ASSERT_EQ(records.size(), 2049u);
    // 1048576 octets make 2048 full records, numbered 0 to 2047, and the empty closing record
    // 2048. The assertion stops at the first wrong record instead of reporting all that follow it.
    for (int32_t i = 0; i < 2049; ++i)
        ASSERT_EQ(records[static_cast<size_t>(i)], (RECORD{i, i < 2048 ? 512 : 0}));
    const std::optional<CSimSwitch> after = sim->Snapshot(kSwitch24);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->firmwareUpdates, 1);
    EXPECT_EQ(after->lastFirmwareImage.size(), 1u << 20);
    EXPECT_EQ(after->lastFirmwareDigest, SimImageDigest(images[path]));
    EXPECT_EQ(after->lastFirmwareImage, images[path]);
    // The percentage never goes back and reaches 100 only with the last data.
    const std::vector<int32_t> percents = Percents();
    // Equal neighbours are allowed, as they must be: 2049 records share at most 101 different
    // percentages.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // The trace index equals the block number here. After block 2046, 2047 of 2048 data records
    // are through, which is 99.95 percent and rounds down to 99; block 2047 completes the data.
    EXPECT_EQ(percents[2046], 99);
    EXPECT_EQ(percents[2047], 100);
}

TEST_F(FirmwareTransferWire, AbortBetweenRequestsCancelsAtOnce)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    SIMKNOBS knobs;
    // Far more pending answers than the test has time for, so the transfer cannot leave the
    // preparation by itself.
    knobs.prepPendingCount = 1000;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
    Begin(node, MakeImage(4096));
    // The last look that found no pause (after the second pending answer)
    // came before the pause began.
    lateness.Restart();
    uint32_t beforePause = platform::GetTickCount();
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Read before the look, not after it: a pause beginning between the two would
            // otherwise be dated too late, and the measured time would come out too short.
            const uint32_t now = platform::GetTickCount();
            if (InPreparationPause(node, 2))
                return true;
            beforePause = now;
            return false;
        },
        kMustComeMs));
    EXPECT_EQ(transfer->State(), FWUPD_PREPARING);
    EXPECT_EQ(node.data->state.load(), SWSTATE_FW_PREPARE);

    EXPECT_EQ(transfer->RequestAbort(), 1);
    ASSERT_EQ(WaitForEnd(), FWUPD_CANCELED);
    // A pause waited out would have ended the transfer a whole pause after
    // it began.
    EXPECT_LT(PromptnessSince(beforePause), FIRMWARE_PREPARE_PAUSE_MS)
        << "worst wake delay " << lateness.Worst().count() << " ms";
    // Still the two questions asked before the abort, so the canceled pause was not followed by a
    // third.
    EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_FIRMWARE_PREPARE_REQUEST), 2);
    EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_FIRMWARE_ABORT_REQUEST), 1);
    EXPECT_TRUE(RecordsReceived(kSwitch8).empty());
    // A cancel between requests leaves no result text, unlike an abort that interrupts a record.
    EXPECT_EQ(transfer->ResultText(), "");
}

TEST_F(FirmwareTransferWire, AbortDuringARecordInterruptsIt)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    SIMKNOBS knobs;
    knobs.recordFaultBlock = 3;
    knobs.recordFaultSilent = true;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
    Begin(node, MakeImage(8192));
    // The switch logs record 3 although it does not answer it, so four entries mean that the
    // transfer is now waiting. The image has 16 data records, which leaves plenty that could
    // wrongly follow.
    ASSERT_TRUE(WaitUntil([&] { return RecordsReceived(kSwitch8).size() == 4; }, kMustComeMs));
    EXPECT_EQ(node.data->state.load(), SWSTATE_FW_TRANSFER);

    // Interrupted, not waited out: a try of the record waits a whole
    // TRANSACTION_WAIT_MS for its answer.
    lateness.Restart();
    EXPECT_EQ(transfer->RequestAbort(), 1);
    // Read once the abort has returned, so the exchange of the abort request itself is not charged
    // to the 300 ms.
    const uint32_t aborted = platform::GetTickCount();
    // The abort was accepted, yet the end state is a failed transfer and not FWUPD_CANCELED,
    // because a record was under way.
    ASSERT_EQ(WaitForEnd(), FWUPD_TRANSFER_FAILED);
    EXPECT_LT(PromptnessSince(aborted), 300u)
        << "worst wake delay " << lateness.Worst().count() << " ms";
    EXPECT_EQ(transfer->ResultText(), "Sending process has interrupted.");
    // Record 3 went once (its retry never came), nothing after it.
    EXPECT_EQ(RecordsReceived(kSwitch8),
              (std::vector<RECORD>{{0, 512}, {1, 512}, {2, 512}, {3, 512}}));
    EXPECT_EQ(node.data->state.load(), SWSTATE_IDLE);
    EXPECT_EQ(sim->Snapshot(kSwitch8)->firmwareState, SIM_FW_IDLE);
}

TEST_F(FirmwareTransferWire, ARefusedAbortChangesNothing)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    SIMKNOBS knobs;
    // Two pending answers give two pauses of a second, which leaves time for both aborts before
    // the records start.
    knobs.prepPendingCount = 2;
    knobs.abortResult = RESULT_ILLEGAL_ACCESS;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
    const std::string path = MakeImage(3000);
    Begin(node, path);
    ASSERT_TRUE(WaitUntil([&] { return InPreparationPause(node, 1); }, kMustComeMs));
    EXPECT_EQ(transfer->RequestAbort(), 0);
    EXPECT_EQ(transfer->RequestAbort(), 0);  // every press asks again
    ASSERT_EQ(WaitForEnd(), FWUPD_COMPLETE) << transfer->ResultText();
    EXPECT_EQ(sim->CountRequests(kSwitch8, MSG_FIRMWARE_ABORT_REQUEST), 2);
    EXPECT_EQ(sim->Snapshot(kSwitch8)->lastFirmwareImage, images[path]);
}

TEST_F(FirmwareTransferWire, FailuresEndTheTransferWithTheirTexts)
{
    struct Row {
        const char* name;
        int32_t prepPending;
        int32_t prepareResult;
        int32_t faultBlock;   // -1: none
        int32_t faultResult;  // of that record
        int32_t endState;
        const char* text;
        size_t records;  // data requests the switch received
    };
    // The switch counts the failing record too, so a fault at block 2 means 3 data requests. The
    // 2000 octets would need five records, the closing one included, so each of these faults comes
    // with records still to send.
    const Row rows[] = {
        {"preparation busy", 0, RESULT_BUSY, -1, 0, FWUPD_PREPARE_FAILED,
         "Switch is processing other tasks.", 0},
        {"preparation magic mismatch after pending", 1, RESULT_MAGIC_MISMATCH, -1, 0,
         FWUPD_PREPARE_FAILED, "Magic code is different.", 0},
        {"record 2 flash write failed", 0, RESULT_OK, 2, RESULT_FLASH_WRITE_FAILED,
         FWUPD_TRANSFER_FAILED, "Failed to rewrite flash ROM.", 3},
        {"record 0 illegal parameter", 0, RESULT_OK, 0, RESULT_ILLEGAL_PARAMETER,
         FWUPD_TRANSFER_FAILED, "Illegal parameter.", 1},
        // Results outside the protocol's arrive as RESULT_UNKNOWN.
        {"record 1 result 42", 0, RESULT_OK, 1, 42, FWUPD_TRANSFER_FAILED, "Fatal error.", 2},
    };
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim->ClearRequestLog(kSwitch8);
        SIMKNOBS knobs;
        knobs.prepPendingCount = row.prepPending;
        knobs.prepareResult = row.prepareResult;
        knobs.recordFaultBlock = row.faultBlock;
        knobs.recordFaultResult = row.faultResult;
        ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
        Begin(node, MakeImage(2000));
        ASSERT_EQ(WaitForEnd(), row.endState);
        EXPECT_EQ(transfer->ResultText(), row.text);
        EXPECT_EQ(RecordsReceived(kSwitch8).size(), row.records);
        // The count is the switch's own and the rows share that switch, so it shows that no failed
        // transfer was taken as a finished update.
        EXPECT_EQ(sim->Snapshot(kSwitch8)->firmwareUpdates, 0);
        node.data->state = SWSTATE_IDLE;
    }
}

TEST_F(FirmwareTransferWire, ASilentRecordFailsAfterFiveTriesAndLeavesTheSwitchIdle)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    SIMKNOBS knobs;
    knobs.recordFaultBlock = 1;
    knobs.recordFaultSilent = true;
    ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
    Begin(node, MakeImage(1500));
    ASSERT_EQ(WaitForEnd(), FWUPD_TRANSFER_FAILED);
    EXPECT_EQ(transfer->ResultText(), "No response from switch.");
    // Record 0 is answered and goes once; record 1 goes five times under the same number, and
    // record 2 is never reached.
    EXPECT_EQ(RecordsReceived(kSwitch8),
              (std::vector<RECORD>{{0, 512}, {1, 512}, {1, 512}, {1, 512}, {1, 512}, {1, 512}}));
    EXPECT_EQ(node.data->state.load(), SWSTATE_IDLE);
    // Idle again: a setter works.
    EXPECT_EQ(node.SetLoopDetectCount(9, 1), 1) << node.GetLastError().code;
}

TEST_F(FirmwareTransferWire, AFileThatDoesNotOpenSendsNothing)
{
    L2SWITCHNODE& node = MakeNode(kSwitch8);
    // The log is not cleared between the rows, because none of them may add to it.
    for (const std::string& path : {dataFolder + "/no-such-image.bin", dataFolder, std::string()}) {
        SCOPED_TRACE(path);
        Begin(node, path);
        ASSERT_EQ(WaitForEnd(), FWUPD_OPEN_FAILED);
        // The whole log is empty, not just free of records: the file is opened before the
        // preparation is asked for.
        EXPECT_TRUE(sim->GetRequestLog(kSwitch8).empty());
        EXPECT_EQ(node.data->state.load(), SWSTATE_IDLE);
    }
}

TEST_F(FirmwareTransferWire, RemovingTheSwitchEndsTheTransferAtOnce)
{
    struct Row {
        const char* name;
        bool inPreparation;  // else while a record waits for its answer
        int32_t endState;
        const char* text;
    };
    const Row rows[] = {
        {"in the preparation pause", true, FWUPD_PREPARE_FAILED, "Window was closed."},
        {"while a record waits", false, FWUPD_TRANSFER_FAILED, "Sending process has interrupted."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a node of its own, since the requests of the previous row's node have been
        // aborted.
        L2SWITCHNODE& node = MakeNode(kSwitch8);
        sim->ClearRequestLog(kSwitch8);
        SIMKNOBS knobs;
        knobs.prepPendingCount = row.inPreparation ? 1000 : 0;
        // Set for both rows, but it matters only in the second; the first never gets past the
        // preparation.
        knobs.recordFaultBlock = 2;
        knobs.recordFaultSilent = true;
        ASSERT_TRUE(sim->SetKnobs(kSwitch8, knobs));
        Begin(node, MakeImage(4096));
        if (row.inPreparation) {
            ASSERT_TRUE(WaitUntil([&] { return InPreparationPause(node, 1); }));
        } else {
            // Three entries are records 0 to 2, the last of them unanswered.
            ASSERT_TRUE(WaitUntil([&] { return RecordsReceived(kSwitch8).size() == 3; }));
        }
        // At once: neither the pause nor the record's answer is waited out.
        lateness.Restart();
        // Called on the node and not on the transfer, so the end comes from the removal and not
        // from a cancel by the user; the end states and texts in the rows differ accordingly.
        node.AbortAllRequests();
        const uint32_t removed = platform::GetTickCount();
        ASSERT_EQ(WaitForEnd(), row.endState);
        EXPECT_LT(PromptnessSince(removed), 300u)
            << "worst wake delay " << lateness.Worst().count() << " ms";
        EXPECT_EQ(transfer->ResultText(), row.text);
        // Taken after the end, so that only requests sent by something still running would change
        // it during the sleep.
        const size_t after = sim->GetRequestLog(kSwitch8).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(sim->GetRequestLog(kSwitch8).size(), after);  // nothing more is sent
    }
}

}  // namespace
