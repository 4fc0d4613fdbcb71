/*
 * Shows the details of one switch on a page that grows with its content, and starts the operations
 * behind its buttons. PrepareLayout comes first: it sets the extra width and heights that
 * PageSize, the button places and Paint all build on. Most buttons just open another page. Counter
 * reset and restart pass through Confirm, StartOperation, RunSetting and OnSettingDone, with
 * pendingOp telling the later stages which one is running. The factory default does its work
 * directly in its click handler, without the page's worker.
 */
#include "screens/ScreenSwitchEquip.h"

#include "app/App.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "mainwnd/UiFont.h"
#include "platform/PostMessage.h"
#include "platform/StringTable.h"
#include "platform/UserMessages.h"
#include "screens/MirrorDirectionNames.h"
#include "switch/L2SwitchNode.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>

namespace {

constexpr QColor kBlack(0, 0, 0);

std::string Number(int64_t n)
{
    return std::to_string(n);
}

}  // namespace

std::array<std::string, 3> FormatKeptVidLines(const std::vector<uint16_t>& vids)
{
    // The limit counts the ", " between numbers. Four-digit VIDs take 4 characters for the first
    // and 6 for each further one, so 13 fill a line exactly (4 + 12 * 6 = 76).
    constexpr size_t kLineMax = 76;
    std::array<std::string, 3> lines;
    size_t line = 0;
    for (const uint16_t vid : vids) {
        const std::string text = Number(vid);
        if (!lines[line].empty() && lines[line].size() + 2 + text.size() > kLineMax) {
            // When the third line is full the loop ends before line can index past the array; the
            // remaining VIDs are left out of the text.
            if (++line == lines.size())
                break;
        }
        // A number that opens a line gets no separator, and the line before it ends without a
        // comma.
        lines[line] += lines[line].empty() ? text : ", " + text;
    }
    return lines;
}

int32_t EquipMirrorRows(const SWITCHDATA& record)
{
    // With mirroring off the table has just its status row.
    if (record.mirroringUse != 1)
        return 1;
    int32_t monitored = 0;
    // The count is clamped so that a bad value cannot lead the loop outside the port array.
    const int32_t ports = std::clamp(record.portCount.load(), 0, SWITCH_PORT_MAX);
    for (int32_t p = 0; p < ports; ++p)
        if (record.port[p].mirroringSrcTx != 0 || record.port[p].mirroringSrcRx != 0)
            ++monitored;
    // Two rows hold the status and the destination, then follows one per monitored port. The
    // source label needs a row even without a port, so 0 or 1 monitored ports give 3 rows and 4
    // give 6.
    return monitored >= 2 ? monitored + 2 : 3;
}

// Appends to vlans and controls without clearing them, so a second call on the same page would
// double the rows and buttons.
void CScreenSwitchEquip::PrepareLayout()
{
    mirrorRows = EquipMirrorRows(switchData);
    // The base page height already includes one mirror row, so only the further ones add 22
    // pixels: 5 rows give 88.
    mirrorExtraHeight = 22 * (mirrorRows - 1);
    {
        // The names are copied under the lock, which lets Paint draw them later without taking it.
        platform::Lock lock(theApp.configLock);
        const int32_t count = std::clamp(theApp.configData.vlanCount, 0, VLAN_NAME_TABLE_SIZE);
        for (int32_t i = 0; i < count; ++i)
            vlans.push_back(
                {theApp.configData.vlanNames[i].vid, theApp.configData.vlanNames[i].name});
    }
    vlanHeight = 22 * static_cast<int>(vlans.size());

    const QFontMetrics metrics(defaultFont);
    int widest = 0;
    // These are the values that may widen the page; another long value added to the first table
    // has to be measured here too. The measuring uses the default font because Paint draws the
    // values in it.
    for (const SHAREDTEXT* text : {&switchData.systemName, &switchData.modelName,
                                   &switchData.serialNumber, &switchData.firmwareRevision})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text->Get())));
    // The value column is 365 wide, of which 355 are for text. A widest text of 400 pixels gives
    // 45, and everything to the right of that column moves by this amount.
    extraWidth = std::max(0, widest - 355);

    const int W = extraWidth;
    const int M = mirrorExtraHeight;
    const int V = vlanHeight;
    const int R = mirrorRows;
    // Every button made here stands in the right-hand column. The tops passed in follow the text
    // rows of Paint, so both have to change together.
    const auto button = [&](int32_t id, int32_t textId, int top, int bottom) {
        controls.push_back({.id = id,
                            .kind = Ctl::Push,
                            .textId = textId,
                            .place = {608 + W, top, 686 + W, bottom}});
    };
    button(IDC_EQUIP_NAME, 2000, 92, 112);
    button(IDC_EQUIP_FIRMWARE, 2001, 180, 200);
    button(IDC_EQUIP_POWER, 2000, 202, 222);
    button(IDC_EQUIP_LOOPDETECT, 2000, 338, 358);
    // Centres the button on the mirror rows: 397 for one row, 419 for three, which is the height
    // of the middle row.
    const int mirrorTop = (22 * R - 22) / 2 + 397;
    button(IDC_EQUIP_MIRROR, 2000, mirrorTop, mirrorTop + 20);
    if (!vlans.empty()) {
        // Centred on the VLAN rows in the same way: three rows (V = 66) give 518 + M, level with
        // the second row. Without VLAN names the button is not created at all.
        const int vlanTop = M + (V + 20) / 2 + 475;
        button(IDC_EQUIP_VLANID, 2000, vlanTop, vlanTop + 20);
    }
    button(IDC_EQUIP_RESET_COUNTER, 2001, 576 + M + V, 596 + M + V);
    button(IDC_EQUIP_RESTART, 2001, 598 + M + V, 618 + M + V);
    button(IDC_EQUIP_FACTORY_DEFAULT, 2001, 621 + M + V, 641 + M + V);
    // The close button moves by half the extra width, to keep its place relative to the middle of
    // the page.
    controls.push_back({.id = IDC_EQUIP_CLOSE,
                        .kind = Ctl::Push,
                        .textId = 2002,
                        .place = {W / 2 + 311, 670 + M + V, W / 2 + 361, 690 + M + V},
                        .role = Role::Cancel});
}

