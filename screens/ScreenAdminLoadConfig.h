#pragma once
// The configuration load page of one switch: a path edit with Refer (the
// file-open dialog), OK and Cancel. OK reads the file for this switch only,
// replaces and saves its stored settings with its identity kept and asks the
// switch to take them: the restart notice, or the message page when the file
// cannot be read or the switch refuses. Cancel and Esc go back to the
// administrator page. No worker.

#include "screens/Screen.h"

class CScreenAdminLoadConfig : public CScreen {
public:
    static constexpr int32_t IDC_LOADCFG_PATH = 8001;
    static constexpr int32_t IDC_LOADCFG_REFER = 8002;
    static constexpr int32_t IDC_LOADCFG_OK = 8003;
    static constexpr int32_t IDC_LOADCFG_CANCEL = 8004;

    QSize PageSize() const override { return QSize(450, 200); }
    std::span<const ScreenControl> Controls() const override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    void OnCancel() override;

private:
    void OnClickedRefer();
    void OnClickedOk();
};
