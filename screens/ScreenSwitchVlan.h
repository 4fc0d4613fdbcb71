#pragma once
// CScreenSwitchVlan: the VLAN tagging of one port - its mode (access, trunk,
// hybrid), its access VLAN and its trunk VLANs, offered from the
// application's VLAN-name table. The switch knows VLANs only by its 256
// slots, so the page allocates a slot for every VID it assigns and frees the
// slots no port uses (also when it opens, on the user-interface thread).
// User-interface thread, RunSetting on the page's worker.

#include "screens/PortScreen.h"

#include <atomic>
#include <string>
#include <vector>

class CScreenSwitchVlan : public CPortScreen {
public:
    static constexpr int32_t IDC_VLAN_MODE = 8001;
    static constexpr int32_t IDC_VLAN_ACCESS = 8002;
    static constexpr int32_t IDC_VLAN_OK = 8006;
    static constexpr int32_t IDC_VLAN_CANCEL = 8007;
    static constexpr int32_t IDC_VLAN_TRUNK_FIRST = 10000;

    void PrepareLayout() override;
    QSize PageSize() const override { return QSize(650 + textExtraWidth, 184 + trunkAreaHeight); }
    std::span<const ScreenControl> Controls() const override { return controls; }
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    bool Validate() override;
    int32_t RunSetting(const ScreenSnapshot& in) override;
    void OnSettingDone(int32_t result) override;
    // The mode list changed: enables the controls of the chosen mode.
    void OnPortModeChanged();

    // The VLAN-name table as the page opened: VIDs and "%s[VID=%d]" texts;
    // entry 0 is VLAN 1.
    std::vector<int32_t> entryVids;
    std::vector<std::string> entryTexts;
    int32_t trunkAreaHeight = 0;
    int32_t textExtraWidth = 0;
    int32_t initialAccessItem = 0;
    std::vector<int32_t> initialTrunk;  // per entry; entry 0 unused
    std::atomic<int32_t> noFreeSlot{0};

private:
    void EnableByMode(int32_t mode);
    // The failure of a run (or of the clean-up when the page opened).
    void ShowFailure(const ERRORINFO& error);

    std::vector<ScreenControl> controls;
};
