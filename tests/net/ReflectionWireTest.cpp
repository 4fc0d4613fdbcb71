// The settings reflection against simulated switches on a veth wire: a
// stored record that differs from the switch is checked, synchronised,
// written and checked again, and afterwards the switch holds exactly the
// record (value by value and by checksum); the equal-checksum, factory-record
// and pending cases; what the 8-port model is never sent; rejected settings
// listed, logged and reset; and a setting that gets no answer.

#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "protocol/FunctionTable.h"
#include "switch/SettingsChecksum.h"
#include "switch/SwitchNodeData.h"
#include "tests/net/NodeWire.h"
#include "tests/net/QtWire.h"
#include "tests/support/RichRecord.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace nodetest;

namespace {

using TileProbe = nettest::MessageRecorder;

// Looks the id up by name so that the tests need no literal numbers. A name the table does not
// have gives 0 instead of dereferencing a null pointer.
uint16_t Fn(const char* name)
{
    const FUNCTIONINFO* f = FindFunctionByName(name);
    return f ? f->functionId : 0;
}

// Each test builds a record with StoredNode, makes the switch differ from it where needed, runs
// Reflect and then compares messages, request counts and values. The record is the wanted state,
// so after a successful run the switch must have followed the record, except for settings the
// switch refused.
class ReflectionWire : public NodeWire {
protected:
    void SetUp() override
    {
        NodeWire::SetUp();
        // A skip or a fatal failure inside the base SetUp returns only from that function, so it
        // has to be tested for here before the set-up goes on.
        if (IsSkipped() || HasFatalFailure())
            return;
        nettest::UseOffscreenApplication();
        theApp.language = 0;
    }

    void TearDown() override
    {
        // Done before the base class takes the nodes down, so that none of them still has the
        // recorder as its window by then.
        for (auto& n : nodes)
            n->iconWnd = nullptr;
        NodeWire::TearDown();
    }

    // A node on the record as stored: its checksum computed, the switch
    // possibly different.
    L2SWITCHNODE& StoredNode(const SIMMAC& mac, void (*configure)(SWITCHDATA&) = nullptr)
    {
        L2SWITCHNODE& n = MakeNode(mac, &tile);
        n.reflectRetryPauseMs = 2;
        if (configure)
            configure(*n.data);
        // Must come after configure, which writes straight into the record. Computed earlier, the
        // checksum would describe the factory values and the check could miss the difference.
        n.UpdateSettingsChecksum(1);
        return n;
    }

    // Runs one configuration check on the node's worker, up to its end.
    void Reflect(L2SWITCHNODE& n, int timeoutMs = testsupport::kMustComeMs)
    {
        // The recorder is shared by the whole test. An end message left over from an earlier run
        // would satisfy the wait below at once, and the message lists compared by the tests would
        // hold both runs.
        tile.messages.clear();
        ASSERT_EQ(n.RequestReflect(1), 1);
        ASSERT_TRUE(WaitUntil(
            [&] {
                // No event loop runs in the test, so what was posted to the recorder is delivered
                // by hand, again at each look.
                QCoreApplication::sendPostedEvents(&tile);
                return std::find(tile.messages.begin(), tile.messages.end(), UM_REFLECT_END) !=
                       tile.messages.end();
            },
            timeoutMs));
        // The end message can be seen before monitoring is back on. ExpectCheckEnded reads that
        // flag without waiting, so the wait is done here.
        ASSERT_TRUE(WaitUntil([&] { return n.monitoring.load() == 1; }, testsupport::kMustComeMs));
    }

    int Count(const SIMMAC& mac, int32_t kind) const { return sim->CountRequests(mac, kind); }

