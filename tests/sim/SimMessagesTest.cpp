// The simulated switches' answers to the other message kinds: search with
// neighbours, configuration check and synchronisation, firmware transfer,
// leave notice, unasked notices, the fault knobs and the request log.

#include "SimTestSupport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>

namespace simtest {
namespace {

using SimMessages = SimSegment;

// The pointer leads into the caller's vector, so it holds only while that vector lives unchanged;
// pass a named vector, not the temporary a Send call returns. The match is on the source MAC
// inside the message, not on the Ethernet header, and null means the switch gave no answer.
const ANSWER* From(const std::vector<ANSWER>& answers, const SIMMAC& mac)
{
    for (const ANSWER& answer : answers) {
        if (MacAt(answer.packet.sourceMac) == mac)
            return &answer;
    }
    return nullptr;
}

TEST_F(SimMessages, SearchIsAnsweredByEverySwitchWithItsNeighbours)
{
    // Changing one setting on B while A stays at factory values makes a single search show both
    // kinds of checksum.
    ASSERT_EQ(Call(Function("energy-saving", OP_SET, 0, 0, 1), MAC_B).result, RESULT_OK);
    const std::vector<ANSWER> answers = Send(Search(31), SIM_REQUEST_MULTICAST);
    ASSERT_EQ(answers.size(), 2u);
    const ANSWER* a = From(answers, MAC_A);
    const ANSWER* b = From(answers, MAC_B);
    // These must be ASSERTs: the references ra and rb below are taken through both pointers.
    ASSERT_TRUE(a && b);
    for (const ANSWER* answer : {a, b}) {
        EXPECT_EQ(answer->packet.applicationNumber, MSG_SEARCH_RESPONSE);
        EXPECT_EQ(answer->packet.sequenceId, 31);
        EXPECT_EQ(MacAt(answer->packet.destinationMac), PC_MAC);
        EXPECT_EQ(answer->packet.body.searchResponse.result, RESULT_OK);
    }
    const SEARCHRESPONSE& ra = a->packet.body.searchResponse;
    const SEARCHRESPONSE& rb = b->packet.body.searchResponse;
    // A hangs below the PC and names itself; B names the switch above it.
    EXPECT_EQ(MacAt(ra.referenceMac), MAC_A);
    EXPECT_EQ(MacAt(rb.referenceMac), MAC_A);
    // The count is the number of ports of the model, with or without a neighbour.
    EXPECT_EQ(ra.portMacCount, 8);
    EXPECT_EQ(rb.portMacCount, 24);
    // portMacs counts from 0 and ports from 1: index 0 is port 1, where A meets the PC, and index
    // 2 is port 3, where A meets B.
    EXPECT_EQ(MacAt(ra.portMacs[0]), PC_MAC);
    EXPECT_EQ(MacAt(ra.portMacs[2]), MAC_B);
    EXPECT_EQ(MacAt(rb.portMacs[0]), MAC_A);
    // These are the indexes of A left over once 0 (the PC) and 2 (switch B) are taken out; a port
    // without a neighbour reports a zero MAC.
    for (int port : {1, 3, 4, 5, 6, 7})
        EXPECT_TRUE(IsZeroMac(MacAt(ra.portMacs[port]))) << "A port " << port + 1;
    for (int port = 1; port < 24; ++port)
        EXPECT_TRUE(IsZeroMac(MacAt(rb.portMacs[port]))) << "B port " << port + 1;
    // A checksum of -1 stands for factory settings. A still has them, B does not since its
    // energy-saving was set.
    EXPECT_EQ(ra.settingsChecksum, -1);
    EXPECT_EQ(rb.settingsChecksum, Checksum(MAC_B));
    // Without this check the line above would also pass if B wrongly reported factory settings in
    // both places.
    EXPECT_NE(rb.settingsChecksum, -1);
    EXPECT_STREQ(ra.text1, "QVR4300-8G");
    EXPECT_STREQ(rb.text2, "QVR4300-24G_SN0002");

    // A knob makes a switch name another reference MAC.
    SIMKNOBS knobs;
    knobs.referenceMac = MAC_B;
    ASSERT_TRUE(sim.SetKnobs(MAC_A, knobs));
    const std::vector<ANSWER> again = Send(Search(32), SIM_REQUEST_MULTICAST);
    // The switch must have answered before the next line reads through the pointer.
    ASSERT_NE(From(again, MAC_A), nullptr);
    EXPECT_EQ(MacAt(From(again, MAC_A)->packet.body.searchResponse.referenceMac), MAC_B);
}

TEST_F(SimMessages, NeighboursFollowLinksAndStations)
{
    const SIMMAC station{0x02, 0x55, 0, 0, 0, 9};
    // A station is a plain end device placed on a port: here port 5, so it has to turn up at
    // portMacs[4].
    ASSERT_TRUE(sim.SetStation(MAC_A, 5, station));
    ASSERT_TRUE(sim.FireLinkDown(MAC_A, 3));
    // A link change can queue a notice. Emptying the outbox keeps it from being counted among the
    // answers to the search.
    sim.TakeOutbox();
    std::vector<ANSWER> answers = Send(Search(), SIM_REQUEST_MULTICAST);
    const ANSWER* a = From(answers, MAC_A);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(IsZeroMac(MacAt(a->packet.body.searchResponse.portMacs[2])));  // link down
    EXPECT_EQ(MacAt(a->packet.body.searchResponse.portMacs[4]), station);
    // Port 3 comes up again with link status 5, and the search must then show B there once more
    // without B being added anew.
    ASSERT_TRUE(sim.FireLinkUp(MAC_A, 3, 5));
    // Setting the zero MAC takes the station off the port again.
    ASSERT_TRUE(sim.SetStation(MAC_A, 5, SIMMAC{}));
    sim.TakeOutbox();
    answers = Send(Search(), SIM_REQUEST_MULTICAST);
    // The assignment above replaced the vector's contents, so the old pointer is stale and has to
    // be looked up again.
    a = From(answers, MAC_A);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(MacAt(a->packet.body.searchResponse.portMacs[2]), MAC_B);
    EXPECT_TRUE(IsZeroMac(MacAt(a->packet.body.searchResponse.portMacs[4])));
}

// Builds its own simulator, since it needs a deeper tree than two switches. Switch 1 is the root
// with its port 24 towards the PC; 2 hangs on port 5 of 1, 3 on port 6 of 1 by its own port 8, and
// 4 on port 2 of 2. The search answers then have to draw the same tree.
TEST(SimTopology, ChainsAndBranchesAreChecked)
{
    CSimulator sim;
    ERRORINFO error;
    // Switches are named by the last octet of their MAC. parentPort is the port used on the
    // parent, uplinkPort the one used on the new switch itself.
    auto add = [&](int32_t model, uint8_t last, uint8_t parent, int32_t parentPort,
                   int32_t uplinkPort = 1) {
        SIMSWITCHCONFIG config;
        config.model = model;
        config.mac = {0x02, 0, 0, 0, 0, last};
        config.serialNumber = "S" + std::to_string(last);
        // Parent 0 leaves parentMac at its default, which makes the switch a root.
        if (parent)
            config.parentMac = {0x02, 0, 0, 0, 0, parent};
        config.parentPort = parentPort;
        config.uplinkPort = uplinkPort;
        return sim.AddSwitch(config, error);
    };
    // The root's uplink is port 24; this is why a child on that port is refused further down.
    EXPECT_TRUE(add(SIM_MODEL_24G, 1, 0, 0, 24));
    EXPECT_TRUE(add(SIM_MODEL_8G, 2, 1, 5));
    EXPECT_TRUE(add(SIM_MODEL_8G, 3, 1, 6, 8));
    EXPECT_TRUE(add(SIM_MODEL_8G, 4, 2, 2));
    // The refused calls use the free octet 5, except the one that tests a MAC in use, so a refusal
    // cannot come from a clash of addresses.
    EXPECT_FALSE(add(SIM_MODEL_8G, 5, 1, 5));     // port taken
    EXPECT_FALSE(add(SIM_MODEL_8G, 5, 1, 24));    // the parent's uplink
    EXPECT_FALSE(add(SIM_MODEL_8G, 5, 2, 9));     // no such port on the parent
    EXPECT_FALSE(add(SIM_MODEL_8G, 5, 9, 1));     // unknown parent
    EXPECT_FALSE(add(SIM_MODEL_8G, 5, 0, 0, 9));  // no such own port
    EXPECT_FALSE(add(SIM_MODEL_8G, 4, 0, 0));     // MAC in use
    EXPECT_FALSE(add(7, 5, 0, 0));                // no such model
    // The error object is shared by all the calls, so only the last refusal, the unknown model 7,
    // is looked at here.
    EXPECT_EQ(error.code, ERR_OUT_OF_RANGE);

    SWITCHPACKET search{};
    search.applicationNumber = MSG_SEARCH_REQUEST;
    const SIMMAC pc{0x02, 0xAA, 0, 0, 0, 1};
    // The MAC fields of a packet are plain arrays of six octets, hence the copies.
    std::memcpy(search.body.searchRequest.managerMac, pc.data(), 6);
    std::memcpy(search.destinationMac, SIM_REQUEST_MULTICAST.data(), 6);
    uint8_t buffer[1600];
    size_t length = 0;
    ASSERT_TRUE(EncodeMessage(error, buffer, sizeof buffer, search, length));
    // HandleMessage takes the bare message and the sender's MAC as an argument. HandleFrame, by
    // contrast, expects an Ethernet header in front.
    sim.HandleMessage(buffer, length, pc);
    const std::vector<SIMFRAME> frames = sim.TakeOutbox();
    // One answer for each of the four accepted switches: the refused ones left nothing behind in
    // the simulator.
    ASSERT_EQ(frames.size(), 4u);
    // Decodes the frames one after the other until the sender's last octet fits. A gtest ASSERT
    // cannot be used in a lambda that returns a value, so a missing answer is recorded as a
    // failure and an empty response lets the remaining checks run.
    auto reportOf = [&](uint8_t last) {
        for (const SIMFRAME& frame : frames) {
            SWITCHPACKET packet;
            EXPECT_TRUE(DecodeMessage(error, frame.Message(), frame.MessageLength(), packet));
            if (packet.sourceMac[5] == last)
                return packet.body.searchResponse;
        }
        ADD_FAILURE() << "no answer from " << int(last);
        return SEARCHRESPONSE{};
    };
    // Takes a port number counted from 1 and gives the last octet of the neighbour there: port 5
    // reads portMacs[4].
    auto macAt = [](const SEARCHRESPONSE& r, int port) { return r.portMacs[port - 1][5]; };
    const SEARCHRESPONSE root = reportOf(1);
    // Compared in full, because the PC and switch 1 both end in octet 1 and the short form could
    // not tell them apart.
    EXPECT_EQ(SIMMAC(std::to_array(root.portMacs[23])), pc);
    EXPECT_EQ(macAt(root, 5), 2);
    EXPECT_EQ(macAt(root, 6), 3);
    EXPECT_EQ(reportOf(2).referenceMac[5], 1);
    // Switch 2 sees both directions: its parent 1 on its uplink port 1 and its child 4 on port 2.
    EXPECT_EQ(macAt(reportOf(2), 1), 1);
    EXPECT_EQ(macAt(reportOf(2), 2), 4);
    // Switch 3 was added with uplink port 8, so its parent has to appear there and not on the
    // usual port 1.
    EXPECT_EQ(macAt(reportOf(3), 8), 1);
    EXPECT_EQ(macAt(reportOf(4), 1), 2);
    // The reference MAC is that of the switch directly above, not of the root: 4 names 2, not 1.
    EXPECT_EQ(reportOf(4).referenceMac[5], 2);
}

TEST_F(SimMessages, ConfigurationCheckAnswersBusyThenTheChecksum)
{
    // Moves the checksum away from -1, so that the comparisons in the loop are made with a value
    // that is not the factory one.
    ASSERT_EQ(Call(Function("port-flow-control", OP_SET, 4, 0, 1)).result, RESULT_OK);
    // The count is used up by the checks themselves: requests 40 and 41 are answered busy, request
    // 42 with OK.
    ASSERT_TRUE(sim.SetCheckBusy(MAC_A, 2));
    for (int i = 0; i < 3; ++i) {
        const std::vector<ANSWER> answers = Send(Empty(MSG_CONFIG_CHECK_REQUEST, 40 + i), MAC_A);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].packet.applicationNumber, MSG_CONFIG_CHECK_RESPONSE);
        EXPECT_EQ(answers[0].packet.sequenceId, 40 + i);
        EXPECT_EQ(answers[0].packet.body.configCheckResponse.result,
                  i < 2 ? RESULT_BUSY : RESULT_OK);
        // A busy answer carries the current checksum as well, so it is checked in every round.
        EXPECT_EQ(answers[0].packet.body.configCheckResponse.settingsChecksum, Checksum(MAC_A));
    }
    EXPECT_NE(Checksum(MAC_A), -1);
}

