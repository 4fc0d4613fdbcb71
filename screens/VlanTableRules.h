#pragma once
// The rules of the VLAN-ID table page over the VLAN-name table (entries
// sorted by VID, entry 0 VLAN 1, at most 33): the VID proposed for a new
// entry, the checks of an entry to add, and the lines that list the VIDs a
// deletion kept. Pure; any thread (the caller holds the table's lock).

#include "app/ConfigData.h"

#include <cstdint>
#include <string>
#include <vector>

// The lowest VID from 101 upward that no entry has.
int32_t ProposeNewVid(const TAGVLANINFO* table, int32_t count);

// The decimal value of an edit's text; 0 for an empty text or one that is
// not a number of at most four digits.
int32_t ParseVidText(const std::string& text);

enum class VlanAddCheck : int32_t {
    Ok,
    OutOfRange,  // outside 2 to 4094
    Exists,      // some entry (VLAN 1 included) has the VID
    Full,        // 33 entries already
};
VlanAddCheck CheckNewVlan(const TAGVLANINFO* table, int32_t count, int32_t vid);

// The kept VIDs on at most three lines: "%d" first, ", %d" for each further
// VID while the line stays at most 76 characters; VIDs that do not fit into
// three lines are left out. Always three lines (empty ones at the end).
std::vector<std::string> KeptVidLines(const std::vector<uint16_t>& vids);
