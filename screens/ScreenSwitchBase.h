#pragma once
// CScreenSwitchBase: the basic functions of one port - port use, automatic
// cross/straight detection, speed and duplex, link speed downshift, flow
// control and the port's part in loop detection. The controls are filled
// from the switch's record in use; OK sends the six settings in order and
// stops at the first failure. User-interface thread, RunSetting on the
// page's worker.

#include "screens/PortScreen.h"

class CScreenSwitchBase : public CPortScreen {
public:
    static constexpr int32_t IDC_BASE_PORT_USE = 8000;
    static constexpr int32_t IDC_BASE_PORT_NOT_USE = 8001;
    static constexpr int32_t IDC_BASE_AUTOCROSS_USE = 8002;
    static constexpr int32_t IDC_BASE_AUTOCROSS_NOT_USE = 8003;
    static constexpr int32_t IDC_BASE_DOWNSHIFT_USE = 8004;
    static constexpr int32_t IDC_BASE_DOWNSHIFT_NOT_USE = 8005;
    static constexpr int32_t IDC_BASE_FLOWCTL_USE = 8006;
    static constexpr int32_t IDC_BASE_FLOWCTL_NOT_USE = 8007;
    static constexpr int32_t IDC_BASE_SPEED = 8011;
    static constexpr int32_t IDC_BASE_LOOPDETECT_USE = 8014;
    static constexpr int32_t IDC_BASE_LOOPDETECT_NOT_USE = 8015;
    static constexpr int32_t IDC_BASE_OK = 8016;
    static constexpr int32_t IDC_BASE_CANCEL = 8017;

    QSize PageSize() const override { return QSize(600, 285); }
    std::span<const ScreenControl> Controls() const override;
    const SCREENRESULT* Result() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    int32_t RunSetting(const ScreenSnapshot& in) override;
};