QSize CScreenSwitchEquip::PageSize() const
{
    // With 5 mirror rows and 3 VLAN names the height is 710 + 88 + 66 = 864.
    return QSize(700 + extraWidth, 710 + mirrorExtraHeight + vlanHeight);
}

bool CScreenSwitchEquip::OnInitDialog()
{
    focusControl = Button(IDC_EQUIP_NAME);
    // Only this model has a fan row, so other models need no timer. The alarm is loaded here
    // because Paint draws fanAlarmShown and not the record.
    if (switchData.modelCode == MODEL_24PORT && IsSwitchActive()) {
        fanAlarmShown = switchNode->data->fanAlarm.load();
        statusTimer.start(TIMER_STATUS_REFRESH_MS, this);
    }
    return true;
}

void CScreenSwitchEquip::timerEvent(QTimerEvent* event)
{
    // Timers other than the status timer belong to the base class and must be passed on.
    if (event->timerId() != statusTimer.timerId()) {
        CScreen::timerEvent(event);
        return;
    }
    // An inactive switch keeps the last state shown; the check comes before the record is read.
    if (!IsSwitchActive())
        return;
    const int32_t live = switchNode->data->fanAlarm.load();
    // Repaints only on a change, not at each tick.
    if (live != fanAlarmShown) {
        fanAlarmShown = live;
        update();
    }
}

