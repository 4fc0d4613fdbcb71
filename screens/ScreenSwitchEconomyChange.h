#pragma once
// The power-mode confirmation page: warns that the links go down for a
// moment; Yes sends led-brightness, then energy-saving, for the chosen mode
// on the page's worker; No and Esc return to the power conservation page.

#include "app/SettingPages.h"
#include "screens/Screen.h"

class CScreenSwitchEconomyChange : public CScreen {
public:
    static constexpr int32_t IDC_ECOCHANGE_YES = 8000;
    static constexpr int32_t IDC_ECOCHANGE_NO = 8001;

    QSize PageSize() const override { return QSize(550, 225); }
    std::span<const ScreenControl> Controls() const override;
    const SCREENRESULT* Result() const override;
    void TakeArguments(const SCREENREQUEST& request) override { mode = request.mode; }
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    int32_t RunSetting(const ScreenSnapshot& in) override;
    void OnSettingDone(int32_t result) override;
    void OnCancel() override { GoToEconomyPage(); }

    int32_t mode = 0;  // 1 energy-saving, 0 normal
};
