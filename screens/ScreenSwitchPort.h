#pragma once
// CScreenSwitchPort: the summary of one port of one switch in five sections
// (basic functions, QoS, VLAN tag, multiple VLAN, frame counter), each with a
// Configure button that opens the page changing it, and Close. It sends
// nothing; it shows the page's copy of the record, the VLAN names of the
// application's table and the port's live loop status, refreshed every
// 500 ms. User-interface thread.

#include "screens/PortScreen.h"
#include "screens/VlanSlots.h"

#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class CScreenSwitchPort : public CPortScreen {
public:
    static constexpr int32_t IDC_PORT_BASIC = 8001;
    static constexpr int32_t IDC_PORT_QOS = 8002;
    static constexpr int32_t IDC_PORT_VLAN = 8003;
    static constexpr int32_t IDC_PORT_MULTIVLAN = 8004;
    static constexpr int32_t IDC_PORT_FRAMECOUNTER = 8005;
    static constexpr int32_t IDC_PORT_CLOSE = 8007;
    static constexpr int TIMER_STATUS_REFRESH_MS = 500;

    void PrepareLayout() override;
    QSize PageSize() const override;
    std::span<const ScreenControl> Controls() const override { return buttons; }
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    // Close and Esc close the setting frame.
    void OnCancel() override { CScreen::OnCancel(); }
    // The live loop status of the port, repainted when it changed.
    void OnTimer();
    // The period of those reads in ms, 0 once they have stopped.
    int StatusReadInterval() const { return statusTimer.isActive() ? statusTimer.interval() : 0; }

    std::vector<TRUNKVLAN> trunkVlans;
    int32_t trunkRows = 1;
    int32_t groupRows = 1;
    int32_t qosExtraHeight = 0;
    int32_t trunkHeight = 22;
    int32_t groupHeight = 22;
    int32_t txCounterHeight = 0;
    int32_t rxCounterHeight = 0;
    int32_t extraWidth = 0;
    int32_t loopStatusShown = 0;
    // Called after each read of the live status (tests follow the reads).
    std::function<void()> statusReadHook;

private:
    // The access line's text, empty when the access VID has no table entry.
    std::string AccessText() const;
    void PaintSection(QPainter& painter, int top, int32_t titleId,
                      const std::vector<std::pair<int32_t, int>>& labels, int rows) const;

    int32_t model = 0;  // MODEL_8PORT or MODEL_24PORT
    std::vector<ScreenControl> buttons;
    QTimer statusTimer;
};