void CScreenSwitchEquip::Paint(QPainter& painter)
{
    const int W = extraWidth;
    const int M = mirrorExtraHeight;
    const int V = vlanHeight;
    const int R = mirrorRows;
    const SWITCHDATA& d = switchData;
    const uint16_t columns[] = {230, static_cast<uint16_t>(365 + W), 80};
    // The first column joins the first two of the other tables (230 + 365), which keeps the button
    // cells in line.
    const uint16_t operationColumns[] = {static_cast<uint16_t>(595 + W), 80};
    const QFont header = BoldFont(UiFont(10));
    const QFont regular = NormalFont(defaultFont);
    const QFont bold = BoldFont(defaultFont);
    const QColor grey(RGB(226, 228, 227));
    // Used as an array index further down, so anything but 1 becomes 0.
    const int32_t language = theApp.GetLanguage() == 1 ? 1 : 0;
    const auto headers = [&](int32_t left, int32_t right, int y) {
        DrawTextAt(painter, Str(left), 12, y, header, kBlack);
        if (right != 0)
            DrawTextAt(painter, Str(right), 244, y, header, kBlack);
    };
    const auto row = [&](int y, const std::string& label, const std::string& value) {
        DrawTextAt(painter, label, 15, y, regular, kBlack);
        DrawTextAt(painter, value, 245, y, regular, kBlack);
    };
    // The power and fan values: bold, in their colour.
    const auto statusRow = [&](int y, const std::string& label, const std::string& value,
                               QColor colour) {
        DrawTextAt(painter, label, 15, y, regular, kBlack);
        DrawTextAt(painter, value, 245, y, bold, colour);
    };
    const bool big = d.modelCode == MODEL_24PORT;
    const bool mirroring = d.mirroringUse == 1;

    // Tables first, then the grey cells that merge the button cells, then texts.
    DrawTitle(painter, Str(2300), 25, 25);
    // The fan row at y 224 is the seventh row and exists for the 24-port model only.
    DrawTableGrid(painter, 10, 65, big ? 7 : 6, columns, 0);
    DrawTitle(painter, Str(2301), 25, 260);
    DrawTableGrid(painter, 10, 300, 2, columns, 0);
    DrawTableGrid(painter, 10, 370, R, columns, 0);
    DrawTitle(painter, Str(2302), 25, 430 + M);
    DrawTableGrid(painter, 10, 470 + M, static_cast<int>(vlans.size()), columns, 0);
    DrawTitle(painter, Str(2303), 25, 509 + M + V);
    DrawTableGrid(painter, 10, 549 + M + V, 3, operationColumns, 0);
    painter.fillRect(QRect(607 + W, 326, 80, 44), grey);
    // A single row has nothing to merge.
    if (R > 1)
        painter.fillRect(QRect(607 + W, 395, 80, 22 * R), grey);
    // Merges the cells of the monitored ports below the status and destination rows, one area for
    // the label and one for the port lines. R = 5 gives 66 pixels, three rows.
    if (R > 3) {
        painter.fillRect(QRect(10, 439, 230, 22 * R - 44), grey);
        painter.fillRect(QRect(241, 439, 365 + W, 22 * R - 44), grey);
    }
    // Without VLAN names V is 0 and the rectangle is empty.
    painter.fillRect(QRect(607 + W, 496 + M, 80, V), grey);

    headers(2304, 2305, 70);
    row(92, Str(2009), d.systemName.Get());
    row(114, Str(2010), d.modelName.Get());
    row(136, Str(2012), d.macText.Get());
    row(158, Str(2011), d.serialNumber.Get());
    row(180, Str(2309), d.firmwareRevision.Get());
    // Both settings must be 1, the same rule by which the power conservation page chooses its
    // mode.
    if (d.energySaving == 1 && d.ledBrightness == 1)
        statusRow(202, Str(2310), Str(2013), QColor(RGB(0, 255, 0)));
    else
        statusRow(202, Str(2310), Str(2014), kBlack);
    if (big) {
        if (fanAlarmShown != 0)
            statusRow(224, Str(2311), Str(2016), QColor(RGB(255, 0, 0)));
        else
            statusRow(224, Str(2311), Str(2015), QColor(RGB(0, 0, 255)));
    }

    headers(2306, 2305, 306);
    row(327, Str(2331), FormatText(Str(2320), {Number(d.loopDetectCount)}));
    // Only the value 2 has a release time to show; 0 and 1 share one text.
    row(349, Str(2332),
        d.loopDetectLinkdown == 2 ? FormatText(Str(2333), {Number(d.loopDetectRecoveryTimer)})
                                  : Str(2322));

    headers(2307, 2305, 376);
    row(397, Str(2314), Str(d.mirroringUse != 0 ? 2017 : 2018));
    if (mirroring) {
        row(419, Str(2315), FormatText(Str(2323), {Number(d.mirroringDest + 1)}));
        // Centres the label on the port lines: 441 for R = 3, 463 for R = 5, the second of the
        // lines at 441, 463 and 485.
        DrawTextAt(painter, Str(2316), 15, (22 * R - 66) / 2 + 441, regular, kBlack);
        int k = 0;
        const int32_t ports = std::clamp(d.portCount.load(), 0, SWITCH_PORT_MAX);
        for (int32_t p = 0; p < ports; ++p) {
            const int32_t direction =
                MirrorDirectionOf(d.port[p].mirroringSrcTx, d.port[p].mirroringSrcRx);
            // Ports without mirroring take no line, which is why k and not p sets the height. The
            // number shown is p + 1, so index 4 reads as 5.
            if (direction == 0)
                continue;
            const std::string line =
                FormatText("%s%d [%s]",
                           {Str(2019), Number(p + 1),
                            MirrorDirectionNames[static_cast<size_t>(direction)].names[language]});
            DrawTextAt(painter, line, 245, 441 + 22 * k, regular, kBlack);
            ++k;
        }
    }

    headers(2020, 2009, 476 + M);
    for (size_t i = 0; i < vlans.size(); ++i)
        row(497 + M + 22 * static_cast<int>(i), Number(vlans[i].vid), vlans[i].name);

    headers(2308, 0, 554 + M + V);
    DrawTextAt(painter, Str(2317), 15, 576 + M + V, regular, kBlack);
    DrawTextAt(painter, Str(2318), 15, 598 + M + V, regular, kBlack);
    DrawTextAt(painter, Str(2319), 15, 620 + M + V, regular, kBlack);
}

