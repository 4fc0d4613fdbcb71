#pragma once
// CScreenSwitchMultiVlan: the multiple-VLAN groups of one port. A switch has
// one group per port; each group's box lists the ports in it now and is
// ticked when this port is one of them. OK sends the changed memberships,
// then switches the multiple-VLAN function on while any port of the switch
// is in any group, off otherwise. User-interface thread, RunSetting on the
// page's worker.

#include "screens/PortScreen.h"

#include <string>
#include <vector>

class CScreenSwitchMultiVlan : public CPortScreen {
public:
    static constexpr int32_t IDC_MULTIVLAN_OK = 8006;
    static constexpr int32_t IDC_MULTIVLAN_CANCEL = 8007;
    static constexpr int32_t IDC_MULTIVLAN_GROUP_FIRST = 10000;

    void PrepareLayout() override;
    QSize PageSize() const override { return QSize(730, groupsHeight + 110); }
    std::span<const ScreenControl> Controls() const override { return controls; }
    const SCREENRESULT* Result() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    int32_t RunSetting(const ScreenSnapshot& in) override;

    int32_t groupsHeight = 0;

private:
    int32_t groups = 0;  // the switch's port count
    std::vector<ScreenControl> controls;
};

// The 1-based ports of record that are members of group, "1,3,5"; empty
// when there is none.
std::string GroupMemberList(const SWITCHDATA& record, int32_t group);
