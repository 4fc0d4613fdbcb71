/*
 * Shows one switch as a tile, either as an icon with economy and warning marks or as a panel with
 * a mark for each port. Painting records where the image lies, and hit tests, clicks and the hover
 * popup work from that rectangle. One timer follows the cursor, one asks the node for its status
 * and one holds off double clicks after a change of view. Create must run before the tile is used;
 * Detach stops the timers and drops the node. A begin message suspends monitoring while settings
 * are pushed, and the end message reports rejected commands and resumes it.
 */
#include "mainwnd/L2SwitchDlg.h"

#include "app/App.h"
#include "platform/UserMessages.h"
#include "mainwnd/DialogUnits.h"
#include "mainwnd/PointerTracker.h"
#include "app/PopupKinds.h"
#include "platform/PostMessage.h"
#include "platform/Repaint.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimerEvent>

#include <list>
#include <string>

namespace {

// An empty path gives a null pixmap, as does a file that cannot be loaded; the painting code tests
// for null before drawing.
QPixmap LoadArtwork(int id)
{
    const QString path = ArtworkPath(id);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

}  // namespace

CL2SwitchDlg::CL2SwitchDlg(QWidget* parent) : QWidget(parent), hoverKind(POPUP_NONE)
{
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(white);
    // An explicit hide keeps the tile from appearing along with its parent when the parent is
    // shown.
    hide();
}

CL2SwitchDlg::~CL2SwitchDlg() = default;

bool CL2SwitchDlg::Create(QWidget* parent)
{
    if (parent != parentWidget())
        setParent(parent);
    setFixedSize(DialogUnitsToSize(kTemplateWidthDu, kTemplateHeightDu));
    hiddenStatic = new QLabel(this);
    hiddenStatic->setObjectName(QStringLiteral("IDC_TILE_HIDDEN"));
    hiddenStatic->setGeometry(DialogUnitsToRect(475, 1, 62, 8));
    return OnInitDialog();
}

void CL2SwitchDlg::Detach()
{
    // With the node gone ModelCode gives 0, so an end message still waiting in the queue returns
    // early in OnReflectEnd instead of restarting the poll timer stopped here.
    for (int id : {TIMER_HOVER, TIMER_STATUS_POLL, TIMER_CLICK_GUARD})
        KillTimer(id);
    node = nullptr;
    view = nullptr;
    hoverShown = 0;
    hoverKind = POPUP_NONE;
    hoverPort = -1;
    hide();
}

bool CL2SwitchDlg::OnInitDialog()
{
    ecoBitmap = LoadArtwork(IDB_ECO);
    warningBitmap = LoadArtwork(IDB_WARNING);
    // Slot i holds the image with id IDB_LED_LOWER_DOWN + i, so the ids must stay consecutive;
    // LedBitmap relies on the same offset.
    for (int i = 0; i < static_cast<int>(ledBitmaps.size()); ++i)
        ledBitmaps[static_cast<size_t>(i)] = LoadArtwork(IDB_LED_LOWER_DOWN + i);
    SetTimer(TIMER_HOVER, kHoverPeriodMs);
    SetTimer(TIMER_STATUS_POLL, kStatusPollPeriodMs);
    if (hiddenStatic)
        hiddenStatic->hide();
    hide();
    if (view) {
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack.
        platform::MessageEvent relayout(UM_RELAYOUT, 0, 0);
        QCoreApplication::sendEvent(view, &relayout);
    }
    // The end message leads to OnReflectEnd, which starts monitoring and the first poll if the
    // switch is already identified.
    platform::PostMessage(this, UM_REFLECT_END);
    return true;
}

// Gives 0 while there is no node, no data or no identified model. A non-zero result therefore also
// tells the other methods that node and node->data may be dereferenced.
int32_t CL2SwitchDlg::ModelCode() const
{
    return node && node->data ? node->data->modelCode.load() : 0;
}

// Every model but the 8-port one counts as 24 ports, even model 0, so callers rule out 0 first
// where it matters.
int32_t CL2SwitchDlg::PortCount() const
{
    return ModelCode() == MODEL_8PORT ? 8 : 24;
}

// The id must be one of those loaded in OnInitDialog, since it becomes an array index directly.
const QPixmap& CL2SwitchDlg::LedBitmap(int id) const
{
    return ledBitmaps[static_cast<size_t>(id - IDB_LED_LOWER_DOWN)];
}

void CL2SwitchDlg::ShowIcon()
{
    if (detailMode == 1) {
        detailMode = 0;
        update();
    }
}

void CL2SwitchDlg::ShowDetail()
{
    // An unidentified switch has no detail view, so the request is dropped until a model is known.
    if (ModelCode() != 0 && detailMode == 0) {
        detailMode = 1;
        update();
    }
}

// ---- Painting ----

void CL2SwitchDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255));
    OnPaint(painter);
    // While stored settings are pushed, or the switch answers its check
    // busy, the image is washed pale: the switch takes no settings now.
    if (node && ModelCode() != 0 && (reflectShown == 1 || node->switchBusy.load() == 1) &&
        !imageRect.isEmpty()) {
        // OnPaint leaves the painter in source mode, where a translucent fill would replace the
        // image's pixels. Source-over blends the white with them instead.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(imageRect, QColor(255, 255, 255, kBusyWashAlpha));
    }
}