    // Every setting of the switch equals the record's, item by item, in the
    // encoding the protocol sends.
    void ExpectSwitchHolds(const SIMMAC& mac, const SWITCHDATA& d) const
    {
        std::string name;
        ASSERT_TRUE(sim->GetSystemName(mac, name));
        EXPECT_EQ(name, d.systemName.Get());
        const bool is24 = d.modelName == MODEL_NAME_24PORT;
        for (const CHECKSUMFUNCTION& f : SettingsChecksumTable) {
            // Entries without a value function have nothing to compare item by item, and settings
            // marked for the 24-port model are not asked of the 8-port one.
            if (!f.value || (f.only24Port && !is24))
                continue;
            int32_t ports = 1;
            int32_t subs = 1;
            switch (f.items) {
            case ITEMS_PORT:
                ports = d.portCount;
                break;
            case ITEMS_VLAN_ENTRY:
                subs = VLAN_SLOT_COUNT;
                break;
            case ITEMS_PORT_VLAN:
                ports = d.portCount;
                subs = VLAN_SLOT_COUNT;
                break;
            case ITEMS_PORT_GROUP:
                // A port against port table: with 8 ports, 64 pairs are compared.
                ports = subs = d.portCount;
                break;
            case ITEMS_PORT_COUNTER:
                ports = d.portCount;
                subs = d.counterSlots;
                break;
            default:
                break;
            }
            for (int32_t p = 0; p < ports; ++p) {
                for (int32_t s = 0; s < subs; ++s) {
                    const bool hasPort = f.items != ITEMS_SWITCH && f.items != ITEMS_VLAN_ENTRY;
                    // Counter and group settings keep their second index even when there is just
                    // one slot, where subs > 1 alone would drop it.
                    const bool hasSub =
                        subs > 1 || f.items == ITEMS_PORT_COUNTER || f.items == ITEMS_PORT_GROUP;
                    // Record arrays count from 0, the protocol from 1, and 0 means no index. Port
                    // array index 0 with VLAN slot 6 is asked for as 1 and 7; the VLAN entry in
                    // slot 6 as 7 and 0; a setting of the whole switch as 0 and 0.
                    const int32_t index1 = f.items == ITEMS_VLAN_ENTRY ? s + 1
                                           : hasPort                   ? p + 1
                                                                       : 0;
                    const int32_t index2 = hasPort && hasSub ? s + 1 : 0;
                    int64_t held = -99;
                    ASSERT_TRUE(sim->GetValue(mac, f.functionId, index1, index2, held))
                        << f.functionName << " " << index1 << " " << index2;
                    // The record's value and the sent one may differ by a fixed offset, which is
                    // added before comparing.
                    EXPECT_EQ(held, f.value(d, p, s) + f.sendOffset)
                        << f.functionName << " " << index1 << " " << index2;
                }
            }
        }
        int32_t checksum = 0;
        ASSERT_TRUE(sim->GetChecksum(mac, checksum));
        // The record's checksum is read as it stands, not computed again, so it too must be up to
        // date once a check has ended.
        EXPECT_EQ(checksum, d.settingsChecksum);
    }

