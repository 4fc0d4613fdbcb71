/*
 * Hosts one page at a time in a movable child widget shaped as a caption tab on top of a bordered
 * body. SetScreen fits the body to the page, adds scroll bars for what exceeds the largest body
 * and resets the scroll state. The bars, the wheel and EnsureVisible then move the page inside the
 * body, with scrollX and scrollY as its offset. The mouse handlers and a hover timer run the two
 * caption buttons and the drag. Close requests and equipment notices are posted to the frame and
 * come back through event(). SetScreen, user moves and OnClose report the frame's extent to
 * theApp.
 */
#include "screens/InlineFrame.h"

#include "app/App.h"
#include "platform/UserMessages.h"
#include "mainwnd/ArtworkIds.h"
#include "mainwnd/DrawHelpers.h"
#include "platform/PostMessage.h"
#include "screens/Screen.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

// WM_CLOSE posted to the frame.
constexpr uint32_t kPostedClose = 0x0010;
// A fan notification for the hosted page (wParam the switch node).
constexpr uint32_t kPostedEquipmentChanged = 0x0011;
constexpr QRgb kBorderBlue = RGB(148, 161, 224);

// The picture of a state: 0 normal, 1 red, 2 hot, 3 pressed.
std::array<QPixmap, 4> LoadPictures(int normal, int red, int hot, int pressed)
{
    // The order here is the state number that DrawCaptionButton uses as its index.
    return {QPixmap(ArtworkPath(normal)), QPixmap(ArtworkPath(red)), QPixmap(ArtworkPath(hot)),
            QPixmap(ArtworkPath(pressed))};
}

void DrawCaptionButton(QPainter& painter, int32_t state, const std::array<QPixmap, 4>& pictures,
                       QPoint at)
{
    // A state without a picture draws nothing; the check also keeps the index inside the array.
    if (state < 0 || state > 3)
        return;
    painter.drawPixmap(at, pictures[static_cast<size_t>(state)]);
}

}  // namespace

CInlineFrame::CInlineFrame(QWidget* parent)
    : QWidget(parent),
      rollUpPictures(
          LoadPictures(IDB_ROLLUP_NORMAL, IDB_ROLLUP_RED, IDB_ROLLUP_HOT, IDB_ROLLUP_PRESSED)),
      closePictures(
          LoadPictures(IDB_CLOSE_NORMAL, IDB_CLOSE_RED, IDB_CLOSE_HOT, IDB_CLOSE_PRESSED)),
      captionPicture(ArtworkPath(IDB_SETTING_CAPTION))
{
    setObjectName(QStringLiteral("settingFrame"));
    // Without tracking, move events come only while a button is held, and HoverAt would never see
    // a plain hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // The page becomes a child of this widget, which clips it: scrolling is just moving the page
    // under that clip.
    body = new QWidget(this);
    body->setObjectName(QStringLiteral("settingFrameBody"));
    body->setAutoFillBackground(true);
    QPalette white = body->palette();
    white.setColor(QPalette::Window, QColor(255, 255, 255));
    body->setPalette(white);
    // The dialog template's size until a page is hosted.
    resize(441 + 2 * kBorder, 327 + kCaptionHeight + 2 * kBorder);
    // An explicit hide keeps the frame hidden when its parent is shown later. SetScreen does not
    // show it either.
    hide();
}

CInlineFrame::~CInlineFrame()
{
    // The pages go with the frame as its children: their workers end first.
    for (CScreen* page : body->findChildren<CScreen*>(Qt::FindDirectChildrenOnly)) {
        // This loop takes the pages from the body's children, so one that is no longer the current
        // screen is stopped as well. The back pointer is cleared because Qt deletes the children
        // only after this destructor body has run.
        page->StopWorker();
        page->frame = nullptr;
    }
    screen = nullptr;
}

QRect CInlineFrame::ClientRect() const
{
    return QRect(kBorder, kCaptionHeight + kBorder, width() - 2 * kBorder,
                 height() - kCaptionHeight - 2 * kBorder);
}

QRect CInlineFrame::BodyRect() const
{
    return body->geometry();
}

