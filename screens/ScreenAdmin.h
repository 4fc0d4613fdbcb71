#pragma once
// The administrator page: the monitoring values with Configure (the
// monitoring settings page), and a table of the identified switches with
// their name, model, serial number and MAC address, each row with Load (the
// configuration load page of that switch) and a hidden Save. The text
// columns, and everything right of them, grow with the widest texts. The
// rows are taken when the page is made; a row's switch that has gone since
// gives "Lost Switch." and a fresh page. No requests, no worker.

#include "screens/AdminPageLayout.h"
#include "screens/Screen.h"

#include <optional>
#include <string>
#include <vector>

class CScreenAdmin : public CScreen {
public:
    static constexpr int32_t IDC_ADMIN_CONFIGURE = 8001;
    static constexpr int32_t IDC_ADMIN_CLOSE = 8002;
    static constexpr int32_t IDC_ADMIN_SAVE_FIRST = 18000;
    static constexpr int32_t IDC_ADMIN_LOAD_FIRST = 18009;
    // The topology keeps at most 8 switches.
    static constexpr int32_t kMaxRows = 9;

    // One listed switch: its index in theApp.switchNodes and its texts.
    struct ROW {
        int16_t nodeIndex = 0;
        std::string name;
        std::string model;
        std::string serial;
        std::string mac;
    };

    void PrepareLayout() override;
    QSize PageSize() const override;
    std::span<const ScreenControl> Controls() const override { return controlRows; }
    bool OnInitDialog() override;
    void Paint(QPainter& painter) override;
    void OnClicked(int32_t id) override;
    void OnSwitchListChanged() override { update(); }

    const std::vector<ROW>& Rows() const { return rows; }
    const AdminPageLayout& Layout() const { return *layout; }

private:
    // Load (save 0) or Save (save 1) of row r.
    void OnRowButton(int32_t r, bool save);

    std::vector<ROW> rows;
    std::optional<AdminPageLayout> layout;
    std::vector<ScreenControl> controlRows;
};
