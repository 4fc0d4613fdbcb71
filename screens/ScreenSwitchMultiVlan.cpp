/*
 * Edits which groups one port belongs to, one tick box per group. PrepareLayout fixes the group
 * count and page height that the other methods rely on, so it has to run before them. OnInitDialog
 * fills the boxes from the page's copy of the record, and RunSetting compares the ticks with that
 * same copy to find what changed. The closing on/off request is worked out from the node's own
 * record instead, since that one reflects the requests just sent.
 */
#include "screens/ScreenSwitchMultiVlan.h"

#include "app/App.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "platform/StringTable.h"
#include "switch/L2SwitchNode.h"

#include <QAbstractButton>
#include <QPainter>

#include <algorithm>

namespace {

constexpr SCREENRESULT kResult{.titleId = 2354,
                               .successTextId = 2433,
                               .failureTextId = 2434,
                               .successScreen = SCREEN_PORT,
                               .failureScreen = SCREEN_MULTI_VLAN};

constexpr uint16_t kGroupColumns[] = {100, 595};

// The port count is used as an index limit for both the port array and each port's group array, so
// it is clamped before any loop uses it.
int32_t GroupsOf(const SWITCHDATA& d)
{
    return std::clamp(d.portCount.load(), 0, MULTIPLE_VLAN_GROUP_MAX);
}

}  // namespace

std::string GroupMemberList(const SWITCHDATA& d, int32_t group)
{
    std::string list;
    // The index q is zero-based and the text one-based: members at q = 0 and q = 2 give "1,3".
    for (int32_t q = 0; q < GroupsOf(d); ++q) {
        if (d.port[q].vlanMultiple[group] == 1)
            list += (list.empty() ? "" : ",") + std::to_string(q + 1);
    }
    return list;
}

void CScreenSwitchMultiVlan::PrepareLayout()
{
    // The group count is the port count of the switch's current record.
    const SWITCHDATA& current = switchNode && switchNode->data ? *switchNode->data : switchData;
    // The smaller count wins, so loops over either record stay inside what both report: 24 in one
    // and 8 in the other gives 8 rows.
    groups = std::min(GroupsOf(current), GroupsOf(switchData));
    groupsHeight = 25 * groups;
    const int h = groupsHeight;
    // With 8 groups the rows take 200 pixels, so the buttons sit at 270 to 290 on a page 310 high.
    controls.push_back({.id = IDC_MULTIVLAN_CANCEL,
                        .kind = Ctl::Push,
                        .textId = 2006,
                        .place = {375, h + 70, 455, h + 90},
                        .role = Role::Cancel});
    for (int32_t g = 0; g < groups; ++g)
        controls.push_back({.id = IDC_MULTIVLAN_GROUP_FIRST + g,
                            .kind = Ctl::Check,
                            .place = {115, 46 + 25 * g, 705, 68 + 25 * g},
                            .group = g == 0});
    controls.push_back({.id = IDC_MULTIVLAN_OK,
                        .kind = Ctl::Push,
                        .textId = 2005,
                        .place = {275, h + 70, 355, h + 90},
                        .role = Role::Ok});
}

const SCREENRESULT* CScreenSwitchMultiVlan::Result() const
{
    return &kResult;
}

bool CScreenSwitchMultiVlan::OnInitDialog()
{
    if (!PortValid())
        return false;
    for (int32_t g = 0; g < groups; ++g) {
        std::string members = GroupMemberList(switchData, g);
        if (members.empty())
            members = Str(2435);
        // "%2d": the group number right-aligned in two places.
        std::string number = std::to_string(g + 1);
        if (number.size() < 2)
            number.insert(0, 1, ' ');
        QAbstractButton* box = CheckButton(IDC_MULTIVLAN_GROUP_FIRST + g);
        box->setText(QString::fromStdString(FormatText(Str(2431), {number, members})));
        box->setChecked(Setting().vlanMultiple[g] == 1);
    }
    if (groups > 0)
        focusControl = CheckButton(IDC_MULTIVLAN_GROUP_FIRST);
    return true;
}

void CScreenSwitchMultiVlan::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2354), 25, 10);
    for (int32_t g = 0; g < groups; ++g)
        DrawTableGrid(painter, 10, 45 + 25 * g, 0, kGroupColumns, 1);
    DrawTextAt(painter, Str(2432), 12, groupsHeight / 2 + 39, BoldFont(pageFont), QColor(0, 0, 0));
}

int32_t CScreenSwitchMultiVlan::RunSetting(const ScreenSnapshot& in)
{
    L2SWITCHNODE& n = *switchNode;
    const PORTSETTING& own = Setting();
    for (int32_t g = 0; g < groups; ++g) {
        // The comparison is with the page's copy, so a group left as it was shown costs no
        // request.
        const int32_t ticked = in.Checked(IDC_MULTIVLAN_GROUP_FIRST + g);
        if (ticked == own.vlanMultiple[g])
            continue;
        // A cancel or a refused request ends the run here; memberships sent before it are not
        // taken back.
        if (IsCancelled() || n.SetVlanMultiple(port, g, ticked, 1) != 1)
            return 0;
    }
    // The function is on while any port is in any group, in the record the
    // setters above have brought up to date.
    const SWITCHDATA& current = *n.data;
    int32_t inUse = 0;
    // The scan ends at the first port found in a group, as one member is enough to keep the
    // function on.
    for (int32_t q = 0; q < groups && !inUse; ++q)
        inUse =
            std::count(current.port[q].vlanMultiple, current.port[q].vlanMultiple + groups, 1) > 0;
    // This request goes out even when no membership changed.
    if (IsCancelled() || n.SetVlanMultipleUse(inUse, 1) != 1)
        return 0;
    return IsCancelled() ? 0 : 1;
}