QScrollBar* CInlineFrame::MakeBar(Qt::Orientation orientation, int id)
{
    auto* bar = new QScrollBar(orientation, this);
    bar->setObjectName(id == IDC_FRAME_VSCROLL ? QStringLiteral("frameVScroll")
                                               : QStringLiteral("frameHScroll"));
    // A click on a bar must not take the keyboard focus from the page's field.
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setSingleStep(kScrollStep);
    bar->setPageStep(kScrollStep);
    const bool vertical = orientation == Qt::Vertical;
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this, bar, vertical](int value) {
        // The offsets are the negated bar value. With scrollY -20 and a new value of 50, current
        // is 20, the page moves by 20 - 50 = -30 and scrollY becomes -50.
        const int current = vertical ? -scrollY : -scrollX;
        if (value == current)
            return;
        MovePageBy(vertical ? 0 : current - value, vertical ? current - value : 0);
        (vertical ? scrollY : scrollX) = -value;
        (void)bar;
    });
    return bar;
}

void CInlineFrame::SetScreen(CScreen* page)
{
    // A rolled-up frame is opened first, since otherwise the mask would hide the new page.
    if (rolledUp == 1) {
        rolledUp = 0;
        UpdateRegion();
    }
    // The earlier page is neither hidden nor deleted here.
    screen = page;
    scrollX = 0;
    scrollY = 0;

    // Without a page the frame's present size stands in for the page size.
    const QSize pageSize = page ? page->size() : size();
    const int w = pageSize.width();
    const int h = pageSize.height();
    const int bodyW = std::clamp(w, kMinBodyWidth, kMaxBodyWidth);
    const int bodyH = std::clamp(h, kMinBodyHeight, kMaxBodyHeight);
    int clientW = bodyW;
    int clientH = bodyH;
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QPoint client(kBorder, kCaptionHeight + kBorder);

    if (w > kMaxBodyWidth) {
        if (!horzScrollBar)
            horzScrollBar = MakeBar(Qt::Horizontal, IDC_FRAME_HSCROLL);
        // Range and value are reset with signals blocked, so that the valueChanged handler does
        // not move the page in the middle of the set-up.
        QSignalBlocker quiet(horzScrollBar);
        // The range is the part that does not fit: a page 100 pixels wider than kMaxBodyWidth
        // scrolls from 0 to 100.
        horzScrollBar->setRange(0, w - kMaxBodyWidth);
        horzScrollBar->setValue(0);
        horzScrollBar->setEnabled(true);
        horzScrollBar->setGeometry(client.x(), client.y() + bodyH, bodyW, barExtent);
        horzScrollBar->show();
        // The bar lies below the body, not over it, so the frame grows by its thickness and the
        // body keeps its full height.
        clientH += barExtent;
    } else if (horzScrollBar) {
        // The bar is kept for a later page, so a non-null pointer does not mean it is in use;
        // OnMouseWheel therefore also tests isHidden.
        horzScrollBar->hide();
    }
    if (h > kMaxBodyHeight) {
        if (!vertScrollBar)
            vertScrollBar = MakeBar(Qt::Vertical, IDC_FRAME_VSCROLL);
        QSignalBlocker quiet(vertScrollBar);
        vertScrollBar->setRange(0, h - kMaxBodyHeight);
        vertScrollBar->setValue(0);
        vertScrollBar->setEnabled(true);
        vertScrollBar->setGeometry(client.x() + bodyW, client.y(), barExtent, bodyH);
        vertScrollBar->show();
        clientW += barExtent;
    } else if (vertScrollBar) {
        vertScrollBar->hide();
    }

    body->setGeometry(client.x(), client.y(), bodyW, bodyH);
    // Each new page puts the frame back at kOrigin, wherever the user had dragged it.
    setGeometry(kOrigin.x(), kOrigin.y(), clientW + 2 * kBorder,
                clientH + kCaptionHeight + 2 * kBorder);
    // Needed besides the call in resizeEvent: Qt sends no resize event for an unchanged size and
    // delays it for a hidden widget.
    UpdateRegion();

    if (page) {
        if (page->parentWidget() != body)
            page->setParent(body);
        // setParent hides a widget, so show() must follow it.
        page->move(0, 0);
        page->show();
        page->RestoreFocus();
    }
    PostExtent();
    closing = 0;
    update();
}

