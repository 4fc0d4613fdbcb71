// Notices and search answers of simulated switches reach the right switch
// node through the receive dispatch: the right port of the right node
// changes and its tile gets a repaint request; a notice from a switch
// without a node, or for port 0 or 25, changes nothing.

#include "platform/Repaint.h"
#include "tests/net/NodeWire.h"
#include "tests/support/QtProbes.h"
#include "tests/net/QtWire.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <memory>

using namespace nodetest;

namespace {

using testsupport::TileProbe;

// SetUp adds a switch with this address to the simulator but makes no node for it, so what it
// sends is well formed and still has no receiver in theApp.switchNodes.
constexpr SIMMAC kStranger{0x02, 0x4E, 0x00, 0x00, 0x99, 0x01};

// Two nodes stand in theApp.switchNodes, each tied to a tile that counts its repaints. The tests
// use that count as the sign that a notice has been taken, and only then read the port data.
class NodeNoticeWire : public NodeWire {
protected:
    void SetUp() override
    {
        NodeWire::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so without
        // this check the lines below would go on with a wire that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        SIMSWITCHCONFIG stranger;
        stranger.model = SIM_MODEL_8G;
        stranger.mac = kStranger;
        stranger.serialNumber = "S8-0099";
        ERRORINFO error;
        ASSERT_TRUE(sim->AddSwitch(stranger, error)) << error.text;

        nettest::UseOffscreenApplication();
        node8 = &MakeNode(kSwitch8, &tile8);
        node24 = &MakeNode(kSwitch24, &tile24);
        platform::Lock lock(theApp.switchListLock);
        for (L2SWITCHNODE* n : {node8, node24}) {
            // Set before the node enters the list, since an inactive node is passed over, as the
            // last test shows for search answers.
            n->active = 1;
            theApp.switchNodes.push_back(n);
        }
    }

    void TearDown() override
    {
        {
            // The list holds plain pointers, so it is emptied before the base tears down; the
            // inner block releases the lock ahead of that call.
            platform::Lock lock(theApp.switchListLock);
            theApp.switchNodes.clear();
        }
        NodeWire::TearDown();
    }

    // Waits until the tile has received `count` repaint requests.
    bool WaitForRepaints(TileProbe& tile, int count)
    {
        // The count is the total since the fixture was built, not since the last call, so callers
        // pass 1, 2, 3 in turn.
        return WaitUntil(
            [&] {
                // No event loop runs in these tests, so each poll delivers the tile's posted
                // events by hand; otherwise the count would not move.
                QCoreApplication::sendPostedEvents(&tile);
                return tile.repaints >= count;
            },
            testsupport::kMustComeMs);
    }

    // Sends a notice the simulator would not: any port, any sender.
    void RawNotice(int32_t kind, const SIMMAC& from, int32_t port, int32_t linkStatus = 0)
    {
        SWITCHPACKET p = enginetest::SwitchMessage(kind, 0, from.data(), kResponseMulticast);
        // Only a link-up carries a status; for the other kinds linkStatus is ignored.
        if (kind == MSG_PORT_LINK_UP) {
            p.body.portLinkUp.port = port;
            p.body.portLinkUp.linkStatus = linkStatus;
        } else {
            p.body.portNotice.port = port;
        }
        const std::vector<uint8_t> frame = enginetest::ResponseFrame(p);
        ASSERT_FALSE(frame.empty());
        // Sent from the peer end of the pair, so the frame arrives at the near end as one from a
        // switch would.
        nettest::RawSocket far(pair->PeerName());
        ASSERT_TRUE(far.IsValid()) << far.Error();
        ASSERT_TRUE(far.Send(frame.data(), frame.size()));
    }

    TileProbe tile8;
    TileProbe tile24;
    L2SWITCHNODE* node8 = nullptr;
    L2SWITCHNODE* node24 = nullptr;
};

}  // namespace

TEST_F(NodeNoticeWire, EachNoticeChangesTheRightPortOfTheRightNode)
{
    SWITCHDATA& d8 = *node8->data;
    SWITCHDATA& d24 = *node24->data;

    // Port 3 on the wire is entry 2 of portStatus, and port 24 further down is entry 23.
    ASSERT_TRUE(sim->FireLinkUp(kSwitch8, 3, 5));
    ASSERT_TRUE(WaitForRepaints(tile8, 1));
    EXPECT_EQ(d8.portStatus[2].linkStatus.load(), 5);

    ASSERT_TRUE(sim->FireLoopDetected(kSwitch8, 8));
    ASSERT_TRUE(WaitForRepaints(tile8, 2));
    EXPECT_EQ(d8.portStatus[7].loopStatus.load(), LOOP_STATUS_LINKDOWN);

    ASSERT_TRUE(sim->FireLinkDown(kSwitch8, 3));
    ASSERT_TRUE(WaitForRepaints(tile8, 3));
    EXPECT_EQ(d8.portStatus[2].linkStatus.load(), LINK_DOWN);

    ASSERT_TRUE(sim->FireFanAlarm(kSwitch24));
    ASSERT_TRUE(WaitForRepaints(tile24, 1));
    EXPECT_EQ(d24.fanAlarm.load(), 1);
    ASSERT_TRUE(sim->FireLinkUp(kSwitch24, 24, 6));
    ASSERT_TRUE(WaitForRepaints(tile24, 2));
    EXPECT_EQ(d24.portStatus[23].linkStatus.load(), 6);

    // Nothing went to the other node.
    EXPECT_EQ(tile8.repaints, 3);
    EXPECT_EQ(d8.fanAlarm.load(), 0);
    // Switch 24 sent no loop notice, so a value here would have leaked from switch 8.
    for (int p = 0; p < SWITCH_PORT_MAX; ++p)
        EXPECT_EQ(d24.portStatus[p].loopStatus.load(), 0) << p;
}

