// The VLAN slot logic of the VLAN pages over a switch record: which slot a
// VID gets, reuse of a slot already holding it, freeing slots no port uses,
// "no free slot" with the requests before it kept, the stop at a failure or
// a cancel, and the removal of a VID from every port. The requests are
// recorded and applied to the record as the node's mode-1 setters do (an
// unchanged value is not sent).

#include "screens/VlanSlots.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Slots count as free while they hold VID 1. The cases lean on that default state: after
// SetDefaults slots 1 to 255 are free, and a port that a case leaves alone is in access mode,
// since choosing VLAN_MODE_ACCESS for it sends no mode request.
SWITCHDATA Record8()
{
    SWITCHDATA d;
    d.SetDefaults();
    d.modelCode = MODEL_8PORT;
    d.portCount = 8;
    d.counterSlots = 3;
    return d;
}

// Requests that change the record, recorded as "id 99=100", "mode 1=1",
// "access 0=99", "trunk 1/5=1". failAt: the request (from 1) that fails;
// cancelAfter: the number of requests after which the run counts as cancelled.
struct FAKESWITCH {
    // Keeps a reference, so the logic under test and the fake work on one record: a value accepted
    // by a request is what the next slot search reads. The record must outlive the fake.
    explicit FAKESWITCH(SWITCHDATA& record) : d(record) {}

    SWITCHDATA& d;
    std::vector<std::string> log;
    // 0 means that no request fails.
    int32_t failAt = 0;
    // A negative value means that the run is never cancelled.
    int32_t cancelAfter = -1;

    // The entry is logged before the verdict, so a failing request still appears in the expected
    // log. With failAt 2 the first entry makes the size 1 and passes; the second makes it 2 and
    // returns false.
    bool Send(const std::string& entry)
    {
        log.push_back(entry);
        return failAt == 0 || static_cast<int32_t>(log.size()) != failAt;
    }

    // The lambdas capture this, so the returned set of requests may only be used while the
    // FAKESWITCH is alive. Each returns 1 for success and 0 for failure.
    VLANSLOTREQUESTS Requests()
    {
        VLANSLOTREQUESTS r;
        r.setVlanId = [this](int32_t slot, int32_t vid) {
            // An unchanged value is a success without a log entry, so it counts neither towards
            // failAt nor towards cancelAfter. The expected logs therefore hold real changes only.
            if (d.vlanId[slot] == vid)
                return 1;
            if (!Send("id " + std::to_string(slot) + "=" + std::to_string(vid)))
                return 0;
            // Written only after Send has accepted the request, so a failed one leaves the old
            // value in the record. The case with failAt 2 checks this: slot 1 still holds VID 1
            // afterwards.
            d.vlanId[slot] = vid;
            return 1;
        };
        r.setVlanPortMode = [this](int32_t port, int32_t mode) {
            if (d.port[port].vlanPortMode == mode)
                return 1;
            if (!Send("mode " + std::to_string(port) + "=" + std::to_string(mode)))
                return 0;
            d.port[port].vlanPortMode = mode;
            return 1;
        };
        r.setVlanAccess = [this](int32_t port, int32_t slot) {
            if (d.port[port].vlanAccess == slot)
                return 1;
            if (!Send("access " + std::to_string(port) + "=" + std::to_string(slot)))
                return 0;
            d.port[port].vlanAccess = slot;
            return 1;
        };
        r.setVlanTrunk = [this](int32_t port, int32_t slot, int32_t value) {
            if (d.port[port].vlanTrunk[slot] == value)
                return 1;
            if (!Send("trunk " + std::to_string(port) + "/" + std::to_string(slot) + "=" +
                      std::to_string(value)))
                return 0;
            d.port[port].vlanTrunk[slot] = value;
            return 1;
        };
        r.cancelled = [this] {
            // The count is the length of the log. With cancelAfter 3 the run may still send its
            // third request and is cancelled from then on; 0 would cancel it before the first.
            return cancelAfter >= 0 && static_cast<int32_t>(log.size()) >= cancelAfter;
        };
        return r;
    }
};

