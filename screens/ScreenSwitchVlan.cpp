/*
 * Lays out and runs the VLAN settings of one switch port. PrepareLayout copies the VLAN-name table
 * into entryVids and entryTexts, and the access list and trunk boxes are numbered by position in
 * that copy. OnInitDialog fills the controls from switchData and remembers the starting access
 * item and trunk states; RunSetting compares the page's snapshot with them, so that access and
 * trunk settings go to ApplyVlanTagChange only where they differ. Validate clears noFreeSlot
 * before a run, RunSetting stores it from the worker, and ShowFailure reads it to choose the
 * message.
 */
#include "screens/ScreenSwitchVlan.h"

#include "app/App.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "screens/ComboBox2.h"
#include "screens/PortPageTexts.h"
#include "screens/VlanSlots.h"
#include "switch/L2SwitchNode.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kWidestText = 440;  // wider VLAN texts widen the page
const QColor kBlue(RGB(148, 161, 224));
const QColor kGrey(RGB(226, 228, 227));

}  // namespace

void CScreenSwitchVlan::PrepareLayout()
{
    for (const TAGVLANINFO& entry : VlanTableEntries()) {
        entryVids.push_back(entry.vid);
        entryTexts.push_back(VlanText(entry.name, entry.vid));
    }
    const int32_t entries = static_cast<int32_t>(entryVids.size());
    // Entry 0 gets no trunk box, so four entries give three rows and 75 pixels.
    trunkAreaHeight = 25 * (entries - 1);
    const QFontMetrics metrics(pageFont);
    int widest = 0;
    for (const std::string& text : entryTexts)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
    // Zero until a text passes kWidestText: a widest text of 500 pixels gives 60, and the page,
    // the access list, the boxes and the grey column grow by those 60.
    textExtraWidth = std::max(kWidestText, widest) - kWidestText;

    const int h = trunkAreaHeight;
    const int w = textExtraWidth;
    // The mode list is as wide as its longest mode needs (the Japanese ones
    // are wider than the 120 pixels the English ones take).
    int modeWidth = 120;
    for (int32_t m = 0; m < VLAN_MODE_COUNT; ++m)
        modeWidth = std::max(modeWidth, metrics.horizontalAdvance(QString::fromUtf8(
                                            VlanPortModeText(m, theApp.GetLanguage()))) +
                                            30);
    controls = {
        {.id = IDC_VLAN_MODE, .kind = Ctl::Combo2, .place = {165, 47, 165 + modeWidth, 69}},
        {.id = IDC_VLAN_ACCESS, .kind = Ctl::Combo2, .place = {165, 73, 615 + w, 95}},
    };
    for (int32_t e = 1; e < entries; ++e) {
        // The id and the row both follow from the entry number: entry 3 has id 10003 and y = 149.
        // OnInitDialog, EnableByMode and RunSetting find the box by the same sum.
        const int y = 99 + 25 * (e - 1);
        controls.push_back({.id = IDC_VLAN_TRUNK_FIRST + e,
                            .kind = Ctl::Check,
                            .place = {165, y, 630 + w, y + 22},
                            .group = e == 1});
    }
    controls.push_back({.id = IDC_VLAN_OK,
                        .kind = Ctl::Push,
                        .textId = 2005,
                        .place = {235, 124 + h, 315, 144 + h},
                        .role = Role::Ok});
    controls.push_back({.id = IDC_VLAN_CANCEL,
                        .kind = Ctl::Push,
                        .textId = 2006,
                        .place = {335, 124 + h, 415, 144 + h},
                        .role = Role::Cancel});
}

bool CScreenSwitchVlan::OnInitDialog()
{
    // The rest of the method reads the port's record and dereferences the node's data, so it must
    // not run without them.
    if (!PortValid() || !switchNode || !switchNode->data)
        return false;
    const PORTSETTING& s = Setting();
    const int32_t language = theApp.GetLanguage();
    CComboBox2* mode = Combo(IDC_VLAN_MODE);
    for (int32_t m = 0; m < VLAN_MODE_COUNT; ++m)
        mode->addItem(QString::fromUtf8(VlanPortModeText(m, language)));
    CComboBox2* access = Combo(IDC_VLAN_ACCESS);
    for (const std::string& text : entryTexts)
        access->addItem(QString::fromStdString(text));
    access->setMaxVisibleItems(static_cast<int>(entryTexts.size()));
    // An item's index is the mode's value, as the list was filled in mode order; the clamp keeps a
    // value outside the list from selecting nothing.
    mode->setCurrentIndex(std::clamp(s.vlanPortMode, 0, VLAN_MODE_COUNT - 1));

    // The port's record names a slot, not a VID, so the slot is looked up first and its VID then
    // sought in the table. A VID the table lacks shows as entry 0; since that is also stored as
    // the initial item, leaving the list alone does not change the port's access VLAN.
    const int32_t accessVid = switchData.vlanId[std::clamp(s.vlanAccess, 0, VLAN_SLOT_COUNT - 1)];
    initialAccessItem = 0;
    for (size_t e = 1; e < entryVids.size(); ++e) {
        if (entryVids[e] == accessVid)
            initialAccessItem = static_cast<int32_t>(e);
    }
    access->setCurrentIndex(initialAccessItem);

    // Sized for entry 0 too, so that one index serves entryVids, entryTexts and initialTrunk.
    initialTrunk.assign(entryVids.size(), 0);
    for (size_t e = 1; e < entryVids.size(); ++e) {
        QAbstractButton* box = CheckButton(IDC_VLAN_TRUNK_FIRST + static_cast<int32_t>(e));
        box->setText(QString::fromStdString(entryTexts[e]));
        initialTrunk[e] = PortTrunksVid(switchData, port, entryVids[e]);
        box->setChecked(initialTrunk[e] == 1);
    }
    // The signal is connected after the mode was selected, so the first enabling has to be done by
    // hand.
    EnableByMode(mode->currentIndex());
    QObject::connect(mode, &QComboBox::currentIndexChanged, this, [this] { OnPortModeChanged(); });

    // Slots no port uses go now; this waits for the switch on this thread.
    if (!FreeUnusedVlanSlots(*switchNode->data, switchData.portCount,
                             NodeVlanRequests(*switchNode))) {
        // Shown once the page stands, as a failed run would show it.
        const ERRORINFO error = switchNode->GetLastError();
        // The error is captured by value, so later requests on the node cannot alter what is
        // shown.
        QMetaObject::invokeMethod(
            this, [this, error] { ShowFailure(error); }, Qt::QueuedConnection);
    }
    return true;
}