TEST_F(NodeNoticeWire, NoticesOfStrangersAndForPortsOutsideOneTo24ChangeNothing)
{
    SWITCHDATA& d8 = *node8->data;
    // The good notice in the loop also writes 4, so every port must read 4 after each row, while a
    // bad link notice let through would leave 2 or LINK_DOWN.
    for (int p = 0; p < SWITCH_PORT_MAX; ++p)
        d8.portStatus[p].linkStatus = 4;

    struct Row {
        const char* name;
        int32_t kind;
        SIMMAC from;
        int32_t port;
    };
    // Taken as they are, port 0 would become entry -1 and port 25 entry 24, one beyond that of
    // port 24.
    const Row rows[] = {
        {"link down for port 0", MSG_PORT_LINK_DOWN, kSwitch8, 0},
        {"link down for port 25", MSG_PORT_LINK_DOWN, kSwitch8, 25},
        {"link up for port 25", MSG_PORT_LINK_UP, kSwitch8, 25},
        {"loop for port 0", MSG_PORT_LOOP_DETECTED, kSwitch8, 0},
        {"link down from a switch without a node", MSG_PORT_LINK_DOWN, kStranger, 1},
        {"fan alarm from a switch without a node", MSG_FAN_ALARM, kStranger, 0},
    };
    int expected = 0;
    for (const Row& r : rows) {
        RawNotice(r.kind, r.from, r.port, 2);
        // A good notice behind it: frames are dispatched in order, so once
        // it has arrived the bad one has been dealt with.
        RawNotice(MSG_PORT_LINK_UP, kSwitch8, 1, 4);
        ++expected;
        ASSERT_TRUE(WaitForRepaints(tile8, expected)) << r.name;
        // The wait ends at expected or more, so only this exact comparison catches an extra
        // repaint caused by the bad notice.
        EXPECT_EQ(tile8.repaints, expected) << r.name;
        for (int p = 0; p < SWITCH_PORT_MAX; ++p) {
            EXPECT_EQ(d8.portStatus[p].linkStatus.load(), 4) << r.name << " port " << p;
            EXPECT_EQ(d8.portStatus[p].loopStatus.load(), 0) << r.name << " port " << p;
        }
        EXPECT_EQ(d8.fanAlarm.load(), 0) << r.name;
    }
    // The port-1 notice itself is taken: ports count from 1 on the wire.
    RawNotice(MSG_PORT_LINK_DOWN, kSwitch8, 1);
    // Six rows gave six repaints, so this waits for the seventh.
    ASSERT_TRUE(WaitForRepaints(tile8, expected + 1));
    EXPECT_EQ(d8.portStatus[0].linkStatus.load(), LINK_DOWN);
    EXPECT_EQ(tile24.repaints, 0);
}

TEST_F(NodeNoticeWire, ASearchAnswerMarksOnlyTheActiveNodeOfItsSender)
{
    // One answer brings pollsAnswered level with pollsSent instead of adding one, so a single
    // search takes it to 3.
    node8->pollsSent = 3;
    node24->pollsSent = 3;
    node24->active = 0;  // being removed: not marked
    SEARCHREQUEST body{};
    body.searchParameter = 30;
    std::memcpy(body.managerMac, pair->Mac(), 6);
    ASSERT_EQ(SendSearchRequest(body, &theApp.searchRequestId), 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            platform::Lock lock(node8->csPollAnswer);
            return node8->pollsAnswered == 3;
        },
        testsupport::kMustComeMs));
    // Three switches answer, the one without a node included. Without this wait, the zero expected
    // below could merely mean that switch 24 had not answered yet.
    ASSERT_TRUE(WaitUntil(
        [&] {
            platform::Lock lock(theApp.searchResponseLock);
            return theApp.searchResponses.size() == 3;
        },
        testsupport::kMustComeMs));
    platform::Lock lock(node24->csPollAnswer);
    EXPECT_EQ(node24->pollsAnswered, 0);
}
