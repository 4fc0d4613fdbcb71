/*
 * Manages the table that maps a switch's VLAN slots to VIDs, working from a SWITCHDATA record and
 * sending changes through the callbacks of a VLANSLOTREQUESTS. Ports refer to slots, so a VID
 * needs a slot before a port can join it, and a slot can be freed once no port refers to it.
 * ApplyVlanTagChange combines these steps for one port. The functions that send requests stop at
 * the first failure and return 0, without undoing what was already sent.
 */
#include "screens/VlanSlots.h"

#include "app/ConfigData.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <algorithm>

namespace {

// A slot holding VID 1 counts as free. Slot 0 is left out of this: the loops that assign or free
// slots start at 1, and ports are sent back to slot 0.
constexpr int32_t kFreeVid = 1;

bool Cancelled(const VLANSLOTREQUESTS& requests)
{
    // An empty callback means the work cannot be cancelled.
    return requests.cancelled && requests.cancelled();
}

int32_t PortsOf(const SWITCHDATA& d, int32_t portCount)
{
    // Bounds the caller's count by the record's own and by the array: 28 asked of a record with 24
    // ports gives 24.
    return std::clamp(portCount, 0, std::min<int32_t>(d.portCount, SWITCH_PORT_MAX));
}

bool SlotUsed(const SWITCHDATA& d, int32_t portCount, int32_t slot)
{
    for (int32_t p = 0; p < portCount; ++p) {
        if (d.port[p].vlanAccess == slot || d.port[p].vlanTrunk[slot] == 1)
            return true;
    }
    return false;
}

}  // namespace

// The callbacks keep a reference to the node, so it must outlive the returned object.
VLANSLOTREQUESTS NodeVlanRequests(L2SWITCHNODE& node, std::function<bool()> cancelled)
{
    VLANSLOTREQUESTS requests;
    requests.setVlanId = [&node](int32_t slot, int32_t vid) {
        return node.SetVlanId(slot, vid, 1);
    };
    requests.setVlanPortMode = [&node](int32_t port, int32_t mode) {
        return node.SetVlanPortMode(port, mode, 1);
    };
    requests.setVlanAccess = [&node](int32_t port, int32_t slot) {
        return node.SetVlanAccess(port, slot, 1);
    };
    requests.setVlanTrunk = [&node](int32_t port, int32_t slot, int32_t value) {
        return node.SetVlanTrunk(port, slot, value, 1);
    };
    requests.cancelled = std::move(cancelled);
    return requests;
}

// Finds or assigns the slot for a VID and sets slot only on success. noFreeSlot becomes 1 only
// when the table is full, which lets the caller tell that from a failed or cancelled request.
int32_t EnsureVlanSlot(const SWITCHDATA& d, int32_t vid, const VLANSLOTREQUESTS& requests,
                       int32_t& slot, int32_t& noFreeSlot)
{
    // A slot that holds the VID already is the VLAN's: a second slot for it
    // would leave the port's use of the first one untouched.
    int32_t firstFree = -1;
    for (int32_t s = 1; s < VLAN_SLOT_COUNT; ++s) {
        if (d.vlanId[s] == vid) {
            slot = s;
            return 1;
        }
        if (firstFree < 0 && d.vlanId[s] == kFreeVid)
            firstFree = s;
    }
    // The slot numbered after the VID is the natural home of VIDs 2 to 256.
    const int32_t own = vid - 1;
    // VID 20 goes to slot 19 if that is free, while VID 300 takes the first free slot. The range
    // tests come first because own is a valid index only after they pass.
    const int32_t target =
        vid >= 2 && vid <= VLAN_SLOT_COUNT && d.vlanId[own] == kFreeVid ? own : firstFree;
    if (target < 0) {
        noFreeSlot = 1;
        return 0;
    }
    if (Cancelled(requests) || !requests.setVlanId(target, vid))
        return 0;
    slot = target;
    return 1;
}

// Returns 1 also when there was nothing to free. After a failure the slots already freed stay
// free, and a later call goes on with the rest.
int32_t FreeUnusedVlanSlots(const SWITCHDATA& d, int32_t portCount,
                            const VLANSLOTREQUESTS& requests)
{
    const int32_t ports = PortsOf(d, portCount);
    for (int32_t s = 1; s < VLAN_SLOT_COUNT; ++s) {
        if (d.vlanId[s] == kFreeVid || SlotUsed(d, ports, s))
            continue;
        if (Cancelled(requests) || !requests.setVlanId(s, kFreeVid))
            return 0;
    }
    return 1;
}

