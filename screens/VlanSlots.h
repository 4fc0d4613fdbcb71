#pragma once
// The switch's 256 VLAN slots as the VLAN pages use them. A slot s holds a
// VID in vlanId[s] (1 means free; slot 0 is VLAN 1 and never changes here),
// a port's access VLAN is the slot vlanAccess, its trunk VLANs the slots with
// vlanTrunk 1. The pages assign VIDs, so they allocate a slot for each VID
// they use and free the slots no port uses any more; the logic reads the
// switch's record in use as the requests change it.
// Threads: the caller's (a page worker, or the UI thread where the VLAN
// pages send their short requests); the record is written only by the
// requests the caller makes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class L2SWITCHNODE;
struct SWITCHDATA;

// The requests the slot logic makes, each returning 1 on success and
// storing the new value into the record it reads. cancelled, when set, is
// tested before every request: once it returns true nothing more is sent.
struct VLANSLOTREQUESTS {
    std::function<int(int32_t slot, int32_t vid)> setVlanId;
    std::function<int(int32_t port, int32_t mode)> setVlanPortMode;
    std::function<int(int32_t port, int32_t slot)> setVlanAccess;
    std::function<int(int32_t port, int32_t slot, int32_t value)> setVlanTrunk;
    std::function<bool()> cancelled;
};

// The node's setters as a user change (mode 1: an unchanged value is not sent).
VLANSLOTREQUESTS NodeVlanRequests(L2SWITCHNODE& node, std::function<bool()> cancelled = {});

// A slot for vid (2 to 4094): a slot from 1 that holds vid already (nothing
// sent), else slot vid - 1 when it is free (and vid is at most 256), else the
// lowest free slot from 1; a new slot is given the VID. 1 with the slot, 0
// when a request failed or, with noFreeSlot set to 1, no slot is free.
int32_t EnsureVlanSlot(const SWITCHDATA& d, int32_t vid, const VLANSLOTREQUESTS& requests,
                       int32_t& slot, int32_t& noFreeSlot);

// Frees (VID back to 1) every slot 1 to 255 that holds a VID and that no
// port 0 to portCount - 1 uses as access slot or trunk slot. 1, or 0 at the
// first failed request (nothing more is sent).
int32_t FreeUnusedVlanSlots(const SWITCHDATA& d, int32_t portCount,
                            const VLANSLOTREQUESTS& requests);

// Takes vid off the switch: every port's access and trunk use of each slot
// holding vid goes back to VLAN 1 / leaves, then the slot is freed. 1, or 0
// at the first failed request.
int32_t RemoveVlanFromSwitch(const SWITCHDATA& d, int32_t vid, const VLANSLOTREQUESTS& requests);

// What the VLAN tag page changes on one port: the mode; when accessChanged,
// the access VLAN (VID 1 for VLAN 1); the trunk VLANs to join (1) or leave
// (0), in the order to apply.
struct VLANTAGCHANGE {
    int32_t mode = 0;
    int32_t accessChanged = 0;
    int32_t accessVid = 1;
    std::vector<std::pair<int32_t, int32_t>> trunks;  // {vid, join}
};

// The VLAN tag page's run: the mode, the access VLAN (first back to slot 0,
// then the new VID's slot), each trunk change with its slot, then the slots
// no port uses freed. Stops at the first failure or cancel. 1 when all done.
int32_t ApplyVlanTagChange(const SWITCHDATA& d, int32_t port, int32_t portCount,
                           const VLANTAGCHANGE& change, const VLANSLOTREQUESTS& requests,
                           int32_t& noFreeSlot);

// 1 when some slot of d holds vid.
int32_t RecordHoldsVid(const SWITCHDATA& d, int32_t vid);
// 1 when port carries vid tagged (some slot with vlanTrunk 1 holds it).
int32_t PortTrunksVid(const SWITCHDATA& d, int32_t port, int32_t vid);

// One trunk VLAN of a port as the port summary lists it.
struct TRUNKVLAN {
    int32_t vid;
    std::string name;
};
// The port's trunk VLANs other than VLAN 1, ascending by VID, each named by
// nameOf (an empty name gives "VLAN%d"). A VID held by two slots is listed
// once per slot.
std::vector<TRUNKVLAN> TrunkVlansOfPort(const SWITCHDATA& d, int32_t port,
                                        const std::function<std::string(int32_t)>& nameOf);
