#pragma once
// The equipment page of one switch: its identity, power mode and fan
// status, summaries of loop detection, mirroring and the application's
// VLAN-ID table, a button to each switch-wide page, and the counter reset,
// restart and return to factory settings. The layout grows with the widest
// identity text (W), the mirroring rows (R, M) and the VLAN table (V).

#include "screens/Screen.h"

#include <QBasicTimer>

#include <array>
#include <string>
#include <vector>

// The three lines of the kept VIDs on the factory-default message page:
// "%d" first on a line, ", %d" after it; a VID that would make a line longer
// than 76 characters starts the next one; past the third line none is shown.
std::array<std::string, 3> FormatKeptVidLines(const std::vector<uint16_t>& vids);

// The page's layout numbers from the record: R, M = 22 (R - 1), V = 22 N.
int32_t EquipMirrorRows(const SWITCHDATA& record);

class CScreenSwitchEquip : public CScreen {
public:
    enum : int32_t {
        IDC_EQUIP_NAME = 8001,
        IDC_EQUIP_FIRMWARE = 8002,
        IDC_EQUIP_POWER = 8003,
        IDC_EQUIP_LOOPDETECT = 8004,
        IDC_EQUIP_MIRROR = 8005,
        IDC_EQUIP_VLANID = 8006,
        IDC_EQUIP_RESET_COUNTER = 8007,
        IDC_EQUIP_RESTART = 8008,
        IDC_EQUIP_FACTORY_DEFAULT = 8009,
        IDC_EQUIP_CLOSE = 8010,
    };
    enum : int32_t {
        EQUIP_OP_NONE = 0,
        EQUIP_OP_RESET_COUNTER = 1,
        EQUIP_OP_RESTART = 2,
    };
    static constexpr int TIMER_STATUS_REFRESH_MS = 500;

    void PrepareLayout() override;
    QSize PageSize() const override;
    std::span<const ScreenControl> Controls() const override { return controls; }
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    int32_t RunSetting(const ScreenSnapshot& in) override;
    void OnSettingDone(int32_t result) override;
    void OnEquipmentChanged() override { update(); }

    void OnClickedResetCounter();
    void OnClickedRestart();
    void OnClickedFactoryDefault();

    int extraWidth = 0;         // W
    int mirrorRows = 1;         // R
    int mirrorExtraHeight = 0;  // M
    int vlanHeight = 0;         // V
    int32_t fanAlarmShown = 0;
    int32_t pendingOp = EQUIP_OP_NONE;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // OK and Cancel asked; true on OK when the page is still open and its
    // switch still active.
    bool Confirm(int32_t textId);
    void StartOperation(int32_t op);

    struct VLANROW {
        int32_t vid;
        std::string name;
    };
    std::vector<VLANROW> vlans;  // the application's table when the page opened
    std::vector<ScreenControl> controls;
    QBasicTimer statusTimer;
};
