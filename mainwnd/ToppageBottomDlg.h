#pragma once
// The bottom dialog of the top page, placed below the last tile: the port
// status legend and the Reload and Close buttons. User-interface thread only.

#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

class CToppageBottomDlg : public QWidget {
public:
    // Layout: 539 x 150 dialog units, and its control ids.
    static constexpr int kTemplateWidth = 539;
    static constexpr int kTemplateHeight = 150;
    static constexpr int IDC_BOTTOM_RELOAD = 1006;
    static constexpr int IDC_BOTTOM_CLOSE = 1007;
    static constexpr int IDC_BOTTOM_LEGEND_1000 = 1013;
    static constexpr int IDC_BOTTOM_LEGEND_100 = 1014;
    static constexpr int IDC_BOTTOM_LEGEND_10 = 1015;
    static constexpr int IDC_BOTTOM_LEGEND_DOWN = 1016;

    explicit CToppageBottomDlg(QWidget* parent = nullptr);
    ~CToppageBottomDlg() override;

    // Creates the controls from the template, as a child of parent (the top
    // dialog), and initialises the dialog.
    bool Create(QWidget* parent);

    virtual void RestoreFocus();
    // Scrolls the view so that rect (view client coordinates) is visible with
    // a 5-pixel margin.
    void ScrollIntoView(const QRect& rect);

    std::array<QPixmap, 4> legendBitmaps;  // bitmaps 160, 161, 162, 163
    QWidget* view = nullptr;               // target of layout requests; set by the view
    QPushButton* focusButton = nullptr;    // Reload, Close or null
    int32_t language = 0;
    // Legend statics 1016, 1015, 1014, 1013, then the buttons.
    QLabel* legendDown = nullptr;
    QLabel* legend10 = nullptr;
    QLabel* legend100 = nullptr;
    QLabel* legend1000 = nullptr;
    QPushButton* reloadButton = nullptr;  // 1006
    QPushButton* closeButton = nullptr;   // 1007

    virtual bool OnInitDialog();
    void OnPaint();
    void OnClickedReload();
    void OnClickedClose();
    void OnSetFocusReload();
    void OnSetFocusClose();
    void OnFocusButton(uintptr_t wParam);
    bool PreTranslateKey(QPushButton* button, int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