TEST_F(SimMessages, SynchronisationPendingThenReadyWithFactorySettings)
{
    // A changed setting is needed to see that the synchronisation really brings back the factory
    // values.
    ASSERT_EQ(Call(Function("vlan-port-mode", OP_SET, 2, 0, 1)).result, RESULT_OK);
    const int32_t changed = Checksum(MAC_A);
    // Three requests use up the pending count; the fourth, with sequence number 77, is the one
    // that is carried out.
    ASSERT_TRUE(sim.SetSyncPending(MAC_A, 3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ResultOf(Empty(MSG_CONFIG_SYNC_REQUEST)), RESULT_PENDING);
        EXPECT_EQ(Checksum(MAC_A), changed);  // a pending switch changes nothing
    }
    const std::vector<ANSWER> answers = Send(Empty(MSG_CONFIG_SYNC_REQUEST, 77), MAC_A);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].packet.applicationNumber, MSG_CONFIG_SYNC_RESPONSE);
    EXPECT_EQ(answers[0].packet.sequenceId, 77);
    EXPECT_EQ(answers[0].packet.body.resultBody.result, RESULT_OK);
    // Ready for the full write of the stored settings: back at factory values.
    EXPECT_EQ(Checksum(MAC_A), -1);
    // Only the completed synchronisation counts: four requests were sent, one is recorded.
    EXPECT_EQ(sim.Snapshot(MAC_A)->syncs, 1);
}

