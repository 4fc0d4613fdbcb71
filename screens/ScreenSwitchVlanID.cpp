/*
 * Shows the VLAN-name table as editable rows and applies the edits when OK is clicked.
 * PrepareLayout takes a copy of the table, and the row controls, the painted VIDs and the
 * collected edit all use positions in that copy. OnClickedOk gathers the controls into one
 * VLANTABLEEDIT, holds off the switch's configuration check if something is to be removed, and
 * lets ApplyVlanTableEdit change the live table under configLock. Only an edit that was not
 * stopped goes on to be sorted and saved, and each outcome ends in a message or wait screen.
 */
#include "screens/ScreenSwitchVlanID.h"

#include "app/App.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "platform/StringTable.h"
#include "screens/Edit2.h"
#include "screens/PortScreen.h"
#include "screens/VlanSlots.h"
#include "screens/VlanTableRules.h"
#include "switch/L2SwitchNode.h"

#include <QAbstractButton>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace {

// Drawn from x = 15 with a pixel between columns, these widths put the columns at 15, 86 and 327,
// the positions Paint uses for the fields of the new entry.
constexpr uint16_t kTableColumns[] = {70, 240, 40};
const QColor kBlack(0, 0, 0);
const QColor kBlue(RGB(148, 161, 224));
const QColor kGrey(RGB(226, 228, 227));

}  // namespace

void CScreenSwitchVlanID::PrepareLayout()
{
    entries = VlanTableEntries();
    const int32_t count = static_cast<int32_t>(entries.size());
    // Everything below the rows is shifted by this height: three entries give 66, so the edits for
    // a new entry start at y = 200 and the page is 330 high.
    tableHeight = 22 * count;
    const int h = tableHeight;
    controls = {
        {.id = IDC_VLANID_NEW_ID,
         .kind = Ctl::Edit2,
         .place = {17, 134 + h, 57, 154 + h},
         .editMode = EDIT_MODE_DIGITS,
         .maxChars = 4},
        {.id = IDC_VLANID_NEW_NAME,
         .kind = Ctl::Edit2,
         .place = {92, 134 + h, 267, 154 + h},
         .editMode = EDIT_MODE_NAME,
         .maxChars = VLAN_NAME_MAX_LENGTH},
        {.id = IDC_VLANID_ADD, .kind = Ctl::Check, .place = {342, 137 + h, 357, 152 + h}},
        {.id = IDC_VLANID_OK,
         .kind = Ctl::Push,
         .textId = 2005,
         .place = {110, 199 + h, 190, 219 + h}},
        {.id = IDC_VLANID_CANCEL,
         .kind = Ctl::Push,
         .textId = 2006,
         .place = {210, 199 + h, 290, 219 + h},
         .role = Role::Cancel},
    };
    // Entry 0 gets neither an edit nor a delete box, so it can be neither renamed nor removed
    // here. Entry 2 has ids 10002 and 20002 and its edit at y = 121.
    for (int32_t e = 1; e < count; ++e) {
        const int y = 22 * (e - 1);
        controls.push_back({.id = IDC_VLANID_NAME_FIRST + e,
                            .kind = Ctl::Edit2,
                            .place = {92, 99 + y, 267, 119 + y},
                            .editMode = EDIT_MODE_NAME,
                            .maxChars = VLAN_NAME_MAX_LENGTH});
        controls.push_back({.id = IDC_VLANID_DEL_FIRST + e,
                            .kind = Ctl::Check,
                            .place = {342, 102 + y, 357, 117 + y}});
    }
}

bool CScreenSwitchVlanID::OnInitDialog()
{
    const int32_t count = static_cast<int32_t>(entries.size());
    // A name longer than its edit shows from its start, as a fresh edit does.
    const auto fill = [](CEdit2* edit, const std::string& text) {
        edit->setText(QString::fromStdString(text));
        edit->setCursorPosition(0);
    };
    for (int32_t e = 1; e < count; ++e)
        fill(Edit(IDC_VLANID_NAME_FIRST + e), entries[e].name);
    CEdit2* newId = Edit(IDC_VLANID_NEW_ID);
    // A full table leaves no room for a new entry, so the controls for adding one are disabled and
    // no VID is proposed. Otherwise the proposal only fills the edits; nothing is added until the
    // box is ticked.
    if (count < VLAN_NAME_TABLE_SIZE) {
        const int32_t vid = ProposeNewVid(entries.data(), count);
        newId->setText(QString::number(vid));
        fill(Edit(IDC_VLANID_NEW_NAME), MakeDefaultVlanName(vid));
    } else {
        CheckButton(IDC_VLANID_ADD)->setEnabled(false);
        newId->setEnabled(false);
        Edit(IDC_VLANID_NEW_NAME)->setEnabled(false);
    }
    focusControl = newId;
    return true;
}

