#pragma once
// The monitoring settings page: the interval between monitoring cycles and
// the count of unanswered cycles before a switch counts as lost, each 2 to
// 10 in a two-digit edit. OK checks both (the interval first), stores and
// saves them and restarts polling, on the user-interface thread; Cancel and
// Esc go back to the administrator page. No switch, no worker.

#include "screens/Screen.h"

class CScreenAdminControl : public CScreen {
public:
    static constexpr int32_t IDC_ADMINCTL_INTERVAL = 8000;
    static constexpr int32_t IDC_ADMINCTL_COUNT = 8001;
    static constexpr int32_t IDC_ADMINCTL_OK = 8002;
    static constexpr int32_t IDC_ADMINCTL_CANCEL = 8003;

    QSize PageSize() const override { return QSize(445, 160); }
    std::span<const ScreenControl> Controls() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    void OnCancel() override;
};
