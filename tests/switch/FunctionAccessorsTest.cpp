// Function accessors without a wire, on the test host: the port check of a
// set whose value the record already holds, and the agreed checksum's step
// after a user's change.

#include "switch/L2SwitchNode.h"

#include "TestSwitchHost.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct NodeFixture {
    explicit NodeFixture(const char* model)
    {
        TestHost().Reset();
        record.SetDefaults();
        record.modelName = model;
        node.AttachData(&record, nullptr);
    }
    SWITCHDATA record;
    L2SWITCHNODE node;
};

std::string Detail(int32_t id, int32_t number)
{
    const std::string text = std::to_string(number);
    return FormatText(LoadStringById(id), {text});
}

}  // namespace

TEST(FunctionAccessorUnchanged, PortOutsideTheSwitchIsRefusedWhateverTheRecordHolds)
{
    // An 8-port record still has room for 24 ports. A mode-1 set of the
    // value the record holds on a port the switch does not have must not be
    // taken as "unchanged": it is refused with the port's range error, and
    // nothing is sent.
    struct Row {
        const char* name;
        void (*store)(SWITCHDATA&);
        int (*set)(L2SWITCHNODE&);
        int expected;
        int32_t code;
        int32_t textId;  // the detail's string (it names the port count)
    };
    const Row rows[] = {
        {"port speed of port 9", [](SWITCHDATA& d) { d.port[8].portSpeed = 5; },
         [](L2SWITCHNODE& n) { return n.SetPortSpeed(8, 5, 1); }, 0, ERR_BAD_PORT_NUMBER, 2100},
        {"port 24 of the record's arrays", [](SWITCHDATA& d) { d.port[23].flowControl = 1; },
         [](L2SWITCHNODE& n) { return n.SetPortFlowControl(23, 1, 1); }, 0, ERR_BAD_PORT_NUMBER,
         2100},
        {"mirroring destination port 9", [](SWITCHDATA& d) { d.mirroringDest = 8; },
         [](L2SWITCHNODE& n) { return n.SetMirroringDest(8, 1); }, 0, ERR_BAD_PORT_NUMBER, 2100},
        {"last port of the switch, unchanged", [](SWITCHDATA& d) { d.port[7].portSpeed = 5; },
         [](L2SWITCHNODE& n) { return n.SetPortSpeed(7, 5, 1); }, 1, ERR_NONE, 0},
        {"port 9 with a group, unchanged group value",
         [](SWITCHDATA& d) { d.port[8].vlanMultiple[0] = 1; },
         [](L2SWITCHNODE& n) { return n.SetVlanMultiple(8, 0, 1, 1); }, 0, ERR_BAD_PORT_NUMBER,
         2100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NodeFixture f(MODEL_NAME_8PORT);
        ASSERT_EQ(f.record.portCount, 8);
        r.store(f.record);
        EXPECT_EQ(r.set(f.node), r.expected);
        if (r.expected == 0) {
            const ERRORINFO error = f.node.GetLastError();
            EXPECT_EQ(error.code, r.code);
            EXPECT_EQ(error.text, Detail(r.textId, 8));
        }
        EXPECT_TRUE(TestHost().SentFunctions().empty());
        EXPECT_EQ(TestHost().Saves(), 0);
    }
}

TEST(FunctionAccessorChecksum, UsersChangeStepsTheAgreedChecksumAcrossItsWrap)
{
    const struct {
        const char* name;
        int32_t before;
        int32_t after;
    } rows[] = {
        {"ordinary", 5, 6},
        {"largest positive pattern", INT32_MAX, INT32_MIN},
        {"all ones", -1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        NodeFixture f(MODEL_NAME_24PORT);
        TestHost().sendResult = 1;
        TestHost().answerOk = 1;
        f.record.syncedChecksum = r.before;
        EXPECT_EQ(f.node.SetEnergySaving(1, 1), 1);
        EXPECT_EQ(f.record.syncedChecksum, r.after);
        EXPECT_EQ(f.record.energySaving, 1);
        EXPECT_EQ(TestHost().SentFunctions().size(), 1u);
        EXPECT_EQ(TestHost().Saves(), 1);
    }
}

TEST(FunctionAccessorSave, FailedSaveGivesTheHostsErrorToTheCaller)
{
    NodeFixture f(MODEL_NAME_24PORT);
    TestHost().sendResult = 1;
    TestHost().answerOk = 1;
    TestHost().saveResult = 0;
    TestHost().saveError = ERRORINFO{ERR_FILE_OPEN_FAILED, "/read-only/config_qvr.txt"};
    EXPECT_EQ(f.node.SetLedBrightness(1, 1), 0);
    const ERRORINFO error = f.node.GetLastError();
    EXPECT_EQ(error.code, ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(error.text, "/read-only/config_qvr.txt");
    // The switch took the value; the record keeps it.
    EXPECT_EQ(f.record.ledBrightness, 1);
}
