/*
 * Shows and changes a switch's port mirroring: whether it is used, which port is the sniffer and
 * which directions of the other ports are monitored. PrepareLayout fixes the port count that
 * bounds the row loops of the other methods, so it has to run before the controls are filled,
 * drawn or read. Radios and lists are joined to ports by id, the first id plus the zero-based port
 * number. RunSetting reads the choices from the snapshot, not from the controls, and hands
 * RunSteps an ordered list of requests.
 */
#include "screens/ScreenSwitchMirror.h"

#include "app/App.h"
#include "mainwnd/DrawHelpers.h"
#include "screens/ComboBox2.h"
#include "screens/MirrorDirectionNames.h"
#include "switch/L2SwitchNode.h"

#include <QAbstractButton>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using Page = CScreenSwitchMirror;

constexpr SCREENRESULT kResult{.titleId = 2307,
                               .successTextId = 2395,
                               .failureTextId = 2396,
                               .successScreen = SCREEN_EQUIP,
                               .failureScreen = SCREEN_MIRROR};

constexpr uint16_t kModeColumns[] = {140, 430};
constexpr uint16_t kPortColumns[] = {140, 140, 290};

}  // namespace

void CScreenSwitchMirror::PrepareLayout()
{
    ports = std::clamp(switchData.portCount.load(), 0, SWITCH_PORT_MAX);
    // Height of the port rows, 22 pixels each: 8 ports give 176, which puts OK and Cancel at y 326
    // to 346.
    const int bottom = 22 * ports;
    // Emptied first, so that laying out again does not list each control twice.
    controlRows.clear();
    controlRows.push_back({.id = IDC_MIRROR_CANCEL,
                           .kind = Ctl::Push,
                           .textId = 2006,
                           .place = {310, bottom + 150, 390, bottom + 170},
                           .role = Role::Cancel});
    controlRows.push_back({.id = IDC_MIRROR_USE,
                           .kind = Ctl::Radio,
                           .textId = 2017,
                           .place = {160, 47, 290, 67},
                           .font = FontKind::Default,
                           .tabStop = false});
    controlRows.push_back({.id = IDC_MIRROR_NOT_USE,
                           .kind = Ctl::Radio,
                           .textId = 2018,
                           .place = {300, 47, 430, 67},
                           .font = FontKind::Default,
                           .group = false,
                           .tabStop = false});
    // Only the first port's radio opens a new group and the rest join it, so choosing a sniffer
    // port does not disturb the pair of use radios above.
    for (int32_t p = 0; p < ports; ++p)
        controlRows.push_back({.id = IDC_MIRROR_SNIFFER_FIRST + p,
                               .kind = Ctl::Radio,
                               .place = {160, 117 + 22 * p, 176, 137 + 22 * p},
                               .font = FontKind::Default,
                               .group = p == 0,
                               .tabStop = false});
    for (int32_t p = 0; p < ports; ++p)
        controlRows.push_back({.id = IDC_MIRROR_DIRECTION_FIRST + p,
                               .kind = Ctl::Combo2,
                               .place = {300, 116 + 22 * p, 500, 138 + 22 * p}});
    controlRows.push_back({.id = IDC_MIRROR_OK,
                           .kind = Ctl::Push,
                           .textId = 2005,
                           .place = {210, bottom + 150, 290, bottom + 170},
                           .role = Role::Ok});
}

const SCREENRESULT* CScreenSwitchMirror::Result() const
{
    return &kResult;
}