void CScreenSwitchVlan::OnPortModeChanged()
{
    EnableByMode(Combo(IDC_VLAN_MODE)->currentIndex());
}

// Access mode leaves only the access list usable, trunk mode only the boxes, and hybrid mode both.
// Disabling a control keeps its value.
void CScreenSwitchVlan::EnableByMode(int32_t mode)
{
    Combo(IDC_VLAN_ACCESS)->setEnabled(mode != VLAN_MODE_TRUNK);
    for (size_t e = 1; e < entryVids.size(); ++e)
        CheckButton(IDC_VLAN_TRUNK_FIRST + static_cast<int32_t>(e))
            ->setEnabled(mode != VLAN_MODE_ACCESS);
}

void CScreenSwitchVlan::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2353), 25, 10);
    const uint16_t widths[] = {150, static_cast<uint16_t>(475 + textExtraWidth)};
    DrawTableGrid(painter, 10, 45, 0, widths, 1);
    DrawTableGrid(painter, 10, 71, 0, widths, 1);
    if (trunkAreaHeight > 0) {
        painter.fillRect(QRect(10, 97, 150, trunkAreaHeight), kBlue);
        // The grey column starts at 161: left edge 10, a 150 pixel column and one pixel between
        // them.
        painter.fillRect(QRect(161, 97, 475 + textExtraWidth, trunkAreaHeight), kGrey);
    }
    const QFont bold = BoldFont(pageFont);
    const QColor black(0, 0, 0);
    DrawTextAt(painter, Str(2314), 12, 50, bold, black);
    DrawTextAt(painter, Str(2366), 12, 76, bold, black);
    if (trunkAreaHeight > 0) {
        const int entries = static_cast<int>(entryVids.size());
        // Centres the label on the box rows: two entries give y = 102, beside the single box at
        // 99, and four give 127, beside the middle one at 124.
        DrawTextAt(painter, Str(2367), 12, 102 + static_cast<int>(12.5 * (entries - 2)), bold,
                   black);
    }
}

bool CScreenSwitchVlan::Validate()
{
    // Trunk mode is refused on a port with a neighbour present; the message leads back to this
    // page.
    if (Combo(IDC_VLAN_MODE)->currentIndex() == VLAN_MODE_TRUNK &&
        switchData.neighbourPresent[port] == 1) {
        theApp.OpenSwitchMessageScreen(Str(2353), Str(2428), Str(2429), "", "", switchNode, port,
                                       SCREEN_VLAN);
        return false;
    }
    // A 1 left by an earlier run would make ShowFailure hide the real error of this one.
    noFreeSlot = 0;
    return true;
}

int32_t CScreenSwitchVlan::RunSetting(const ScreenSnapshot& in)
{
    // The VIDs are those the page showed: the table may have grown since.
    VLANTAGCHANGE change;
    // A list without a selection reports a negative index, which becomes mode 0.
    change.mode = std::max(0, in.Selection(IDC_VLAN_MODE));
    const int32_t accessItem = in.Selection(IDC_VLAN_ACCESS);
    // Entry 0 is a real choice here: it moves the port to VID 1.
    if (accessItem >= 0 && accessItem != initialAccessItem) {
        change.accessChanged = 1;
        change.accessVid = entryVids[static_cast<size_t>(accessItem)];
    }
    for (size_t e = 1; e < entryVids.size(); ++e) {
        const int32_t checked = in.Checked(IDC_VLAN_TRUNK_FIRST + static_cast<int32_t>(e));
        if (checked != initialTrunk[e])
            change.trunks.emplace_back(entryVids[e], checked);
    }
    // ApplyVlanTagChange takes a plain int32_t reference, so the result passes through a local
    // into the atomic that the user-interface thread reads.
    int32_t none = 0;
    const int32_t result =
        ApplyVlanTagChange(*switchNode->data, port, switchData.portCount, change,
                           NodeVlanRequests(*switchNode, [this] { return IsCancelled(); }), none);
    noFreeSlot = none;
    return result;
}

void CScreenSwitchVlan::OnSettingDone(int32_t result)
{
    if (result == 1) {
        theApp.OpenSwitch3SecondWaitScreen(Str(2353), Str(2427), "", "", switchNode, port,
                                           SCREEN_PORT);
        return;
    }
    ShowFailure(workerError);
}

void CScreenSwitchVlan::ShowFailure(const ERRORINFO& error)
{
    // Running out of slots sends no request and so sets no error on the node; it needs its own
    // text.
    const std::string detail =
        noFreeSlot == 1 ? Str(2430) : theApp.GetErrorMessage(error.code, error.text);
    theApp.OpenSwitchMessageScreen(Str(2353), Str(2428), detail, "", "", switchNode, port,
                                   SCREEN_VLAN);
}
