#pragma once
// The switch name page: one edit with the switch's system name (letters,
// digits, "-" and "_", at most 32), OK and Cancel (back to the equipment
// page). OK sends the name with SetSystemName in mode 1.

#include "screens/Screen.h"

class CScreenSwitchName : public CScreen {
public:
    static constexpr int32_t IDC_NAME_EDIT = 8000;
    static constexpr int32_t IDC_NAME_OK = 8001;
    static constexpr int32_t IDC_NAME_CANCEL = 8002;

    QSize PageSize() const override { return QSize(600, 150); }
    std::span<const ScreenControl> Controls() const override;
    const SCREENRESULT* Result() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    // A changed name must be one the switch and the file can hold.
    bool Validate() override;
    int32_t RunSetting(const ScreenSnapshot& in) override;
    void OnCancel() override { GoToEquipPage(); }
};