// Takes a VID off every slot that holds it; a switch without the VID counts as success. The VID
// must not be 1, which would match the free slots.
int32_t RemoveVlanFromSwitch(const SWITCHDATA& d, int32_t vid, const VLANSLOTREQUESTS& requests)
{
    const int32_t ports = PortsOf(d, d.portCount);
    for (int32_t s = 1; s < VLAN_SLOT_COUNT; ++s) {
        if (d.vlanId[s] != vid)
            continue;
        for (int32_t p = 0; p < ports; ++p) {
            // The ports leave before the slot is reset. If a request fails midway, the slot still
            // holds the VID and a repeated call finds it again.
            if (d.port[p].vlanAccess == s && !requests.setVlanAccess(p, 0))
                return 0;
            if (d.port[p].vlanTrunk[s] != 0 && !requests.setVlanTrunk(p, s, 0))
                return 0;
        }
        if (!requests.setVlanId(s, kFreeVid))
            return 0;
    }
    return 1;
}

// Sets the mode, then the access VLAN, then the trunks, and frees unused slots last. A slot the
// port has just left counts as unused only if d already shows the change, so d has to be the
// record the requests update.
int32_t ApplyVlanTagChange(const SWITCHDATA& d, int32_t port, int32_t portCount,
                           const VLANTAGCHANGE& change, const VLANSLOTREQUESTS& requests,
                           int32_t& noFreeSlot)
{
    if (Cancelled(requests) || !requests.setVlanPortMode(port, change.mode))
        return 0;
    if (change.accessChanged) {
        // The port goes to slot 0 first. For VID 1 that is the whole change; for another VID the
        // port stays there if no slot can be had.
        if (Cancelled(requests) || !requests.setVlanAccess(port, 0))
            return 0;
        if (change.accessVid != 1) {
            int32_t slot = 0;
            if (!EnsureVlanSlot(d, change.accessVid, requests, slot, noFreeSlot))
                return 0;
            if (Cancelled(requests) || !requests.setVlanAccess(port, slot))
                return 0;
        }
    }
    for (const auto& [vid, join] : change.trunks) {
        if (!join) {
            // Leaving needs no slot: the port leaves every slot that holds
            // the VID (a VID set into two slots is carried by either).
            for (int32_t s = 1; s < VLAN_SLOT_COUNT; ++s) {
                if (d.vlanId[s] != vid || d.port[port].vlanTrunk[s] == 0)
                    continue;
                if (Cancelled(requests) || !requests.setVlanTrunk(port, s, 0))
                    return 0;
            }
            continue;
        }
        int32_t slot = 0;
        if (!EnsureVlanSlot(d, vid, requests, slot, noFreeSlot))
            return 0;
        if (Cancelled(requests) || !requests.setVlanTrunk(port, slot, 1))
            return 0;
    }
    // A cancel during the clean-up turns the result into 0 although the port's own changes were
    // sent.
    return FreeUnusedVlanSlots(d, portCount, requests) && !Cancelled(requests) ? 1 : 0;
}

int32_t RecordHoldsVid(const SWITCHDATA& d, int32_t vid)
{
    return std::find(std::begin(d.vlanId), std::end(d.vlanId), vid) != std::end(d.vlanId) ? 1 : 0;
}

int32_t PortTrunksVid(const SWITCHDATA& d, int32_t port, int32_t vid)
{
    if (port < 0 || port >= SWITCH_PORT_MAX)
        return 0;
    // Slot 0 is searched too, unlike in the loops that assign slots.
    for (int32_t s = 0; s < VLAN_SLOT_COUNT; ++s) {
        if (d.port[port].vlanTrunk[s] == 1 && d.vlanId[s] == vid)
            return 1;
    }
    return 0;
}

std::vector<TRUNKVLAN> TrunkVlansOfPort(
    const SWITCHDATA& d, int32_t port,
    const std::function<bool(int32_t vid, std::string& name)>& nameOf)
{
    std::vector<TRUNKVLAN> vlans;
    if (port < 0 || port >= SWITCH_PORT_MAX)
        return vlans;
    for (int32_t s = 0; s < VLAN_SLOT_COUNT; ++s) {
        const int32_t vid = d.vlanId[s];
        // VID 1 is left out, which also skips free slots whose trunk flag is still set.
        if (d.port[port].vlanTrunk[s] != 1 || vid == 1)
            continue;
        std::string name;
        // Without a lookup, or when it does not know the VID, the default name stands in.
        if (!nameOf || !nameOf(vid, name))
            name = MakeDefaultVlanName(vid);
        // Inserting before the first larger VID keeps the list ascending: slots holding 30, 10 and
        // 20 give 10, 20, 30. A VID held by two slots is listed twice.
        const auto after = std::find_if(vlans.begin(), vlans.end(),
                                        [vid](const TRUNKVLAN& v) { return v.vid > vid; });
        vlans.insert(after, TRUNKVLAN{vid, std::move(name)});
    }
    return vlans;
}
