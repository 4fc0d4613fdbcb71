/*
 * Saves a switch's settings to a text file, started by a click on a painted link instead of a
 * button. Drawing and hit test share the rectangle kLink, so the link stays clickable where it is
 * seen. The mouse handler hands over to SaveThroughDialog, whose result tells whether the page may
 * still be used afterwards. A successful save shows no notice and leaves the page open.
 */
#include "screens/ScreenAdminSaveConfig.h"

#include "app/App.h"
#include "app/SwitchConfigFile.h"
#include "mainwnd/DrawHelpers.h"
#include "mainwnd/UiFont.h"
#include "screens/FileDialogs.h"
#include "switch/L2SwitchNode.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {

using Page = CScreenAdminSaveConfig;

// The page's own texts, the same in both languages.
constexpr const char* kBackText = "スイッチ管理画面へ戻る";
constexpr const char* kTitle = "設定の保存";
constexpr const char* kExplainLine = "スイッチの設定内容をテキスト形式でファイルに保存します。";
constexpr const char* kAskLine = "下のリンクをクリックし、保存するファイル名を入力してください。";
constexpr const char* kLinkText = "設定ファイル";
constexpr const char* kTextFilesLabel = "テキスト文書";
constexpr const char* kAllFilesLabel = "すべてのファイル";
constexpr const char* kFailTitle = "設定ファイルの保存";
constexpr const char* kFailLine = "設定ファイルの保存に失敗しました。";

// The button has no text id because its text is a literal of this page; OnInitDialog sets it once
// the button exists.
constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_SAVECFG_BACK,
     .kind = Ctl::Push,
     .place = {175, 153, 375, 175},
     .role = Role::Cancel},
};

}  // namespace

std::span<const ScreenControl> CScreenAdminSaveConfig::Controls() const
{
    return kControls;
}

bool CScreenAdminSaveConfig::OnInitDialog()
{
    Button(IDC_SAVECFG_BACK)->setText(QString::fromUtf8(kBackText));
    return true;
}

// Left and top belong to the link, right and bottom do not. The underline, drawn at kLink.bottom,
// is therefore just outside the clickable area.
bool CScreenAdminSaveConfig::InLink(QPoint point)
{
    return point.x() >= kLink.left && point.x() < kLink.right && point.y() >= kLink.top &&
           point.y() < kLink.bottom;
}

void CScreenAdminSaveConfig::Paint(QPainter& painter)
{
    const QColor black(0, 0, 0);
    const QColor blue(0, 0, 255);
    DrawTitle(painter, kTitle, 25, 10);
    painter.fillRect(QRect(10, 45, 520, 90), QColor(226, 228, 227));
    const QFont regular = NormalFont(UiFont(12));
    const QFont bold = BoldFont(regular);
    DrawTextAt(painter, QString::fromUtf8(kExplainLine), 12, 55, regular, black);
    DrawTextAt(painter, QString::fromUtf8(kAskLine), 12, 73, regular, black);
    DrawTextAt(painter, QString::fromUtf8(kLinkText), kLink.left, kLink.top, bold, blue);
    DrawLine(painter, QPoint(kLink.left, kLink.bottom), QPoint(kLink.right, kLink.bottom), 1, blue);
}

void CScreenAdminSaveConfig::mouseReleaseEvent(QMouseEvent* event)
{
    // The dialog call stands last so that it runs only for a left button released on the link.
    // After false the base handler must be skipped, since the page may no longer exist.
    if (event->button() == Qt::LeftButton && InLink(event->position().toPoint()) &&
        !SaveThroughDialog())
        return;  // the page has closed, or the message page took its place
    CScreen::mouseReleaseEvent(event);
}

// Returns true while the page is still in place, whether the file was saved, the dialog was
// cancelled or there was nothing to save; false once the page is closed or deleted, or a message
// page was opened.
bool CScreenAdminSaveConfig::SaveThroughDialog()
{
    if (!switchNode || !switchNode->data)
        return true;
    FILEDIALOGREQUEST request;
    request.kind = FileKind::Configuration;
    request.save = true;
    request.defaultExtension = "txt";
    request.proposedName = ProposedConfigFileName(*switchNode->data);
    request.filters = {{kTextFilesLabel, "*.txt"}, {kAllFilesLabel, "*"}};
    // Turns null when the page is deleted during the dialog, so it is tested before any member is
    // called. IsSwitchActive in turn comes before the node is used again, because the page does
    // not own it.
    const QPointer<CScreenAdminSaveConfig> alive(this);
    const std::optional<std::string> path = ChooseFile(this, request);
    // The dialog's loop goes on with the program: the switch may have been
    // lost meanwhile, its page closed and deleted.
    if (!path || !alive || IsClosed() || !IsSwitchActive())
        return alive && !IsClosed();
    ERRORINFO error;
    // 1 is success; otherwise error yields the message and the path shown on the failure page.
    if (SaveSwitchConfigFile(theApp, *switchNode, *path, error) == 1)
        return true;
    const auto [message, shownPath] = FileFailureLines(error);
    theApp.OpenSwitchMessageScreen(kFailTitle, kFailLine, message, shownPath, "", switchNode, port,
                                   SCREEN_ADMIN_SAVE_CONFIG);
    return false;
}

void CScreenAdminSaveConfig::OnCancel()
{
    theApp.OpenAdminScreen();
}
