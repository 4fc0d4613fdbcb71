#pragma once
// CInlineFrame: the setting frame, the one window that shows the setting
// pages, a child of the view's content at (150, 25). Drawn as a folder: a
// caption tab 160 pixels wide at the top left with the caption bitmap and
// two caption buttons (roll up, close), and below it the body holding the
// page. Qt child widgets have no non-client area, so the frame paints its own
// tab and border and shapes itself with a mask (the tab alone when rolled
// up, so that clicks where the body was reach the view). A page larger than
// the body gets the frame's own scroll bars; the page moves inside the body.
// The frame also carries the program's busy flag, idle.
// User-interface thread. idle is read from any thread; it becomes 0 only on
// the user-interface thread (a page's StartWorker, the firmware opener), and
// a page's worker writes nothing to it but the 1 of its last act.

#include <QBasicTimer>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>

class CScreen;
class L2SWITCHNODE;
class QScrollBar;

enum : int32_t {
    CAPTION_BUTTON_NORMAL = 0,
    CAPTION_BUTTON_HOT = 2,
    CAPTION_BUTTON_PRESSED = 3,
};

class CInlineFrame : public QWidget {
public:
    // Geometry: the caption (tab) height, the border around the client area
    // (2 blue lines and a white one), the body limits, the frame's place in
    // the view, the scroll step and the visibility margin.
    static constexpr int kCaptionHeight = 25;
    static constexpr int kBorder = 3;
    static constexpr int kTabWidth = 160;
    static constexpr int kMinBodyWidth = 400;
    static constexpr int kMaxBodyWidth = 2000;
    static constexpr int kMinBodyHeight = 50;
    static constexpr int kMaxBodyHeight = 500;
    static constexpr QPoint kOrigin{150, 25};
    static constexpr int kScrollStep = 50;
    static constexpr int kVisibleMargin = 5;
    static constexpr int TIMER_CAPTION_HOVER = 5000;
    static constexpr int kHoverMs = 200;
    static constexpr int IDC_FRAME_VSCROLL = 7000;
    static constexpr int IDC_FRAME_HSCROLL = 7001;
    // Caption buttons in window coordinates (right and bottom excluded).
    static constexpr QRect kRollUpRect{95, 2, 21, 23};
    static constexpr QRect kCloseRect{120, 2, 21, 23};

    explicit CInlineFrame(QWidget* parent);
    ~CInlineFrame() override;

    // Hosts a page (or none): unrolls, sizes the body to the page within the
    // limits, adds scroll bars for a larger page, shows the page and gives
    // it the focus, posts the frame's extent to the view.
    void SetScreen(CScreen* page);
    // Scrolls the hosted page so that rect (page coordinates) lies in the body.
    void EnsureVisible(const QRect& rect);
    // Repaints the frame, its page and its scroll bars.
    void InvalidateAll();
    // WM_CLOSE: ignored while not idle; closes the hosted page, posts the
    // extent (0, 0) and UM_REFOCUS_TOP_PAGE, and hides the frame.
    void OnClose();
    // WM_CLOSE posted: OnClose once control is back in the event loop.
    void PostClose();
    // A fan notification of node (any thread): the hosted equipment page of
    // that switch repaints once the post arrives.
    void PostEquipmentChanged(L2SWITCHNODE* node);
    // The frame's client area (the body and the scroll bars beside it) and
    // the part of it the page is seen through, in frame coordinates.
    QRect ClientRect() const;
    QRect BodyRect() const;
    // The wheel's rule: true when the frame scrolled the page, or the page
    // is neither at the top nor at the bottom (the wheel is used up).
    bool OnMouseWheel(int delta, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // The caption tab, as the mask keeps it, and whether a point of the
    // frame is shown (inside the mask).
    QRect TabRect() const { return QRect(0, 0, kTabWidth, kCaptionHeight); }
    bool IsShownAt(QPoint framePoint) const;
    // Toggles rolled up.
    void ToggleRollUp();

    QScrollBar* VertScrollBar() const { return vertScrollBar; }
    QScrollBar* HorzScrollBar() const { return horzScrollBar; }
    QWidget* BodyWidget() const { return body; }

    int32_t rollUpState = CAPTION_BUTTON_NORMAL;
    int32_t closeState = CAPTION_BUTTON_NORMAL;
    std::array<QPoint, 8> regionPoints{};
    int32_t rolledUp = 0;
    CScreen* screen = nullptr;  // not owned
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t userMoving = 0;
    int32_t closing = 0;
    std::atomic<int32_t> idle{1};

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void UpdateRegion();
    void HoverAt(QPoint point);
    void MovePageBy(int dx, int dy);
    void PostExtent();
    QScrollBar* MakeBar(Qt::Orientation orientation, int id);

    QWidget* body = nullptr;  // clips the page to the body
    QScrollBar* vertScrollBar = nullptr;
    QScrollBar* horzScrollBar = nullptr;
    QBasicTimer hoverTimer;
    QPoint dragOffset;
    std::array<QPixmap, 4> rollUpPictures;
    std::array<QPixmap, 4> closePictures;
    QPixmap captionPicture;
};