// The table below fills the members by position, so their order must match the columns there.
// prepare and check may be null.
struct TAGCASE {
    const char* name;
    std::function<void(SWITCHDATA&)> prepare;
    int32_t port;
    VLANTAGCHANGE change;
    int32_t failAt;
    int32_t cancelAfter;
    // The expected return value: 0 after a failure, a cancel or a missing slot. Only noFreeSlot
    // tells the last of these from the other two.
    int32_t result;
    int32_t noFreeSlot;
    // The complete list in order; an extra, missing or swapped request fails the case.
    std::vector<std::string> log;
    std::function<void(const SWITCHDATA&)> check;
};

// Every slot 1 to 255 holds a VLAN that port 7 carries.
void FillAllSlots(SWITCHDATA& d)
{
    // Starts at 1 because slot 0 stays with VLAN 1.
    for (int32_t s = 1; s < VLAN_SLOT_COUNT; ++s) {
        // Gives the VIDs 1001 to 1255, all different, so neither the 200 nor the 2000 asked for in
        // the cases is found in a slot.
        d.vlanId[s] = 1000 + s;
        // The trunk bit keeps each slot in use. Without it the slots would be freed as unused at
        // the end of a run.
        d.port[7].vlanTrunk[s] = 1;
    }
    // The case that runs on port 7 asks for trunk mode and expects an empty log, so the port must
    // be in that mode already.
    d.port[7].vlanPortMode = VLAN_MODE_TRUNK;
}

VLANTAGCHANGE Access(int32_t mode, int32_t vid)
{
    VLANTAGCHANGE c;
    c.mode = mode;
    // A changed access VLAN has to be flagged; the changes built by Trunks leave the flag alone,
    // and no access request is expected from them.
    c.accessChanged = 1;
    c.accessVid = vid;
    return c;
}

// Each pair is a VID and 1 to join it or 0 to leave it. The pairs are worked through in the order
// given, which the case with VIDs 256 and 257 shows in its log.
VLANTAGCHANGE Trunks(int32_t mode, std::vector<std::pair<int32_t, int32_t>> trunks)
{
    VLANTAGCHANGE c;
    c.mode = mode;
    c.trunks = std::move(trunks);
    return c;
}

// Cases print as their names (in test lists and failures).
void PrintTo(const TAGCASE& c, std::ostream* os)
{
    *os << c.name;
}

