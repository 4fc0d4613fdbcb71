/*
 * Lists the active switches in a table that grows with their texts, and opens the configuration
 * pages for a row. PrepareLayout must run first: it copies the switches into rows, measures them
 * and builds layout and controlRows, which the page size, the controls, the clicks and the drawing
 * all rely on without checking. A click travels from control id to row number to MAC address to
 * the node held under that address now. The drawing uses the copied rows, but reads the monitoring
 * values afresh.
 */
#include "screens/ScreenAdmin.h"

#include "app/App.h"
#include "app/MonitoringSettings.h"
#include "platform/StringTable.h"
#include "mainwnd/DrawHelpers.h"
#include "switch/L2SwitchNode.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <array>

namespace {

constexpr int32_t kTitleMonitoring = 2250;  // "Configure switch control function"
constexpr int32_t kTitleSwitches = 2251;    // "Switch management information"
constexpr int32_t kIntervalHeader = 2252;
constexpr int32_t kCountHeader = 2253;
constexpr int32_t kConfigurationHeader = 2254;
constexpr int32_t kIntervalValue = 2255;  // "%dsecond"
constexpr int32_t kCountValue = 2256;     // "%dtimes"
constexpr int32_t kLostSwitch = 2257;     // "Lost Switch."
constexpr int32_t kAppTitle = 57344;
constexpr std::array<int32_t, 4> kColumnHeaders = {2009, 2010, 2011, 2012};

// QRect::right() and bottom() give the last pixel inside, while a control's place holds the edge
// just past it, hence the + 1: QRect(10, 20, 40, 20) has right 49 and bottom 39 and becomes {10,
// 20, 50, 40}.
SCREENRECT Place(const QRect& r)
{
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// DrawTableGrid takes 16-bit widths. Clamping first keeps an outsize column from wrapping: 70000
// becomes 65535, not 4464, and a negative width becomes 0.
template <size_t N>
std::array<uint16_t, N> Widths(const std::array<int32_t, N>& columns)
{
    std::array<uint16_t, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = static_cast<uint16_t>(std::clamp(columns[i], 0, 65535));
    return out;
}

}  // namespace

void CScreenAdmin::PrepareLayout()
{
    rows.clear();
    // Skipped nodes use up no row, so row number and list index can differ: usable nodes at 0 and
    // 2 become rows 0 and 1. The limit of 9 also keeps the button ids apart, since the last Save
    // id is 18000 + 8 = 18008 and the Load ids start at 18009.
    for (int32_t i = 0;
         i < static_cast<int32_t>(theApp.switchNodes.size()) && rows.size() < kMaxRows; ++i) {
        const L2SWITCHNODE* node = theApp.GetActiveNode(i);
        if (!node || !node->data)
            continue;
        const SWITCHDATA& d = *node->data;
        if (d.modelCode != MODEL_8PORT && d.modelCode != MODEL_24PORT)
            continue;
        ROW row{{}, d.systemName.Get(), d.modelName.Get(), d.serialNumber.Get(), d.macText.Get()};
        std::copy_n(d.macAddress, MAC_ADDRESS_SIZE, row.macAddress.begin());
        rows.push_back(std::move(row));
    }

    // The columns grow with the texts as the rows draw them.
    const QFontMetrics metrics(NormalFont(pageFont));
    // Must measure in the font Paint uses for the rows, or the texts would no longer fit their
    // columns. The MAC text is not measured.
    const auto width = [&](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    };
    int32_t name = 0, model = 0, serial = 0;
    for (const ROW& row : rows) {
        name = std::max(name, width(row.name));
        model = std::max(model, width(row.model));
        serial = std::max(serial, width(row.serial));
    }
    layout.emplace(name, model, serial, static_cast<int32_t>(rows.size()));

    controlRows.clear();
    // The order of these entries is also the Tab order: Configure, the rows from top to bottom,
    // Close.
    controlRows.push_back({.id = IDC_ADMIN_CONFIGURE,
                           .kind = Ctl::Push,
                           .textId = 2000,
                           .place = Place(layout->Configure())});
    for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r) {
        // The id carries the row number, which OnClicked subtracts out again: row 2 has Save 18002
        // and Load 18011.
        controlRows.push_back({.id = IDC_ADMIN_SAVE_FIRST + r,
                               .kind = Ctl::Push,
                               .textId = 2003,
                               .place = Place(layout->Save(r))});
        controlRows.push_back({.id = IDC_ADMIN_LOAD_FIRST + r,
                               .kind = Ctl::Push,
                               .textId = 2004,
                               .place = Place(layout->Load(r))});
    }
    controlRows.push_back({.id = IDC_ADMIN_CLOSE,
                           .kind = Ctl::Push,
                           .textId = 2002,
                           .place = Place(layout->Close()),
                           .role = Role::Cancel});
}

