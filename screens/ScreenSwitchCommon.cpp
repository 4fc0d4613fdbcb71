/*
 * Shows the loop detection settings of one switch and sends them back as three commands.
 * OnInitDialog fills the two edits and picks a radio button from switchData. After OK, RunSetting
 * works on the snapshot of the controls, turns the edit texts into numbers with LeadingNumber and
 * passes the three setter calls to RunSteps. The page does no range check of its own, so whatever
 * number was typed goes to the setter.
 */
#include "screens/ScreenSwitchCommon.h"

#include "mainwnd/DrawHelpers.h"
#include "screens/Edit2.h"
#include "switch/L2SwitchNode.h"

#include <QAbstractButton>
#include <QPainter>

namespace {

using Page = CScreenSwitchCommon;

// The recovery time edit is created before the radio buttons though it is drawn between them. As
// those are no tab stops, Tab goes from the threshold to the recovery time and then to OK.
constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_COMMON_THRESHOLD,
     .kind = Ctl::Edit2,
     .place = {215, 59, 265, 81},
     .font = FontKind::Default,
     .editMode = EDIT_MODE_DIGITS,
     .maxChars = 5},
    {.id = Page::IDC_COMMON_RECOVERY_TIME,
     .kind = Ctl::Edit2,
     .place = {233, 125, 283, 147},
     .font = FontKind::Default,
     .editMode = EDIT_MODE_DIGITS,
     .maxChars = 5},
    {.id = Page::IDC_COMMON_AUTO_SHUTDOWN,
     .kind = Ctl::Radio,
     .textId = 2397,
     .place = {215, 100, 565, 120},
     .font = FontKind::Default,
     .tabStop = false},
    {.id = Page::IDC_COMMON_NO_SHUTDOWN,
     .kind = Ctl::Radio,
     .textId = 2398,
     .place = {215, 155, 565, 175},
     .font = FontKind::Default,
     .group = false,
     .tabStop = false},
    {.id = Page::IDC_COMMON_OK,
     .kind = Ctl::Push,
     .textId = 2005,
     .place = {210, 190, 290, 210},
     .role = Role::Ok},
    {.id = Page::IDC_COMMON_CANCEL,
     .kind = Ctl::Push,
     .textId = 2006,
     .place = {310, 190, 390, 210},
     .role = Role::Cancel},
};

constexpr SCREENRESULT kResult{.titleId = 2399,
                               .successTextId = 2404,
                               .failureTextId = 2405,
                               .successScreen = SCREEN_EQUIP,
                               .failureScreen = SCREEN_COMMON};

constexpr uint16_t kColumns[] = {200, 380};
// The six header-only bars that merge into the two blocks of the table.
constexpr int kBarTops[] = {45, 70, 97, 120, 143, 153};

// An edit's number as the page reads it: the leading decimal digits (an
// empty text, or one without leading digits, gives 0; five digits at most
// fit the edit, so no overflow).
int32_t LeadingNumber(const std::string& text)
{
    int64_t value = 0;
    for (const char c : text) {
        // The limit is tested before a digit is added, so the 64-bit value ends at 10000000009 at
        // most. The narrowing at the end relies on the edits' five characters, 99999 at most.
        // "12a3" stops at the letter and gives 12.
        if (c < '0' || c > '9' || value > 1000000000)
            break;
        value = value * 10 + (c - '0');
    }
    return static_cast<int32_t>(value);
}

}  // namespace

std::span<const ScreenControl> CScreenSwitchCommon::Controls() const
{
    return kControls;
}

const SCREENRESULT* CScreenSwitchCommon::Result() const
{
    return &kResult;
}

bool CScreenSwitchCommon::OnInitDialog()
{
    Edit(IDC_COMMON_THRESHOLD)->setText(QString::number(switchData.loopDetectCount));
    Edit(IDC_COMMON_RECOVERY_TIME)->setText(QString::number(switchData.loopDetectRecoveryTimer));
    // A stored 1 (shutdown without release) is not offered: it shows as no shutdown.
    CheckButton(switchData.loopDetectLinkdown == LINKDOWN_RECOVERY ? IDC_COMMON_AUTO_SHUTDOWN
                                                                   : IDC_COMMON_NO_SHUTDOWN)
        ->setChecked(true);
    return true;
}

void CScreenSwitchCommon::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2399), 25, 10);
    // The bars come before the texts because the labels at y 56 and 120 lie across bar borders and
    // would be painted over otherwise.
    for (const int top : kBarTops)
        DrawTableGrid(painter, 10, top, 0, kColumns, 1);
    const QFont bold = BoldFont(pageFont);
    DrawTextAt(painter, Str(2400), 12, 56, bold, QColor(0, 0, 0));
    DrawTextAt(painter, Str(2401), 12, 120, bold, QColor(0, 0, 0));
    const QFont regular = NormalFont(defaultFont);
    // These two texts follow their edits on the same line: the threshold edit ends at x 265, the
    // recovery time edit at x 283. Moving an edit means moving its text.
    DrawTextAt(painter, Str(2402), 270, 62, regular, QColor(0, 0, 0));
    DrawTextAt(painter, Str(2403), 288, 127, regular, QColor(0, 0, 0));
}

int32_t CScreenSwitchCommon::RunSetting(const ScreenSnapshot& in)
{
    const int32_t threshold = LeadingNumber(in.Text(IDC_COMMON_THRESHOLD));
    const int32_t recovery = LeadingNumber(in.Text(IDC_COMMON_RECOVERY_TIME));
    // Just two actions can be sent, so OK on a switch with a stored 1 changes it to LINKDOWN_NONE
    // unless the user selects the automatic shutdown.
    const int32_t action = in.Checked(IDC_COMMON_AUTO_SHUTDOWN) ? LINKDOWN_RECOVERY : LINKDOWN_NONE;
    // All three values are sent, changed or not, and the recovery time goes out even when no
    // shutdown is chosen. If the count is refused, the other two are not sent.
    return RunSteps({[&] { return switchNode->SetLoopDetectCount(threshold, 1); },
                     [&] { return switchNode->SetLoopDetectRecoveryTimer(recovery, 1); },
                     [&] { return switchNode->SetLoopDetectLinkdown(action, 1); }});
}