void CInlineFrame::PostExtent()
{
    // Right and bottom edges in the parent's coordinates, exclusive: x 10 and width 400 give 410,
    // where QRect::right() would give 409.
    const QRect frameRect = geometry();
    theApp.PostSettingFrameExtent(frameRect.x() + frameRect.width(),
                                  frameRect.y() + frameRect.height());
}

// Moves the page alone; the caller has to bring scrollX, scrollY and the bar into step.
void CInlineFrame::MovePageBy(int dx, int dy)
{
    if (screen && (dx != 0 || dy != 0))
        screen->move(screen->pos() + QPoint(dx, dy));
}

void CInlineFrame::EnsureVisible(const QRect& rect)
{
    if (!screen)
        return;
    // rect is in page coordinates; adding scrollX or scrollY turns it into body coordinates. When
    // both sides stick out, the left or top edge wins.
    const int cw = body->width();
    const int ch = body->height();
    const int left = rect.left();
    const int right = rect.left() + rect.width();
    const int top = rect.top();
    const int bottom = rect.top() + rect.height();
    int dx = 0;
    if (left + scrollX < 0)
        dx = kVisibleMargin - left - scrollX;
    else if (right + scrollX > cw)
        dx = cw - scrollX - right - kVisibleMargin;
    // Example: with a body 300 high, scrollY 0 and bottom at 350, dy is 300 - 0 - 350 less the
    // margin, so the page moves up by 50 plus the margin.
    int dy = 0;
    if (top + scrollY < 0)
        dy = kVisibleMargin - top - scrollY;
    else if (bottom + scrollY > ch)
        dy = ch - scrollY - bottom - kVisibleMargin;
    if (dx == 0 && dy == 0)
        return;
    MovePageBy(dx, dy);
    if (horzScrollBar) {
        // The page has already been moved above; an unblocked setValue would make the bar's
        // handler move it a second time.
        QSignalBlocker quiet(horzScrollBar);
        horzScrollBar->setValue(horzScrollBar->value() - dx);
        scrollX += dx;
    }
    if (vertScrollBar) {
        QSignalBlocker quiet(vertScrollBar);
        vertScrollBar->setValue(vertScrollBar->value() - dy);
        scrollY += dy;
    }
}

bool CInlineFrame::OnMouseWheel(int delta, Qt::MouseButtons buttons,
                                Qt::KeyboardModifiers modifiers)
{
    if (buttons != Qt::NoButton || modifiers != Qt::NoModifier || !vertScrollBar ||
        vertScrollBar->isHidden())
        return false;
    // A wheel notch is 120 units. The integer division turns anything smaller into no step.
    const int step = (delta / 120) * kScrollStep;
    const int current = vertScrollBar->value();
    const int next = std::clamp(current - step, vertScrollBar->minimum(), vertScrollBar->maximum());
    if (next != current) {
        // Signals are on here: the bar's handler moves the page and updates scrollY.
        vertScrollBar->setValue(next);
        return true;
    }
    // Reached when the bar did not move. At either end the answer is false and the wheel goes on
    // to the view; between the ends, as after a delta of 60, it is true and the wheel stops here.
    return current > vertScrollBar->minimum() && current < vertScrollBar->maximum();
}

void CInlineFrame::wheelEvent(QWheelEvent* event)
{
    if (OnMouseWheel(event->angleDelta().y(), event->buttons(), event->modifiers()))
        event->accept();
    else
        event->ignore();  // the view scrolls
}

void CInlineFrame::InvalidateAll()
{
    update();
    if (screen)
        screen->update();
    if (horzScrollBar)
        horzScrollBar->update();
    if (vertScrollBar)
        vertScrollBar->update();
}

