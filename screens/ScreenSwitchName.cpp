/*
 * Shows the switch's system name in an edit and sends it back on OK. Validate checks the edit's
 * text before anything is sent and opens a message that leads back to this page when the name is
 * refused. RunSetting then takes the text from the snapshot, not from the edit.
 */
#include "screens/ScreenSwitchName.h"

#include "platform/StringTable.h"
#include "app/App.h"
#include "app/ConfigData.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "screens/Edit2.h"
#include "switch/L2SwitchNode.h"

#include <QPainter>

namespace {

using Page = CScreenSwitchName;

// The limit of 32 characters is repeated as literal text in Paint, so the two have to be changed
// together.
constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_NAME_EDIT,
     .kind = Ctl::Edit2,
     .place = {115, 46, 335, 68},
     .font = FontKind::Default,
     .editMode = EDIT_MODE_NAME,
     .maxChars = 32},
    {.id = Page::IDC_NAME_OK,
     .kind = Ctl::Push,
     .textId = 2008,
     .place = {210, 95, 290, 115},
     .role = Role::Ok},
    {.id = Page::IDC_NAME_CANCEL,
     .kind = Ctl::Push,
     .textId = 2006,
     .place = {310, 95, 390, 115},
     .role = Role::Cancel},
};

constexpr SCREENRESULT kResult{.titleId = 2383,
                               .successTextId = 2385,
                               .failureTextId = 2386,
                               .successScreen = SCREEN_EQUIP,
                               .failureScreen = SCREEN_NAME};

constexpr uint16_t kRowColumns[] = {100, 470};

}  // namespace

std::span<const ScreenControl> CScreenSwitchName::Controls() const
{
    return kControls;
}

const SCREENRESULT* CScreenSwitchName::Result() const
{
    return &kResult;
}

bool CScreenSwitchName::OnInitDialog()
{
    // The text set here is also what Validate compares against, so an untouched edit passes even
    // if the name rules would refuse it.
    Edit(IDC_NAME_EDIT)->setText(QString::fromStdString(switchData.systemName.Get()));
    return true;
}

void CScreenSwitchName::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2383), 25, 10);
    DrawTableGrid(painter, 10, 45, 0, kRowColumns, 1);
    DrawTextAt(painter, Str(2009), 12, 50, BoldFont(pageFont), QColor(0, 0, 0));
    // The hint starts at x = 350, to the right of the edit, which ends at 335.
    DrawTextAt(painter, FormatText(Str(2384), {"32"}), 350, 48, NormalFont(defaultFont),
               QColor(0, 0, 0));
}

bool CScreenSwitchName::Validate()
{
    // Text can reach the edit by routes its filter does not see. The name the
    // page showed is the switch's own: sent as it stands, it is no change.
    const std::string name = Edit(IDC_NAME_EDIT)->text().toStdString();
    if (name == switchData.systemName.Get() || IsValidConfigName(name))
        return true;
    // The stored name and the edit are left alone; only the message is opened, with this page as
    // the one to return to.
    theApp.OpenSwitchMessageScreen(Str(2383), Str(2386),
                                   theApp.GetErrorMessage(ERR_ILLEGAL_PARAMETER, ""), "", "",
                                   switchNode, port, SCREEN_NAME);
    return false;
}

int32_t CScreenSwitchName::RunSetting(const ScreenSnapshot& in)
{
    // An unchanged name is sent as well, since nothing here compares it with the stored one.
    return RunSteps({[&] { return switchNode->SetSystemName(in.Text(IDC_NAME_EDIT), 1); }});
}
