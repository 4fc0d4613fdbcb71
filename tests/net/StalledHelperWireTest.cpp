// Both switches push many settings (a chain of two, or two switches below
// the PC) when the wire helper stops: each check's sends then last their
// whole deadline, one at a time, and the poll thread's searches wait among
// them. Forgetting the root, or its factory default (which forgets it once
// accepted, within 4 s of clicks), keeps the window thread at most 3 s
// however the sends queue, takes the root (in the chain with the switch
// below it) out of the list, and once the helper goes on both switches
// register again. The window thread's longest stall is the largest gap
// between the ticks of a 10 ms timer, less the time the machine kept the
// thread from running within it; every run prints it.

#include "app/Topology.h"
#include "sim/SimFunctions.h"
#include "tests/net/RewriteWire.h"
#include "tests/net/StalledHelperWire.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

namespace {

using pagewire::kSwitch24;
using pagewire::kSwitch8;
using stalledwire::Clock;
using stalledwire::HELDTIME;
using stalledwire::MsSince;
using testsupport::kMustComeMs;

enum class Topology { Chain, TwoRoots };
enum class Action { Forget, FactoryDefault };

std::string CaseName(Topology topology, Action action)
{
    return std::string(topology == Topology::Chain ? "Chain" : "TwoRoots") + "_" +
           (action == Action::Forget ? "Forget" : "FactoryDefault");
}

// The longest time the window thread went without handling its timers from
// construction to Stop, less what it waited to run meanwhile: a gap the
// program made, not one the machine's other work made.
class STALLMETER {
public:
    STALLMETER()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
        timer.start(10);
    }

    int64_t Stop()
    {
        Tick();  // a stall that lasts until now counts as well
        timer.stop();
        return longestMs;
    }
    // The longest gap on the clock.
    int64_t LongestWallMs() const { return longestWallMs; }

private:
    void Tick()
    {
        const int64_t gap = sinceLast.Ms();
        if (gap > longestMs) {
            longestMs = gap;
            longestWallMs = sinceLast.WallMs();
        }
        sinceLast.Restart();
    }

    QTimer timer;
    HELDTIME sinceLast;
    int64_t longestMs = 0;
    int64_t longestWallMs = 0;
};

class StalledHelperDuringPushes
    : public stalledwire::StalledHelperWire,
      public ::testing::WithParamInterface<std::tuple<Topology, Action>> {
protected:
    StalledHelperDuringPushes()
    {
        if (std::get<0>(GetParam()) == Topology::Chain)
            chainPort = 8;
    }

    void SetUp() override
    {
        StalledHelperWire::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The removal under test is the one the action begins: no lost-switch
        // check takes the switches out while the helper stands still.
        platform::Lock lock(theApp.configLock);
        theApp.configData.watchDownCount = 1000;
    }

    void TearDown() override
    {
        if (sim)
            sim->SetKnobsAll(SIMKNOBS{});
        StalledHelperWire::TearDown();
    }

    int TrunkSets(const SIMMAC& mac) const
    {
        return sim->CountRequests(mac, MSG_FUNCTION_REQUEST, SIMF_VLAN_TRUNK, OP_SET);
    }

    static bool BelowOf(const L2SWITCHNODE* child, const L2SWITCHNODE* parent)
    {
        platform::Lock lock(theApp.topologyLock);
        return child->treeNode && parent->treeNode && child->treeNode->parent == parent->treeNode;
    }
};