// Builds one firmware data request. An empty vector gives a block of length 0, which is the
// closing block. The data must fit the array in the packet body, as the copy does not check it;
// the tests here pass at most 512 octets.
SWITCHPACKET Block(int32_t number, const std::vector<uint8_t>& data, int32_t sequenceId = 0)
{
    SWITCHPACKET packet{};
    packet.applicationNumber = MSG_FIRMWARE_DATA_REQUEST;
    packet.sequenceId = sequenceId;
    packet.body.firmwareBlock.blockNumber = number;
    packet.body.firmwareBlock.dataLength = static_cast<int32_t>(data.size());
    std::copy(data.begin(), data.end(), packet.body.firmwareBlock.data);
    return packet;
}

TEST_F(SimMessages, FirmwareBlocksInOrderThenTheClosingBlock)
{
    // 1000 octets split into a full block of 512 and a short one of 488, so the closing block has
    // number 2.
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> first(image.begin(), image.begin() + 512);
    const std::vector<uint8_t> second(image.begin() + 512, image.end());

    EXPECT_EQ(ResultOf(Block(0, first)), RESULT_ILLEGAL_ACCESS);  // not prepared
    const std::vector<ANSWER> prepared = Send(Empty(MSG_FIRMWARE_PREPARE_REQUEST, 3), MAC_A);
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].packet.applicationNumber, MSG_FIRMWARE_PREPARE_RESPONSE);
    EXPECT_EQ(prepared[0].packet.body.resultBody.result, RESULT_OK);
    // Refusing a block out of order does not end the session: block 0 is still accepted right
    // after.
    EXPECT_EQ(ResultOf(Block(1, second)), RESULT_ILLEGAL_PARAMETER);  // out of order
    const std::vector<ANSWER> taken = Send(Block(0, first, 12), MAC_A);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].packet.applicationNumber, MSG_FIRMWARE_DATA_RESPONSE);
    EXPECT_EQ(taken[0].packet.sequenceId, 12);
    EXPECT_EQ(taken[0].packet.body.resultBody.result, RESULT_OK);
    // The switch takes a repeated block as done without storing it again; the image and the block
    // list below would otherwise hold it twice.
    EXPECT_EQ(ResultOf(Block(0, first)), RESULT_OK);              // a retry after a lost answer
    EXPECT_EQ(ResultOf(Block(2, {})), RESULT_ILLEGAL_PARAMETER);  // block 1 skipped
    EXPECT_EQ(ResultOf(Block(1, second)), RESULT_OK);
    EXPECT_EQ(ResultOf(Block(2, {})), RESULT_OK);  // closing block
    EXPECT_EQ(ResultOf(Block(2, {})), RESULT_OK);  // its retry

    const std::optional<CSimSwitch> after = sim.Snapshot(MAC_A);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->lastFirmwareImage, image);
    // The refused blocks and the accepted repeats leave no trace here: each number appears once,
    // in order.
    EXPECT_EQ(after->receivedBlocks, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(after->firmwareUpdates, 1);
    EXPECT_EQ(after->restarts, 1);  // the switch restarts on the new image
    EXPECT_EQ(after->firmwareState, SIM_FW_IDLE);
    // The finished image closed the session, so even the next number in line is refused for access
    // and not for its number.
    EXPECT_EQ(ResultOf(Block(3, {})), RESULT_ILLEGAL_ACCESS);
}

