/*
 * Draws the page for picking a firmware image and moves on from it to the transfer page or the
 * failure page. The path edit is the one place the choice is kept: Refer only writes into it, and
 * Execute reads whatever it holds at that moment, typed or chosen. The transfer page is given the
 * switch and the path, not an open file.
 */
#include "screens/ScreenSwitchFirmUpdate.h"

#include "app/App.h"
#include "app/FirmwareTransfer.h"
#include "mainwnd/DrawHelpers.h"
#include "screens/Edit2.h"
#include "screens/FileDialogs.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPainter>

#include <cstdio>

namespace {

using Page = CScreenSwitchFirmUpdate;

constexpr ScreenControl kControls[] = {
    {.id = Page::IDC_FIRMUPDATE_PATH,
     .kind = Ctl::Edit2,
     .place = {50, 95, 350, 117},
     .editMode = EDIT_MODE_ANY,
     .maxChars = 255},
    {.id = Page::IDC_FIRMUPDATE_REFER,
     .kind = Ctl::Push,
     .textId = 2265,
     .place = {355, 95, 395, 117}},
    {.id = Page::IDC_FIRMUPDATE_EXECUTE,
     .kind = Ctl::Push,
     .textId = 2001,
     .place = {135, 135, 215, 155}},
    {.id = Page::IDC_FIRMUPDATE_CANCEL,
     .kind = Ctl::Push,
     .textId = 2006,
     .place = {235, 135, 315, 155},
     .role = Role::Cancel},
};

constexpr uint16_t kHeaderColumns[] = {415};

}  // namespace

std::span<const ScreenControl> CScreenSwitchFirmUpdate::Controls() const
{
    return kControls;
}

void CScreenSwitchFirmUpdate::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2339), 25, 10);
    DrawTableGrid(painter, 10, 55, 0, kHeaderColumns, 1);
    DrawTextAt(painter, Str(2340), 12, 60, BoldFont(pageFont), QColor(0, 0, 0));
    // The band from y 81 to 126 lies behind the path edit and Refer, which both span 95 to 117, so
    // moving either may need this rectangle changed too.
    painter.fillRect(QRect(10, 81, 415, 45), QColor(226, 228, 227));
}

void CScreenSwitchFirmUpdate::OnClicked(int32_t id)
{
    if (id == IDC_FIRMUPDATE_REFER)
        OnClickedRefer();
    else if (id == IDC_FIRMUPDATE_EXECUTE)
        OnClickedExecute();
}

void CScreenSwitchFirmUpdate::OnClickedRefer()
{
    // The dialog may change the process's current folder; it is put back.
    const QString folder = QDir::currentPath();
    FILEDIALOGREQUEST request;
    request.kind = FileKind::Firmware;
    request.filters = {{"All Files", "*"}};
    // The page may be closed or deleted while the dialog is open; this pointer turns null on
    // deletion and is tested before any member is used.
    const QPointer<CScreenSwitchFirmUpdate> alive(this);
    const std::optional<std::string> chosen = ChooseFile(this, request);
    QDir::setCurrent(folder);
    if (!chosen || !alive || IsClosed())
        return;
    Edit(IDC_FIRMUPDATE_PATH)->setText(QString::fromStdString(*chosen));
}

void CScreenSwitchFirmUpdate::OnClickedExecute()
{
    // encodeName gives the file name in the bytes the system uses; the same bytes are tried here
    // and handed on.
    const std::string path = QFile::encodeName(Edit(IDC_FIRMUPDATE_PATH)->text()).toStdString();
    // Only opened and closed again: neither length nor content is examined.
    if (std::FILE* file = OpenFirmwareImage(path)) {
        std::fclose(file);
        theApp.OpenSwitchFirmUpdatingScreen(switchNode, path);
        return;
    }
    theApp.OpenSwitchMessageScreen(Str(2339), Str(2341), Str(2342), "", "", switchNode, port,
                                   SCREEN_EQUIP);
}
