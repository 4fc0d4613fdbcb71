#include "screens/ScreenSwitchFirmUpdating.h"

#include "app/App.h"
#include "mainwnd/DrawHelpers.h"
#include "platform/PostMessage.h"
#include "platform/StringTable.h"
#include "platform/UserMessages.h"
#include "screens/InlineFrame.h"
#include "switch/L2SwitchNode.h"

#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace {

using Page = CScreenSwitchFirmUpdating;

constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_FIRMUPDATING_ABORT,
     .kind = Ctl::Push,
     .textId = 2611,
     .place = {195, 160, 275, 180}},
};

// Status line per state (FWUPD_START to FWUPD_COMPLETE); 0 for the
// progress line "Updating firmware (N%)".
constexpr int32_t kStatusText[] = {2603, 2603, 2604, 2604, 0, 0, 2607, 2605};

}  // namespace

CScreenSwitchFirmUpdating::CScreenSwitchFirmUpdating()
{
    progressTimer.setInterval(TIMER_FIRM_PROGRESS_MS);
    QObject::connect(&progressTimer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CScreenSwitchFirmUpdating::~CScreenSwitchFirmUpdating()
{
    progressTimer.stop();
    transfer.reset();  // joins the transfer thread
}

std::span<const ScreenControl> CScreenSwitchFirmUpdating::Controls() const
{
    return kControls;
}

bool CScreenSwitchFirmUpdating::OnInitDialog()
{
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("ctl%1").arg(IDC_FIRMUPDATING_PROGRESS));
    progress->setGeometry(25, 90, 400, 30);
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->show();
    focusControl = Button(IDC_FIRMUPDATING_ABORT);

    // The thread asks for repaints by posting: it never waits for this thread.
    transfer = std::make_unique<CFirmwareTransfer>(switchNode, firmwarePath, [this] {
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    });
    if (!transfer->Start())
        return false;
    progressTimer.start();
    return true;
}

void CScreenSwitchFirmUpdating::OnClosing()
{
    // No time limit: the page closes during a transfer only when its switch
    // is removed, which has made every request of the node fail at once.
    progressTimer.stop();
    if (transfer)
        transfer->Join();
}

std::string CScreenSwitchFirmUpdating::StatusLine() const
{
    const int32_t state = State();
    const int32_t text = state >= 0 && state <= FWUPD_COMPLETE ? kStatusText[state] : 2603;
    if (text != 0)
        return Str(text);
    return FormatText("%s (%d%%)", {Str(2606), std::to_string(percentShown)});
}

void CScreenSwitchFirmUpdating::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2600), 25, 10);
    DrawTextAt(painter, StatusLine(), 25, 50, NormalFont(pageFont), QColor(0, 0, 0));
}

void CScreenSwitchFirmUpdating::OnClicked(int32_t id)
{
    if (id == IDC_FIRMUPDATING_ABORT)
        OnClickedAbort();
}

void CScreenSwitchFirmUpdating::OnClickedAbort()
{
    if (transfer && transfer->RequestAbort())
        update();
}

void CScreenSwitchFirmUpdating::OnTimer()
{
    if (!switchNode || switchNode->abortRequests.load()) {
        progressTimer.stop();  // the switch is being removed; its removal closes the page
        return;
    }
    const int32_t state = State();
    switch (state) {
    case FWUPD_TRANSFERRING:
        if (transfer->Percent() != percentShown) {
            percentShown = transfer->Percent();
            progress->setValue(percentShown);
            update();
        }
        return;
    case FWUPD_OPEN_FAILED:
    case FWUPD_PREPARE_FAILED:
    case FWUPD_TRANSFER_FAILED:
    case FWUPD_CANCELED: {
        progressTimer.stop();
        if (frame)
            frame->idle = 1;
        const std::string detail = state == FWUPD_OPEN_FAILED ? Str(2342)
                                   : state == FWUPD_CANCELED  ? Str(2608)
                                                              : transfer->ResultText();
        L2SWITCHNODE* node = switchNode;
        theApp.OpenSwitchMessageScreen(Str(2600), Str(2609), detail, "", "", node, port,
                                       SCREEN_EQUIP);
        node->data->state = SWSTATE_IDLE;
        return;
    }
    case FWUPD_COMPLETE: {
        progressTimer.stop();
        percentShown = 100;
        progress->setValue(100);
        if (frame)
            frame->idle = 1;
        // The switch restarts on its new image: the application forgets it
        // and finds it again by the next searches.
        platform::PostMessage(theApp.messageTarget.load(), UM_FORGET_ROOT_SWITCH,
                              switchNode->instanceId);
        switchNode = nullptr;
        theApp.OpenSwitchRebootScreen(Str(2600), Str(2610), nullptr, -1, SCREEN_NONE);
        return;
    }
    default:
        return;
    }
}