bool CScreenSwitchMirror::OnInitDialog()
{
    // Any stored value but 1 shows as not used.
    CheckButton(switchData.mirroringUse == 1 ? IDC_MIRROR_USE : IDC_MIRROR_NOT_USE)
        ->setChecked(true);
    const int32_t language = theApp.GetLanguage();
    // The directions as the switch's record in use holds them.
    const SWITCHDATA& live = switchNode && switchNode->data ? *switchNode->data : switchData;
    for (int32_t p = 0; p < ports; ++p) {
        CComboBox2* list = Combo(IDC_MIRROR_DIRECTION_FIRST + p);
        // Items go in by table order, so an item's index is also its index in
        // MirrorDirectionNames; RunSetting depends on that when it looks the selection up.
        // Language 1 takes the second name, any other the first.
        for (const MIRRORDIRECTION& direction : MirrorDirectionNames)
            list->addItem(QString::fromUtf8(direction.names[language == 1 ? 1 : 0]));
        list->setCurrentIndex(
            MirrorDirectionOf(live.port[p].mirroringSrcTx, live.port[p].mirroringSrcRx));
        QAbstractButton* sniffer = CheckButton(IDC_MIRROR_SNIFFER_FIRST + p);
        QObject::connect(sniffer, &QAbstractButton::clicked, this,
                         [this, p] { OnClickedSnifferPort(p); });
    }
    // setChecked does not emit clicked, so the list of the stored sniffer port is disabled by a
    // direct call. A destination outside 0 to ports - 1 selects no radio here and disables no
    // list.
    if (switchData.mirroringDest >= 0 && switchData.mirroringDest < ports) {
        CheckButton(IDC_MIRROR_SNIFFER_FIRST + switchData.mirroringDest)->setChecked(true);
        OnClickedSnifferPort(switchData.mirroringDest);
    }
    focusControl = CheckButton(IDC_MIRROR_USE);
    StartFocusTab(IDC_MIRROR_CANCEL);
    return true;
}

// Goes through all the lists each time, which also enables the one of the previously chosen port
// again; only the list of port p ends up disabled.
void CScreenSwitchMirror::OnClickedSnifferPort(int32_t p)
{
    for (int32_t q = 0; q < ports; ++q)
        Combo(IDC_MIRROR_DIRECTION_FIRST + q)->setEnabled(q != p);
}

void CScreenSwitchMirror::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2307), 25, 10);
    DrawTableGrid(painter, 10, 45, 0, kModeColumns, 1);
    DrawTableGrid(painter, 10, 90, ports, kPortColumns, 0);
    const QFont bold = BoldFont(pageFont);
    DrawTextAt(painter, Str(2314), 12, 50, bold, QColor(0, 0, 0));
    DrawTextAt(painter, Str(2394), 12, 95, bold, QColor(0, 0, 0));
    DrawTextAt(painter, Str(2315), 153, 95, bold, QColor(0, 0, 0));
    DrawTextAt(painter, Str(2393), 294, 95, bold, QColor(0, 0, 0));
    const QFont regular = NormalFont(defaultFont);
    // Ports count from 0 in the code and are shown from 1.
    for (int32_t p = 0; p < ports; ++p)
        DrawTextAt(painter, std::to_string(p + 1), 15, 120 + 22 * p, regular, QColor(0, 0, 0));
}

int32_t CScreenSwitchMirror::RunSetting(const ScreenSnapshot& in)
{
    // The first port whose sniffer radio is selected; P when none is (the
    // setter refuses it).
    int32_t sniffer = ports;
    // Counting down makes the lowest checked index the last one stored: with 8 ports, a check on
    // the row shown as 3 gives 2, and no check leaves 8.
    for (int32_t p = ports - 1; p >= 0; --p)
        if (in.Checked(IDC_MIRROR_SNIFFER_FIRST + p))
            sniffer = p;
    // The first two steps capture by reference, so the steps must run before this method returns.
    // Those of the loop copy p and the flag, which belong to a single pass. The order is use,
    // destination, then receive and transmit port by port: 8 ports make 18 steps.
    std::vector<std::function<int()>> steps;
    steps.push_back(
        [&] { return switchNode->SetMirroringUse(in.Checked(IDC_MIRROR_USE) ? 1 : 0, 1); });
    steps.push_back([&] { return switchNode->SetMirroringDest(sniffer, 1); });
    for (int32_t p = 0; p < ports; ++p) {
        // No selection counts as "Do not monitor"; the sniffer port's own
        // (disabled) list is sent like the others.
        const int32_t selected = in.Selection(IDC_MIRROR_DIRECTION_FIRST + p);
        const MIRRORDIRECTION& d =
            MirrorDirectionNames[selected >= 0 && selected < 4 ? static_cast<size_t>(selected) : 0];
        steps.push_back(
            [this, p, rx = d.srcRx] { return switchNode->SetMirroringSrcRx(p, rx, 1); });
        steps.push_back(
            [this, p, tx = d.srcTx] { return switchNode->SetMirroringSrcTx(p, tx, 1); });
    }
    return RunSteps(steps);
}
