#pragma once
// Wire fixture of the switch-node tests: the application's network interface
// on one end of a veth pair in the test's private namespace, simulated
// switches (one 8-port, one 24-port) on the other, and switch nodes bound to
// records with the identity a registration would have fetched. Both switches
// hang directly below the PC unless a derived fixture sets chainPort before
// SetUp (then the 24-port switch hangs below the 8-port one). The data
// folder is a fresh temporary folder, so saves never touch the user's files.

#include "app/App.h"
#include "sim/Simulator.h"
#include "switch/L2SwitchNode.h"
#include "tests/net/EngineWire.h"
#include "tests/net/VethPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nodetest {

inline constexpr SIMMAC kSwitch8{0x02, 0x4E, 0x00, 0x00, 0x08, 0x01};
inline constexpr SIMMAC kSwitch24{0x02, 0x4E, 0x00, 0x00, 0x24, 0x01};
inline constexpr const char* kSerial8 = "S8-0001";
inline constexpr const char* kSerial24 = "S24-0001";

using enginetest::WaitUntil;

class NodeWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVR_REQUIRE_NETNS();
        enginetest::ClearRequestState(theApp);
        char folder[] = "/tmp/qvr-node-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dataFolder = folder;
        setenv("QVR_DATA_DIR", folder, 1);
        PrepareDataFolder();
        if (HasFatalFailure())
            return;

        pair = std::make_unique<nettest::VethPair>("qvrnode0", "qvrsim0");
        ASSERT_TRUE(pair->IsValid()) << pair->Error();
        sim = std::make_unique<CSimulator>(pair->PeerName());
        ERRORINFO error;
        SIMSWITCHCONFIG eight;
        eight.model = SIM_MODEL_8G;
        eight.mac = kSwitch8;
        eight.serialNumber = kSerial8;
        ASSERT_TRUE(sim->AddSwitch(eight, error)) << error.text;
        SIMSWITCHCONFIG twentyFour;
        twentyFour.model = SIM_MODEL_24G;
        twentyFour.mac = kSwitch24;
        twentyFour.serialNumber = kSerial24;
        if (chainPort != 0) {
            twentyFour.parentMac = kSwitch8;
            twentyFour.parentPort = chainPort;
        }
        ASSERT_TRUE(sim->AddSwitch(twentyFour, error)) << error.text;
        ASSERT_TRUE(sim->Start(error)) << error.text;

        const std::string why = enginetest::OpenToolOn(theApp, pair->Name());
        ASSERT_TRUE(why.empty()) << why;
        opened = true;
    }

    void TearDown() override
    {
        // Nodes first: a running transaction must not outlive the network.
        for (auto& node : nodes)
            node->AbortAllRequests();
        nodes.clear();
        if (opened)
            enginetest::CloseTool(theApp);
        enginetest::ClearRequestState(theApp);
        sim.reset();
        pair.reset();
        if (!dataFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dataFolder, ignored);
            unsetenv("QVR_DATA_DIR");
        }
    }

    // A node on its own record of the simulated switch mac, identified as
    // registration leaves it: model, serial number, default system name and
    // MAC set, derived fields refreshed, checksums agreed, state idle.
    L2SWITCHNODE& MakeNode(const SIMMAC& mac, QObject* tile = nullptr)
    {
        auto node = std::make_unique<L2SWITCHNODE>();
        SWITCHDATA* record = node->GetOwnData();
        record->SetDefaults();
        const bool big = mac == kSwitch24;
        record->modelName = big ? MODEL_NAME_24PORT : MODEL_NAME_8PORT;
        record->serialNumber = big ? kSerial24 : kSerial8;
        record->firmwareRevision = "1.00.00";
        NormalizeSwitchData(*record);
        node->AttachData(record, tile);
        node->SetMacAddress(mac.data());
        node->UpdateSettingsChecksum(1);
        record->state = SWSTATE_IDLE;
        nodes.push_back(std::move(node));
        return *nodes.back();
    }

    std::vector<SIMREQUESTLOG> FunctionRequests(const SIMMAC& mac) const
    {
        std::vector<SIMREQUESTLOG> out;
        for (const SIMREQUESTLOG& entry : sim->GetRequestLog(mac))
            if (entry.kind == MSG_FUNCTION_REQUEST)
                out.push_back(entry);
        return out;
    }

    std::string ConfigFilePath() const { return CNorvelApp::GetConfigFilePath(); }

    // Runs once the data folder is made, before anything is saved there.
    virtual void PrepareDataFolder() {}

    // Not 0: the port of kSwitch8 (from 1) that kSwitch24 hangs below.
    int32_t chainPort = 0;
    std::unique_ptr<nettest::VethPair> pair;
    std::unique_ptr<CSimulator> sim;
    std::vector<std::unique_ptr<L2SWITCHNODE>> nodes;
    std::string dataFolder;
    bool opened = false;
};

}  // namespace nodetest