    // Gives an empty string when there is no log file.
    std::string ErrorLog() const
    {
        std::ifstream in(dataFolder + "/error_log.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The end state every check leaves.
    void ExpectCheckEnded(const L2SWITCHNODE& n) const
    {
        // Holds after a failed synchronisation as well as after a successful one. The model code
        // and the failed commands depend on the outcome and are left to the tests.
        EXPECT_EQ(n.reflecting.load(), 0);
        EXPECT_EQ(n.data->configChecked, 1);
        EXPECT_EQ(n.graceCount.load(), 3);
        EXPECT_EQ(n.data->state.load(), SWSTATE_IDLE);
        EXPECT_EQ(n.monitoring.load(), 1);
    }

    TileProbe tile;
};

TEST_F(ReflectionWire, RichlyConfiguredSwitchIsRestoredExactlyAfterAFactoryReset)
{
    L2SWITCHNODE& n = StoredNode(kSwitch24, testsupport::ConfigureRichly);
    const SWITCHDATA& d = *n.data;
    // This first run brings the switch to the record, so that the reset below has something to
    // undo.
    Reflect(n);
    ExpectSwitchHolds(kSwitch24, d);

    ASSERT_TRUE(sim->FactoryReset(kSwitch24));
    int32_t reset = 0;
    ASSERT_TRUE(sim->GetChecksum(kSwitch24, reset));
    // If the reset left the checksums equal, the second run would send one check and nothing more,
    // and the test would show nothing about restoring.
    ASSERT_NE(reset, d.settingsChecksum);
    // The counts and the order examined below are to cover the second run alone.
    sim->ClearRequestLog(kSwitch24);

    // Copied, because d refers to the live record and would show a changed checksum as its own.
    const int32_t stored = d.settingsChecksum;
    Reflect(n);
    EXPECT_EQ(tile.messages, (std::vector<uint32_t>{UM_REFLECT_BEGIN, UM_REFLECT_END}));
    // One check finds the difference, the other follows the writing.
    EXPECT_EQ(Count(kSwitch24, MSG_CONFIG_CHECK_REQUEST), 2);
    EXPECT_EQ(Count(kSwitch24, MSG_CONFIG_SYNC_REQUEST), 1);
    EXPECT_GT(Count(kSwitch24, MSG_FUNCTION_REQUEST), 100);
    // Written in the checksum's order, function by function, except that a
    // port's policing (shaping) use and rate go together before the next port.
    const auto group = [](uint16_t id) -> uint16_t {
        // Use and rate of one port count as the same function here. Policing use on port 1,
        // policing rate on port 1 and policing use on port 2 become one function with the indexes
        // 1, 1, 2, which passes the rising order tested below.
        return id == Fn("qos-policing-speed")  ? Fn("qos-policing-use")
               : id == Fn("qos-shaping-speed") ? Fn("qos-shaping-use")
                                               : id;
    };
    const std::vector<SIMREQUESTLOG> sent = FunctionRequests(kSwitch24);
    for (size_t i = 1; i < sent.size(); ++i) {
        const uint16_t before = group(sent[i - 1].functionId);
        const uint16_t now = group(sent[i].functionId);
        ASSERT_LE(before, now) << "request " << i;
        if (before == now) {
            ASSERT_LE(sent[i - 1].index1, sent[i].index1) << "request " << i;
        }
    }
    ExpectSwitchHolds(kSwitch24, d);
    EXPECT_EQ(d.settingsChecksum, stored);
    EXPECT_EQ(d.syncedChecksum, stored);
    ExpectCheckEnded(n);
    EXPECT_EQ(d.modelCode, MODEL_24PORT) << "a reflection in step restores the model";
    EXPECT_EQ(d.failedCommands, nullptr);
    // Every VLAN the ports use has a name afterwards.
    for (int32_t vid : {20, 10, 30, 4094})
        EXPECT_FALSE(theApp.GetVlanName(vid).empty()) << vid;
    EXPECT_TRUE(std::filesystem::exists(ConfigFilePath()));
}

TEST_F(ReflectionWire, EqualChecksumsSendOneCheckAndNothingElse)
{
    // With no configure function the record keeps its factory values, which the fresh switch has
    // too. UM_REFLECT_BEGIN is therefore not expected: it belongs to a run that found a
    // difference.
    L2SWITCHNODE& n = StoredNode(kSwitch8);
    Reflect(n);
    EXPECT_EQ(tile.messages, std::vector<uint32_t>{UM_REFLECT_END});
    EXPECT_EQ(Count(kSwitch8, MSG_CONFIG_CHECK_REQUEST), 1);
    EXPECT_EQ(Count(kSwitch8, MSG_CONFIG_SYNC_REQUEST), 0);
    EXPECT_EQ(Count(kSwitch8, MSG_FUNCTION_REQUEST), 0);
    ExpectCheckEnded(n);
    EXPECT_EQ(n.data->modelCode, MODEL_8PORT);
}

TEST_F(ReflectionWire, FactoryRecordWritesNothingAfterTheSynchronisation)
{
    L2SWITCHNODE& n = StoredNode(kSwitch8);
    // The difference is on the switch, not in the record. The synchronisation alone puts the
    // switch back to factory values, so no setting has to be written, yet the second check is
    // still made.
    ASSERT_TRUE(sim->SetValue(kSwitch8, Fn("energy-saving"), 0, 0, 1));  // changed on the device
    Reflect(n);
    EXPECT_EQ(tile.messages, (std::vector<uint32_t>{UM_REFLECT_BEGIN, UM_REFLECT_END}));
    EXPECT_EQ(Count(kSwitch8, MSG_CONFIG_CHECK_REQUEST), 2);
    EXPECT_EQ(Count(kSwitch8, MSG_CONFIG_SYNC_REQUEST), 1);
    EXPECT_EQ(Count(kSwitch8, MSG_FUNCTION_REQUEST), 0);
    ExpectSwitchHolds(kSwitch8, *n.data);
    ExpectCheckEnded(n);
    EXPECT_EQ(n.data->modelCode, MODEL_8PORT);
}

// The synchronisation may answer pending up to 59 times; the 60th pending
// answer fails the reflection before anything is written.
TEST_F(ReflectionWire, SynchronisationPendingLimit)
{
    const struct {
        const char* name;
        int32_t pending;
        bool written;
    } cases[] = {{"59 pending answers, then ready", 59, true}, {"60 pending answers", 60, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearRequestLog(kSwitch8);
        // The first case leaves 12 in the switch. Without the reset, the second could not show
        // that its own value was never written.
        ASSERT_TRUE(sim->FactoryReset(kSwitch8));
        // One setting differs from the factory values, so a successful run sends exactly one
        // function request.
        L2SWITCHNODE& n = StoredNode(kSwitch8, [](SWITCHDATA& d) { d.loopDetectCount = 12; });
        sim->SetSyncPending(kSwitch8, c.pending);
        Reflect(n);
        // 59 pending and one ready answer, or 60 pending ones.
        EXPECT_EQ(Count(kSwitch8, MSG_CONFIG_SYNC_REQUEST), 60);
        EXPECT_EQ(Count(kSwitch8, MSG_FUNCTION_REQUEST), c.written ? 1 : 0);
        EXPECT_EQ(Count(kSwitch8, MSG_CONFIG_CHECK_REQUEST), c.written ? 2 : 1);
        int64_t count = 0;
        ASSERT_TRUE(sim->GetValue(kSwitch8, Fn("loopdetect-count"), 0, 0, count));
        // 3 is the factory value, still there when the reflection failed before writing.
        EXPECT_EQ(count, c.written ? 12 : 3);
        EXPECT_EQ(n.data->modelCode, c.written ? MODEL_8PORT : MODEL_UNKNOWN);
        ExpectCheckEnded(n);
        // The next case makes another node for the same switch, so this one's worker has to be
        // finished first.
        n.StopThread();
        sim->SetSyncPending(kSwitch8, 0);
    }
}

TEST_F(ReflectionWire, EightPortModelIsNeverSentQosRates)
{
    L2SWITCHNODE& n = StoredNode(kSwitch8, [](SWITCHDATA& d) {
        d.qosSpeedUnit = SPEED_UNIT_1M;
        d.port[1].policingUse = 1;
        d.port[1].policingSpeed = 5;
        d.port[2].shapingUse = 1;
        d.port[2].shapingSpeed = 10;
        d.mirroringDest = 7;  // the 8-port default: not written either
        // An ordinary setting that must arrive: it proves that the push ran and that the rates
        // were left out of it.
        d.energySaving = 1;
        // Called once the unit and both speeds are set, and before StoredNode computes the
        // checksum.
        RefreshRecordSpeedIndexes(d);
    });
    Reflect(n);
    std::vector<uint16_t> sent;
    for (const SIMREQUESTLOG& entry : FunctionRequests(kSwitch8))
        sent.push_back(entry.functionId);
    EXPECT_EQ(sent, std::vector<uint16_t>{Fn("energy-saving")});
    EXPECT_EQ(n.data->failedCommands, nullptr);
    EXPECT_EQ(n.data->modelCode, MODEL_8PORT);
}

// configure and check are plain function pointers, so the lambdas given for them cannot capture
// anything.
struct REJECTCASE {
    const char* name;
    SIMMAC mac;
    void (*configure)(SWITCHDATA&);
    std::vector<SIMREJECT> rejects;
    std::vector<std::string> lines;  // failed-command list and error log, in order
    void (*check)(const SWITCHDATA&);
};

TEST_F(ReflectionWire, RejectedSettingsAreListedLoggedAndReset)
{
    const std::vector<REJECTCASE> cases = {
        {"port-speed 6 on port 5",
         kSwitch8,
         [](SWITCHDATA& d) {
             // Array index 4 is port 5 in the reject rule and in the logged command.
             d.port[4].portSpeed = SPEED_1000_FDX;
             d.loopDetectCount = 9;  // after the rejection: still written
         },
         {{Fn("port-speed"), 5, OP_SET, RESULT_ILLEGAL_PARAMETER}},
         {"switch control function set port-speed 5 1000-fdx"},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[4].portSpeed, SPEED_AUTO); }},
        {"transmit counter kind 26 on port 2, slot 4",
         kSwitch24,
         [](SWITCHDATA& d) { d.port[1].counterTxType[3] = 26; },
         {{Fn("counter-frame-tx-type"), 2, OP_SET, RESULT_ILLEGAL_ACCESS}},
         {"switch control function set counter-frame-tx-type 2 4 drops"},
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.port[1].counterTxType[3], CounterTypeDefaultTx[3]);
         }},
        {"two rejections, in the order written",
         kSwitch24,
         [](SWITCHDATA& d) {
             d.loopDetectCount = 9;
             // Slot index 6 is slot 7 in the command text, which names the slot and not the VLAN
             // ID 77. The rejects are given with loopdetect-count first, but the lines expect
             // vlan-trunk first, because the order of writing decides.
             d.vlanId[6] = 77;
             d.port[0].vlanTrunk[6] = 1;
             d.port[0].vlanPortMode = VLAN_MODE_TRUNK;
         },
         {{Fn("loopdetect-count"), 0, OP_SET, RESULT_FLASH_WRITE_FAILED},
          {Fn("vlan-trunk"), 1, OP_SET, RESULT_ILLEGAL_PARAMETER}},
         {"switch control function set vlan-trunk 1 7 join",
          "switch control function set loopdetect-count 9"},
         [](const SWITCHDATA& d) {
             EXPECT_EQ(d.loopDetectCount, 3);
             EXPECT_EQ(d.port[0].vlanTrunk[6], 0);
             EXPECT_EQ(d.vlanId[6], 77) << "accepted settings stay";
         }},
    };
    for (const REJECTCASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines logged by an earlier case would otherwise be found in this one's search.
        std::filesystem::remove(dataFolder + "/error_log.txt");
        sim->ClearRejects(c.mac);
        for (const SIMREJECT& reject : c.rejects)
            sim->RejectFunction(c.mac, reject);
        L2SWITCHNODE& n = StoredNode(c.mac, c.configure);
        Reflect(n);
        const SWITCHDATA& d = *n.data;
        ASSERT_NE(d.failedCommands, nullptr);
        EXPECT_EQ(std::vector<std::string>(d.failedCommands->begin(), d.failedCommands->end()),
                  c.lines);
        const std::string log = ErrorLog();
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << log;
            // The search goes on behind the line just found, so the lines must appear in the order
            // listed. A missing line leaves the position alone, and the later ones are still
            // looked for.
            at = found == std::string::npos ? at : found + line.size();
        }
        EXPECT_NE(log.find(d.macText.Get()), std::string::npos);
        c.check(d);
        // The rejected values went back to their factory values, so the
        // record and the switch agree again.
        ExpectSwitchHolds(c.mac, d);
        EXPECT_EQ(d.modelCode, c.mac == kSwitch24 ? MODEL_24PORT : MODEL_8PORT);
        ExpectCheckEnded(n);
        delete d.failedCommands;
        n.data->failedCommands = nullptr;
        n.StopThread();
        sim->ClearRejects(c.mac);
        // Later cases use the same switch and expect to start from factory values.
        ASSERT_TRUE(sim->FactoryReset(c.mac));
    }
}