TEST_P(StalledHelperDuringPushes, RemovingTheRootKeepsTheWindowThreadAtMost3s)
{
    const auto& [topology, action] = GetParam();
    const bool chain = topology == Topology::Chain;
    L2SWITCHNODE* node8 = WaitForSwitch(kSwitch8, testsupport::kMustComeMs);
    L2SWITCHNODE* node24 = WaitForSwitch(kSwitch24, testsupport::kMustComeMs);
    ASSERT_NE(node8, nullptr);
    ASSERT_NE(node24, nullptr);
    const uint64_t id8 = node8->instanceId;
    ASSERT_EQ(BelowOf(node24, node8), chain);
    // In the chain the root takes the switch below it along; of two roots
    // the 24-port one goes and the 8-port one goes on sending.
    L2SWITCHNODE* root = chain ? node8 : node24;
    const SIMMAC rootMac = chain ? kSwitch8 : kSwitch24;

    QPushButton* factoryDefault = nullptr;
    if (action == Action::FactoryDefault) {
        factoryDefault = OpenFactoryDefault(root);
        ASSERT_NE(factoryDefault, nullptr);
    }

    // Both switches lack many settings and answer each 50 ms late: their
    // pushes last some 10 s. The tiles have handled the ends of the
    // registrations' checks first.
    for (L2SWITCHNODE* node : {node8, node24}) {
        ASSERT_TRUE(SpinUntil([&] { return node->monitoring.load() == 1; }, kMustComeMs));
        QCoreApplication::sendPostedEvents(node->iconDlg);
    }
    ASSERT_TRUE(sim->SetDelay(kSwitch8, 50));
    ASSERT_TRUE(sim->SetDelay(kSwitch24, 50));
    rewritewire::ConfigureManyTrunks(*node8->data, "eight-pushing", 200);
    rewritewire::ConfigureManyTrunks(*node24->data, "twenty-four-pushing", 100);
    for (L2SWITCHNODE* node : {node8, node24}) {
        node->UpdateSettingsChecksum(1);
        ASSERT_EQ(node->RequestReflect(0), 1);
    }
    ASSERT_TRUE(SpinUntil([&] { return TrunkSets(kSwitch8) >= 5 && TrunkSets(kSwitch24) >= 5; },
                          kMustComeMs))
        << "pushes not begun: " << TrunkSets(kSwitch8) << " and " << TrunkSets(kSwitch24)
        << " vlan-trunk sets";

    // Each check's next send, after its answer's wait, lasts its deadline
    // with the network held; the other check and the poll thread wait for it.
    ASSERT_NO_FATAL_FAILURE(StopHelper());
    ASSERT_TRUE(sim->SetDelay(kSwitch8, 0));
    ASSERT_TRUE(sim->SetDelay(kSwitch24, 0));
    Spin(1500);
    ASSERT_EQ(node8->reflecting.load(), 1);
    ASSERT_EQ(node24->reflecting.load(), 1);

    STALLMETER meter;
    const testsupport::WakeLateness lateness;
    std::string what;
    if (action == Action::Forget) {
        const auto start = Clock::now();
        theApp.OnForgetRootSwitch(root);
        what = "the forget took " + std::to_string(MsSince(start)) + " ms";
    } else {
        const stalledwire::FACTORYCLICKS clicks =
            ClickFactoryDefaultWhileRefused(factoryDefault, kMustComeMs);
        // The root's check ends within its own send in flight, however the
        // other sends queue: a click goes through within 4 s of the window
        // thread held, and as late as the machine wakes the check's thread.
        EXPECT_FALSE(clicks.refused)
            << "still refused after " << clicks.count << " clicks in " << clicks.wallMs << " ms";
        EXPECT_LE(clicks.tookMs, 4000 + lateness.Worst().count())
            << clicks.count << " clicks before one went through, held " << clicks.tookMs
            << " ms of " << clicks.wallMs;
        what = std::to_string(clicks.count) + " clicks in " + std::to_string(clicks.tookMs) +
               " ms held (" + std::to_string(clicks.wallMs) + " ms on the clock), the longest " +
               std::to_string(clicks.longestMs) + " ms";
    }
    // The factory default forgets the root from the event loop.
    const bool gone = SpinUntil(
        [&] { return NodeOf(rootMac) == nullptr && (!chain || NodeOf(kSwitch24) == nullptr); },
        30000);
    const int64_t longest = meter.Stop();
    const std::string name = CaseName(topology, action);
    std::printf(
        "[ stalled  ] %s: window thread held at most %lld ms (%lld ms on the clock; "
        "%s; wakes up to %lld ms late)\n",
        name.c_str(), static_cast<long long>(longest),
        static_cast<long long>(meter.LongestWallMs()), what.c_str(),
        static_cast<long long>(lateness.Worst().count()));
    std::fflush(stdout);
    RecordProperty("longest_stall_ms", static_cast<int>(longest));
    // One send's deadline (2 s) and the work around it; the check's thread
    // ends it as late as the machine wakes a thread.
    EXPECT_LE(longest, 3000 + lateness.Worst().count())
        << name << ": the window thread was held " << longest << " ms (" << what << ")";
    EXPECT_TRUE(gone) << "the removed switches are still listed";
    if (!chain) {
        EXPECT_FALSE(NodeReplaced(kSwitch8, id8)) << "the other root went as well";
    }

    ASSERT_NO_FATAL_FAILURE(ContinueHelper());
    EXPECT_NE(WaitForSwitch(kSwitch8, 60000), nullptr) << "the 8-port switch is not registered";
    EXPECT_NE(WaitForSwitch(kSwitch24, 60000), nullptr) << "the 24-port switch is not registered";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StalledHelperDuringPushes,
    ::testing::Combine(::testing::Values(Topology::Chain, Topology::TwoRoots),
                       ::testing::Values(Action::Forget, Action::FactoryDefault)),
    [](const auto& info) { return CaseName(std::get<0>(info.param), std::get<1>(info.param)); });

}  // namespace