TEST_F(SimMessages, FirmwareEmptyImageAbortAndPendingPreparation)
{
    SIMKNOBS knobs;
    // The first two preparations are answered pending and only the third opens the session.
    knobs.prepPendingCount = 2;
    ASSERT_TRUE(sim.SetKnobs(MAC_A, knobs));
    EXPECT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_PENDING);
    EXPECT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_PENDING);
    // A pending preparation has not opened anything yet, so a block is refused as if none had been
    // asked for.
    EXPECT_EQ(ResultOf(Block(0, {})), RESULT_ILLEGAL_ACCESS);
    EXPECT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_OK);
    EXPECT_EQ(ResultOf(Block(0, {1, 2, 3})), RESULT_OK);
    const std::vector<ANSWER> aborted = Send(Empty(MSG_FIRMWARE_ABORT_REQUEST), MAC_A);
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].packet.applicationNumber, MSG_FIRMWARE_ABORT_RESPONSE);
    EXPECT_EQ(aborted[0].packet.body.resultBody.result, RESULT_OK);
    // Block 1 would have closed the image had the abort not ended the session; the octets received
    // so far count as no update.
    EXPECT_EQ(ResultOf(Block(1, {})), RESULT_ILLEGAL_ACCESS);
    EXPECT_EQ(sim.Snapshot(MAC_A)->firmwareUpdates, 0);
    // An empty image is one closing block numbered 0.
    EXPECT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_OK);
    EXPECT_EQ(ResultOf(Block(0, {})), RESULT_OK);
    EXPECT_EQ(sim.Snapshot(MAC_A)->firmwareUpdates, 1);
    EXPECT_TRUE(sim.Snapshot(MAC_A)->lastFirmwareImage.empty());
}

