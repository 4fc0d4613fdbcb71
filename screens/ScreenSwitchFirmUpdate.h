#pragma once
// The firmware file page: the path of the image file (typed, or chosen with
// Refer), Execute and Cancel. Execute checks only that the file opens for
// reading and then hands the path to the transfer page; a file that does not
// open gives the failure page "Cannot open the firmware file.".

#include "app/SettingPages.h"
#include "screens/Screen.h"

#include <string>

class CScreenSwitchFirmUpdate : public CScreen {
public:
    static constexpr int32_t IDC_FIRMUPDATE_PATH = 8001;
    static constexpr int32_t IDC_FIRMUPDATE_REFER = 8002;
    static constexpr int32_t IDC_FIRMUPDATE_EXECUTE = 8003;
    static constexpr int32_t IDC_FIRMUPDATE_CANCEL = 8004;

    QSize PageSize() const override { return QSize(450, 200); }
    std::span<const ScreenControl> Controls() const override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    void OnCancel() override { GoToEquipPage(); }

    void OnClickedRefer();
    void OnClickedExecute();
};
