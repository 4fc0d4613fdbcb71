/*
 * Lets the user pick the power mode and decides which page comes next. OnInitDialog folds the two
 * stored settings into one mode with EconomyModeOf and checks the matching button. OnClicked
 * compares the choice with both stored settings and opens either the equipment page or the
 * confirmation page, which receives the mode.
 */
#include "screens/ScreenSwitchEconomy.h"

#include "app/App.h"
#include "mainwnd/DrawHelpers.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPushButton>

namespace {

using Page = CScreenSwitchEconomy;

// The OK row has no role, so its click arrives in OnClicked instead of starting a worker.
constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_ECONOMY_CANCEL,
     .kind = Ctl::Push,
     .textId = 2006,
     .place = {310, 85, 390, 105},
     .role = Role::Cancel},
    {.id = Page::IDC_ECONOMY_NORMAL,
     .kind = Ctl::Radio,
     .textId = 2014,
     .place = {230, 47, 360, 67},
     .font = FontKind::Default,
     .tabStop = false},
    {.id = Page::IDC_ECONOMY_SAVING,
     .kind = Ctl::Radio,
     .textId = 2013,
     .place = {370, 47, 550, 67},
     .font = FontKind::Default,
     .group = false,
     .tabStop = false},
    {.id = Page::IDC_ECONOMY_OK, .kind = Ctl::Push, .textId = 2005, .place = {210, 85, 290, 105}},
};

constexpr uint16_t kModeColumns[] = {210, 360};

}  // namespace

int32_t EconomyModeOf(int32_t energySaving, int32_t ledBrightness)
{
    // A mixed pair such as (1, 0) counts as normal mode.
    return energySaving == 1 && ledBrightness == 1 ? 1 : 0;
}

std::span<const ScreenControl> CScreenSwitchEconomy::Controls() const
{
    return kControls;
}

bool CScreenSwitchEconomy::OnInitDialog()
{
    const bool saving = EconomyModeOf(switchData.energySaving, switchData.ledBrightness) == 1;
    CheckButton(saving ? IDC_ECONOMY_SAVING : IDC_ECONOMY_NORMAL)->setChecked(true);
    // The focus starts on the first control, and the timer moves it on.
    focusControl = Button(IDC_ECONOMY_CANCEL);
    StartFocusTab(IDC_ECONOMY_CANCEL);
    return true;
}

void CScreenSwitchEconomy::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2387), 25, 10);
    DrawTableGrid(painter, 10, 45, 0, kModeColumns, 1);
    DrawTextAt(painter, Str(2314), 12, 50, BoldFont(pageFont), QColor(0, 0, 0));
}

void CScreenSwitchEconomy::OnClicked(int32_t id)
{
    if (id != IDC_ECONOMY_OK)
        return;
    const int32_t mode = CheckButton(IDC_ECONOMY_SAVING)->isChecked() ? 1 : 0;
    // Both settings are compared, not the folded mode: a stored (1, 0) shows as normal, yet OK on
    // normal still opens the confirmation because energySaving differs from 0.
    if (switchData.energySaving == mode && switchData.ledBrightness == mode)
        theApp.OpenSwitchEquipScreen(switchNode);
    else
        theApp.OpenSwitchEconomyChangeScreen(switchNode, mode);
}