// The knobs of a switch being updated, as a table: each row prepares the
// switch, sends one image of 1200 octets in records as the tool does
// (records 0 to 2 and the closing record 3) and checks what was answered
// and what the switch kept.
TEST_F(SimMessages, FirmwareKnobsOfASwitchBeingUpdated)
{
    // 1200 octets make records of 512, 512 and 176 octets, and then the empty closing record 3.
    std::vector<uint8_t> image(1200);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13 + 5);
    // Both ends are cut to the image size. Record 2 runs from 1024 to 1200; for record 3 the start
    // 1536 is cut to 1200 as well, which gives the empty closing record.
    auto record = [&](int32_t number) {
        const size_t from = std::min(image.size(), static_cast<size_t>(number) * 512);
        const size_t to = std::min(image.size(), from + 512);
        return std::vector<uint8_t>(image.begin() + from, image.begin() + to);
    };
    struct Row {
        const char* name;
        std::function<void(SIMKNOBS&)> knob;
        std::vector<int32_t> answers;  // records 0 to 3; -1 for no answer
        int32_t updates;               // complete images afterwards
    };
    // With only recordFaultBlock set the record is answered pending but kept, so the following
    // ones go through. A failing result ends the session, hence the illegal access afterwards. A
    // silent record is not taken, so the session still waits for 2 when 3 arrives and calls that
    // an illegal parameter.
    const Row rows[] = {
        {"plain", [](SIMKNOBS&) {}, {RESULT_OK, RESULT_OK, RESULT_OK, RESULT_OK}, 1},
        {"record 1 pending: kept",
         [](SIMKNOBS& k) { k.recordFaultBlock = 1; },
         {RESULT_OK, RESULT_PENDING, RESULT_OK, RESULT_OK},
         1},
        {"record 1 fails: the update ends",
         [](SIMKNOBS& k) {
             k.recordFaultBlock = 1;
             k.recordFaultResult = RESULT_FLASH_WRITE_FAILED;
         },
         {RESULT_OK, RESULT_FLASH_WRITE_FAILED, RESULT_ILLEGAL_ACCESS, RESULT_ILLEGAL_ACCESS},
         0},
        {"record 2 silent",
         [](SIMKNOBS& k) {
             k.recordFaultBlock = 2;
             k.recordFaultSilent = true;
         },
         {RESULT_OK, RESULT_OK, -1, RESULT_ILLEGAL_PARAMETER},
         0},
        {"closing record pending",
         [](SIMKNOBS& k) { k.recordFaultBlock = 3; },
         {RESULT_OK, RESULT_OK, RESULT_OK, RESULT_PENDING},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SIMKNOBS knobs;
        row.knob(knobs);
        // Knobs have to be set before the preparation, because the records that follow are what
        // they act on.
        ASSERT_TRUE(sim.SetKnobs(MAC_A, knobs));
        // The row with the silent record stops without a complete image, so the preparation of the
        // row after it has to start a new session over the unfinished one.
        ASSERT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_OK);
        // All rows share one switch and its counter keeps growing, so a row is judged by the
        // difference and not by the total.
        const int32_t updatesBefore = sim.Snapshot(MAC_A)->firmwareUpdates;
        for (int32_t number = 0; number < 4; ++number) {
            const std::vector<ANSWER> answers = Send(Block(number, record(number)), MAC_A);
            // An empty vector has no first element to read; -1 stands for silence, as in the
            // table.
            const int32_t answered =
                answers.empty() ? -1 : answers[0].packet.body.resultBody.result;
            EXPECT_EQ(answered, row.answers[static_cast<size_t>(number)]) << "record " << number;
        }
        const std::optional<CSimSwitch> after = sim.Snapshot(MAC_A);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->firmwareUpdates - updatesBefore, row.updates);
        // A row without a complete image has none of its own to compare, so the image, digest and
        // log are checked only for the others.
        if (row.updates) {
            EXPECT_EQ(after->lastFirmwareImage, image);
            EXPECT_EQ(after->lastFirmwareDigest, SimImageDigest(image));
            ASSERT_FALSE(after->firmwareLog.empty());
            // The closing record is counted too: three records with data and the empty one make 4.
            EXPECT_EQ(after->firmwareLog.back(),
                      "image complete: 1200 octets in 4 records, sha256 " + SimImageDigest(image) +
                          "; restarting");
        }
        // Default knobs and an empty outbox keep the fault of one row out of the next.
        ASSERT_TRUE(sim.SetKnobs(MAC_A, SIMKNOBS{}));
        sim.TakeOutbox();
    }
}

