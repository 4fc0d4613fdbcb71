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

bool LookupVlanName(int32_t vid, std::string& name)
{
    platform::Lock guard(theApp.configLock);
    const CConfigData& config = theApp.configData;
    for (int32_t e = 0; e < std::clamp(config.vlanCount, 0, VLAN_NAME_TABLE_SIZE); ++e) {
        if (config.vlanNames[e].vid == vid) {
            name = config.vlanNames[e].name;
            return true;
        }
    }
    return false;
}
