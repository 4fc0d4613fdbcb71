#pragma once
// CScreenSwitchFrameCounter: what each frame counter of one port counts. A
// port has counterSlots slots for sent and as many for received frames;
// every slot has a list of frame kinds, and OK sends every slot's choice,
// transmit slots first (unchanged ones send nothing). User-interface
// thread, RunSetting on the page's worker.

#include "screens/PortScreen.h"

#include <vector>

class CScreenSwitchFrameCounter : public CPortScreen {
public:
    static constexpr int32_t IDC_FRAMECOUNTER_OK = 8001;
    static constexpr int32_t IDC_FRAMECOUNTER_CANCEL = 8002;
    static constexpr int32_t IDC_FRAMECOUNTER_TX_FIRST = 8003;
    static constexpr int32_t IDC_FRAMECOUNTER_RX_FIRST = 8009;
    static constexpr int32_t rowHeight = 26;

    void PrepareLayout() override;
    QSize PageSize() const override { return QSize(600, txBlockHeight + rxBlockHeight + 94); }
    std::span<const ScreenControl> Controls() const override { return controls; }
    const SCREENRESULT* Result() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    int32_t RunSetting(const ScreenSnapshot& in) override;

    int32_t txSlots = 0;
    int32_t rxSlots = 0;
    int32_t txBlockHeight = 0;
    int32_t rxBlockHeight = 0;

private:
    std::vector<ScreenControl> controls;
};
