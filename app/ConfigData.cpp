// The configuration data and the VLAN-name table operations of the
// application, which always act on theApp.configData under configLock.

#include "app/App.h"
#include "app/ConfigData.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <algorithm>
#include <cstring>

CConfigData::CConfigData()
{
    Reset();
}

CConfigData::~CConfigData()
{
    RemoveAllSwitches();
}

void CConfigData::Reset()
{
    watchInterval = 3;
    watchDownCount = 3;
    // VLAN 1 stays in entry 0: it is the lowest VID that AddOrRenameVlan accepts, so sorting keeps
    // it first, and DeleteUnusedVlanNames skips it.
    vlanNames[0].vid = 1;
    vlanNames[0].name = "default";
    for (int32_t i = 1; i < VLAN_NAME_TABLE_SIZE; ++i) {
        vlanNames[i].vid = 0;
        vlanNames[i].name.clear();
    }
    vlanCount = 1;
    RemoveAllSwitches();
}

void CConfigData::RemoveAllSwitches()
{
    // The failed-command list is a separate allocation that has to be freed along with its record.
    // Pointers obtained from FindSwitch dangle after this.
    for (SWITCHDATA* record : switches) {
        delete record->failedCommands;
        delete record;
    }
    switches.clear();
}

void CConfigData::AddSwitch(SWITCHDATA* record)
{
    switches.push_back(record);
}

SWITCHDATA* CConfigData::FindSwitch(const uint8_t* mac) const
{
    // The first match in list order wins when an address is stored twice. The pointer is borrowed
    // and lasts only while the list keeps the record.
    for (SWITCHDATA* record : switches)
        if (std::memcmp(record->macAddress, mac, MAC_ADDRESS_SIZE) == 0)
            return record;
    return nullptr;
}

std::string MakeDefaultVlanName(int32_t vid)
{
    return "VLAN" + std::to_string(vid);
}

int32_t IsValidConfigName(std::string_view text)
{
    if (text.size() >= 256)
        return 0;
    // Spelled-out ranges keep the test independent of the locale; every octet of a non-ASCII UTF-8
    // character fails it.
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        if (!ok)
            return 0;
    }
    return 1;
}

int32_t CompareInt(const void* left, const void* right)
{
    int32_t a = 0;
    int32_t b = 0;
    std::memcpy(&a, left, sizeof a);
    std::memcpy(&b, right, sizeof b);
    // Comparing instead of subtracting avoids overflow for values far apart, and memcpy makes no
    // demand on the alignment of the two records.
    return a < b ? -1 : a > b ? 1 : 0;
}

// Takes configLock itself, and SortVlanTable takes it again on the same thread, so the lock has to
// be recursive. Returns 0 for a VID outside 1 to 4094 or for a new VID in a full table; existed is
// set to 1 only after a rename.
int32_t CNorvelApp::AddOrRenameVlan(int32_t vid, const char* name, int32_t* existed)
{
    if (existed)
        *existed = 0;
    const std::string newName = name ? std::string(name) : MakeDefaultVlanName(vid);
    if (vid < VLAN_ID_MIN || vid > VLAN_ID_MAX)
        return 0;
    platform::Lock lock(configLock);
    CConfigData& data = configData;
    const int32_t count = std::clamp(data.vlanCount, 0, VLAN_NAME_TABLE_SIZE);
    auto* const end = data.vlanNames + count;
    auto* const found =
        std::find_if(data.vlanNames, end, [vid](const TAGVLANINFO& e) { return e.vid == vid; });
    if (found != end) {
        found->name = newName;
        if (existed)
            *existed = 1;
    } else {
        if (count >= VLAN_NAME_TABLE_SIZE)
            return 0;
        data.vlanNames[count].vid = vid;
        data.vlanNames[count].name = newName;
        data.vlanCount = count + 1;
    }
    SortVlanTable();
    return 1;
}

std::string CNorvelApp::GetVlanName(int32_t vid)
{
    platform::Lock lock(configLock);
    const int32_t count = std::clamp(configData.vlanCount, 0, VLAN_NAME_TABLE_SIZE);
    for (int32_t i = 0; i < count; ++i)
        if (configData.vlanNames[i].vid == vid)
            return configData.vlanNames[i].name;
    return {};
}

