#pragma once
// The mirroring page: mirroring on or off, the sniffer port (one radio per
// port) and, per port, what it copies to the sniffer port (a list of the
// four monitoring directions; the sniffer port's own list is disabled).
// OK sends mirroring-use, mirroring-dest, then each port's mirroring-src-rx
// and mirroring-src-tx in port order. The page is 22 pixels taller per port.

#include "app/SettingPages.h"
#include "screens/Screen.h"

#include <vector>

class CScreenSwitchMirror : public CScreen {
public:
    static constexpr int32_t IDC_MIRROR_NOT_USE = 8000;
    static constexpr int32_t IDC_MIRROR_USE = 8001;
    static constexpr int32_t IDC_MIRROR_OK = 8002;
    static constexpr int32_t IDC_MIRROR_CANCEL = 8003;
    static constexpr int32_t IDC_MIRROR_SNIFFER_FIRST = 8004;
    static constexpr int32_t IDC_MIRROR_DIRECTION_FIRST = 8028;

    void PrepareLayout() override;
    QSize PageSize() const override { return QSize(600, 22 * ports + 180); }
    std::span<const ScreenControl> Controls() const override { return controlRows; }
    const SCREENRESULT* Result() const override;
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    int32_t RunSetting(const ScreenSnapshot& in) override;
    void OnCancel() override { GoToEquipPage(); }

    // Port p becomes the sniffer port: its list is disabled, all others enabled.
    void OnClickedSnifferPort(int32_t p);

private:
    int32_t ports = 0;  // P: the copy's portCount
    std::vector<ScreenControl> controlRows;
};
