// An independent check of the settings checksum: a few hundred random
// setting changes through the accessors in mode 1 on an 8-port and a 24-port
// simulated switch. The simulator keeps its settings its own way and
// computes its checksum with its own code; after every batch the tool's
// settingsChecksum must equal the checksum the switch reports in its search
// response and in its configuration-check response.

#include "tests/net/NodeWire.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace nodetest;

namespace {

// A fixed seed makes a failure repeatable. The numbers drawn by std::uniform_int_distribution may
// still differ from one standard library to another.
constexpr uint32_t kSeed = 20261218;
// A multiple of kBatch, so the last change is covered by a comparison as well: 300 / 25 gives 12
// comparisons.
constexpr int kChanges = 300;
constexpr int kBatch = 25;

// One random change: a setter with random arguments in the ranges a setting
// page allows (set-default values included, since random values hit them).
using CHANGE = std::function<int(L2SWITCHNODE&, std::mt19937&, const SWITCHDATA&)>;

// Both ends are included, and lo must not be greater than hi.
int Pick(std::mt19937& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Each entry draws its own arguments, so the result depends on the order of the draws. Adding,
// removing or moving an entry changes the whole sequence that a seed gives. Ranges that depend on
// the model come from the record passed in.
std::vector<CHANGE> Changes(bool big)
{
    // Captured by value in the entries below, because they are returned and outlive this function.
    auto port = [](std::mt19937& r, const SWITCHDATA& d) { return Pick(r, 0, d.portCount - 1); };
    std::vector<CHANGE> c = {
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            // One draw in four uses the model name and the serial number joined by "_"; random
            // letters would practically never produce that name.
            if (Pick(r, 0, 3) == 0)
                return n.SetSystemName(d.modelName.Get() + "_" + d.serialNumber.Get(), 1);
            static const char alphabet[] = "ABCxyz019-_";
            std::string name;
            // The length is drawn once, at the start of the loop. The array has 11 characters and
            // a terminating zero, so sizeof is 12 and the highest index drawn is 10, the "_".
            for (int i = Pick(r, 1, 12); i > 0; --i)
                name += alphabet[Pick(r, 0, sizeof alphabet - 2)];
            return n.SetSystemName(name, 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            return n.SetEnergySaving(Pick(r, 0, 1), 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            return n.SetLedBrightness(Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetPortSpeed(port(r, d), Pick(r, 1, 6), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetPortUse(port(r, d), Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetPortAutoCrossover(port(r, d), Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetPortSpeedDownshift(port(r, d), Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetPortFlowControl(port(r, d), Pick(r, 0, 1), 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            // A few slots, so that slots are changed again and returned to 1
            // or to their own entry number.
            const int slot = Pick(r, 1, 6);
            // Three kinds with equal chances: back to 1, the slot's own number, or any VID from 2
            // to 4094. For slot 3 the second kind sets VID 4.
            const int kind = Pick(r, 0, 2);
            return n.SetVlanId(slot, kind == 0 ? 1 : kind == 1 ? slot + 1 : Pick(r, 2, 4094), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetVlanPortMode(port(r, d), Pick(r, 0, 2), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            // Slots 0 to 6 are slot 0 and the six whose VIDs are changed above, so ports often
            // point at a slot that has been changed.
            return n.SetVlanAccess(port(r, d), Pick(r, 0, 6), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetVlanTrunk(port(r, d), Pick(r, 0, 255), Pick(r, 0, 1), 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            return n.SetVlanMultipleUse(Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            // Both arguments are port indexes, and they may be the same port.
            return n.SetVlanMultiple(port(r, d), Pick(r, 0, d.portCount - 1), Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetQosDscpRemarkType(port(r, d), Pick(r, 0, 2), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetQosDscpRemarkClass(port(r, d), Pick(r, 0, 4), 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            return n.SetMirroringUse(Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetMirroringDest(port(r, d), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetMirroringSrcRx(port(r, d), Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetMirroringSrcTx(port(r, d), Pick(r, 0, 1), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            // The number of counters per port depends on the model, so the range comes from the
            // record.
            return n.SetCounterFrameRxType(port(r, d), Pick(r, 0, d.counterSlots - 1),
                                           Pick(r, 0, 25), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            // The frame types for sending have a gap: 0 to 17 are used as drawn, and 18 to 20
            // become 26 to 28, so 18 to 25 are never sent.
            const int kind = Pick(r, 0, 20);
            return n.SetCounterFrameTxType(port(r, d), Pick(r, 0, d.counterSlots - 1),
                                           kind <= 17 ? kind : kind + 8, 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            // Half of the draws use 3 directly, which a draw from 3 to 65535 would hardly ever
            // hit.
            return n.SetLoopDetectCount(Pick(r, 0, 1) ? 3 : Pick(r, 3, 65535), 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            return n.SetLoopDetectTime(Pick(r, 2, 60), 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            return n.SetLoopDetectLinkdown(Pick(r, 0, 2), 1);
        },
        [](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            // The same idea: 300 is used in half of the draws, otherwise any value from 1 to
            // 86400.
            return n.SetLoopDetectRecoveryTimer(Pick(r, 0, 1) ? 300 : Pick(r, 1, 86400), 1);
        },
        [port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetLoopDetectPortUse(port(r, d), Pick(r, 0, 1), 1);
        },
    };
    if (big) {
        // The QoS rates exist on the 24-port model only.
        c.push_back([](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA&) {
            return n.SetQosSpeedUnit(Pick(r, 0, 3), 1);
        });
        c.push_back([port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetQosPolicingUse(port(r, d), Pick(r, 0, 1), 1);
        });
        c.push_back([port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            // Gives -2 or an index from 0 to 8. The -1 only marks the draw for -2 and is not
            // passed to the setter.
            const int index = Pick(r, -1, 8);
            return n.SetQosPolicingSpeed(port(r, d), index < 0 ? -2 : index, 1);
        });
        c.push_back([port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            return n.SetQosShapingUse(port(r, d), Pick(r, 0, 1), 1);
        });
        c.push_back([port](L2SWITCHNODE& n, std::mt19937& r, const SWITCHDATA& d) {
            const int index = Pick(r, -1, 8);
            return n.SetQosShapingSpeed(port(r, d), index < 0 ? -2 : index, 1);
        });
    }
    return c;
}

class AccessorChecksumWire : public NodeWire {
protected:
    // The checksum in the switch's answer to a new search.
    bool SearchChecksum(const SIMMAC& mac, int32_t& checksum)
    {
        {
            // The old answers are dropped before the request goes out; otherwise the wait below
            // could end at once with a checksum from an earlier batch. The lock has a scope of its
            // own, so it is not held while sending.
            platform::Lock lock(theApp.searchResponseLock);
            theApp.searchResponses.clear();
        }
        SEARCHREQUEST body{};
        body.searchParameter = 30;
        std::memcpy(body.managerMac, pair->Mac(), 6);
        // The id of this search is stored in theApp.
        if (!SendSearchRequest(body, &theApp.searchRequestId))
            return false;
        // The condition is tried repeatedly, so it takes the lock each time and releases it
        // between tries. The captures by reference are fine because the wait ends before this
        // function returns.
        return WaitUntil([&] {
            platform::Lock lock(theApp.searchResponseLock);
            for (const SWITCHPACKET& p : theApp.searchResponses)
                if (std::memcmp(p.sourceMac, mac.data(), 6) == 0) {
                    // Only set when the answer is found; on false the caller's value is unchanged.
                    checksum = p.body.searchResponse.settingsChecksum;
                    return true;
                }
            return false;
        });
    }

    // The checksum in the switch's configuration-check response.
    static bool CheckChecksum(L2SWITCHNODE& node, int32_t& checksum)
    {
        // The same packet carries the request out and the answer back, which is why its
        // application number is looked at again after Transact.
        SWITCHPACKET packet{};
        packet.applicationNumber = MSG_CONFIG_CHECK_REQUEST;
        if (!node.Transact(packet, 1, 5, 1, theApp.GetNextRequestId()))
            return false;
        // An answer of another kind has no checksum in this place of the body, so it counts as a
        // failure.
        if (packet.applicationNumber != MSG_CONFIG_CHECK_RESPONSE)
            return false;
        checksum = packet.body.configCheckResponse.settingsChecksum;
        return true;
    }

    // Returns void because the ASSERT macros of GoogleTest leave the function with a plain return.
    void RunRandomChanges(const SIMMAC& mac, uint32_t seed)
    {
        L2SWITCHNODE& node = MakeNode(mac);
        // A reference to the node's own record, not a copy: it must show the checksum after each
        // change, and the random ranges are read from it too.
        const SWITCHDATA& record = *node.data;
        const std::vector<CHANGE> changes = Changes(mac == kSwitch24);
        std::mt19937 rng(seed);
        int differing = 0;
        for (int i = 1; i <= kChanges; ++i) {
            // Pick includes its upper end, hence the size minus 1.
            const size_t which =
                static_cast<size_t>(Pick(rng, 0, static_cast<int>(changes.size()) - 1));
            // A refused change ends the run, since the later comparisons would say little. The
            // message names the entry of the list and the node's last error.
            ASSERT_EQ(changes[which](node, rng, record), 1)
                << "change " << i << " (kind " << which << "), error " << node.GetLastError().code
                << " " << node.GetLastError().text;
            // i counts from 1, so the comparisons come after changes 25, 50 and so on up to 300.
            if (i % kBatch != 0)
                continue;
            int32_t fromSearch = 0;
            int32_t fromCheck = 0;
            // Two different requests fetch the checksum, so a difference in only one of them
            // points at that response and not at the record.
            ASSERT_TRUE(SearchChecksum(mac, fromSearch)) << "after change " << i;
            ASSERT_TRUE(CheckChecksum(node, fromCheck)) << "after change " << i;
            // Expected, not asserted, so a mismatch does not stop the walk and the later batches
            // are still compared.
            EXPECT_EQ(record.settingsChecksum, fromSearch) << "search, after change " << i;
            EXPECT_EQ(record.settingsChecksum, fromCheck) << "check, after change " << i;
            // Counts the batches that ended with a checksum other than -1. If it were -1
            // throughout, the comparisons above could match without proving anything.
            if (record.settingsChecksum != -1)
                ++differing;
        }
        // The walk really left the defaults behind.
        EXPECT_GT(differing, kChanges / kBatch / 2);
    }
};

}  // namespace

TEST_F(AccessorChecksumWire, RandomChangesOnThe8PortModelKeepTheChecksumsEqual)
{
    // The 8-port switch draws from the shorter list, without the QoS rates.
    RunRandomChanges(kSwitch8, kSeed);
}

TEST_F(AccessorChecksumWire, RandomChangesOnThe24PortModelKeepTheChecksumsEqual)
{
    // Another seed, so the 24-port run does not start from the same random numbers as the 8-port
    // run.
    RunRandomChanges(kSwitch24, kSeed + 1);
}