void CL2SwitchDlg::OnPaint(QPainter& painter)
{
    const int32_t model = ModelCode();
    const TILEIMAGEROW& images = TileImagesOf(model);
    iconImageId = images.iconImageId;
    panelImageId = images.panelImageId;
    // If this image is missing, the early return leaves imageRect as the last successful painting
    // set it.
    const QPixmap image = LoadArtwork(detailMode == 1 ? panelImageId : iconImageId);
    if (image.isNull())
        return;

    // Every copy is opaque, with the source's full size.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const int w = image.width();
    const int h = image.height();
    // Centres the image vertically: in a tile 100 pixels high, an image of 60 starts at 50 - 30 =
    // 20.
    const int y = height() / 2 - h / 2;
    painter.drawPixmap(2, y, image);
    imageRect = QRect(2, y, w, h);
    if (model == 0)
        return;

    // The model is non-zero from here on, so the node and its data exist.
    const SWITCHDATA& record = *node->data;
    const int32_t ports = PortCount();
    if (detailMode == 0) {
        // The economy mark is centred on the image's top right corner. With an image 100 wide and
        // a mark 20 wide, it starts at 2 + 100 - 10 = 92 and half of it overhangs. The warning
        // mark below sits wholly inside the bottom right corner.
        if (InEconomyMode(record) && !ecoBitmap.isNull())
            painter.drawPixmap(2 + w - ecoBitmap.width() / 2, y - ecoBitmap.height() / 2,
                               ecoBitmap);
        // A fan alarm counts for the 24-port model only; otherwise the first port with a loop is
        // enough and ends the search.
        bool warn = model == MODEL_24PORT && record.fanAlarm.load() != 0;
        for (int32_t i = 0; i < ports && !warn; ++i)
            warn = record.portStatus[i].loopStatus.load() != 0;
        if (warn && !warningBitmap.isNull())
            painter.drawPixmap(2 + w - warningBitmap.width(), y + h - warningBitmap.height(),
                               warningBitmap);
        return;
    }

    for (int32_t i = 0; i < ports; ++i) {
        // The origins are tile coordinates, not offsets into the image, so a change to the image's
        // position needs new tables too.
        const ARTWORKPOINT origin = model == MODEL_8PORT ? ledOrigins8[static_cast<size_t>(i)]
                                                         : ledOrigins24[static_cast<size_t>(i)];
        const PORTSTATUS& status = record.portStatus[i];
        // A loop takes precedence over the link status: the warning mark replaces the port's LED.
        const QPixmap& mark = status.loopStatus.load() != 0
                                  ? warningBitmap
                                  : LedBitmap(LedImageId(status.linkStatus.load(), i));
        if (!mark.isNull())
            painter.drawPixmap(origin.x, origin.y, mark);
    }
}

// ---- Hit test, clicks ----

int32_t CL2SwitchDlg::HitRectAt(QPoint point, int32_t* port) const
{
    *port = -1;
    // Entry 0 is the collapse area and entry k is port k - 1, so a hit on entry 5 reports port 4.
    // The first match wins, which puts the collapse area ahead of any port it overlaps.
    const TILERECT* rects = ModelCode() == MODEL_8PORT ? hitRects8.data() : hitRects24.data();
    const size_t count = ModelCode() == MODEL_8PORT ? hitRects8.size() : hitRects24.size();
    for (size_t k = 0; k < count; ++k) {
        if (!rects[k].Contains(point))
            continue;
        if (k == 0)
            return HIT_COLLAPSE;
        *port = static_cast<int32_t>(k) - 1;
        return HIT_PORT;
    }
    return HIT_NONE;
}

