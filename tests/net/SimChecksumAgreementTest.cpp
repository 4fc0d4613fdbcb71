// The tool's settings checksum against the simulated switch's own, written
// apart from it: the same random settings on a SWITCHDATA record and on a
// simulated switch must give the same value. Needs no wire; it sits here
// because this test program links both sides.

#include "sim/SimChecksum.h"
#include "sim/SimFunctions.h"
#include "sim/SimSwitch.h"
#include "switch/SettingsChecksum.h"
#include "switch/SwitchData.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Starts a settings record and a simulated switch from the same model, serial number and default
// name, applies the same random changes to both and compares the two checksums. MakePair builds
// the matching start, ChangeBoth draws one setting and writes it twice, and the test repeats this
// for 2000 rounds, alternating between the two models. The halves of a pair share no state, so
// every change has to be written to each of them.
struct PAIR {
    SWITCHDATA record;
    CSimSwitch simSwitch;
};

// The counts have to be filled in before ChangeBoth sees the pair: its picks take a remainder by
// portCount and counterSlots, and a zero there would divide by zero.
PAIR MakePair(int32_t model, const std::string& serial)
{
    SIMSWITCHCONFIG config;
    config.model = model;
    config.mac = {0x02, 0, 0, 0, 0, 0x01};
    config.serialNumber = serial;
    PAIR pair{SWITCHDATA{}, CSimSwitch(config)};
    SWITCHDATA& record = pair.record;
    record.SetDefaults();
    record.modelName = SimModelName(model);
    record.serialNumber = serial;
    // Asked of the switch instead of being built here, so both sides start from one and the same
    // name.
    record.systemName = pair.simSwitch.DefaultSystemName();
    record.modelCode = model;
    record.portCount = SimModelPortCount(model);
    record.counterSlots = SimModelCounterSlots(model);
    // The last port, counted from 0: with 8 ports the record holds 7, which the switch would be
    // sent as 8.
    record.mirroringDest = record.portCount - 1;
    return pair;
}

// One random change applied to both sides, each in its own encoding
// (0-based slots and ports in the record, values as sent on the switch).
void ChangeBoth(PAIR& pair, std::mt19937& random)
{
    SWITCHDATA& d = pair.record;
    CSimSwitch& s = pair.simSwitch;
    // Gives 0 to n - 1, so n must be above zero. Lower bounds are added by the caller: 3 +
    // pick(65533) covers 3 to 65535.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int port = 1 + pick(d.portCount);
    PORTSETTING& p = d.port[port - 1];
    // Draws 0 to 17; 17 has no case of its own and lands in the default branch, so each kind of
    // change gets one value.
    switch (pick(18)) {
    case 0: {
        // About one name in three is empty, so the checksum of an empty name is compared as well.
        const std::string name = pick(3) == 0 ? "" : "name" + std::to_string(pick(100));
        d.systemName = name;
        s.SetSystemName(name);
        break;
    }
    case 1: {
        const int v = pick(2);
        d.ledBrightness = v;
        s.SetValue(0x0108, 0, 0, v);
        break;
    }
    case 2: {
        const int v = 1 + pick(6);
        p.portSpeed = v;
        s.SetValue(0x0201, port, 0, v);
        break;
    }
    case 3: {
        const int v = pick(2);
        p.autoCrossover = v;
        s.SetValue(0x0203, port, 0, v);
        break;
    }
    case 4: {
        // Entries 2 to 256; the first entry is left alone. In about a third of the draws the VLAN
        // id equals the entry number, otherwise it is 1 to 4094.
        const int entry = 2 + pick(255);
        const int v = pick(3) ? 1 + pick(4094) : entry;
        d.vlanId[entry - 1] = v;
        s.SetValue(0x0401, entry, 0, v);
        break;
    }
    case 5: {
        // The record keeps the slot from 0 and the switch takes it from 1: slot 255 is sent as
        // 256.
        const int slot = pick(256);
        p.vlanAccess = slot;
        s.SetValue(0x0403, port, 0, slot + 1);
        break;
    }
    case 6: {
        const int entry = 1 + pick(256);
        // Membership is only ever switched on here, so drawing the same port and entry twice
        // changes nothing more.
        p.vlanTrunk[entry - 1] = 1;
        s.SetValue(0x0404, port, entry, 1);
        break;
    }
    case 7: {
        const int group = 1 + pick(d.portCount);
        p.vlanMultiple[group - 1] = 1;
        s.SetValue(0x0406, port, group, 1);
        break;
    }
    case 8: {
        const int v = pick(4);
        d.qosSpeedUnit = v;
        s.SetValue(0x0503, 0, 0, v);
        break;
    }
    case 9: {
        const int v = 1 + pick(30);
        p.policingSpeed = v;
        s.SetValue(0x0505, port, 0, v);
        break;
    }
    case 10: {
        const int v = pick(2);
        p.shapingUse = v;
        s.SetValue(0x0506, port, 0, v);
        break;
    }
    case 11: {
        const int v = pick(d.portCount);
        d.mirroringDest = v;
        s.SetValue(0x0602, 0, 0, v + 1);
        break;
    }
    case 12: {
        const int v = pick(2);
        p.mirroringSrcTx = v;
        s.SetValue(0x0604, port, 0, v);
        break;
    }
    case 13: {
        const int slot = 1 + pick(d.counterSlots);
        const int v = pick(26);
        p.counterRxType[slot - 1] = v;
        s.SetValue(0x0701, port, slot, v);
        break;
    }
    case 14: {
        const int slot = 1 + pick(d.counterSlots);
        const int v = pick(29);
        p.counterTxType[slot - 1] = v;
        s.SetValue(0x0702, port, slot, v);
        break;
    }
    case 15: {
        const int v = 3 + pick(65533);
        d.loopDetectCount = v;
        s.SetValue(0x0801, 0, 0, v);
        break;
    }
    case 16: {
        const int v = 1 + pick(86400);
        d.loopDetectRecoveryTimer = v;
        s.SetValue(0x0804, 0, 0, v);
        break;
    }
    default: {
        const int v = pick(2);
        p.loopDetectUse = v;
        s.SetValue(0x0805, port, 0, v);
        break;
    }
    }
}

TEST(SimChecksumAgreement, ToolAndSwitchAgreeOnRandomSettings)
{
    // A fixed seed and a plain remainder give the same settings on every run. The generator runs
    // on from round to round, so a failing round comes back only if the rounds before it run too.
    std::mt19937 random(20261218);
    for (int round = 0; round < 2000; ++round) {
        const int32_t model = round % 2 ? SIM_MODEL_24G : SIM_MODEL_8G;
        PAIR pair = MakePair(model, "SN" + std::to_string(round));
        // Proves the starting record before anything is changed, so that a later mismatch comes
        // from the changes and not from MakePair.
        ASSERT_EQ(ComputeSettingsChecksum(pair.record, 0), -1);
        // One to six changes; a later one may overwrite an earlier one on both sides.
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i)
            ChangeBoth(pair, random);
        ASSERT_EQ(ComputeSettingsChecksum(pair.record, 0), SimSettingsChecksum(pair.simSwitch))
            << "round " << round;
    }
}

}  // namespace