TEST_F(SimMessages, FirmwareDigestIsSha256)
{
    // The expected texts are the well-known SHA-256 results for no input and for the three octets
    // abc, in lower-case hexadecimal.
    EXPECT_EQ(SimImageDigest({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SimImageDigest({'a', 'b', 'c'}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(SimMessages, FirmwarePreparationResultAndRefusedAbort)
{
    SIMKNOBS knobs;
    // The two knobs work in turn: the pending count is used up first, then prepareResult is given
    // as the final answer.
    knobs.prepPendingCount = 1;
    knobs.prepareResult = RESULT_BUSY;
    ASSERT_TRUE(sim.SetKnobs(MAC_A, knobs));
    EXPECT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_PENDING);
    EXPECT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_BUSY);
    // A preparation that ends in an error opens no session.
    EXPECT_EQ(sim.Snapshot(MAC_A)->firmwareState, SIM_FW_IDLE);

    // Starting from default knobs also removes the pending count and the busy result of the first
    // half.
    knobs = SIMKNOBS{};
    knobs.abortResult = RESULT_ILLEGAL_ACCESS;
    ASSERT_TRUE(sim.SetKnobs(MAC_A, knobs));
    ASSERT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_OK);
    EXPECT_EQ(ResultOf(Block(0, {7, 7})), RESULT_OK);
    // A refused abort leaves the session as it was: the next record is taken.
    EXPECT_EQ(ResultOf(Empty(MSG_FIRMWARE_ABORT_REQUEST)), RESULT_ILLEGAL_ACCESS);
    // Block 1 is empty and therefore closes the image, which then holds just the two octets of
    // block 0.
    EXPECT_EQ(ResultOf(Block(1, {})), RESULT_OK);
    EXPECT_EQ(sim.Snapshot(MAC_A)->lastFirmwareImage, (std::vector<uint8_t>{7, 7}));
}

TEST_F(SimMessages, AfterACompleteImageTheSwitchIsSilentForItsRestart)
{
    // The silence is long beside the few calls of this thread that follow
    // the restart: even a loaded machine gets them done within it.
    constexpr uint32_t kSilenceMs = 2000;
    SIMKNOBS knobs;
    knobs.restartSilenceMs = kSilenceMs;
    ASSERT_TRUE(sim.SetKnobs(MAC_A, knobs));
    ASSERT_EQ(ResultOf(Empty(MSG_FIRMWARE_PREPARE_REQUEST)), RESULT_OK);
    // The closing record is still answered, then the switch restarts.
    EXPECT_EQ(ResultOf(Block(0, {})), RESULT_OK);
    // The restart came before this moment: its silence ends before the
    // silence's length from here.
    const auto restarted = std::chrono::steady_clock::now();
    // A snapshot is taken from the simulator directly and not by a message, so it works during the
    // silence.
    EXPECT_EQ(sim.Snapshot(MAC_A)->restarts, 1);
    EXPECT_TRUE(Send(Search(5), MAC_A).empty());
    // Waiting from a moment after the restart, plus 2 ms, makes sure that the silence is over
    // however late this thread wakes.
    std::this_thread::sleep_until(restarted + std::chrono::milliseconds(kSilenceMs + 2));
    EXPECT_EQ(Send(Search(6), MAC_A).size(), 1u);
}

TEST_F(SimMessages, LeaveNoticeIsTakenByAllAndNotAnswered)
{
    EXPECT_EQ(Send(Empty(MSG_LEAVE_NOTICE), SIM_REQUEST_MULTICAST).size(), 0u);
    EXPECT_EQ(sim.Snapshot(MAC_A)->leaveNotices, 1);
    EXPECT_EQ(sim.Snapshot(MAC_B)->leaveNotices, 1);
    // The notice is logged like a request although it gets no answer.
    EXPECT_EQ(sim.CountRequests(MAC_B, MSG_LEAVE_NOTICE), 1);
}

TEST_F(SimMessages, NoticesOnDemand)
{
    Send(Search(), SIM_REQUEST_MULTICAST);  // the switches learn the PC
    // One row for each kind of notice. The order matters: port 7 comes up before it goes down,
    // which decides the status read after the loop. Port 0 stands for a notice that names no port.
    struct {
        const char* name;
        std::function<int()> fire;
        int32_t kind;
        int32_t port;
    } cases[] = {
        {"link up", [&] { return sim.FireLinkUp(MAC_B, 7, 4); }, MSG_PORT_LINK_UP, 7},
        {"link down", [&] { return sim.FireLinkDown(MAC_B, 7); }, MSG_PORT_LINK_DOWN, 7},
        {"fan", [&] { return sim.FireFanAlarm(MAC_B); }, MSG_FAN_ALARM, 0},
        {"loop", [&] { return sim.FireLoopDetected(MAC_B, 24); }, MSG_PORT_LOOP_DETECTED, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.fire());
        const std::vector<ANSWER> notices = Answers();
        ASSERT_EQ(notices.size(), 1u);
        const SWITCHPACKET& notice = notices[0].packet;
        // A notice is sent to the response multicast on the wire, while the message inside names
        // the PC as its receiver.
        EXPECT_EQ(notices[0].ethernetDestination, SIM_RESPONSE_MULTICAST);
        EXPECT_EQ(MacAt(notice.sourceMac), MAC_B);
        EXPECT_EQ(MacAt(notice.destinationMac), PC_MAC);
        EXPECT_EQ(notice.applicationNumber, c.kind);
        // The body depends on the kind: a link-up notice carries port and link status, link-down
        // and loop notices only the port, and for the fan alarm no port is checked.
        if (c.kind == MSG_PORT_LINK_UP) {
            EXPECT_EQ(notice.body.portLinkUp.port, c.port);
            EXPECT_EQ(notice.body.portLinkUp.linkStatus, 4);
        } else if (c.kind != MSG_FAN_ALARM) {
            EXPECT_EQ(notice.body.portNotice.port, c.port);
        }
    }
    // Each notice left its mark on the switch's status.
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 7), MAC_B).value.integer, 0);
    EXPECT_EQ(Call(Function("status-fan", OP_GET), MAC_B).value.integer, 1);
    EXPECT_EQ(Call(Function("status-loopdetect-port", OP_GET, 24), MAC_B).value.integer, 1);
    // No notice for a port the model lacks or an unknown switch.
    EXPECT_FALSE(sim.FireLinkDown(MAC_A, 9));
    EXPECT_FALSE(sim.FireLoopDetected(MAC_A, 0));
    EXPECT_FALSE(sim.FireFanAlarm(SIMMAC{0x02, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(Answers().empty());

    // A raw notice goes out as given and leaves the status alone.
    ASSERT_TRUE(sim.SendRawNotice(MAC_A, MSG_PORT_LINK_DOWN, 25, 0));
    const std::vector<ANSWER> raw = Answers();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].packet.applicationNumber, MSG_PORT_LINK_DOWN);
    EXPECT_EQ(raw[0].packet.body.portNotice.port, 25);
    ASSERT_TRUE(sim.SendRawNotice(MAC_A, MSG_PORT_LINK_DOWN, 1, 0));
    EXPECT_EQ(Answers().size(), 1u);
    // A raw link-down was just sent for port 1, yet the port still reads its link status 6.
    EXPECT_EQ(Call(Function("status-port-speed", OP_GET, 1), MAC_A).value.integer, 6);
    // The message kind is still checked: a search response is not a notice and is refused.
    EXPECT_FALSE(sim.SendRawNotice(MAC_A, MSG_SEARCH_RESPONSE, 1, 0));
}

