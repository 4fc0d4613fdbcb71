/*
 * Builds the settings page of one port from two constant tables and sends what the user chose.
 * kControls places the widgets, while kRows ties each painted row to its radio button pair and its
 * PORTSETTING field. OnInitDialog walks kRows to check the buttons from the live record, and Paint
 * walks it for the labels. RunSetting reads the snapshot instead of the widgets and hands six
 * setter calls to RunSteps. Tables and painting agree only by position, so a moved row has to move
 * in kControls, kRows and Paint together.
 */
#include "screens/ScreenSwitchBase.h"

#include "app/App.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "screens/ComboBox2.h"
#include "screens/PortPageTexts.h"
#include "switch/L2SwitchNode.h"

#include <QAbstractButton>
#include <QPainter>

namespace {

using Page = CScreenSwitchBase;

// A "use" / "do not use" pair of radio buttons of the row starting at y.
constexpr ScreenControl Radio(int32_t id, int32_t textId, int y, bool use, bool group)
{
    // The column follows from use, not from the order in the table: y = 45 with use true gives
    // (270, 47, 400, 67), with use false (410, 47, 560, 67). The second button of a pair passes
    // group false to join the group begun by the row before it.
    return ScreenControl{.id = id,
                         .kind = Ctl::Radio,
                         .textId = textId,
                         .place = {use ? 270 : 410, y + 2, use ? 400 : 560, y + 22},
                         .group = group,
                         .tabStop = false};
}

// The flow control pair lists "do not use" first, so that row carries the group flag although it
// is drawn on the right.
constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_BASE_CANCEL,
     .kind = Ctl::Push,
     .textId = 2006,
     .place = {310, 226, 390, 246},
     .role = Role::Cancel},
    Radio(Page::IDC_BASE_PORT_USE, 2017, 45, true, true),
    Radio(Page::IDC_BASE_PORT_NOT_USE, 2018, 45, false, false),
    Radio(Page::IDC_BASE_AUTOCROSS_USE, 2017, 71, true, true),
    Radio(Page::IDC_BASE_AUTOCROSS_NOT_USE, 2018, 71, false, false),
    {.id = Page::IDC_BASE_SPEED, .kind = Ctl::Combo2, .place = {270, 99, 540, 121}},
    Radio(Page::IDC_BASE_DOWNSHIFT_USE, 2017, 123, true, true),
    Radio(Page::IDC_BASE_DOWNSHIFT_NOT_USE, 2018, 123, false, false),
    Radio(Page::IDC_BASE_FLOWCTL_NOT_USE, 2018, 149, false, true),
    Radio(Page::IDC_BASE_FLOWCTL_USE, 2017, 149, true, false),
    Radio(Page::IDC_BASE_LOOPDETECT_USE, 2017, 175, true, true),
    Radio(Page::IDC_BASE_LOOPDETECT_NOT_USE, 2018, 175, false, false),
    {.id = Page::IDC_BASE_OK,
     .kind = Ctl::Push,
     .textId = 2005,
     .place = {210, 226, 290, 246},
     .role = Role::Ok},
};

constexpr SCREENRESULT kResult{.titleId = 2351,
                               .successTextId = 2420,
                               .failureTextId = 2421,
                               .successScreen = SCREEN_PORT,
                               .failureScreen = SCREEN_BASE};

// The six rows top to bottom: label, "use" button, "do not use" button
// (the speed row has its list instead).
struct BASEROW {
    int32_t labelId;
    int32_t useId;
    int32_t notUseId;
    // Null marks the speed row, which has no buttons; test it before applying it to a record.
    int32_t PORTSETTING::*field;
};
constexpr BASEROW kRows[] = {
    {2357, Page::IDC_BASE_PORT_USE, Page::IDC_BASE_PORT_NOT_USE, &PORTSETTING::portUse},
    {2358, Page::IDC_BASE_AUTOCROSS_USE, Page::IDC_BASE_AUTOCROSS_NOT_USE,
     &PORTSETTING::autoCrossover},
    {2359, 0, 0, nullptr},
    {2360, Page::IDC_BASE_DOWNSHIFT_USE, Page::IDC_BASE_DOWNSHIFT_NOT_USE,
     &PORTSETTING::speedDownshift},
    {2361, Page::IDC_BASE_FLOWCTL_USE, Page::IDC_BASE_FLOWCTL_NOT_USE, &PORTSETTING::flowControl},
    {2362, Page::IDC_BASE_LOOPDETECT_USE, Page::IDC_BASE_LOOPDETECT_NOT_USE,
     &PORTSETTING::loopDetectUse},
};