void CScreenSwitchVlanID::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2302), 25, 10);
    const int32_t count = static_cast<int32_t>(entries.size());
    DrawTableGrid(painter, 15, 50, count, kTableColumns, 0);
    const QFont bold = BoldFont(pageFont);
    DrawTextAt(painter, Str(2020), 17, 55, bold, kBlack);
    DrawTextAt(painter, FormatText(Str(2407), {std::to_string(VLAN_NAME_MAX_LENGTH)}), 90, 55, bold,
               kBlack);
    DrawTextAt(painter, Str(2408), 331, 55, bold, kBlack);
    const QFont normal = NormalFont(defaultFont);
    // The VIDs are painted text, not controls: a VID cannot be edited in place, only deleted and
    // added anew.
    for (int32_t e = 0; e < count; ++e)
        DrawTextAt(painter, std::to_string(entries[e].vid), 17, 78 + 22 * e, normal, kBlack);
    // Entry 0 has no edit to show its name, so the name is painted where the edits of the other
    // rows stand.
    if (count > 0)
        DrawTextAt(painter, entries[0].name, 92, 78, normal, kBlack);
    const int h = tableHeight;
    painter.fillRect(QRect(327, 108 + h, 40, 23), kBlue);
    DrawTextAt(painter, Str(2409), 331, 113 + h, bold, kBlack);
    painter.fillRect(QRect(15, 132 + h, 55, 23), kGrey);
    painter.fillRect(QRect(86, 132 + h, 240, 23), kGrey);
    painter.fillRect(QRect(327, 132 + h, 40, 23), kGrey);
}

void CScreenSwitchVlanID::OnClicked(int32_t id)
{
    // Only OK needs handling here; ticking a box has no effect until OnClickedOk reads it.
    if (id == IDC_VLANID_OK)
        OnClickedOk();
}

