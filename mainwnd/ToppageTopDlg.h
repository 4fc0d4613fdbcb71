#pragma once
// The top dialog of the top page: stretched over the view's whole scroll
// area, it draws the two-line description and the separator, carries the
// "view all" buttons and the PC picture (hover: the application popup;
// double-click: the administrator page), and is the parent of the tiles, the
// bottom dialog and the popup. User-interface thread only.

#include <QBasicTimer>
#include <QRect>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;

// Keyboard steps of the top page's button ring.
inline constexpr int32_t STEP_NONE = 0;
inline constexpr int32_t STEP_BACK = 1;
inline constexpr int32_t STEP_FORWARD = 2;

// Tab (Shift+Tab back), Left and Up back, Right and Down forward.
int32_t GetFocusStep(int key, Qt::KeyboardModifiers modifiers);

// The focus ring over the two buttons of a top-page dialog: a step back from
// the first or forward from the second leaves the dialog for the given focus
// position; a step between them moves the focus and the default look. True
// when the key was handled.
bool StepFocusBetweenButtons(QPushButton* button, int32_t step, QPushButton* first,
                             QPushButton* second, int32_t positionBeforeFirst,
                             int32_t positionAfterSecond);

class CToppageTopDlg : public QWidget {
public:
    // Layout: 539 x 100 dialog units, and its control ids.
    static constexpr int kTemplateWidth = 539;
    static constexpr int kTemplateHeight = 100;
    static constexpr int IDC_TOP_VIEW_ALL_DETAIL = 1001;
    static constexpr int IDC_TOP_VIEW_ALL_ICONS = 1002;
    static constexpr int IDC_TOP_PC_PICTURE = 1003;
    static constexpr int IDC_TOP_SAVE_SEND_LOG = 1009;
    static constexpr int IDC_TOP_SAVE_RECV_LOG = 1010;
    static constexpr int IDC_TOP_DEBUG_DATA1 = 1017;
    static constexpr int TIMER_HOVER = 5000;
    static constexpr int kHoverIntervalMs = 100;

    explicit CToppageTopDlg(QWidget* parent = nullptr);
    ~CToppageTopDlg() override;

    // Creates the controls from the template and initialises the dialog
    // (the window exists from construction; this is the dialog's creation).
    bool Create(QWidget* parent);

    // Own virtual operation: the focus to the remembered button, else to
    // the dialog itself.
    virtual void RestoreFocus();

    // Scrolls the view so that rect (top-dialog client coordinates, which are
    // the view's content coordinates) is visible with a 5-pixel margin.
    void ScrollIntoView(const QRect& rect);

    // The controls, bound to their template ids.
    QPushButton* viewAllDetailButton = nullptr;  // 1001
    QPushButton* viewAllIconsButton = nullptr;   // 1002
    QLabel* pcPicture = nullptr;                 // 1003
    QRect pcPictureRect;                         // dialog client coordinates
    int32_t pcPopupShown = 0;
    QPushButton* focusButton = nullptr;  // 1001, 1002 or null
    int32_t sendLogChecked = 0;
    int32_t recvLogChecked = 0;
    QCheckBox* sendLogCheck = nullptr;  // 1009, never shown
    QCheckBox* recvLogCheck = nullptr;  // 1010, never shown
    QLabel* debugData[5] = {};          // 1017 .. 1021, shown only by UM_DEBUG_DATA1..5

    // Message handlers (called from the Qt overrides below).
    virtual bool OnInitDialog();
    void OnPaint();
    void OnTimer(int timerId);
    void OnLButtonDblClk(const QPoint& point);
    void OnDblClkPcPicture();
    void OnClickedViewAllDetail();
    void OnClickedViewAllIcons();
    void OnSetFocusViewAllDetail();
    void OnSetFocusViewAllIcons();
    void OnFocusButton(uintptr_t wParam);
    // PreTranslateMessage of a key press on one of the buttons: true when
    // the key was consumed.
    bool PreTranslateKey(QPushButton* button, int key, Qt::KeyboardModifiers modifiers);
    intptr_t OnDebugData(uint32_t message, uintptr_t wParam, intptr_t lParam);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QBasicTimer hoverTimer;
};