int32_t CL2SwitchDlg::HitTest(QPoint point, int32_t* port) const
{
    int32_t index = -1;
    int32_t kind = HIT_NONE;
    // Unless the cursor is outside the setting frame nothing is hit, so the popup goes away there.
    // The panel's rectangles are tried before the image as a whole, which would otherwise swallow
    // them.
    if (theApp.IsCursorOutsideSettingFrame() == 1) {
        if (detailMode == 1)
            kind = HitRectAt(point, &index);
        if (kind == HIT_NONE && imageRect.contains(point))
            kind = HIT_BODY;
    }
    if (port)
        *port = index;
    return kind;
}

void CL2SwitchDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void CL2SwitchDlg::OnLButtonUp(QPoint point)
{
    if (ModelCode() == 0 || theApp.IsCursorOutsideSettingFrame() != 1)
        return;
    int32_t port = -1;
    int32_t kind = detailMode == 1 ? HitRectAt(point, &port) : HIT_NONE;
    if (kind == HIT_NONE) {
        if (!imageRect.contains(point))
            return;
        kind = HIT_BODY;
    }
    // The icon expands on a click anywhere in its image; the panel collapses only through its
    // collapse area.
    if (detailMode == 0)
        detailMode = 1;
    else if (kind == HIT_COLLAPSE)
        detailMode = 0;
    else
        return;  // ports and the rest of the panel: nothing
    // The tile keeps its size: no new layout.
    clickGuard = 1;
    // A double click delivers its first release before the double-click event. The guard makes
    // OnLButtonDblClk ignore that event, so opening the panel does not also open a setting screen.
    SetTimer(TIMER_CLICK_GUARD, kClickGuardMs);
    update();
}

void CL2SwitchDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(event->position().toPoint());
    QWidget::mouseDoubleClickEvent(event);
}

void CL2SwitchDlg::OnLButtonDblClk(QPoint point)
{
    if (ModelCode() == 0 || clickGuard != 0 || theApp.IsCursorOutsideSettingFrame() != 1)
        return;
    int32_t port = -1;
    const int32_t kind = detailMode == 1 ? HitRectAt(point, &port) : HIT_NONE;
    // The collapse area is served by the button release in OnLButtonUp, so a double click on it
    // opens nothing.
    if (kind == HIT_COLLAPSE)
        return;
    if (kind == HIT_PORT)
        theApp.OpenSwitchPortScreen(node, port);
    else if (imageRect.contains(point))
        theApp.OpenSwitchEquipScreen(node);
    else
        return;
    // The popup follows the cursor without waiting for the next tick.
    HoverAtCursor();
}

