#pragma once
// The loop-detection page: the threshold of MAC-address migrations, the
// release time and the action on a detected loop (shut the port down and
// release it, or no shutdown). OK sends loopdetect-count,
// loopdetect-recovery-timer and loopdetect-linkdown in that order; the
// setters check the ranges.

#include "app/SettingPages.h"
#include "screens/Screen.h"

class CScreenSwitchCommon : public CScreen {
public:
    static constexpr int32_t IDC_COMMON_THRESHOLD = 8000;
    static constexpr int32_t IDC_COMMON_RECOVERY_TIME = 8001;
    static constexpr int32_t IDC_COMMON_AUTO_SHUTDOWN = 8002;
    static constexpr int32_t IDC_COMMON_NO_SHUTDOWN = 8003;
    static constexpr int32_t IDC_COMMON_OK = 8004;
    static constexpr int32_t IDC_COMMON_CANCEL = 8005;

    QSize PageSize() const override { return QSize(600, 225); }
    std::span<const ScreenControl> Controls() const override;
    const SCREENRESULT* Result() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    int32_t RunSetting(const ScreenSnapshot& in) override;
    void OnCancel() override { GoToEquipPage(); }
};
