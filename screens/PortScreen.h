#pragma once
// What the pages of one port share: the way back to the port summary page
// (Cancel and Esc of the basic, QoS, VLAN tag, multiple-VLAN and
// frame-counter pages), the port's record in the page's copy, and the VLAN
// texts of the application's VLAN-name table. User-interface thread, except
// where said.

#include "app/ConfigData.h"
#include "screens/Screen.h"

#include <string>
#include <vector>

class CPortScreen : public CScreen {
public:
    // Cancel and Esc: the port summary page of the same switch and port.
    void OnCancel() override { GoToPortPage(); }
    void GoToPortPage();

protected:
    // The page's port lies within the switch's ports; a page for any other
    // port is not made.
    bool PortValid() const;
    // The port's settings in the page's copy (any thread; a port outside
    // the record reads port 0, which PortValid keeps from being shown).
    const PORTSETTING& Setting() const;
};

// The used entries of the application's VLAN-name table (entry 0 is VLAN 1),
// copied under the table's lock.
std::vector<TAGVLANINFO> VlanTableEntries();
// "%s[VID=%d]": a VLAN as the port pages list it.
std::string VlanText(const std::string& name, int32_t vid);
// The name of the application's VLAN-name table entry with vid; false when
// the table has none. Takes the table's lock.
bool LookupVlanName(int32_t vid, std::string& name);
