#pragma once
// The administrator page: the monitoring values with Configure (the
// monitoring settings page), and a table of the identified switches with
// their name, model, serial number and MAC address, each row with Load (the
// configuration load page of that switch) and a hidden Save. The text
// columns, and everything right of them, grow with the widest texts. The
// rows are taken when the page is made; a row's Load and Save act on the
// switch the row shows, found by its MAC address; when it has gone since or
// is not ready, "Lost Switch." and a fresh page. No requests, no worker.

#include "protocol/MessageBodies.h"
#include "screens/AdminPageLayout.h"
#include "screens/Screen.h"

#include <array>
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

    // One listed switch: its MAC address, which finds it again at a click
    // wherever it stands in theApp.switchNodes by then, and its texts.
    struct ROW {
        std::array<uint8_t, MAC_ADDRESS_SIZE> macAddress{};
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
    // Load (save false) or Save (save true) of row r.
    void OnRowButton(int32_t r, bool save);

    std::vector<ROW> rows;
    std::optional<AdminPageLayout> layout;
    std::vector<ScreenControl> controlRows;
};
