#pragma once
// The rules of the VLAN-ID table page over the VLAN-name table (entries
// sorted by VID, entry 0 VLAN 1, at most 33): the VID proposed for a new
// entry, the checks of an entry to add, and the lines that list the VIDs a
// deletion kept. Pure; any thread (the caller holds the table's lock).

#include "app/ConfigData.h"

#include <cstdint>
#include <functional>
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

// What the user asked for on the VLAN-ID table page: per entry as the page
// showed it (entry 0, VLAN 1, first) its VID, the text of its name edit and
// whether its Del box is ticked; and the entry to add.
struct VLANTABLEEDIT {
    std::vector<int32_t> vids;
    std::vector<std::string> names;
    std::vector<int32_t> remove;
    int32_t add = 0;
    std::string newVidText;
    std::string newName;
};

struct VLANTABLERESULT {
    enum class Stop { None, BadName, RemoveFailed, AddRefused };
    Stop stop = Stop::None;
    VlanAddCheck addCheck = VlanAddCheck::Ok;
    int32_t addVid = 0;
    // Deleted VIDs another switch still uses: their entries stay. In table
    // order.
    std::vector<uint16_t> kept;
};

// Applies the edit to the table. First every name it would store is checked
// (a changed entry name, the new entry's name when one is added): one that
// is not a VLAN name of the file's kind (letters, digits, '-' and '_', at
// most 32) stops it before anything changes. Then, in order: renames (entries above 0 whose
// text differs; an empty text is stored empty), deletions from the last
// entry up (removeFromSwitch takes the VID off the page's switch first and
// a failure ends here; a VID usedElsewhere keeps its entry), then the new
// entry when its checks pass. Entries are found by VID, so entries added to
// the table meanwhile keep their place. Sorting and saving are the caller's,
// after a run that did not stop.
VLANTABLERESULT ApplyVlanTableEdit(TAGVLANINFO* table, int32_t& count, const VLANTABLEEDIT& edit,
                                   const std::function<int(int32_t vid)>& removeFromSwitch,
                                   const std::function<bool(int32_t vid)>& usedElsewhere);