// Runs the whole edit in a fixed order: collect, hold, apply under the lock, release, report, then
// sort and save. Each early return skips the steps after it, so a stopped edit does not reach the
// save below.
void CScreenSwitchVlanID::OnClickedOk()
{
    VLANTABLEEDIT edit;
    // The three vectors run in parallel, one element per entry. Entry 0 passes its own name and a
    // 0 for removal because it has no controls to read.
    for (size_t e = 0; e < entries.size(); ++e) {
        const int32_t id = static_cast<int32_t>(e);
        edit.vids.push_back(entries[e].vid);
        edit.names.push_back(e == 0 ? entries[0].name
                                    : Edit(IDC_VLANID_NAME_FIRST + id)->text().toStdString());
        edit.remove.push_back(e == 0 ? 0 : CheckButton(IDC_VLANID_DEL_FIRST + id)->isChecked());
    }
    edit.add = CheckButton(IDC_VLANID_ADD)->isChecked() ? 1 : 0;
    // The VID goes on as typed; whether it can be added comes back in result.addCheck.
    edit.newVidText = Edit(IDC_VLANID_NEW_ID)->text().toStdString();
    edit.newName = Edit(IDC_VLANID_NEW_NAME)->text().toStdString();

    L2SWITCHNODE* node = switchNode;
    // Handed to ApplyVlanTableEdit as a callback; it returns 1 when the VID is off this page's
    // switch and 0 when a request failed.
    const auto removeFromSwitch = [node](int32_t vid) {
        return node && node->data ? RemoveVlanFromSwitch(*node->data, vid, NodeVlanRequests(*node))
                                  : 0;
    };
    // This page's own switch is left out, as removeFromSwitch deals with it. On another switch one
    // slot holding the VID is enough, whether or not a port uses that slot.
    const auto usedElsewhere = [node](int32_t vid) {
        for (int32_t i = 0; i < static_cast<int32_t>(theApp.switchNodes.size()); ++i) {
            const L2SWITCHNODE* other = theApp.GetActiveNode(i);
            if (other && other != node && other->data && RecordHoldsVid(*other->data, vid))
                return true;
        }
        return false;
    };

    // A removal changes the switch's settings: as for every change a user
    // makes, a running configuration check of the switch stops first, and
    // none starts until the removals are stored. The hold comes before
    // configLock, which the check takes before it ends; the setters' own
    // holds nest in it and do not wait.
    const auto showRemoveFailure = [this](const ERRORINFO& error) {
        theApp.OpenSwitchMessageScreen(Str(2417), Str(2418),
                                       theApp.GetErrorMessage(error.code, error.text), "", "",
                                       switchNode, port, SCREEN_VLAN_ID);
    };
    // Renaming and adding change just the application's table, so without a ticked delete box no
    // hold is taken.
    const bool removes = std::find(edit.remove.begin(), edit.remove.end(), 1) != edit.remove.end();
    // Optional so that the hold can be taken under a condition and given back before the end of
    // the method.
    std::optional<CReflectionHold> hold;
    if (removes && node) {
        hold.emplace(*node);
        // Nothing has been changed yet, so giving up here leaves both the table and the switch as
        // they were.
        if (!hold->Held()) {
            showRemoveFailure(ERRORINFO{ERR_CONFIG_SYNC_IN_PROGRESS, {}});
            return;
        }
    }

    // The table changes under its lock; the removal requests wait for the
    // switch here (the lock is re-entrant for the setters' own saves).
    VLANTABLERESULT result;
    {
        platform::Lock guard(theApp.configLock);
        CConfigData& config = theApp.configData;
        result = ApplyVlanTableEdit(config.vlanNames, config.vlanCount, edit, removeFromSwitch,
                                    usedElsewhere);
    }
    // Released after configLock, the reverse of the order in which they were taken, and before a
    // screen is opened.
    hold.reset();
    const std::string title = Str(2302);
    // Every stop but None reports and returns.
    switch (result.stop) {
    case VLANTABLERESULT::Stop::BadName:
        theApp.OpenSwitchMessageScreen(title, Str(2411), "", "", "", switchNode, port,
                                       SCREEN_VLAN_ID);
        return;
    case VLANTABLERESULT::Stop::RemoveFailed:
        showRemoveFailure(node->GetLastError());
        return;
    case VLANTABLERESULT::Stop::AddRefused: {
        std::string why;
        switch (result.addCheck) {
        case VlanAddCheck::OutOfRange:
            why = FormatText(Str(2413), {std::to_string(VLAN_ID_MAX)});
            break;
        case VlanAddCheck::Exists:
            why = FormatText(Str(2410), {std::to_string(result.addVid)});
            break;
        // The remaining refusal is reported with the table's size as the limit.
        default:
            why = FormatText(Str(2412), {std::to_string(VLAN_NAME_TABLE_SIZE)});
            break;
        }
        theApp.OpenSwitchMessageScreen(title, Str(2411), why, "", "", switchNode, port,
                                       SCREEN_VLAN_ID);
        return;
    }
    case VLANTABLERESULT::Stop::None:
        break;
    }
    theApp.SortVlanTable();
    if (!theApp.SaveConfigFile()) {
        theApp.OpenSwitchMessageScreen(
            title, Str(2419), theApp.GetErrorMessage(theApp.lastError.code, theApp.lastError.text),
            "", "", switchNode, port, SCREEN_VLAN_ID);
        return;
    }
    // The kept VIDs are those whose entries stayed although their deletion was asked for. With
    // none the plain success screen is enough; otherwise the user is told which they are.
    if (result.kept.empty()) {
        theApp.OpenSwitch3SecondWaitScreen(title, Str(2414), "", "", switchNode, port,
                                           SCREEN_EQUIP);
        return;
    }
    const std::vector<std::string> lines = KeptVidLines(result.kept);
    // Three lines are read without a check, so KeptVidLines has to return at least three even for
    // a single VID.
    theApp.OpenSwitchMessageScreen(title, Str(2415), lines[0], lines[1], lines[2], switchNode, port,
                                   SCREEN_EQUIP);
}