TEST_F(SimMessages, SilentSwitchLogsButNeitherActsNorAnswers)
{
    ASSERT_TRUE(sim.SetSilent(MAC_A, true));
    EXPECT_EQ(Send(Function("port-speed", OP_SET, 2, 0, 3), MAC_A).size(), 0u);
    // The value is read from the simulator itself, as a silent switch would not answer a get. It
    // is still the factory value 1.
    EXPECT_EQ(Value(MAC_A, SIMF_PORT_SPEED, 2), 1);
    const std::vector<ANSWER> search = Send(Search(), SIM_REQUEST_MULTICAST);
    ASSERT_EQ(search.size(), 1u);  // B still answers
    EXPECT_EQ(MacAt(search[0].packet.sourceMac), MAC_B);
    const std::vector<SIMREQUESTLOG> log = sim.GetRequestLog(MAC_A);
    // The set and the search are both in the log, each without an answer, which is recorded as -1.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].answeredResult, -1);
    ASSERT_TRUE(sim.SetSilent(MAC_A, false));
    EXPECT_EQ(Call(Function("port-speed", OP_SET, 2, 0, 3)).result, RESULT_OK);
}

TEST_F(SimMessages, DroppedAnswersStillActLikeALostFrame)
{
    // The switch handles the next two requests in full and only their answers are lost, unlike a
    // silent switch.
    ASSERT_TRUE(sim.SetDropNext(MAC_A, 2));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Send(Function("port-speed", OP_SET, 2, 0, 3, 8), MAC_A).size(), 0u);
    EXPECT_EQ(Value(MAC_A, SIMF_PORT_SPEED, 2), 3);  // applied, only the answer was lost
    EXPECT_EQ(Call(Function("port-speed", OP_SET, 2, 0, 3, 8)).result, RESULT_OK);
    const std::vector<SIMREQUESTLOG> log = sim.GetRequestLog(MAC_A);
    // The three tries share sequence number 8 and are still logged one by one, so a repeat is not
    // folded into the first.
    ASSERT_EQ(log.size(), 3u);
    for (const SIMREQUESTLOG& entry : log)
        EXPECT_EQ(entry.sequenceId, 8);
    EXPECT_EQ(log[1].answeredResult, -1);
    EXPECT_EQ(log[2].answeredResult, RESULT_OK);
}

TEST_F(SimMessages, DropShareLosesAboutThatShare)
{
    // At 100 percent the outcome does not depend on chance, so a single request is enough.
    ASSERT_TRUE(sim.SetDropPercent(MAC_A, 100));
    EXPECT_EQ(Send(Function("port-use", OP_GET, 1), MAC_A).size(), 0u);
    ASSERT_TRUE(sim.SetDropPercent(MAC_A, 30));
    // A fixed seed repeats the same draws in every run, which keeps the bounds below from failing
    // by chance.
    sim.Seed(7);
    int answered = 0;
    for (int i = 0; i < 1000; ++i)
        answered += static_cast<int>(Send(Function("port-use", OP_GET, 1), MAC_A).size());
    // A loss of 30 percent leaves about 700 of 1000 answers. The standard deviation is near 14.5,
    // so the margin of 80 on either side is more than five times that.
    EXPECT_GT(answered, 620);
    EXPECT_LT(answered, 780);
    ASSERT_TRUE(sim.SetDropPercent(MAC_A, 0));
    EXPECT_EQ(Send(Function("port-use", OP_GET, 1), MAC_A).size(), 1u);
}

TEST_F(SimMessages, DelayIsCarriedOnTheAnswer)
{
    ASSERT_TRUE(sim.SetDelay(MAC_B, 250));
    const std::vector<ANSWER> answers = Send(Search(), SIM_REQUEST_MULTICAST);
    ASSERT_EQ(answers.size(), 2u);
    // The delay is only noted on the frame and nothing waits for it, so the test takes no time;
    // A's answer shows that the setting is kept per switch.
    EXPECT_EQ(From(answers, MAC_A)->delayMs, 0u);
    EXPECT_EQ(From(answers, MAC_B)->delayMs, 250u);
}