QSize CScreenAdmin::PageSize() const
{
    return QSize(layout->Width(), layout->Height());
}

// Hiding has to wait until here, because the buttons do not exist yet in PrepareLayout. A hidden
// button is no tab stop either.
bool CScreenAdmin::OnInitDialog()
{
    // The Save buttons exist but are never shown.
    for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r)
        if (QPushButton* save = Button(IDC_ADMIN_SAVE_FIRST + r))
            save->hide();
    return true;
}

void CScreenAdmin::OnClicked(int32_t id)
{
    // OnRowButton indexes rows unchecked, so these ranges are its bound. With two rows the Load
    // ids are 18009 and 18010, and 18010 leads to row 1. Close does not arrive here, as its role
    // sends it to OnCancel.
    const int32_t n = static_cast<int32_t>(rows.size());
    if (id == IDC_ADMIN_CONFIGURE)
        theApp.OpenAdminControlScreen();
    else if (id >= IDC_ADMIN_LOAD_FIRST && id < IDC_ADMIN_LOAD_FIRST + n)
        OnRowButton(id - IDC_ADMIN_LOAD_FIRST, false);
    else if (id >= IDC_ADMIN_SAVE_FIRST && id < IDC_ADMIN_SAVE_FIRST + n)
        OnRowButton(id - IDC_ADMIN_SAVE_FIRST, true);
}

void CScreenAdmin::OnRowButton(int32_t r, bool save)
{
    // The row's own switch, wherever the list holds it now; never the node
    // that took its place.
    L2SWITCHNODE* node = theApp.FindRegisteredNode(rows[static_cast<size_t>(r)].macAddress.data());
    if (!node) {
        theApp.ShowMessageBox(Str(kLostSwitch), Str(kAppTitle), CNorvelApp::BoxButtons::Ok,
                              CNorvelApp::BoxIcon::Error);
        // This page keeps the rows it was made with, even when the switch list changes and it
        // repaints; only a new page takes them again.
        theApp.OpenAdminScreen();
        return;
    }
    if (save)
        theApp.OpenAdminSaveConfigScreen(node);
    else
        theApp.OpenAdminLoadConfigScreen(node);
}

void CScreenAdmin::Paint(QPainter& painter)
{
    const AdminPageLayout& l = *layout;
    const QFont bold = BoldFont(pageFont);
    const QFont regular = NormalFont(pageFont);
    const QColor black(0, 0, 0);
    DrawTitle(painter, Str(kTitleMonitoring), 25, 15);
    DrawTitle(painter, Str(kTitleSwitches), 25, 150);

    // The monitoring values, read now.
    int32_t interval = 0;
    int32_t downCount = 0;
    ReadMonitoringValues(theApp, interval, downCount);
    const auto monitoring = Widths(l.MonitoringColumns());
    // The header row is 25 pixels high, so the value row starts at 55 + 25 = 80 and its text, at
    // 84, sits 4 pixels below that edge.
    DrawTableGrid(painter, 10, 55, 1, monitoring, 1);
    DrawTextAt(painter, Str(kIntervalHeader), 12, 60, bold, black);
    DrawTextAt(painter, Str(kCountHeader), l.MonitoringCountX(), 60, bold, black);
    DrawTextAt(painter, FormatText(Str(kIntervalValue), {std::to_string(interval)}), 12, 84,
               regular, black);
    DrawTextAt(painter, FormatText(Str(kCountValue), {std::to_string(downCount)}),
               l.MonitoringCountX(), 84, regular, black);

    // The switches.
    const auto columns = Widths(l.SwitchColumns());
    DrawTableGrid(painter, 10, 195, static_cast<int>(rows.size()), columns, 0);
    const std::array<int32_t, 5> x = l.SwitchTextX();
    // Four headings stand over the text columns; the fifth position, x[4], is the heading over the
    // buttons and has no text in the rows.
    for (size_t c = 0; c < kColumnHeaders.size(); ++c)
        DrawTextAt(painter, Str(kColumnHeaders[c]), x[c], 200, bold, black);
    DrawTextAt(painter, Str(kConfigurationHeader), x[4], 200, bold, black);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int y = AdminPageLayout::RowTextY(static_cast<int32_t>(i));
        const ROW& row = rows[i];
        DrawTextAt(painter, row.name, x[0], y, regular, black);
        DrawTextAt(painter, row.model, x[1], y, regular, black);
        DrawTextAt(painter, row.serial, x[2], y, regular, black);
        DrawTextAt(painter, row.mac, x[3], y, regular, black);
    }
}