void CNorvelApp::SortVlanTable()
{
    platform::Lock lock(configLock);
    const int32_t count = std::clamp(configData.vlanCount, 0, VLAN_NAME_TABLE_SIZE);
    std::sort(
        configData.vlanNames, configData.vlanNames + count,
        [](const TAGVLANINFO& a, const TAGVLANINFO& b) { return CompareInt(&a.vid, &b.vid) < 0; });
}

// Gives default names to the VIDs that the ports really use, through their access slot or their
// trunk flags; slot index 0 is passed over. The result is 1 on every path, also when the table
// fills up.
int32_t CNorvelApp::EnsureVlanNames(const SWITCHDATA* record, int32_t portCount)
{
    if (!record)
        return 1;
    platform::Lock lock(configLock);
    const int32_t ports = std::clamp(portCount, 0, SWITCH_PORT_MAX);
    // Adds the default name for a VID that has none; false once the table is
    // full, which ends the pass.
    const auto ensure = [this](int32_t vid) {
        // An entry with an empty name counts as having none and is renamed: VID 20 becomes
        // "VLAN20".
        if (vid <= 1 || vid > VLAN_ID_MAX || !GetVlanName(vid).empty())
            return true;
        return AddOrRenameVlan(vid, nullptr, nullptr) != 0;
    };
    for (int32_t p = 0; p < ports; ++p) {
        const PORTSETTING& setting = record->port[p];
        const int32_t access = setting.vlanAccess;
        if (access > 0 && access < VLAN_SLOT_COUNT && !ensure(record->vlanId[access]))
            return 1;
        for (int32_t slot = 1; slot < VLAN_SLOT_COUNT; ++slot)
            if (setting.vlanTrunk[slot] != 0 && !ensure(record->vlanId[slot]))
                return 1;
    }
    return 1;
}

namespace {

// Whether any active switch node holds the VID in its VLAN table. The node
// list changes only on the UI thread, which runs this.
bool AnyActiveNodeHolds(const std::vector<L2SWITCHNODE*>& nodes, int32_t vid)
{
    // The whole vlanId array is searched, so a VID keeps its name even if no port uses its slot.
    // Stored records without an active node are not looked at.
    for (const L2SWITCHNODE* node : nodes) {
        if (!node || node->active.load() == 0 || !node->data)
            continue;
        const SWITCHDATA& record = *node->data;
        if (std::find(std::begin(record.vlanId), std::end(record.vlanId), vid) !=
            std::end(record.vlanId))
            return true;
    }
    return false;
}

}  // namespace

int32_t CNorvelApp::DeleteUnusedVlanNames(const std::vector<uint16_t>& vids,
                                          std::vector<uint16_t>* kept)
{
    if (kept)
        kept->clear();
    {
        platform::Lock lock(configLock);
        for (const uint16_t vid : vids) {
            if (vid <= 1)
                continue;
            if (AnyActiveNodeHolds(switchNodes, vid)) {
                if (kept)
                    kept->push_back(vid);
                continue;
            }
            const int32_t count = std::clamp(configData.vlanCount, 0, VLAN_NAME_TABLE_SIZE);
            auto* const end = configData.vlanNames + count;
            auto* const found = std::find_if(configData.vlanNames, end,
                                             [vid](const TAGVLANINFO& e) { return e.vid == vid; });
            if (found == end)
                continue;
            // With VIDs 1, 10, 20, 30 and 10 to delete, 20 and 30 move down one place, the fourth
            // entry is cleared and the count becomes 3.
            std::move(found + 1, end, found);
            (end - 1)->vid = 0;
            (end - 1)->name.clear();
            configData.vlanCount = count - 1;
        }
        SortVlanTable();
    }
    // Runs after the block above has released its lock, so this method does not hold configLock
    // while the save starts. It is called even when no name was deleted.
    return SaveConfigFileInBackground();
}

void CNorvelApp::LockRecordReaders()
{
    // Takes switchListLock before configLock; code that needs both must keep this order, or two
    // threads can block each other. UnlockRecordReaders releases them in reverse.
    switchListLock.lock();
    configLock.lock();
}

void CNorvelApp::UnlockRecordReaders()
{
    configLock.unlock();
    switchListLock.unlock();
}
