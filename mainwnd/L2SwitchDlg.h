#pragma once
// The tile of one managed switch on the top page: the switch as a small icon
// (icon mode) or as its front panel with one LED per port (detail mode), with
// the energy-saving leaf and the warning mark. It reports the hovered element
// to the popup, expands and collapses on a click, opens the switch's pages on
// a double-click, asks the switch's worker for a status poll every minute and
// follows the start and end of a settings reflection.
// Threads: user-interface thread only. It reads the node's record without a
// lock: every value read is one 32-bit integer, and the node's writers (its
// worker, the capture thread) post a repaint after a change.

#include "mainwnd/ArtworkIds.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>

class L2SWITCHNODE;
class QLabel;
class QPainter;

// A hit rectangle in tile client pixels; right and bottom lie outside it.
struct TILERECT {
    int left;
    int top;
    int right;
    int bottom;

    constexpr bool Contains(QPoint point) const
    {
        return point.x() >= left && point.x() < right && point.y() >= top && point.y() < bottom;
    }
};

// The ports' hit rectangles of the 24-port panel, port 1 first.
inline constexpr std::array<TILERECT, 24> portHitRects24 = {{
    {140, 26, 161, 43}, {140, 46, 161, 63}, {168, 26, 189, 43}, {168, 46, 189, 63},
    {196, 26, 217, 43}, {196, 46, 217, 63}, {223, 26, 244, 43}, {223, 46, 244, 63},
    {264, 26, 293, 43}, {264, 46, 293, 63}, {291, 26, 320, 43}, {291, 46, 320, 63},
    {318, 26, 347, 43}, {318, 46, 347, 63}, {345, 26, 374, 43}, {345, 46, 374, 63},
    {385, 26, 414, 43}, {385, 46, 414, 63}, {412, 26, 441, 43}, {412, 46, 441, 63},
    {439, 26, 468, 43}, {439, 46, 468, 63}, {468, 26, 493, 43}, {468, 46, 496, 63},
}};

// Per model: the collapse button first, then one rectangle per port. The
// 8-port table is the first eight ports with the 8-port collapse button.
template <std::size_t Ports>
constexpr std::array<TILERECT, Ports + 1> MakeHitRects(TILERECT collapse)
{
    std::array<TILERECT, Ports + 1> rects{};
    rects[0] = collapse;
    for (std::size_t i = 0; i < Ports; ++i)
        rects[i + 1] = portHitRects24[i];
    return rects;
}
inline constexpr std::array<TILERECT, 9> hitRects8 = MakeHitRects<8>({255, 15, 276, 36});
inline constexpr std::array<TILERECT, 25> hitRects24 = MakeHitRects<24>({502, 15, 523, 36});

// The switch image of a model code in icon and in detail mode.
struct TILEIMAGEROW {
    int32_t modelCode;
    int iconImageId;
    int panelImageId;
};
inline constexpr TILEIMAGEROW tileImages[] = {
    {1, IDB_ICON_8PORT, IDB_PANEL_8PORT},
    {2, IDB_ICON_24PORT, IDB_PANEL_24PORT},
};
inline constexpr TILEIMAGEROW tileImageUnknown = {0, IDB_UNKNOWN_SWITCH, IDB_UNKNOWN_SWITCH};
constexpr const TILEIMAGEROW& TileImagesOf(int32_t modelCode)
{
    for (const TILEIMAGEROW& row : tileImages)
        if (row.modelCode == modelCode)
            return row;
    return tileImageUnknown;
}

// The LED of a link status, per row: ports with an even 0-based index sit in
// the top row. Any status not listed shows no link.
struct LEDROW {
    int32_t linkStatus;
    int lowerId;
    int upperId;
};
inline constexpr LEDROW ledRows[] = {
    {6, IDB_LED_LOWER_1000, IDB_LED_UPPER_1000}, {5, IDB_LED_LOWER_100, IDB_LED_UPPER_100},
    {4, IDB_LED_LOWER_100, IDB_LED_UPPER_100},   {3, IDB_LED_LOWER_10, IDB_LED_UPPER_10},
    {2, IDB_LED_LOWER_10, IDB_LED_UPPER_10},
};
inline constexpr LEDROW ledRowDown = {0, IDB_LED_LOWER_DOWN, IDB_LED_UPPER_DOWN};
constexpr int LedImageId(int32_t linkStatus, int32_t portIndex)
{
    const LEDROW* row = &ledRowDown;
    for (const LEDROW& candidate : ledRows)
        if (candidate.linkStatus == linkStatus)
            row = &candidate;
    return portIndex % 2 == 0 ? row->upperId : row->lowerId;
}

