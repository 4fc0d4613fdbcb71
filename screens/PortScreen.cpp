/*
 * Checks a page's port against the page's own switch record and turns VLAN ids into names. Name
 * lookups search a copy of the table, so the configuration lock is held only while copying.
 */
#include "screens/PortScreen.h"

#include "app/App.h"
#include "platform/StringTable.h"

#include <algorithm>

void CPortScreen::GoToPortPage()
{
    theApp.OpenSwitchPortScreen(switchNode, port);
}

bool CPortScreen::PortValid() const
{
    return port >= 0 && port < std::min<int32_t>(switchData.portCount, SWITCH_PORT_MAX);
}

const PORTSETTING& CPortScreen::Setting() const
{
    return switchData.port[port >= 0 && port < SWITCH_PORT_MAX ? port : 0];
}

std::string VlanText(const std::string& name, int32_t vid)
{
    return FormatText("%s[VID=%d]", {name, std::to_string(vid)});
}

std::vector<TAGVLANINFO> VlanTableEntries()
{
    platform::Lock guard(theApp.configLock);
    const CConfigData& config = theApp.configData;
    // The count is forced into the array's bounds before the copy; a stored 0 still yields entry
    // 0.
    const int32_t count = std::clamp(config.vlanCount, 1, VLAN_NAME_TABLE_SIZE);
    return std::vector<TAGVLANINFO>(config.vlanNames, config.vlanNames + count);
}

bool LookupVlanName(int32_t vid, std::string& name)
{
    for (const TAGVLANINFO& entry : VlanTableEntries()) {
        if (entry.vid == vid) {
            name = entry.name;
            return true;
        }
    }
    return false;
}
