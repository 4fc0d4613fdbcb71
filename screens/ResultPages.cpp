/*
 * Shows the outcome of a setting as a title, a grey box of up to four lines and one button, all
 * drawn by a shared base from a constant layout row. The texts and the next-screen code come in
 * through TakeArguments or SetTexts; the message page needs its code before it is created, because
 * OnInitDialog chooses the button text from it. The button and Esc both end in OnClickedButton,
 * where the success page picks its destination itself and the other two go through
 * FollowNextScreen.
 */
#include "screens/ResultPages.h"

#include "app/App.h"
#include "mainwnd/DrawHelpers.h"
#include "mainwnd/UiFont.h"
#include "screens/PageTable.h"

#include <QPainter>
#include <QPushButton>

namespace {

constexpr int32_t kBackToSettingPage = 2273;
constexpr int32_t kClose = 2002;
constexpr int32_t kRebootNotice = 2612;

constexpr RESULTLAYOUT kWaitLayout{QSize(585, 225),
                                   {195, 175, 375, 195},
                                   kBackToSettingPage,
                                   QSize(535, 110),
                                   10,
                                   true,
                                   {45, 70, 95, 0},
                                   false};
constexpr RESULTLAYOUT kMessageLayout{QSize(700, 225),
                                      {250, 175, 450, 195},
                                      kClose,
                                      QSize(650, 110),
                                      10,
                                      true,
                                      {45, 70, 95, 120},
                                      true};
constexpr RESULTLAYOUT kRebootLayout{
    QSize(585, 225), {260, 175, 310, 195}, kClose, QSize(535, 60), 12,
    false,           {50, 70, 0, 0},       false};

}  // namespace

// The base keeps a reference to the layout row, not a copy, so the row must outlive the page, as
// the constants above do. The button is filled in here because Controls() hands out a span over
// it, which CreateControls reads later.
CResultScreen::CResultScreen(const RESULTLAYOUT& pageLayout) : layout(pageLayout)
{
    button.id = IDC_RESULT_BUTTON;
    button.kind = Ctl::Push;
    button.textId = layout.buttonTextId;
    button.place = layout.button;
}

void CResultScreen::TakeArguments(const SCREENREQUEST& request)
{
    title = request.title;
    lines = request.lines;
    nextScreen = request.nextScreen;
}

void CResultScreen::Paint(QPainter& painter)
{
    DrawTitle(painter, title, 25, 10);
    painter.fillRect(QRect(QPoint(25, 40), layout.box), QColor(RGB(226, 228, 227)));
    QFont font = UiFont(layout.pointSize);
    font.setBold(layout.bold);
    const std::array<std::string, 4> shown = BoxLines();
    for (size_t i = 0; i < shown.size(); ++i) {
        // A zero y drops the text at that index even when the request filled it; the success page
        // loses a fourth line this way.
        if (layout.lineY[i] == 0)
            continue;
        const QColor colour =
            (i == 0 && layout.firstLineRed) ? QColor(RGB(255, 0, 0)) : QColor(0, 0, 0);
        DrawTextAt(painter, shown[i], 27, layout.lineY[i], font, colour);
    }
}

void CResultScreen::OnClicked(int32_t id)
{
    if (id == IDC_RESULT_BUTTON)
        OnClickedButton();
}

void CResultScreen::OnCancel()
{
    OnClickedButton();
}

void CResultScreen::FollowNextScreen()
{
    // Without this fallback a code that opens nothing would leave the result page standing.
    if (!OpenNextScreen(nextScreen, switchNode, port))
        PostCloseFrame();
}

CScreenSwitch3SecondWait::CScreenSwitch3SecondWait() : CResultScreen(kWaitLayout) {}

void CScreenSwitch3SecondWait::SetTexts(const std::string& pageTitle, const std::string& line1,
                                        const std::string& line2, const std::string& line3,
                                        int32_t code)
{
    title = pageTitle;
    lines = {line1, line2, line3, ""};
    nextScreen = code;
}

void CScreenSwitch3SecondWait::OnClickedButton()
{
    if (nextScreen == SCREEN_ADMIN)
        theApp.OpenAdminScreen();
    else if (nextScreen == SCREEN_EQUIP)
        theApp.OpenSwitchEquipScreen(switchNode);
    else
        theApp.OpenSwitchPortScreen(switchNode, port);
}

CScreenSwitchMessage::CScreenSwitchMessage() : CResultScreen(kMessageLayout) {}

void CScreenSwitchMessage::SetTexts(const std::string& pageTitle, const std::string& line1,
                                    const std::string& line2, const std::string& line3,
                                    const std::string& line4, int32_t code)
{
    title = pageTitle;
    lines = {line1, line2, line3, line4};
    nextScreen = code;
}

bool CScreenSwitchMessage::OnInitDialog()
{
    // "Close" only where nothing is left to return to.
    if (nextScreen != SCREEN_NONE)
        Button(IDC_RESULT_BUTTON)->setText(QString::fromStdString(Str(kBackToSettingPage)));
    return true;
}

CScreenSwitchReboot::CScreenSwitchReboot() : CResultScreen(kRebootLayout) {}

// Only the first requested line reaches the box; the second is the fixed notice, whatever lines[1]
// holds.
std::array<std::string, 4> CScreenSwitchReboot::BoxLines() const
{
    return {lines[0], Str(kRebootNotice), "", ""};
}

bool CScreenSwitchReboot::OnSwitchStateChanged(L2SWITCHNODE* node)
{
    // Two null pointers compare equal, which is how a notice without a switch gets its match.
    if (node != switchNode)
        return false;
    OnClickedButton();
    return true;
}