// The logs follow one order: port mode, access or trunk changes, then the freeing of slots. A new
// VID v takes slot v - 1 if that slot exists and is free, otherwise the lowest free slot from 1.
// So 100 gets slot 99 and 256 gets slot 255, while 257 would need slot 256 and gets slot 1.
const std::vector<TAGCASE>& TagCases()
{
    // clang-format off
    static const std::vector<TAGCASE> cases = {
        {"VID 100 goes to slot 99", nullptr, 2, Access(VLAN_MODE_ACCESS, 100), 0, -1, 1, 0,
         {"id 99=100", "access 2=99"}, nullptr},
        {"VID 300 goes to the lowest free slot from 1", nullptr, 1,
         Trunks(VLAN_MODE_TRUNK, {{300, 1}}), 0, -1, 1, 0,
         {"mode 1=1", "id 1=300", "trunk 1/1=1"}, nullptr},
        {"VID 256 still has its own slot 255, VID 257 does not", nullptr, 0,
         Trunks(VLAN_MODE_HYBRID, {{256, 1}, {257, 1}}), 0, -1, 1, 0,
         {"mode 0=2", "id 255=256", "trunk 0/255=1", "id 1=257", "trunk 0/1=1"}, nullptr},
        {"a slot already holding the VID is reused without a request",
         [](SWITCHDATA& d) {
             d.vlanId[99] = 555;  // slot VID - 1 is taken
             // Keeps slot 99 in use; otherwise the run would end with "id 99=1" as well.
             d.port[0].vlanAccess = 99;
             d.vlanId[5] = 100;
             d.port[3].vlanTrunk[5] = 1;
         },
         1, Trunks(VLAN_MODE_TRUNK, {{100, 1}}), 0, -1, 1, 0, {"mode 1=1", "trunk 1/5=1"},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[5], 100); }},
        {"a VID held outside its own slot is left there, its own slot stays free",
         [](SWITCHDATA& d) {
             // The own slot of VID 20 would be 19. The check makes sure that leaving the VLAN does
             // not move it there first.
             d.vlanId[1] = 20;
             d.port[1].vlanTrunk[1] = 1;
             // Already in the requested mode, so the log starts with the trunk request.
             d.port[1].vlanPortMode = VLAN_MODE_TRUNK;
         },
         1, Trunks(VLAN_MODE_TRUNK, {{20, 0}}), 0, -1, 1, 0, {"trunk 1/1=0", "id 1=1"},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[19], 1); }},
        {"no free slot stops the run and keeps the requests before it", FillAllSlots, 1,
         Trunks(VLAN_MODE_TRUNK, {{200, 1}}), 0, -1, 0, 1, {"mode 1=1"},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[1].vlanPortMode, VLAN_MODE_TRUNK); }},
        {"an access change goes back to slot 0 first and frees the old slot",
         [](SWITCHDATA& d) {
             d.vlanId[5] = 60;
             // Port 0 is the only user of slot 5, so the slot becomes unused by the change. It is
             // freed last, after the port has reached its new slot 69.
             d.port[0].vlanAccess = 5;
         },
         0, Access(VLAN_MODE_ACCESS, 70), 0, -1, 1, 0,
         {"access 0=0", "id 69=70", "access 0=69", "id 5=1"}, nullptr},
        {"choosing VLAN 1 leaves the access at slot 0",
         [](SWITCHDATA& d) {
             d.vlanId[5] = 60;
             // The first request already puts the port on slot 0, which is where VLAN 1 belongs,
             // so no slot is assigned and no second access request follows.
             d.port[0].vlanAccess = 5;
         },
         0, Access(VLAN_MODE_ACCESS, 1), 0, -1, 1, 0, {"access 0=0", "id 5=1"}, nullptr},
        {"leaving a trunk VLAN another port carries keeps its slot",
         [](SWITCHDATA& d) {
             d.vlanId[10] = 11;
             // Port 1 still carries slot 10 after port 0 has left, which is why no "id 10=1" is
             // expected.
             d.port[0].vlanTrunk[10] = d.port[1].vlanTrunk[10] = 1;
         },
         0, Trunks(VLAN_MODE_ACCESS, {{11, 0}}), 0, -1, 1, 0, {"trunk 0/10=0"},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[10], 11); }},
        {"leaving the last trunk that used a slot frees it",
         [](SWITCHDATA& d) {
             d.vlanId[20] = 500;
             d.port[2].vlanTrunk[20] = 1;
             d.port[2].vlanPortMode = VLAN_MODE_TRUNK;
         },
         2, Trunks(VLAN_MODE_TRUNK, {{500, 0}}), 0, -1, 1, 0, {"trunk 2/20=0", "id 20=1"},
         nullptr},
        {"leaving a VID held by two slots leaves both and frees them",
         [](SWITCHDATA& d) {
             // One VID in two slots: both trunk bits have to go, or the port would stay in the
             // VLAN through the other slot. Both bits are cleared before either slot is freed.
             d.vlanId[5] = 500;
             d.vlanId[30] = 500;
             d.port[2].vlanTrunk[5] = d.port[2].vlanTrunk[30] = 1;
             d.port[2].vlanPortMode = VLAN_MODE_TRUNK;
         },
         2, Trunks(VLAN_MODE_TRUNK, {{500, 0}}), 0, -1, 1, 0,
         {"trunk 2/5=0", "trunk 2/30=0", "id 5=1", "id 30=1"},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.port[2].vlanTrunk[30], 0); }},
        {"leaving a VID no slot holds any more needs no free slot", FillAllSlots, 7,
         Trunks(VLAN_MODE_TRUNK, {{2000, 0}}), 0, -1, 1, 0, {}, nullptr},
        {"slots nobody uses are freed, a port's access slot is kept",
         [](SWITCHDATA& d) {
             d.vlanId[3] = 40;   // used by nobody
             d.vlanId[4] = 41;   // port 6's access slot
             d.port[6].vlanAccess = 4;
             d.vlanId[200] = 42; // used by nobody
         },
         0, VLANTAGCHANGE{}, 0, -1, 1, 0, {"id 3=1", "id 200=1"}, nullptr},
        {"a slot used only by a port beyond the port count is freed",
         [](SWITCHDATA& d) {
             d.vlanId[3] = 40;
             // The record has room for more ports than the model, so a bit can be set here. Only
             // ports below the port count passed in keep a slot in use.
             d.port[12].vlanTrunk[3] = 1;  // not a port of the 8-port model
         },
         0, VLANTAGCHANGE{}, 0, -1, 1, 0, {"id 3=1"}, nullptr},
        {"a failed request stops the rest", nullptr, 1,
         Trunks(VLAN_MODE_TRUNK, {{300, 1}, {301, 1}}), 2, -1, 0, 0, {"mode 1=1", "id 1=300"},
         [](const SWITCHDATA& d) { EXPECT_EQ(d.vlanId[1], 1); }},
        {"a cancel sends nothing more", nullptr, 1, Trunks(VLAN_MODE_TRUNK, {{300, 1}, {301, 1}}),
         0, 3, 0, 0, {"mode 1=1", "id 1=300", "trunk 1/1=1"}, nullptr},
    };
    // clang-format on
    return cases;
}

