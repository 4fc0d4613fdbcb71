/*
 * Edits the two monitoring values and puts them into force directly on the user-interface thread.
 * The edits start from the values in use; OK checks both texts, applies them and opens a waiting
 * or a message page, so every outcome of OK leaves this page. The base's snapshot and worker play
 * no part.
 */
#include "screens/ScreenAdminControl.h"

#include "app/App.h"
#include "app/MonitoringSettings.h"
#include "mainwnd/DrawHelpers.h"
#include "screens/Edit2.h"

#include <QPainter>

namespace {

using Page = CScreenAdminControl;

constexpr int32_t kTitle = 2250;    // "Configure switch control function"
constexpr int32_t kFailed = 2260;   // "Failed to configure switch control function."
constexpr int32_t kChanged = 2264;  // "Configuration successfully changed."

// OK has no role, so its click reaches OnClicked instead of the base's worker path; Cancel's role
// leads to OnCancel. Two characters are enough for the largest value, 10.
constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_ADMINCTL_INTERVAL,
     .kind = Ctl::Edit2,
     .place = {260, 47, 290, 69},
     .font = FontKind::Default,
     .editMode = EDIT_MODE_DIGITS,
     .maxChars = 2},
    {.id = Page::IDC_ADMINCTL_COUNT,
     .kind = Ctl::Edit2,
     .place = {260, 73, 290, 95},
     .font = FontKind::Default,
     .editMode = EDIT_MODE_DIGITS,
     .maxChars = 2},
    {.id = Page::IDC_ADMINCTL_OK, .kind = Ctl::Push, .textId = 2008, .place = {150, 115, 190, 135}},
    {.id = Page::IDC_ADMINCTL_CANCEL,
     .kind = Ctl::Push,
     .textId = 2006,
     .place = {195, 115, 275, 135},
     .role = Role::Cancel},
};

// The second column starts at 10 + 245 = 255, just left of the edits at 260.
constexpr uint16_t kRowColumns[] = {245, 160};

}  // namespace

std::span<const ScreenControl> CScreenAdminControl::Controls() const
{
    return kControls;
}

bool CScreenAdminControl::OnInitDialog()
{
    int32_t interval = 0;
    int32_t downCount = 0;
    ReadMonitoringValues(theApp, interval, downCount);
    Edit(IDC_ADMINCTL_INTERVAL)->setText(QString::number(interval));
    Edit(IDC_ADMINCTL_COUNT)->setText(QString::number(downCount));
    return true;
}

void CScreenAdminControl::Paint(QPainter& painter)
{
    const QColor black(0, 0, 0);
    DrawTitle(painter, Str(kTitle), 25, 10);
    // A grid with no rows is only its 25-pixel header, used here as a band behind one edit: 45 to
    // 70 holds the edit at 47 to 69, and 71 to 96 the one at 73 to 95.
    DrawTableGrid(painter, 10, 45, 0, kRowColumns, 1);
    DrawTableGrid(painter, 10, 71, 0, kRowColumns, 1);
    DrawTextAt(painter, Str(2252), 12, 50, BoldFont(pageFont), black);
    DrawTextAt(painter, Str(2263), 12, 76, BoldFont(pageFont), black);
    DrawTextAt(painter, Str(2258), 295, 49, NormalFont(defaultFont), black);
    DrawTextAt(painter, Str(2259), 295, 75, NormalFont(defaultFont), black);
}

void CScreenAdminControl::OnClicked(int32_t id)
{
    if (id != IDC_ADMINCTL_OK)
        return;
    int32_t interval = 0;
    int32_t downCount = 0;
    // 0 means both texts were accepted and the two numbers are filled in; any other value is the
    // string id of the reason. A refusal returns before anything is applied.
    const int32_t refusal =
        CheckMonitoringValues(Edit(IDC_ADMINCTL_INTERVAL)->text().toStdString(),
                              Edit(IDC_ADMINCTL_COUNT)->text().toStdString(), interval, downCount);
    if (refusal != 0) {
        theApp.OpenSwitchMessageScreen(Str(kTitle), Str(kFailed), Str(refusal), "", "", nullptr,
                                       port, SCREEN_ADMIN_CONTROL);
        return;
    }
    // Only 1 is success; otherwise error supplies the message. The node is null because these
    // values belong to no single switch. A settings page made again after a failure shows the
    // values in use, not the ones typed.
    ERRORINFO error;
    if (ApplyMonitoringValues(theApp, interval, downCount, error) == 1)
        theApp.OpenSwitch3SecondWaitScreen(Str(kTitle), Str(kChanged), "", "", nullptr, port,
                                           SCREEN_ADMIN);
    else
        theApp.OpenSwitchMessageScreen(Str(kTitle), Str(kFailed),
                                       theApp.GetErrorMessage(error.code, error.text), "", "",
                                       nullptr, port, SCREEN_ADMIN_CONTROL);
}

// Replaces the base's default, which would close the whole setting frame.
void CScreenAdminControl::OnCancel()
{
    theApp.OpenAdminScreen();
}
