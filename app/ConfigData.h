#pragma once
// What the configuration file holds: the monitoring settings, the VLAN-name
// table and the stored record of every managed switch.
// Threads: the application's own instance (theApp.configData) is read and
// changed on the UI thread, page workers and switch workers; every access to
// its table, its record list or its monitoring values goes under
// CNorvelApp::configLock. Scratch instances belong to one thread.

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

struct SWITCHDATA;

// Entries of the VLAN-name table: VLAN 1 and 32 more.
constexpr int32_t VLAN_NAME_TABLE_SIZE = 33;
constexpr int32_t VLAN_NAME_MAX_LENGTH = 32;
constexpr int32_t VLAN_ID_MIN = 1;
constexpr int32_t VLAN_ID_MAX = 4094;

// One entry of the VLAN-name table.
struct TAGVLANINFO {
    int32_t vid = 0;  // VLAN ID 1 to 4094; set by the table's reset
    std::string name;
};

class CConfigData {
public:
    CConfigData();
    virtual ~CConfigData();
    // The list owns its records, so a copy would delete them twice.
    CConfigData(const CConfigData&) = delete;
    CConfigData& operator=(const CConfigData&) = delete;

    // Interval 3, down count 3, the table {1, "default"} alone, no records.
    void Reset();
    // Deletes every record and its failed-command list.
    void RemoveAllSwitches();
    // Appends the record; the list takes ownership.
    void AddSwitch(SWITCHDATA* record);
    // The stored record of the switch with this MAC address (6 octets), or null.
    SWITCHDATA* FindSwitch(const uint8_t* mac) const;

    int32_t watchInterval = 3;   // monitoring interval in seconds, 2 to 10
    int32_t watchDownCount = 3;  // unanswered cycles before a switch counts as lost, 2 to 10
    TAGVLANINFO vlanNames[VLAN_NAME_TABLE_SIZE];  // entries 0 to vlanCount-1, sorted by VID
    int32_t vlanCount = 1;
    std::list<SWITCHDATA*> switches;  // one stored record per managed switch, owned
};

// "VLAN%d" of the VID.
std::string MakeDefaultVlanName(int32_t vid);

// 1 when the text is shorter than 256 characters and every character is a
// digit, a letter A-Z or a-z, '-' or '_' (the empty text passes), else 0.
int32_t IsValidConfigName(std::string_view text);

// Orders two records by their leading int32: -1, 0 or 1.
int32_t CompareInt(const void* left, const void* right);
