/*
 * Loads a configuration file into the page's switch. The path edit is where both ways of naming a
 * file meet: Refer only writes the chosen path into it, and OK reads whatever it holds at that
 * moment. The outcome of the load then picks the restart notice or the message page.
 */
#include "screens/ScreenAdminLoadConfig.h"

#include "app/App.h"
#include "app/SwitchConfigFile.h"
#include "mainwnd/DrawHelpers.h"
#include "screens/Edit2.h"
#include "screens/FileDialogs.h"

#include <QPainter>
#include <QPointer>

namespace {

using Page = CScreenAdminLoadConfig;

constexpr int32_t kTitle = 2267;         // "Load configuration"
constexpr int32_t kPathHeader = 2268;    // "Secify configuration file"
constexpr int32_t kUpdateTitle = 2269;   // "Update configuration"
constexpr int32_t kUpdateFailed = 2270;  // "Failed to update configuration."
constexpr int32_t kRestarting = 2272;    // "Update the configuration and restart automatically."

constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_LOADCFG_PATH,
     .kind = Ctl::Edit2,
     .place = {15, 95, 375, 117},
     .editMode = EDIT_MODE_ANY},
    {.id = Page::IDC_LOADCFG_REFER,
     .kind = Ctl::Push,
     .textId = 2265,
     .place = {380, 95, 420, 117}},
    {.id = Page::IDC_LOADCFG_OK, .kind = Ctl::Push, .textId = 2266, .place = {150, 135, 190, 155}},
    {.id = Page::IDC_LOADCFG_CANCEL,
     .kind = Ctl::Push,
     .textId = 2006,
     .place = {195, 135, 275, 155},
     .role = Role::Cancel},
};

constexpr uint16_t kHeaderColumns[] = {415};

}  // namespace

std::span<const ScreenControl> CScreenAdminLoadConfig::Controls() const
{
    return kControls;
}

void CScreenAdminLoadConfig::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(kTitle), 25, 10);
    // Only the 25-pixel header row is drawn, from 55 to 80; the grey band below it, from 81 to
    // 126, lies behind the edit and Refer, which span 95 to 117.
    DrawTableGrid(painter, 10, 55, 0, kHeaderColumns, 0);
    DrawTextAt(painter, Str(kPathHeader), 12, 60, BoldFont(pageFont), QColor(0, 0, 0));
    painter.fillRect(QRect(10, 81, 415, 45), QColor(226, 228, 227));
}

void CScreenAdminLoadConfig::OnClicked(int32_t id)
{
    if (id == IDC_LOADCFG_REFER)
        OnClickedRefer();
    else if (id == IDC_LOADCFG_OK)
        OnClickedOk();
}

void CScreenAdminLoadConfig::OnClickedRefer()
{
    FILEDIALOGREQUEST request;
    request.kind = FileKind::Configuration;
    request.filters = {{"All Files", "*"}};
    // Events still run while the dialog is open, so the page may be closed or deleted before it
    // returns. The pointer turns null on deletion and must be tested before IsClosed, which is a
    // call on the page itself. A closed page can still exist for a while, so both tests are
    // needed. A cancelled dialog leaves the edit as it was.
    const QPointer<CScreenAdminLoadConfig> alive(this);
    const std::optional<std::string> path = ChooseFile(this, request);
    if (path && alive && !IsClosed())
        Edit(IDC_LOADCFG_PATH)->setText(QString::fromStdString(*path));
}

void CScreenAdminLoadConfig::OnClickedOk()
{
    const std::string path = Edit(IDC_LOADCFG_PATH)->text().toStdString();
    CONFIGLOADRESULT result;
    // Without a switch nothing is read; the error is set as for a file that cannot be opened, so
    // the failure path below serves both cases.
    if (switchNode)
        result = LoadSwitchConfigFile(theApp, *switchNode, path);
    else
        result.error.Set(ERR_FILE_OPEN_FAILED, path);
    // This outcome says the switch has been asked to take the settings, not that it already runs
    // with them. Any other outcome counts as a failure and carries its reason in result.error.
    if (result.outcome == ConfigLoadOutcome::ReflectRequested) {
        theApp.OpenSwitchRebootScreen(Str(kUpdateTitle), Str(kRestarting), switchNode, port,
                                      SCREEN_NONE);
        return;
    }
    const auto [message, shownPath] = FileFailureLines(result.error);
    theApp.OpenSwitchMessageScreen(Str(kUpdateTitle), Str(kUpdateFailed), message, shownPath, "",
                                   switchNode, port, SCREEN_ADMIN_LOAD_CONFIG);
}

// Also reached by the Cancel button through its role; the path typed so far is dropped.
void CScreenAdminLoadConfig::OnCancel()
{
    theApp.OpenAdminScreen();
}