TEST_F(SimMessages, RejectedFunctionAnswersTheGivenResult)
{
    // A reject names function, index, operation and result. This one hits only a set on port 5;
    // the next, with index 0 and operation -1, hits entry 3 for both a set and a set-default.
    ASSERT_TRUE(sim.RejectFunction(
        MAC_A, SIMREJECT{SIMF_PORT_SPEED, 5, OP_SET, RESULT_FLASH_WRITE_FAILED}));
    ASSERT_TRUE(
        sim.RejectFunction(MAC_A, SIMREJECT{SIMF_VLAN_ID, 0, -1, RESULT_ILLEGAL_PARAMETER}));
    EXPECT_EQ(Call(Function("port-speed", OP_SET, 5, 0, 6)).result, RESULT_FLASH_WRITE_FAILED);
    // A rejected set must not be stored: port 5 keeps its factory value 1.
    EXPECT_EQ(Value(MAC_A, SIMF_PORT_SPEED, 5), 1);
    EXPECT_EQ(Call(Function("port-speed", OP_SET, 4, 0, 6)).result, RESULT_OK);  // other port
    EXPECT_EQ(Call(Function("port-speed", OP_GET, 5)).result, RESULT_OK);        // other operation
    EXPECT_EQ(Call(Function("vlan-id", OP_SET, 3, 0, 10)).result, RESULT_ILLEGAL_PARAMETER);
    EXPECT_EQ(Call(Function("vlan-id", OP_SET_DEFAULT, 3)).result, RESULT_ILLEGAL_PARAMETER);
    EXPECT_EQ(Call(Function("vlan-id", OP_SET, 3, 0, 10), MAC_B).result,
              RESULT_OK);  // other switch
    ASSERT_TRUE(sim.ClearRejects(MAC_A));
    EXPECT_EQ(Call(Function("port-speed", OP_SET, 5, 0, 6)).result, RESULT_OK);
}

TEST_F(SimMessages, RequestLogRecordsWhatReachedTheSwitch)
{
    // The arguments after the operation are the two indexes, the value and the sequence number,
    // which come back one by one in the log entry below.
    Call(Function("vlan-trunk", OP_SET, 2, 30, 1, 101));
    Call(Function("loopdetect-count", OP_SET_DEFAULT, 0, 0, 0, 102));
    Call(SetText("system-name", "core"));
    Send(Search(103), SIM_REQUEST_MULTICAST);
    const std::vector<SIMREQUESTLOG> log = sim.GetRequestLog(MAC_A);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, MSG_FUNCTION_REQUEST);
    EXPECT_EQ(log[0].sequenceId, 101);
    EXPECT_EQ(log[0].source, PC_MAC);
    EXPECT_EQ(log[0].functionId, SIMF_VLAN_TRUNK);
    EXPECT_EQ(log[0].operation, OP_SET);
    EXPECT_EQ(log[0].index1, 2);
    EXPECT_EQ(log[0].index2, 30);
    EXPECT_EQ(log[0].valueType, VALUE_INTEGER);
    EXPECT_EQ(log[0].value, 1);
    EXPECT_EQ(log[0].answeredResult, RESULT_OK);
    EXPECT_EQ(log[1].operation, OP_SET_DEFAULT);
    // A set-default carries no value, and the log keeps that apart from an integer 0.
    EXPECT_EQ(log[1].valueType, VALUE_NULL);
    EXPECT_EQ(log[1].index1, 0);
    EXPECT_EQ(log[2].valueType, VALUE_OCTET_STRING);
    EXPECT_EQ(log[2].octets, "core");
    EXPECT_EQ(log[3].kind, MSG_SEARCH_REQUEST);
    EXPECT_EQ(sim.CountRequests(MAC_A, MSG_FUNCTION_REQUEST), 3);
    // Function and operation narrow the count step by step: 3 function requests in all, 1 of them
    // a set of vlan-trunk, none a get.
    EXPECT_EQ(sim.CountRequests(MAC_A, MSG_FUNCTION_REQUEST, SIMF_VLAN_TRUNK, OP_SET), 1);
    EXPECT_EQ(sim.CountRequests(MAC_A, MSG_FUNCTION_REQUEST, SIMF_VLAN_TRUNK, OP_GET), 0);
    sim.ClearRequestLog(MAC_A);
    EXPECT_TRUE(sim.GetRequestLog(MAC_A).empty());
    // Clearing A's log leaves B's alone, which holds the search sent to both.
    EXPECT_EQ(sim.GetRequestLog(MAC_B).size(), 1u);
}

TEST(SimStart, NeedsAnInterfaceThatExists)
{
    ERRORINFO error;
    // A simulator made without an interface name can be fed by hand, as the tests above do, but
    // cannot be started.
    CSimulator noWire;
    EXPECT_FALSE(noWire.Start(error));
    EXPECT_EQ(error.code, ERR_DEVICE_NOT_SELECTED);
    CSimulator missing("qvrnosuch0");
    EXPECT_FALSE(missing.Start(error));
    EXPECT_EQ(error.code, ERR_DEVICE_OPEN_FAILED);
    // The error text has to name the interface that could not be opened.
    EXPECT_NE(error.text.find("qvrnosuch0"), std::string::npos);
    EXPECT_FALSE(missing.IsRunning());
}

}  // namespace
}  // namespace simtest
