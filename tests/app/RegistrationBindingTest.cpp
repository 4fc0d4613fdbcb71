// Binding a placed switch to its record, without a wire: the node's record
// pointer changes only under the lock the receive-dispatch thread reads it
// under.

#include "TopologyTestSupport.h"

#include "platform/Lock.h"
#include "switch/SwitchNodeData.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

class RegistrationBinding : public TopologyTest {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvr-binding-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("QVR_DATA_DIR", (root + "/").c_str(), 1);
        theApp.configData.Reset();
        TopologyTest::SetUp();
    }
    void TearDown() override
    {
        TopologyTest::TearDown();
        {
            platform::Lock lock(theApp.configLock);
            theApp.configData.RemoveAllSwitches();
        }
        unsetenv("QVR_DATA_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

}  // namespace

TEST_F(RegistrationBinding, RecordSwapWaitsForTheListLockTheDispatchReadsUnder)
{
    Feed({Root(1)});  // placed; without a tile maker the entry stays queued
    TOPOLOGYNODE* tree = NodeOf(Mac(1));
    ASSERT_NE(tree, nullptr);
    {
        platform::Lock lock(theApp.addSwitchLock);
        theApp.addSwitchQueue.clear();
    }

    // A node whose identity is complete, still on its own record.
    L2SWITCHNODE node;
    SWITCHDATA* own = node.GetOwnData();
    own->SetDefaults();
    own->modelName = MODEL_NAME_24PORT;
    own->serialNumber = "S1";
    node.AttachData(own, nullptr);
    node.SetMacAddress(Mac(1).data());
    node.infoComplete = 1;
    own->modelCode = 0;
    tree->switchNode = &node;
    node.treeNode = tree;
    node.active = 1;
    {
        platform::Lock lock(theApp.switchListLock);
        theApp.switchNodes.push_back(&node);
    }
    auto* stored = new SWITCHDATA();
    stored->SetDefaults();
    stored->modelName = MODEL_NAME_24PORT;
    SetRecordMacAddress(*stored, Mac(1).data());
    {
        platform::Lock lock(theApp.configLock);
        theApp.configData.AddSwitch(stored);
    }

    // The dispatch thread holds the list lock while it routes a frame.
    std::atomic<bool> held{false};
    SWITCHDATA* seenAtRelease = nullptr;
    std::thread dispatch([&] {
        platform::Lock lock(theApp.switchListLock);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        seenAtRelease = node.data;
    });
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(theApp.RegisterDiscoveredSwitch(tree, PacketOf(Root(1))), 1);
    dispatch.join();

    EXPECT_EQ(seenAtRelease, own) << "the record changed under the dispatch thread's lock";
    EXPECT_EQ(node.data, stored);
    EXPECT_EQ(node.ownData, nullptr);
    EXPECT_EQ(stored->serialNumber, "S1");

    platform::Lock lock(theApp.switchListLock);
    theApp.switchNodes.clear();
    tree->switchNode = nullptr;
}