// Slow (30 tries of a second): a setting that gets no answer ends the push;
// the settings after it are not sent and nothing is logged.
TEST_F(ReflectionWire, UnansweredSettingStopsThePushWithoutALogEntry)
{
    L2SWITCHNODE& n = StoredNode(kSwitch8, [](SWITCHDATA& d) {
        d.energySaving = 1;
        d.loopDetectCount = 9;
    });
    ASSERT_TRUE(sim->SetSilent(kSwitch8, true));
    n.data->state = SWSTATE_REFLECTING;  // as after the synchronisation
    const auto start = std::chrono::steady_clock::now();
    // Called directly on the test's thread, without the check and synchronisation before it, which
    // is why the state was set by hand. It returns only when the tries are used up.
    EXPECT_EQ(n.ReflectAllSettings(), 0);
    // Thirty tries of a second take about 30 s; one second is left as tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(29));
    EXPECT_EQ(n.GetLastError().code, ERR_NO_RESPONSE);
    const std::vector<SIMREQUESTLOG> sent = FunctionRequests(kSwitch8);
    ASSERT_EQ(sent.size(), 30u);
    for (const SIMREQUESTLOG& entry : sent) {
        EXPECT_EQ(entry.functionId, Fn("energy-saving"));
        // The repeats carry the first try's sequence number: they are one request sent 30 times.
        // The loop detection count, which comes later in the order, never appears.
        EXPECT_EQ(entry.sequenceId, sent.front().sequenceId);
    }
    EXPECT_EQ(n.data->failedCommands, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dataFolder + "/error_log.txt"));
    EXPECT_EQ(n.data->energySaving, 1) << "no rejection: the stored value stays";
}

}  // namespace