void CScreenSwitchEquip::OnClicked(int32_t id)
{
    // The close button has no case here because its Cancel role leads to OnCancel.
    switch (id) {
    case IDC_EQUIP_NAME:
        theApp.OpenSwitchNameScreen(switchNode);
        break;
    case IDC_EQUIP_FIRMWARE:
        theApp.OpenSwitchFirmUpdateScreen(switchNode);
        break;
    case IDC_EQUIP_POWER:
        GoToEconomyPage();
        break;
    case IDC_EQUIP_LOOPDETECT:
        theApp.OpenSwitchCommonScreen(switchNode);
        break;
    case IDC_EQUIP_MIRROR:
        theApp.OpenSwitchMirrorScreen(switchNode);
        break;
    case IDC_EQUIP_VLANID:
        theApp.OpenSwitchVlanIDScreen(switchNode);
        break;
    case IDC_EQUIP_RESET_COUNTER:
        OnClickedResetCounter();
        break;
    case IDC_EQUIP_RESTART:
        OnClickedRestart();
        break;
    case IDC_EQUIP_FACTORY_DEFAULT:
        OnClickedFactoryDefault();
        break;
    default:
        break;
    }
}

bool CScreenSwitchEquip::Confirm(int32_t textId)
{
    // The box's message loop may remove the switch, which closes this page
    // and may delete it: only an open page of an active switch goes on.
    const QPointer<CScreenSwitchEquip> alive(this);
    const bool ok = theApp.ShowMessageBox(Str(textId), LoadStringById(STRING_ID_APP_TITLE),
                                          CNorvelApp::BoxButtons::OkCancel,
                                          CNorvelApp::BoxIcon::Information) == CNorvelApp::BOX_OK;
    // The order matters: alive must be tested before any member is called, since the page may be
    // gone. After false a caller must not touch the page either.
    return ok && alive && !IsClosed() && IsSwitchActive();
}

void CScreenSwitchEquip::StartOperation(int32_t op)
{
    // The buttons go off first so that no second click can change pendingOp, which has to be set
    // before the worker starts because RunSetting reads it there.
    EnableAllButtons(false);
    pendingOp = op;
    // If the worker does not start, no completion will follow, so the failure is reported from
    // here through the same path as a failed operation.
    if (StartWorker() != 1) {
        workerError = ERRORINFO{errorCode, errorText};
        OnSettingDone(0);
    }
}

void CScreenSwitchEquip::OnClickedResetCounter()
{
    // The first check spares the user a question about an inactive switch; Confirm checks again
    // after the box has closed.
    if (IsSwitchActive() && Confirm(2326))
        StartOperation(EQUIP_OP_RESET_COUNTER);
}

void CScreenSwitchEquip::OnClickedRestart()
{
    if (IsSwitchActive() && Confirm(2329))
        StartOperation(EQUIP_OP_RESTART);
}

int32_t CScreenSwitchEquip::RunSetting(const ScreenSnapshot&)
{
    switch (pendingOp) {
    case EQUIP_OP_RESET_COUNTER:
        return RunSteps({[&] { return switchNode->ClearCounter(); }});
    case EQUIP_OP_RESTART:
        return RunSteps({[&] { return switchNode->Restart(); }});
    default:
        return RunSteps({});
    }
}