class CL2SwitchDlg : public QWidget {
public:
    // Layout: 539 x 55 dialog units.
    static constexpr int kTemplateWidthDu = 539;
    static constexpr int kTemplateHeightDu = 55;
    static constexpr int kHiddenStaticId = 1005;  // IDC_TILE_HIDDEN

    enum HitKind : int32_t { HIT_NONE = 0, HIT_BODY = 1, HIT_PORT = 2, HIT_COLLAPSE = 3 };
    enum TimerId : int { TIMER_HOVER = 5000, TIMER_STATUS_POLL = 5001, TIMER_CLICK_GUARD = 5002 };
    static constexpr int kHoverPeriodMs = 100;
    static constexpr int kStatusPollPeriodMs = 60000;
    // Opacity of the pale wash over a busy switch's image.
    static constexpr int kBusyWashAlpha = 150;
    static constexpr int kClickGuardMs = 500;

    // Parent: the top dialog. Node and view null, icon mode, no popup.
    explicit CL2SwitchDlg(QWidget* parent = nullptr);
    ~CL2SwitchDlg() override;
    CL2SwitchDlg(const CL2SwitchDlg&) = delete;
    CL2SwitchDlg& operator=(const CL2SwitchDlg&) = delete;

    // Makes the tile's window from its template as a child of parent (hidden)
    // and initialises it; node and view are set before.
    bool Create(QWidget* parent);

    // Lets go of the node before the tile is destroyed: timers stopped, node
    // and view null, hidden. The removal calls it as the node goes; the tile
    // is then deleted once control is back in the event loop (it may be in
    // one of its own handlers).
    void Detach();

    void ShowIcon();
    void ShowDetail();
    // The element under a point in tile client pixels; the port index goes
    // to port (-1 unless HIT_PORT).
    int32_t HitTest(QPoint point, int32_t* port) const;
    // One hover step for a cursor at point (tile client pixels).
    void HoverAt(QPoint point);

    // ---- State of the tile ----
    L2SWITCHNODE* node = nullptr;
    QObject* view = nullptr;  // receives UM_RELAYOUT
    int32_t detailMode = 0;
    int32_t clickGuard = 0;
    int32_t iconImageId = IDB_UNKNOWN_SWITCH;
    int32_t panelImageId = IDB_UNKNOWN_SWITCH;
    QRect imageRect;  // empty until painted
    int32_t hoverShown = 0;
    int32_t hoverKind;  // POPUP_NONE at construction
    int32_t hoverPort = -1;
    QRect hoverImageRect;
    QRect popupAnchor;  // screen pixels
    QPixmap ecoBitmap;
    QPixmap warningBitmap;
    std::array<QPixmap, 8> ledBitmaps;  // ids 156 to 163
    QLabel* hiddenStatic = nullptr;
    int32_t reflectShown = 0;  // 1 between UM_REFLECT_BEGIN and UM_REFLECT_END

protected:
    virtual bool OnInitDialog();
    void OnPaint(QPainter& painter);
    void OnLButtonUp(QPoint point);
    void OnLButtonDblClk(QPoint point);
    void OnTimer(int timerId);
    void OnReflectBegin();
    void OnReflectEnd();
    // Enter and Esc do nothing.
    void OnOK() {}
    void OnCancel() {}

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Numbered timers on Qt's: each id is restarted by SetTimer.
    void SetTimer(int timerId, int periodMs);
    void KillTimer(int timerId);
    int32_t ModelCode() const;
    int32_t PortCount() const;
    // The first hit rectangle of the model containing the point: HIT_COLLAPSE,
    // HIT_PORT (port set) or HIT_NONE.
    int32_t HitRectAt(QPoint point, int32_t* port) const;
    // The hover step at the cursor's current place.
    void HoverAtCursor();
    // The hover step for a pointer over nothing of the tile: hides its popup.
    void HoverOff();
    const QPixmap& LedBitmap(int id) const;

    std::array<int, 3> qtTimerIds{};  // by timer id - TIMER_HOVER; 0 when stopped
};
