#pragma once
// The geometry of the administrator page: the three text columns of the
// switch table grow with the widest name, model and serial number, and
// everything right of them (and the page) moves by the sum S of the growths;
// the monitoring table's two first columns take half of S each. Pixels of the
// page's client area. Plain values; any thread.

#include <QRect>

#include <algorithm>
#include <array>
#include <cstdint>

class AdminPageLayout {
public:
    // The widths the three columns hold without growing.
    static constexpr int32_t kNameBase = 196;
    static constexpr int32_t kModelBase = 156;
    static constexpr int32_t kSerialBase = 166;

    // widest*: the widest text of each column over the listed rows (0 with
    // no rows); rows: the number of listed switches.
    constexpr AdminPageLayout(int32_t widestName, int32_t widestModel, int32_t widestSerial,
                              int32_t rows)
        : nameExtra(std::max(0, widestName - kNameBase)),
          modelExtra(std::max(0, widestModel - kModelBase)),
          serialExtra(std::max(0, widestSerial - kSerialBase)),
          rowCount(std::max(0, rows))
    {
    }

    constexpr int32_t Sum() const { return nameExtra + modelExtra + serialExtra; }
    constexpr int32_t Half() const { return Sum() / 2; }

    constexpr int32_t Width() const { return 850 + Sum(); }
    constexpr int32_t Height() const { return 285 + 22 * rowCount; }

    // Buttons, as (left, top, right, bottom).
    static constexpr QRect Box(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    constexpr QRect Configure() const { return Box(Sum() + 695, 82, Sum() + 785, 102); }
    constexpr QRect Load(int32_t row) const
    {
        return Box(Sum() + 713, 221 + 22 * row, Sum() + 803, 241 + 22 * row);
    }
    constexpr QRect Save(int32_t row) const
    {
        return Box(Sum() + 732, 221 + 22 * row, Sum() + 822, 241 + 22 * row);
    }
    constexpr QRect Close() const
    {
        return Box(Half() + 380, 22 * rowCount + 245, Half() + 430, 22 * rowCount + 265);
    }

    // The monitoring table at (10, 55): its column widths and the x of its
    // second column's texts.
    constexpr std::array<int32_t, 3> MonitoringColumns() const
    {
        return {Half() + 286, Half() + 372, 136};
    }
    constexpr int32_t MonitoringCountX() const { return Half() + 300; }

    // The switch table at (10, 195): its column widths, the x of each
    // column's texts (name, model, serial number, MAC address, the Load
    // column's header) and the y of a row's texts.
    constexpr std::array<int32_t, 5> SwitchColumns() const
    {
        return {nameExtra + 200, modelExtra + 160, serialExtra + 170, 160, 105};
    }
    constexpr std::array<int32_t, 5> SwitchTextX() const
    {
        return {12, nameExtra + 214, nameExtra + modelExtra + 374, Sum() + 546, Sum() + 700};
    }
    static constexpr int32_t RowTextY(int32_t row) { return 222 + 22 * row; }

    const int32_t nameExtra;
    const int32_t modelExtra;
    const int32_t serialExtra;
    const int32_t rowCount;
};