void CScreenSwitchEquip::OnSettingDone(int32_t result)
{
    constexpr SCREENRESULT kResetRow{.titleId = 2317,
                                     .successTextId = 2327,
                                     .failureTextId = 2328,
                                     .successScreen = SCREEN_EQUIP,
                                     .failureScreen = SCREEN_EQUIP};
    // Names no success text or page because a successful restart returns before ShowResult.
    constexpr SCREENRESULT kRestartRow{
        .titleId = 2318, .failureTextId = 2330, .failureScreen = SCREEN_EQUIP};
    // The operation is copied and cleared before its result is handled, so the page no longer
    // counts it as pending.
    const int32_t op = pendingOp;
    pendingOp = EQUIP_OP_NONE;
    if (op == EQUIP_OP_RESET_COUNTER) {
        if (result == 1) {
            // The local counters read 0 until the next poll.
            SWITCHDATA& live = *switchNode->data;
            const int32_t ports = std::clamp(switchData.portCount.load(), 0, SWITCH_PORT_MAX);
            // Both loop limits are clamped to the array sizes before anything is written to the
            // live record.
            const int32_t slots = std::clamp(live.counterSlots.load(), 0, COUNTER_SLOT_MAX);
            for (int32_t p = 0; p < ports; ++p) {
                PORTSTATUS& status = live.portStatus[p];
                status.octetsTx = 0;
                status.octetsRx = 0;
                for (int32_t s = 0; s < slots; ++s) {
                    status.framesTx[s] = 0;
                    status.framesRx[s] = 0;
                }
            }
        }
        ShowResult(kResetRow, result);
    } else if (op == EQUIP_OP_RESTART) {
        if (result == 1) {
            // No result page: the switch restarts and is found again later.
            PostCloseFrame();
            // The message carries the instance id, not a pointer, so it does not depend on the
            // node still existing when it is handled.
            platform::PostMessage(theApp.messageTarget.load(), UM_FORGET_ROOT_SWITCH,
                                  switchNode->instanceId);
            return;
        }
        ShowResult(kRestartRow, result);
    }
}

void CScreenSwitchEquip::OnClickedFactoryDefault()
{
    if (!IsSwitchActive() || !Confirm(2324))
        return;
    std::vector<uint16_t> vids;
    {
        // A configuration check of the switch reads and writes the record
        // and its failed-command list: it stops first, and none starts
        // until the record is whole again.
        const CReflectionHold hold(*switchNode);
        // Without the hold nothing has been changed yet, so the handler can simply stop with a
        // message.
        if (!hold.Held()) {
            theApp.ShowMessageBox(theApp.GetErrorMessage(ERR_CONFIG_SYNC_IN_PROGRESS, {}),
                                  LoadStringById(STRING_ID_APP_TITLE), CNorvelApp::BoxButtons::Ok,
                                  CNorvelApp::BoxIcon::Warning);
            return;
        }
        // The VIDs have to be collected before the rewrite replaces the record. VID 1, the default
        // VLAN, is left out.
        for (const int32_t vid : switchNode->data->vlanId)
            if (vid != 1)
                vids.push_back(static_cast<uint16_t>(vid));
        // The rejected lines of a check belong to settings that are gone.
        // Registered again when the next search response places it.
        switchNode->RewriteToFactoryDefaults();
    }

    std::vector<uint16_t> kept;
    // The first pass covers the VIDs this switch used and reports in kept the ones whose names
    // stay. The hold on the node has already ended with its block.
    int32_t saved = theApp.DeleteUnusedVlanNames(vids, &kept);
    std::vector<uint16_t> everyVid;
    {
        // The VIDs are copied so that the lock is released again before the second pass starts.
        platform::Lock lock(theApp.configLock);
        const int32_t count = std::clamp(theApp.configData.vlanCount, 0, VLAN_NAME_TABLE_SIZE);
        for (int32_t i = 0; i < count; ++i)
            everyVid.push_back(static_cast<uint16_t>(theApp.configData.vlanNames[i].vid));
    }
    // The call stands left of && so that the second pass runs even when the first one failed;
    // saved stays true only if both succeeded. Names kept in this pass are not reported.
    saved = theApp.DeleteUnusedVlanNames(everyVid, nullptr) && saved;

    // Taken into a local because closing this page or opening the message page may end its use
    // before the id is read at the end.
    L2SWITCHNODE* node = switchNode;
    // The page closes without a message only when both passes were saved and no name was kept.
    if (saved && kept.empty()) {
        PostCloseFrame();
    } else {
        // After a failed save the record is back at its defaults in memory
        // only: the page says so instead of closing as if the file held it
        // (the box that tells why comes from the save). The first line holds
        // two lines of text, the kept VIDs the three below it.
        const std::string text =
            saved ? Str(2325) : Str(2596) + "\n" + Str(kept.empty() ? 2598 : 2597);
        // With nothing kept this gives three empty lines, which suits the case where only the save
        // failed.
        const std::array<std::string, 3> lines = FormatKeptVidLines(kept);
        theApp.OpenSwitchMessageScreen(Str(2319), text, lines[0], lines[1], lines[2], nullptr, -1,
                                       SCREEN_NONE);
    }
    // Posted after a failed save as well, because the record has been reset in either case.
    platform::PostMessage(theApp.messageTarget.load(), UM_FORGET_ROOT_SWITCH, node->instanceId);
}