class VlanTagChangeTest : public ::testing::TestWithParam<TAGCASE> {};

TEST_P(VlanTagChangeTest, RequestsAndRecord)
{
    const TAGCASE& c = GetParam();
    SWITCHDATA d = Record8();
    // An empty std::function must not be called; it would throw std::bad_function_call.
    if (c.prepare)
        c.prepare(d);
    FAKESWITCH sw{d};
    sw.failAt = c.failAt;
    sw.cancelAfter = c.cancelAfter;
    int32_t noFreeSlot = 0;
    // The logic reads d while the requests write to it, so it sees the effect of its own earlier
    // requests.
    EXPECT_EQ(ApplyVlanTagChange(d, c.port, d.portCount, c.change, sw.Requests(), noFreeSlot),
              c.result);
    EXPECT_EQ(noFreeSlot, c.noFreeSlot);
    EXPECT_EQ(sw.log, c.log);
    if (c.check)
        c.check(d);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "VID 100 goes to
// slot 99" becomes "VID_100_goes_to_slot_99". Names must also be unique: two cases that differ
// only in punctuation would clash.
std::string CaseName(const char* text)
{
    std::string name;
    // The cast below is needed because std::isalnum is undefined for negative char values.
    for (const char c : std::string(text))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, VlanTagChangeTest, ::testing::ValuesIn(TagCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(VlanSlots, EnsureSlotHandsBackTheSlot)
{
    SWITCHDATA d = Record8();
    d.vlanId[1] = 700;
    FAKESWITCH sw{d};
    const VLANSLOTREQUESTS r = sw.Requests();
    int32_t slot = -1;
    int32_t noFree = 0;
    // Slot 1 already holds 700, so the call succeeds without a request; the log checked at the end
    // starts with the next VID.
    ASSERT_EQ(EnsureVlanSlot(d, 700, r, slot, noFree), 1);
    EXPECT_EQ(slot, 1);
    // VID 900 would need slot 899, which does not exist, so the search from slot 1 decides.
    ASSERT_EQ(EnsureVlanSlot(d, 900, r, slot, noFree), 1);
    EXPECT_EQ(slot, 2);  // slot 1 holds 700 now
    ASSERT_EQ(EnsureVlanSlot(d, 2, r, slot, noFree), 1);
    EXPECT_EQ(slot, 3);  // its own slot 1 is taken, slot 2 too
    EXPECT_EQ(sw.log, (std::vector<std::string>{"id 2=900", "id 3=2"}));
    EXPECT_EQ(noFree, 0);
}

TEST(VlanSlots, RemoveTakesTheVidOffEveryPortThenFreesItsSlots)
{
    SWITCHDATA d = Record8();
    // VID 40 sits in two slots, 7 and its own slot 39, and VID 41 in slot 8 is the neighbour that
    // must survive.
    d.vlanId[7] = 40;
    d.vlanId[39] = 40;
    d.vlanId[8] = 41;
    d.port[0].vlanAccess = 39;
    d.port[3].vlanTrunk[7] = 1;
    d.port[5].vlanTrunk[39] = 1;
    d.port[5].vlanTrunk[8] = 1;
    FAKESWITCH sw{d};
    EXPECT_EQ(RemoveVlanFromSwitch(d, 40, sw.Requests()), 1);
    // The removal goes slot by slot, not port by port: slot 7 is cleared from its ports and freed
    // before slot 39 is touched.
    EXPECT_EQ(sw.log, (std::vector<std::string>{"trunk 3/7=0", "id 7=1", "access 0=0",
                                                "trunk 5/39=0", "id 39=1"}));
    EXPECT_EQ(d.port[5].vlanTrunk[8], 1);
    EXPECT_EQ(RecordHoldsVid(d, 40), 0);
    EXPECT_EQ(RecordHoldsVid(d, 41), 1);

    // A second fake on the same record starts with an empty log, so failAt counts from the first
    // request of this run.
    FAKESWITCH failing{d};
    d.vlanId[9] = 41;
    d.port[1].vlanTrunk[9] = 1;
    failing.failAt = 1;
    EXPECT_EQ(RemoveVlanFromSwitch(d, 41, failing.Requests()), 0);
    // The failed request is the last one: slot 8 is not freed, and slot 9, which holds VID 41 too,
    // is not reached.
    EXPECT_EQ(failing.log, (std::vector<std::string>{"trunk 5/8=0"}));
}

TEST(VlanSlots, TrunkVlansOfAPortAscendingWithoutVlan1)
{
    SWITCHDATA d = Record8();
    // Slots 4, 9 and 12 hold 300, 20 and 4094, so a list in slot order would differ from the
    // ascending one expected.
    d.vlanId[4] = 300;
    d.vlanId[9] = 20;
    d.vlanId[12] = 4094;
    d.port[2].vlanTrunk[0] = 1;  // VLAN 1: not listed
    d.port[2].vlanTrunk[4] = 1;
    d.port[2].vlanTrunk[9] = 1;
    d.port[2].vlanTrunk[12] = 1;
    d.port[2].vlanTrunk[30] = 1;  // a free slot holds VLAN 1: not listed
    // 20 is named, 4094 has an entry whose name was emptied, 300 has none.
    const auto names = [](int32_t vid, std::string& name) {
        // False means that there is no entry, and the list then makes up the name "VLAN300". True
        // with an empty name is kept as empty.
        if (vid != 20 && vid != 4094)
            return false;
        name = vid == 20 ? "office" : "";
        return true;
    };
    const std::vector<TRUNKVLAN> vlans = TrunkVlansOfPort(d, 2, names);
    // Asserted, because the lines below index into the vector.
    ASSERT_EQ(vlans.size(), 3u);
    EXPECT_EQ(vlans[0].vid, 20);
    EXPECT_EQ(vlans[0].name, "office");
    EXPECT_EQ(vlans[1].vid, 300);
    EXPECT_EQ(vlans[1].name, "VLAN300");
    EXPECT_EQ(vlans[2].vid, 4094);
    EXPECT_EQ(vlans[2].name, "");
    // A port index past the ports of this record gives an empty list.
    EXPECT_TRUE(TrunkVlansOfPort(d, 24, names).empty());
    EXPECT_EQ(PortTrunksVid(d, 2, 300), 1);
    EXPECT_EQ(PortTrunksVid(d, 3, 300), 0);
}

}  // namespace
