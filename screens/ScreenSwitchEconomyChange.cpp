/*
 * Asks for confirmation of a power mode change and carries it out. The mode comes in through
 * TakeArguments, Yes leads through ApplyChange to RunSetting, and OnSettingDone shows the outcome.
 */
#include "screens/ScreenSwitchEconomyChange.h"

#include "app/App.h"
#include "mainwnd/DrawHelpers.h"
#include "switch/L2SwitchNode.h"

#include <QPainter>

namespace {

using Page = CScreenSwitchEconomyChange;

// Yes has no role and is handled in OnClicked; No has the Cancel role and so takes the same way as
// Esc.
constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_ECOCHANGE_YES,
     .kind = Ctl::Push,
     .textId = 2021,
     .place = {210, 175, 290, 195}},
    {.id = Page::IDC_ECOCHANGE_NO,
     .kind = Ctl::Push,
     .textId = 2022,
     .place = {310, 175, 390, 195},
     .role = Role::Cancel},
};

// A failure leads to the page where the mode was chosen, not back to this question.
constexpr SCREENRESULT kResult{.titleId = 2387,
                               .successTextId = 2388,
                               .failureTextId = 2389,
                               .successScreen = SCREEN_EQUIP,
                               .failureScreen = SCREEN_ECONOMY};

}  // namespace

std::span<const ScreenControl> CScreenSwitchEconomyChange::Controls() const
{
    return kControls;
}

const SCREENRESULT* CScreenSwitchEconomyChange::Result() const
{
    return &kResult;
}

void CScreenSwitchEconomyChange::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2387), 25, 10);
    // The grey box covers y 40 to 150 and has to be filled before the three texts that stand on
    // it.
    painter.fillRect(QRect(25, 40, 500, 110), QColor(226, 228, 227));
    const QFont bold = BoldFont(pageFont);
    DrawTextAt(painter, Str(2390), 27, 45, bold, QColor(0, 0, 0));
    DrawTextAt(painter, Str(2391), 27, 70, bold, QColor(0, 0, 0));
    DrawTextAt(painter, Str(2392), 27, 115, bold, QColor(0, 0, 0));
}

void CScreenSwitchEconomyChange::OnClicked(int32_t id)
{
    // Yes starts the worker once; the buttons stay enabled, and the busy
    // frame keeps No from opening anything meanwhile.
    if (id == IDC_ECOCHANGE_YES)
        ApplyChange();
}

int32_t CScreenSwitchEconomyChange::RunSetting(const ScreenSnapshot&)
{
    const int32_t value = mode == 1 ? 1 : 0;
    // If the LED step fails, energy saving is not sent and keeps its old value on the switch.
    return RunSteps({[&] { return switchNode->SetLedBrightness(value, 1); },
                     [&] { return switchNode->SetEnergySaving(mode, 1); }});
}

void CScreenSwitchEconomyChange::OnSettingDone(int32_t result)
{
    ShowResult(kResult, result);
    // The icon is refreshed only when both steps succeeded.
    if (result == 1)
        switchNode->InvalidateIcon();
}