void CL2SwitchDlg::keyPressEvent(QKeyEvent* event)
{
    // Handled keys return without the base call, which would ignore the event and let it travel on
    // to the parent.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        return;
    case Qt::Key_Escape:
        OnCancel();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---- Hover ----

void CL2SwitchDlg::HoverAtCursor()
{
    // Reading the position on each tick, instead of waiting for mouse moves, also catches an image
    // that changes under a resting cursor.
    QPoint cursor;
    if (CPointerTracker::Position(&cursor))
        HoverAt(mapFromGlobal(cursor));
    else
        HoverOff();  // outside the program's windows, so over nothing of the tile
}

void CL2SwitchDlg::HoverOff()
{
    // The popup is told to close with the values it was opened with, so this call has to come
    // before they are cleared. Repeated calls do nothing more.
    if (hoverShown == 1)
        theApp.ShowPopup(0, hoverKind, node, hoverPort, popupAnchor);
    hoverShown = 0;
    hoverKind = POPUP_NONE;
    hoverPort = -1;
    hoverImageRect = QRect();
}

void CL2SwitchDlg::HoverAt(QPoint point)
{
    int32_t port = -1;
    const int32_t hit = HitTest(point, &port);
    if (hit == HIT_NONE) {
        HoverOff();
        return;
    }

    int32_t kind = POPUP_UNIDENTIFIED;
    if (ModelCode() != 0)
        kind = hit == HIT_PORT ? POPUP_PORT : POPUP_SWITCH;
    if (kind != POPUP_PORT)
        port = -1;
    // The hover timer comes here on each tick, so an unchanged target must not show the popup
    // again. Moving from port 3 to port 4 changes only the port and passes; switching between icon
    // and panel is noticed through the image rectangle.
    if (hoverShown == 1 && hoverKind == kind && hoverPort == port && hoverImageRect == imageRect)
        return;

    hoverShown = 1;
    hoverKind = kind;
    hoverPort = port;
    hoverImageRect = imageRect;
    const QRect anchor(mapToGlobal(imageRect.topLeft()), imageRect.size());
    theApp.ShowPopup(1, kind, node, port, anchor);
    popupAnchor = anchor;
}

// ---- Timers ----

void CL2SwitchDlg::SetTimer(int timerId, int periodMs)
{
    // Stopping the old timer first means a repeated call restarts the period and leaves one Qt
    // timer per id.
    KillTimer(timerId);
    qtTimerIds[static_cast<size_t>(timerId - TIMER_HOVER)] = startTimer(periodMs);
}

void CL2SwitchDlg::KillTimer(int timerId)
{
    // Ids index the array from TIMER_HOVER upwards and must stay consecutive. Zero means not
    // running, so stopping a timer twice is harmless.
    int& qtId = qtTimerIds[static_cast<size_t>(timerId - TIMER_HOVER)];
    if (qtId != 0)
        killTimer(qtId);
    qtId = 0;
}

void CL2SwitchDlg::timerEvent(QTimerEvent* event)
{
    // Translates Qt's timer id back to the tile's own; slot 0 is TIMER_HOVER. Ids not found go to
    // the base class.
    for (size_t k = 0; k < qtTimerIds.size(); ++k) {
        if (qtTimerIds[k] != 0 && qtTimerIds[k] == event->timerId()) {
            OnTimer(TIMER_HOVER + static_cast<int>(k));
            return;
        }
    }
    QWidget::timerEvent(event);
}

void CL2SwitchDlg::OnTimer(int timerId)
{
    switch (timerId) {
    case TIMER_HOVER:
        HoverAtCursor();
        break;
    case TIMER_STATUS_POLL:
        if (ModelCode() != 0)
            node->RequestPoll();
        break;
    case TIMER_CLICK_GUARD:
        // Qt timers repeat, so the guard has to stop its own to fire once.
        KillTimer(TIMER_CLICK_GUARD);
        clickGuard = 0;
        break;
    default:
        break;
    }
}

// ---- Messages ----

bool CL2SwitchDlg::event(QEvent* event)
{
    if (event->type() == platform::RepaintEventType()) {
        update();
        return true;
    }
    // Other events must reach QWidget::event, which dispatches them to the paint, mouse, key and
    // timer handlers above.
    switch (platform::MessageOfEventType(event->type())) {
    case UM_REFLECT_BEGIN:
        OnReflectBegin();
        return true;
    case UM_REFLECT_END:
        OnReflectEnd();
        return true;
    default:
        return QWidget::event(event);
    }
}

void CL2SwitchDlg::OnReflectBegin()
{
    if (node)
        node->monitoring = 0;
    // paintEvent washes the image pale while this is set. Polling stays off until OnReflectEnd
    // starts it again.
    reflectShown = 1;
    theApp.OnSwitchStateChanged(nullptr);
    KillTimer(TIMER_STATUS_POLL);
    update();
    theApp.RestoreFocus();
    theApp.RedrawSettingFrame();
}

void CL2SwitchDlg::OnReflectEnd()
{
    reflectShown = 0;
    // The flag is cleared before this test, so the wash ends even if the switch is no longer
    // identified.
    if (ModelCode() == 0)
        return;
    update();
    SWITCHDATA& record = *node->data;
    if (std::list<std::string>* failed = record.failedCommands) {
        // Taking the list out of the record first keeps another end message, handled in the
        // dialog's loop, from showing or deleting it a second time.
        record.failedCommands = nullptr;
        // The setting frame closes first (not while a page's worker runs).
        if (ISettingPages* pages = theApp.settingPages)
            pages->CloseVisibleFrame();
        // The program goes on while the dialog is open: searches, lost-switch
        // checks and the end of the program may remove this switch, and the
        // tile's deferred deletion may run in the dialog's loop. Nothing of
        // this tile is touched after the dialog unless it still exists and
        // still has its switch.
        const QPointer<CL2SwitchDlg> self(this);
        theApp.ShowConfigFailedDialog(record.macText.Get(), failed);
        // The list belongs to this function by now, so it is freed whether or not the tile
        // survived.
        delete failed;
        // The tile is tested first because node is its member and cannot be read once it is
        // deleted.
        if (!self || !node)
            return;
    }
    node->monitoring = 1;
    // Asks at once, since the timer's first tick comes only after a full period.
    node->RequestPoll();
    SetTimer(TIMER_STATUS_POLL, kStatusPollPeriodMs);
    update();
    theApp.OnSwitchStateChanged(node);
    theApp.RestoreFocus();
    theApp.RedrawSettingFrame();
}
