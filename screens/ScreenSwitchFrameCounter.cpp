/*
 * Lets the user choose, slot by slot, which frames a port counts, and writes the choices to the
 * switch. PrepareLayout must come first: it fixes the slot counts and block heights from which the
 * control places, the page size and the painting are worked out. OnInitDialog turns the port's
 * stored kinds into list items, and RunSetting turns the selected items back into kinds. A slot is
 * tied to its list by id alone, the direction's first id plus the slot index.
 */
#include "screens/ScreenSwitchFrameCounter.h"

#include "app/App.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "platform/StringTable.h"
#include "screens/ComboBox2.h"
#include "screens/PortPageTexts.h"
#include "switch/L2SwitchNode.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr SCREENRESULT kResult{.titleId = 2355,
                               .successTextId = 2436,
                               .failureTextId = 2447,
                               .successScreen = SCREEN_PORT,
                               .failureScreen = SCREEN_FRAME_COUNTER};

constexpr uint16_t kSlotColumns[] = {112, 112, 350};
const QColor kBlue(RGB(148, 161, 224));

}  // namespace

void CScreenSwitchFrameCounter::PrepareLayout()
{
    // The count is read once, so both directions agree while the page is open, and a negative one
    // becomes 0. Transmit ids run up from 8003 and receive ids from 8009, which leaves room for
    // six slots before they would collide.
    txSlots = rxSlots = std::clamp(switchData.counterSlots.load(), 0, COUNTER_SLOT_MAX);
    txBlockHeight = rowHeight * txSlots;
    rxBlockHeight = rowHeight * rxSlots;
    const int t = txBlockHeight;
    const int r = rxBlockHeight;
    for (int32_t s = 0; s < txSlots; ++s)
        controls.push_back({.id = IDC_FRAMECOUNTER_TX_FIRST + s,
                            .kind = Ctl::Combo2,
                            .place = {240, 47 + rowHeight * s, 490, 69 + rowHeight * s}});
    for (int32_t s = 0; s < rxSlots; ++s)
        controls.push_back({.id = IDC_FRAMECOUNTER_RX_FIRST + s,
                            .kind = Ctl::Combo2,
                            .place = {240, t + 47 + rowHeight * s, 490, t + 69 + rowHeight * s}});
    // With two slots t and r are both 52: the receive lists start at y 99 and 125, and the buttons
    // stand at 158 to 178 on a page 198 high.
    controls.push_back({.id = IDC_FRAMECOUNTER_OK,
                        .kind = Ctl::Push,
                        .textId = 2005,
                        .place = {210, t + r + 54, 290, t + r + 74},
                        .role = Role::Ok});
    controls.push_back({.id = IDC_FRAMECOUNTER_CANCEL,
                        .kind = Ctl::Push,
                        .textId = 2006,
                        .place = {310, t + r + 54, 390, t + r + 74},
                        .role = Role::Cancel});
}

const SCREENRESULT* CScreenSwitchFrameCounter::Result() const
{
    return &kResult;
}

bool CScreenSwitchFrameCounter::OnInitDialog()
{
    if (!PortValid())
        return false;
    const PORTSETTING& s = Setting();
    for (int32_t slot = 0; slot < txSlots; ++slot) {
        CComboBox2* list = Combo(IDC_FRAMECOUNTER_TX_FIRST + slot);
        for (const char* name : CounterTypeNamesTx)
            list->addItem(QString::fromUtf8(name));
        list->setCurrentIndex(TxCounterItemOf(s.counterTxType[slot]));
    }
    for (int32_t slot = 0; slot < rxSlots; ++slot) {
        CComboBox2* list = Combo(IDC_FRAMECOUNTER_RX_FIRST + slot);
        for (const char* name : CounterTypeNamesRx)
            list->addItem(QString::fromUtf8(name));
        list->setCurrentIndex(RxCounterItemOf(s.counterRxType[slot]));
    }
    return true;
}

void CScreenSwitchFrameCounter::Paint(QPainter& painter)
{
    DrawTitle(painter, Str(2355), 25, 10);
    const int t = txBlockHeight;
    for (int32_t s = 0; s < txSlots; ++s)
        DrawTableGrid(painter, 10, 45 + rowHeight * s, 0, kSlotColumns, 1);
    for (int32_t s = 0; s < rxSlots; ++s)
        DrawTableGrid(painter, 10, t + 45 + rowHeight * s, 0, kSlotColumns, 1);
    // Without slots the blocks have no height, and t - 1 would give a rectangle of height -1.
    if (t > 0) {
        painter.fillRect(QRect(10, 45, 112, t - 1), kBlue);
        painter.fillRect(QRect(10, t + 45, 112, rxBlockHeight - 1), kBlue);
    }
    const QFont bold = BoldFont(pageFont);
    const QColor black(0, 0, 0);
    // Centres the direction's name on its block: three slots give 26, level with the second row;
    // two give 13, halfway between the rows. The receive block can share the offset because both
    // slot counts are equal.
    const int middle = static_cast<int>((txSlots - 1) * 0.5 * rowHeight);
    DrawTextAt(painter, Str(2448), 12, 50 + middle, bold, black);
    DrawTextAt(painter, Str(2371), 12, t + 50 + middle, bold, black);
    for (int32_t s = 0; s < txSlots; ++s) {
        const std::string label = FormatText(Str(2370), {std::to_string(s + 1)});
        DrawTextAt(painter, label, 124, 50 + rowHeight * s, bold, black);
        DrawTextAt(painter, label, 124, t + 50 + rowHeight * s, bold, black);
    }
}

int32_t CScreenSwitchFrameCounter::RunSetting(const ScreenSnapshot& in)
{
    L2SWITCHNODE& n = *switchNode;
    for (int32_t s = 0; s < txSlots; ++s) {
        const int32_t kind = TxCounterKindOfItem(in.Selection(IDC_FRAMECOUNTER_TX_FIRST + s));
        // Cancelling is checked before each request, so none goes out once it is seen. The first
        // answer other than 1 ends the run, and slots already sent are not put back.
        if (IsCancelled() || n.SetCounterFrameTxType(port, s, kind, 1) != 1)
            return 0;
    }
    for (int32_t s = 0; s < rxSlots; ++s) {
        const int32_t kind = RxCounterKindOfItem(in.Selection(IDC_FRAMECOUNTER_RX_FIRST + s));
        if (IsCancelled() || n.SetCounterFrameRxType(port, s, kind, 1) != 1)
            return 0;
    }
    // A cancel that arrives during the last request still makes the result 0.
    return IsCancelled() ? 0 : 1;
}