void CInlineFrame::UpdateRegion()
{
    const int w = width();
    const int h = height();
    const int c = kCaptionHeight;
    // The first four points outline the tab, the last four the rectangle below the caption. Rolled
    // up, only the tab stays in the mask.
    regionPoints = {QPoint(0, 0), QPoint(kTabWidth, 0), QPoint(kTabWidth, c), QPoint(0, c),
                    QPoint(0, c), QPoint(w, c),         QPoint(w, h),         QPoint(0, h)};
    QRegion shape(QPolygon(QList<QPoint>(regionPoints.begin(), regionPoints.begin() + 4)));
    if (rolledUp == 0)
        shape += QRegion(QPolygon(QList<QPoint>(regionPoints.begin() + 4, regionPoints.end())));
    setMask(shape);
}

bool CInlineFrame::IsShownAt(QPoint framePoint) const
{
    // The mask decides, not the geometry: the strip right of the tab, and the body while rolled
    // up, count as not shown.
    return isVisible() && mask().contains(framePoint);
}

void CInlineFrame::ToggleRollUp()
{
    // Only the mask changes. geometry() keeps the full size, which is why moveEvent works out the
    // extent of a rolled-up frame from the tab.
    rolledUp = rolledUp == 1 ? 0 : 1;
    UpdateRegion();
}

void CInlineFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateRegion();
}

void CInlineFrame::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Moves made by the program are not reported from here; SetScreen posts the extent itself.
    if (!isVisible() || userMoving != 1)
        return;
    const QRect frameRect = geometry();
    if (rolledUp == 1)
        theApp.PostSettingFrameExtent(frameRect.x() + kTabWidth, frameRect.y() + kCaptionHeight);
    else
        PostExtent();
}

void CInlineFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const int c = kCaptionHeight;
    // The client area beside the body (the corner between the bars) is white.
    painter.fillRect(ClientRect(), QColor(255, 255, 255));
    // The body's border: two blue lines and a white one inside them.
    const QColor lines[3] = {QColor(kBorderBlue), QColor(kBorderBlue), QColor(255, 255, 255)};
    for (int k = 0; k < 3; ++k) {
        painter.setPen(lines[k]);
        painter.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, hence the
        // -1: for w 100 and k 0 the line runs from x 0 to 99.
        painter.drawRect(QRect(k, c + k, w - 2 * k, h - c - 2 * k).adjusted(0, 0, -1, -1));
    }
    painter.fillRect(QRect(0, 0, std::min(kTabWidth, w - c - 54), c), QColor(kBorderBlue));
    painter.drawPixmap(0, 0, captionPicture);
    DrawCaptionButton(painter, rollUpState, rollUpPictures, kRollUpRect.topLeft());
    if (idle.load() == 1)
        DrawCaptionButton(painter, closeState, closePictures, kCloseRect.topLeft());
}

void CInlineFrame::HoverAt(QPoint point)
{
    const int32_t rollUpHover =
        kRollUpRect.contains(point) ? CAPTION_BUTTON_HOT : CAPTION_BUTTON_NORMAL;
    if (rollUpHover != rollUpState) {
        rollUpState = rollUpHover;
        update(kRollUpRect);
        // The timer starts when a button turns hot, because move events stop once the pointer has
        // left the frame; timerEvent then notices the departure.
        if (rollUpHover == CAPTION_BUTTON_HOT)
            hoverTimer.start(kHoverMs, this);
        // One button changes per call, so the close button is looked at on the next move.
        return;
    }
    if (idle.load() != 1)
        return;
    const int32_t closeHover =
        kCloseRect.contains(point) ? CAPTION_BUTTON_HOT : CAPTION_BUTTON_NORMAL;
    if (closeHover != closeState) {
        closeState = closeHover;
        update(kCloseRect);
        if (closeHover == CAPTION_BUTTON_HOT)
            hoverTimer.start(kHoverMs, this);
    }
}

void CInlineFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != hoverTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (rollUpState != CAPTION_BUTTON_HOT && closeState != CAPTION_BUTTON_HOT) {
        hoverTimer.stop();
        return;
    }
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    if (rollUpState == CAPTION_BUTTON_HOT) {
        if (kRollUpRect.contains(cursor))
            return;
        rollUpState = CAPTION_BUTTON_NORMAL;
        update(kRollUpRect);
        hoverTimer.stop();
        return;
    }
    // While idle is not 1 the state is left as it is and the timer keeps running, so the test is
    // repeated later.
    if (kCloseRect.contains(cursor) || idle.load() != 1)
        return;
    closeState = CAPTION_BUTTON_NORMAL;
    update(kCloseRect);
    hoverTimer.stop();
}