// The first column starts at x 10 and is 255 wide, so the controls from x 270 on stand in the
// second.
constexpr uint16_t kRowColumns[] = {255, 320};

}  // namespace

std::span<const ScreenControl> CScreenSwitchBase::Controls() const
{
    return kControls;
}

const SCREENRESULT* CScreenSwitchBase::Result() const
{
    return &kResult;
}

bool CScreenSwitchBase::OnInitDialog()
{
    // The code below indexes the port array and follows the data pointer without further checks,
    // so this test has to stay first.
    if (!PortValid() || !switchNode || !switchNode->data)
        return false;
    CComboBox2* speed = Combo(IDC_BASE_SPEED);
    const int32_t language = theApp.GetLanguage();
    // Items go in by ascending index because the list index is what gets converted to and from the
    // stored speed; the list must be full before an index is selected.
    for (int32_t item = 0; item < PORT_SPEED_ITEM_COUNT; ++item)
        speed->addItem(QString::fromUtf8(PortSpeedItemText(item, language)));

    // The values come from the record in use, which may be newer than the copy.
    const PORTSETTING& live = switchNode->data->port[port];
    for (const BASEROW& row : kRows) {
        // Only a stored 1 selects "use"; another value selects "do not use", so one button of each
        // pair is checked.
        if (row.field)
            CheckButton(live.*row.field == 1 ? row.useId : row.notUseId)->setChecked(true);
    }
    speed->setCurrentIndex(PortSpeedToComboIndex(live.portSpeed));

    // A port that leads to a neighbour switch cannot be switched off here.
    if (switchData.neighbourPresent[port] == 1)
        CheckButton(IDC_BASE_PORT_NOT_USE)->setEnabled(false);
    focusControl = speed;
    return true;
}

void CScreenSwitchBase::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2351), 25, 10);
    const QFont bold = BoldFont(pageFont);
    // Tops run 45, 71, 97, 123, 149, 175, the same y values the Radio rows use; the speed list at
    // 99 to 121 lies in the row at 97.
    for (int i = 0; i < 6; ++i) {
        const int top = 45 + 26 * i;
        DrawTableGrid(painter, 10, top, 0, kRowColumns, 1);
        DrawTextAt(painter, Str(kRows[i].labelId), 12, top + 5, bold, QColor(0, 0, 0));
    }
}

int32_t CScreenSwitchBase::RunSetting(const ScreenSnapshot& in)
{
    const int32_t flowControl = in.Checked(IDC_BASE_FLOWCTL_USE);
    L2SWITCHNODE& n = *switchNode;
    // Port use is derived from its "do not use" button, the other pairs from their "use" button. A
    // failing step leaves the earlier ones sent: nothing here takes them back.
    return RunSteps({
        [&] {
            return n.SetPortSpeed(port, ComboIndexToPortSpeed(in.Selection(IDC_BASE_SPEED)), 1);
        },
        [&] { return n.SetPortUse(port, in.Checked(IDC_BASE_PORT_NOT_USE) ? 0 : 1, 1); },
        [&] { return n.SetPortAutoCrossover(port, in.Checked(IDC_BASE_AUTOCROSS_USE), 1); },
        [&] { return n.SetPortSpeedDownshift(port, in.Checked(IDC_BASE_DOWNSHIFT_USE), 1); },
        [&] { return n.SetPortFlowControl(port, flowControl, 1); },
        [&] { return n.SetLoopDetectPortUse(port, in.Checked(IDC_BASE_LOOPDETECT_USE), 1); },
    });
}
