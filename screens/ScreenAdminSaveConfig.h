#pragma once
// The configuration save page of one switch: two lines of explanation, a
// link "settings file" and a button back to the administrator page. A
// release of the left button inside the link rectangle (only there) opens
// the save dialog with the proposed name and writes the switch's stored
// settings to the chosen file: the page stays for another save, or the
// message page names the path that could not be written. The page's texts
// are the same Japanese texts in both languages. No worker.

#include "screens/Screen.h"

#include <QRect>

class CScreenAdminSaveConfig : public CScreen {
public:
    static constexpr int32_t IDC_SAVECFG_BACK = 8001;

    // The link as (left, top, right, bottom): a point is inside when
    // left <= x < right and top <= y < bottom.
    static constexpr SCREENRECT kLink{225, 110, 310, 126};

    QSize PageSize() const override { return QSize(550, 225); }
    std::span<const ScreenControl> Controls() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    void OnCancel() override;

    static bool InLink(QPoint point);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The save dialog and the write: false when the write failed (the
    // message page has replaced this page).
    bool SaveThroughDialog();
};