void CInlineFrame::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !TabRect().contains(point)) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (kRollUpRect.contains(point)) {
        rollUpState = CAPTION_BUTTON_PRESSED;
        update(kRollUpRect);
    } else if (kCloseRect.contains(point) && idle.load() == 1) {
        closeState = CAPTION_BUTTON_PRESSED;
        update(kCloseRect);
    } else if (!kCloseRect.contains(point)) {
        // A press on the close button while idle is not 1 does not get here: it is accepted but
        // starts no drag.
        userMoving = 1;
        dragOffset = point;
        raise();
    }
    event->accept();
}

void CInlineFrame::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (userMoving == 1 && (event->buttons() & Qt::LeftButton)) {
        // Keeps the grabbed point under the pointer: a frame at (100, 50) grabbed at (30, 10),
        // with the pointer now at frame point (45, 10), goes to (145, 60) - (30, 10) = (115, 50).
        QPoint next = mapToParent(point) - dragOffset;
        // The frame cannot leave the parent's left or top edge; right and bottom are not limited.
        next.setX(std::max(0, next.x()));
        next.setY(std::max(0, next.y()));
        move(next);
        event->accept();
        return;
    }
    HoverAt(point);
    QWidget::mouseMoveEvent(event);
}

void CInlineFrame::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The end of a drag is tested first, so releasing over a button then does not press it.
    if (userMoving == 1) {
        userMoving = 0;
    } else if (kRollUpRect.contains(point)) {
        rollUpState = CAPTION_BUTTON_HOT;
        update(kRollUpRect);
        ToggleRollUp();
    } else if (kCloseRect.contains(point) && idle.load() == 1) {
        closeState = CAPTION_BUTTON_HOT;
        update(kCloseRect);
        PostClose();
    }
    event->accept();
}

void CInlineFrame::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click on the tab is two clicks (no maximise on a child frame).
    event->accept();
}

void CInlineFrame::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();  // Esc or Enter on the frame itself does nothing
        return;
    }
    QWidget::keyPressEvent(event);
}

void CInlineFrame::PostClose()
{
    // Posted rather than called, so the frame closes after the running mouse handler has returned.
    platform::PostMessage(this, kPostedClose);
}

void CInlineFrame::PostEquipmentChanged(L2SWITCHNODE* node)
{
    // The node travels as a number; event() only compares it with the hosted page's node and does
    // not read through it.
    platform::PostMessage(this, kPostedEquipmentChanged, reinterpret_cast<uintptr_t>(node));
}

bool CInlineFrame::event(QEvent* event)
{
    const uint32_t message = platform::MessageOfEventType(event->type());
    if (message == kPostedClose) {
        OnClose();
        return true;
    }
    if (message == kPostedEquipmentChanged) {
        // The page may have been changed or closed since the message was posted, so everything is
        // checked on delivery. A notice that no longer fits is swallowed.
        const auto* posted = dynamic_cast<const platform::MessageEvent*>(event);
        if (posted && screen && isVisible() && theApp.networkStopping.load() == 0 &&
            reinterpret_cast<uintptr_t>(screen->switchNode) == posted->wParam)
            screen->OnEquipmentChanged();
        return true;
    }
    return QWidget::event(event);
}

void CInlineFrame::OnClose()
{
    // A close request that arrives while idle is 0 is dropped, not kept for later.
    if (idle.load() == 0)
        return;
    if (CScreen* page = screen) {
        // Cleared before the page's OnClose runs, so that calls back into the frame find no hosted
        // page.
        screen = nullptr;
        page->OnClose();
    }
    theApp.PostSettingFrameExtent(0, 0);
    platform::PostMessage(theApp.messageTarget.load(), UM_REFOCUS_TOP_PAGE,
                          reinterpret_cast<uintptr_t>(this));
    // Stays set until the next SetScreen; the frame is hidden, not deleted, and can host another
    // page.
    closing = 1;
    hide();
}
