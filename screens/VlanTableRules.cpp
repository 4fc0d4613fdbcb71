/*
 * Checks and applies edits to a VLAN-name table that the caller passes as an array and a count.
 * ApplyVlanTableEdit does the main work: it checks the names, renames, deletes, then adds, calling
 * back for what happens on the switch. The new VID goes through ParseVidText and CheckNewVlan.
 * Changes go straight into the caller's array, so a stop after the name check leaves the steps
 * already done in place.
 */
#include "screens/VlanTableRules.h"

#include <algorithm>

namespace {

constexpr int32_t kFirstProposedVid = 101;
constexpr int32_t kFirstAddableVid = 2;
constexpr size_t kKeptLineMax = 76;
constexpr int32_t kKeptLines = 3;

bool TableHas(const TAGVLANINFO* table, int32_t count, int32_t vid)
{
    const int32_t used = std::clamp(count, 0, VLAN_NAME_TABLE_SIZE);
    return std::any_of(table, table + used, [vid](const TAGVLANINFO& e) { return e.vid == vid; });
}

}  // namespace

int32_t ProposeNewVid(const TAGVLANINFO* table, int32_t count)
{
    int32_t vid = kFirstProposedVid;
    // At most 33 entries can push the VID up, so the loop ends at 134 at the latest; with 101 and
    // 102 taken it gives 103.
    while (vid < VLAN_ID_MAX && TableHas(table, count, vid))
        ++vid;
    return vid;
}

int32_t ParseVidText(const std::string& text)
{
    // Four digits are enough for the highest VID and cannot overflow; "0101" gives 101.
    if (text.empty() || text.size() > 4)
        return 0;
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

VlanAddCheck CheckNewVlan(const TAGVLANINFO* table, int32_t count, int32_t vid)
{
    if (vid < kFirstAddableVid || vid > VLAN_ID_MAX)
        return VlanAddCheck::OutOfRange;
    if (TableHas(table, count, vid))
        return VlanAddCheck::Exists;
    if (count >= VLAN_NAME_TABLE_SIZE)
        return VlanAddCheck::Full;
    return VlanAddCheck::Ok;
}

std::vector<std::string> KeptVidLines(const std::vector<uint16_t>& vids)
{
    std::vector<std::string> lines(kKeptLines);
    size_t line = 0;
    for (const uint16_t vid : vids) {
        const std::string number = std::to_string(vid);
        // The 2 counts the comma and space. Four-digit VIDs fit 13 to a line: 4 + 12 * 6 = 76.
        if (!lines[line].empty() && lines[line].size() + 2 + number.size() > kKeptLineMax) {
            if (++line == lines.size())
                break;
        }
        lines[line] += lines[line].empty() ? number : ", " + number;
    }
    return lines;
}

namespace {

int32_t FindEntry(const TAGVLANINFO* table, int32_t count, int32_t vid)
{
    for (int32_t e = 0; e < std::clamp(count, 0, VLAN_NAME_TABLE_SIZE); ++e)
        if (table[e].vid == vid)
            return e;
    return -1;
}

// A name the configuration file can hold as a VLAN name.
bool IsStorableVlanName(const std::string& name)
{
    return name.size() <= static_cast<size_t>(VLAN_NAME_MAX_LENGTH) && IsValidConfigName(name);
}

}  // namespace

VLANTABLERESULT ApplyVlanTableEdit(TAGVLANINFO* table, int32_t& count, const VLANTABLEEDIT& edit,
                                   const std::function<int(int32_t vid)>& removeFromSwitch,
                                   const std::function<bool(int32_t vid)>& usedElsewhere)
{
    VLANTABLERESULT result;
    const size_t shown = std::min({edit.vids.size(), edit.names.size(), edit.remove.size()});
    // Text can reach an edit by routes its filter does not see; none of it
    // may reach the table or the file.
    for (size_t e = 1; e < shown; ++e) {
        const int32_t at = FindEntry(table, count, edit.vids[e]);
        // An index of 0 or -1 is passed over: VLAN 1 keeps its name, and an entry gone since the
        // page was shown has nothing to rename.
        if (at > 0 && table[at].name != edit.names[e] && !IsStorableVlanName(edit.names[e])) {
            result.stop = VLANTABLERESULT::Stop::BadName;
            return result;
        }
    }
    if (edit.add && !IsStorableVlanName(edit.newName)) {
        result.stop = VLANTABLERESULT::Stop::BadName;
        return result;
    }
    for (size_t e = 1; e < shown; ++e) {
        const int32_t at = FindEntry(table, count, edit.vids[e]);
        if (at > 0 && table[at].name != edit.names[e])
            table[at].name = edit.names[e];
    }
    // Runs from shown - 1 down to 1, so the page's entry 0 is never deleted.
    for (size_t e = shown; e-- > 1;) {
        if (!edit.remove[e])
            continue;
        const int32_t vid = edit.vids[e];
        if (!removeFromSwitch(vid)) {
            result.stop = VLANTABLERESULT::Stop::RemoveFailed;
            return result;
        }
        if (usedElsewhere(vid)) {
            // The loop goes backwards, so inserting at the front restores table order.
            result.kept.insert(result.kept.begin(), static_cast<uint16_t>(vid));
            continue;
        }
        const int32_t at = FindEntry(table, count, vid);
        if (at <= 0)
            continue;
        // Closes the gap, then clears the last place, which would otherwise keep a moved-from
        // entry beyond the new count.
        std::move(table + at + 1, table + count, table + at);
        table[--count] = TAGVLANINFO{};
    }
    if (edit.add) {
        const int32_t vid = ParseVidText(edit.newVidText);
        result.addVid = vid;
        // Checked after the deletions, so a place or VID they freed can be taken at once. Text
        // that is no number arrives as 0 and is refused as OutOfRange.
        result.addCheck = CheckNewVlan(table, count, vid);
        if (result.addCheck != VlanAddCheck::Ok) {
            result.stop = VLANTABLERESULT::Stop::AddRefused;
            return result;
        }
        table[count++] =
            TAGVLANINFO{vid, edit.newName.empty() ? MakeDefaultVlanName(vid) : edit.newName};
    }
    return result;
}
