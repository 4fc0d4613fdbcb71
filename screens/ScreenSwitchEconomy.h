#pragma once
// The power conservation page: "Normal mode" or "Energy-saving mode" for one
// switch (energy-saving mode is energySaving and ledBrightness both 1). It
// sends nothing itself: OK returns to the equipment page when nothing would
// change, else opens the confirmation page with the chosen mode.

#include "app/SettingPages.h"
#include "screens/Screen.h"

class CScreenSwitchEconomy : public CScreen {
public:
    static constexpr int32_t IDC_ECONOMY_NORMAL = 8000;
    static constexpr int32_t IDC_ECONOMY_SAVING = 8001;
    static constexpr int32_t IDC_ECONOMY_OK = 8002;
    static constexpr int32_t IDC_ECONOMY_CANCEL = 8003;

    QSize PageSize() const override { return QSize(600, 130); }
    std::span<const ScreenControl> Controls() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    void OnCancel() override { GoToEquipPage(); }
};

// The mode the page shows for a stored pair: 1 (energy-saving) only when
// both settings are 1.
int32_t EconomyModeOf(int32_t energySaving, int32_t ledBrightness);
