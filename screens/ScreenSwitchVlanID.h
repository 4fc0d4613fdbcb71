#pragma once
// CScreenSwitchVlanID: edits the application's VLAN-name table - renames
// entries, deletes entries (taking the VID off the page's switch first and
// keeping an entry another managed switch still uses), and adds one entry
// with a proposed VID. It has no worker: OK runs on the user-interface
// thread, which waits for the removal requests. User-interface thread.

#include "app/ConfigData.h"
#include "screens/Screen.h"

#include <vector>

class CScreenSwitchVlanID : public CScreen {
public:
    static constexpr int32_t IDC_VLANID_NEW_NAME = 8001;
    static constexpr int32_t IDC_VLANID_NEW_ID = 8002;
    static constexpr int32_t IDC_VLANID_ADD = 8003;
    static constexpr int32_t IDC_VLANID_OK = 8004;
    static constexpr int32_t IDC_VLANID_CANCEL = 8005;
    static constexpr int32_t IDC_VLANID_NAME_FIRST = 10000;
    static constexpr int32_t IDC_VLANID_DEL_FIRST = 20000;

    void PrepareLayout() override;
    QSize PageSize() const override { return QSize(400, 264 + tableHeight); }
    std::span<const ScreenControl> Controls() const override { return controls; }
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    // Cancel and Esc: back to the equipment page.
    void OnCancel() override { GoToEquipPage(); }
    void OnClickedOk();

    int32_t tableHeight = 0;
    // The table as the page opened.
    std::vector<TAGVLANINFO> entries;

private:
    std::vector<ScreenControl> controls;
};
