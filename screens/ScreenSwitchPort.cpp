/*
 * Draws a read-only summary of one port and opens the page that changes a section when its button
 * is clicked. PrepareLayout turns the record into row counts, section heights and an extra width;
 * PageSize, the buttons and Paint all build on these, so it must run first and their offsets must
 * stay in step. The settings come from the page's copy, while the loop status is read from the
 * live node by a timer that repaints only on a change.
 */
#include "screens/ScreenSwitchPort.h"

#include "app/App.h"
#include "app/SettingPages.h"
#include "mainwnd/DrawHelpers.h"
#include "platform/StringTable.h"
#include "screens/PortPageTexts.h"
#include "switch/L2SwitchNode.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kSectionLeft = 10;
constexpr int kRowHeight = 22;
constexpr int kValueX = 245;
constexpr int kLabelX = 13;
constexpr int kButtonLeft = 608;
constexpr int kWidestValue = 355;  // wider VLAN texts widen the page
const QColor kBlack(0, 0, 0);
const QColor kGrey(RGB(226, 228, 227));

// Only the value 1 counts as in use; every other value gets the second text.
std::string UseText(int32_t value)
{
    return CScreen::Str(value == 1 ? 2017 : 2018);
}

}  // namespace

void CScreenSwitchPort::PrepareLayout()
{
    // The model code decides whether the QoS section has rate rows, so an unknown code is replaced
    // by one derived from the model name.
    model = switchData.modelCode != MODEL_UNKNOWN ? switchData.modelCode.load()
                                                  : ModelCodeFromName(switchData.modelName.Get());
    const PORTSETTING& s = Setting();
    trunkVlans = TrunkVlansOfPort(switchData, port, LookupVlanName);
    // One row is kept even when there is nothing to list, so the section never loses its label
    // row. In access mode the trunk VLANs are not drawn, however many there are.
    trunkRows = trunkVlans.empty() || s.vlanPortMode == VLAN_MODE_ACCESS
                    ? 1
                    : static_cast<int32_t>(trunkVlans.size());
    const int32_t ports = std::clamp(switchData.portCount.load(), 0, MULTIPLE_VLAN_GROUP_MAX);
    // This counts the entries equal to 1, the same test Paint uses for each line, so the lines
    // fill exactly the rows reserved here.
    groupRows = std::max<int32_t>(
        1, static_cast<int32_t>(std::count(s.vlanMultiple, s.vlanMultiple + ports, 1)));
    const int32_t slots = std::clamp(switchData.counterSlots.load(), 0, COUNTER_SLOT_MAX);
    // The 24-port model shows two more rows, shaping and policing, which moves everything below
    // down by 44 pixels.
    qosExtraHeight = model == MODEL_24PORT ? 2 * kRowHeight : 0;
    trunkHeight = kRowHeight * trunkRows;
    groupHeight = kRowHeight * groupRows;
    txCounterHeight = rxCounterHeight = kRowHeight * slots;

    // The VLAN texts in the values' font decide the page's width.
    const QFontMetrics metrics(defaultFont);
    int widest = 0;
    // A mode that is neither trunk nor access passes both tests, so its access text and its trunk
    // texts are all measured.
    if (s.vlanPortMode != VLAN_MODE_TRUNK)
        widest = metrics.horizontalAdvance(QString::fromStdString(AccessText()));
    if (s.vlanPortMode != VLAN_MODE_ACCESS) {
        for (const TRUNKVLAN& vlan : trunkVlans)
            widest = std::max(widest, metrics.horizontalAdvance(
                                          QString::fromStdString(VlanText(vlan.name, vlan.vid))));
    }
    // A widest text of 400 pixels gives 45 extra, making the page 745 wide and moving the button
    // column right by 45. Narrower texts never shrink the page.
    extraWidth = std::max(0, widest - kWidestValue);

    const int q = qosExtraHeight;
    const int t = trunkHeight;
    const int g = groupHeight;
    const int x = txCounterHeight + rxCounterHeight;
    const int left = kButtonLeft + extraWidth;
    const auto configure = [left](int32_t id, int top) {
        return ScreenControl{
            .id = id, .kind = Ctl::Push, .textId = 2000, .place = {left, top, left + 78, top + 20}};
    };
    const int closeLeft = 311 + extraWidth / 2;
    const int closeTop = 400 + q + t + g + x;
    // Each top is the section's position plus an offset that centres the button in its rows. With
    // no QoS extra, one trunk row and one group row, the multiple VLAN button gets 350 + 22 + 1 =
    // 373, inside the row band Paint draws from 372 to 394.
    buttons = {
        configure(IDC_PORT_BASIC, 127),
        configure(IDC_PORT_QOS, 231 + q / 2),
        configure(IDC_PORT_VLAN, 281 + q + (kRowHeight * trunkRows + 24) / 2),
        configure(IDC_PORT_MULTIVLAN, 350 + q + t + (g - 20) / 2),
        configure(IDC_PORT_FRAMECOUNTER, 377 + q + t + g + (x - 20) / 2),
        ScreenControl{.id = IDC_PORT_CLOSE,
                      .kind = Ctl::Push,
                      .textId = 2002,
                      .place = {closeLeft, closeTop, closeLeft + 50, closeTop + 20},
                      .role = Role::Cancel},
    };
}

QSize CScreenSwitchPort::PageSize() const
{
    // The height leaves 20 pixels below Close. With no QoS extra, one trunk row, one group row and
    // two counter slots it is 440 + 22 + 22 + 44 + 44 = 572.
    return QSize(700 + extraWidth, 440 + qosExtraHeight + trunkHeight + groupHeight +
                                       txCounterHeight + rxCounterHeight);
}

bool CScreenSwitchPort::OnInitDialog()
{
    // The port number indexes the status array below and in OnTimer, so it is checked before the
    // timer starts.
    if (!PortValid())
        return false;
    // Taking the live status now lets the first paint show it, and the first timer tick then
    // repaints only if it has changed since.
    if (switchNode && switchNode->data)
        loopStatusShown = switchNode->data->portStatus[port].loopStatus;
    QObject::connect(&statusTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    statusTimer.start(TIMER_STATUS_REFRESH_MS);
    return true;
}

void CScreenSwitchPort::OnTimer()
{
    // The page's node pointer is only compared with the active nodes here; the status is read
    // through the entry that matches. When none matches, the last status stays on screen and the
    // hook is not called.
    for (int32_t i = 0; i < static_cast<int32_t>(theApp.switchNodes.size()); ++i) {
        L2SWITCHNODE* node = theApp.GetActiveNode(i);
        if (node != switchNode || !node->data)
            continue;
        const int32_t live = node->data->portStatus[port].loopStatus;
        if (live != loopStatusShown) {
            loopStatusShown = live;
            update();
        }
        if (statusReadHook)
            statusReadHook();
        return;
    }
}

void CScreenSwitchPort::OnClicked(int32_t id)
{
    switch (id) {
    case IDC_PORT_BASIC:
        theApp.OpenSwitchBaseScreen(switchNode, port);
        break;
    case IDC_PORT_QOS:
        theApp.OpenSwitchQoSScreen(switchNode, port);
        break;
    case IDC_PORT_VLAN:
        theApp.OpenSwitchVlanScreen(switchNode, port);
        break;
    case IDC_PORT_MULTIVLAN:
        theApp.OpenSwitchMultiVlanScreen(switchNode, port);
        break;
    case IDC_PORT_FRAMECOUNTER:
        theApp.OpenSwitchFrameCounterScreen(switchNode, port);
        break;
    default:
        break;
    }
}

// The stored slot is clamped before it is used as an index, so a value of -1 reads slot 0. A VID
// without a table entry gives an empty text, which leaves the access line blank.
std::string CScreenSwitchPort::AccessText() const
{
    const int32_t slot = std::clamp(Setting().vlanAccess, 0, VLAN_SLOT_COUNT - 1);
    const int32_t vid = switchData.vlanId[slot];
    std::string name;
    return LookupVlanName(vid, name) ? VlanText(name, vid) : std::string();
}

// One section: the header row, the item rows with their labels (a label may
// span several rows, drawn as one cell), and the grey button column.
void CScreenSwitchPort::PaintSection(QPainter& painter, int top, int32_t titleId,
                                     const std::vector<std::pair<int32_t, int>>& labels,
                                     int rows) const
{
    const uint16_t widths[] = {230, static_cast<uint16_t>(365 + extraWidth), 80};
    DrawTableGrid(painter, kSectionLeft, top, rows, widths, 0);
    const QFont bold = BoldFont(pageFont);
    int row = 0;
    // The span moves the next label down: after labels of 1 and 1 row, one with span 3 starts at
    // row 2 and covers 66 pixels.
    for (const auto& [textId, span] : labels) {
        const int y = top + 26 + kRowHeight * row;
        // The fill hides the grid lines inside a label that spans several rows, and it has to come
        // before the text or it would cover it.
        if (span > 1)
            painter.fillRect(QRect(kSectionLeft, y, 230, kRowHeight * span), kGrey);
        DrawTextAt(painter, Str(textId), kLabelX, y + 4, bold, kBlack);
        row += span;
    }
    // This likewise joins the button column into one cell behind the Configure button.
    painter.fillRect(QRect(kButtonLeft - 1 + extraWidth, top + 26, 80, kRowHeight * rows), kGrey);
    DrawTextAt(painter, Str(titleId), kLabelX, top + 5, bold, kBlack);
    DrawTextAt(painter, Str(2305), 244, top + 5, bold, kBlack);
}

void CScreenSwitchPort::Paint(QPainter& painter)
{
    DrawTitle(painter, FormatText(Str(2350), {std::to_string(port + 1)}), 25, 5);
    const PORTSETTING& s = Setting();
    const int32_t language = theApp.GetLanguage();
    const QFont value = NormalFont(defaultFont);
    const auto text = [&](const std::string& t, int y) {
        DrawTextAt(painter, t, kValueX, y, value, kBlack);
    };
    const int q = qosExtraHeight;
    const int t = trunkHeight;
    const int g = groupHeight;

    // Basic functions.
    PaintSection(painter, 45, 2351,
                 {{2357, 1}, {2358, 1}, {2359, 1}, {2360, 1}, {2361, 1}, {2362, 1}}, 6);
    // The rows begin 26 pixels below the section's top at 45, and the text 4 pixels below its row:
    // row 2 gives 71 + 44 + 4 = 119.
    const auto basicY = [](int row) { return 71 + kRowHeight * row + 4; };
    text(UseText(s.portUse), basicY(0));
    text(UseText(s.autoCrossover), basicY(1));
    text(PortSpeedText(s.portSpeed, language), basicY(2));
    text(UseText(s.speedDownshift), basicY(3));
    text(UseText(s.flowControl), basicY(4));
    // The status is drawn only while loop detection is on. It comes from the timer's last read,
    // unlike the setting beside it, and any status other than normal is red.
    if (s.loopDetectUse == 1) {
        text(Str(2382), basicY(5));
        const bool normal = loopStatusShown == LOOP_STATUS_NORMAL;
        const int32_t statusId = normal                                    ? 2015
                                 : loopStatusShown == LOOP_STATUS_DETECTED ? 2379
                                                                           : 2380;
        DrawTextAt(painter, Str(statusId), 380, basicY(5), BoldFont(defaultFont),
                   normal ? QColor(0, 0, 255) : QColor(255, 0, 0));
    } else {
        text(UseText(0), basicY(5));
    }

    // QoS.
    const bool rates = model == MODEL_24PORT;
    PaintSection(painter, 204, 2352,
                 rates ? std::vector<std::pair<int32_t, int>>{{2363, 1}, {2364, 1}, {2365, 1}}
                       : std::vector<std::pair<int32_t, int>>{{2363, 1}},
                 rates ? 3 : 1);
    // The values follow the section's top at 204: 30 pixels down for the first row, then 22 more
    // for each rate.
    text(DscpItemText(DscpItemOf(s.dscpRemarkType, s.dscpRemarkClass), language), 234);
    if (rates) {
        text(QosRateText(s.shapingUse, s.shapingSpeedIndex, language), 256);
        text(QosRateText(s.policingUse, s.policingSpeedIndex, language), 278);
    }

    // VLAN tag.
    const int vlanTop = 253 + q;
    PaintSection(painter, vlanTop, 2353, {{2314, 1}, {2366, 1}, {2367, trunkRows}}, 2 + trunkRows);
    text(VlanPortModeText(s.vlanPortMode, language), vlanTop + 30);
    if (s.vlanPortMode != VLAN_MODE_TRUNK)
        text(AccessText(), vlanTop + 52);
    if (s.vlanPortMode != VLAN_MODE_ACCESS) {
        // The mode test matches the one that set trunkRows, so there is a row for each VLAN drawn
        // here.
        for (size_t i = 0; i < trunkVlans.size(); ++i)
            text(VlanText(trunkVlans[i].name, trunkVlans[i].vid),
                 vlanTop + 74 + kRowHeight * static_cast<int>(i));
    }

    // Multiple VLAN.
    const int groupTop = 324 + q + t;
    PaintSection(painter, groupTop, 2354, {{2368, groupRows}}, groupRows);
    int line = 0;
    for (int32_t grp = 0; grp < std::clamp(switchData.portCount.load(), 0, MULTIPLE_VLAN_GROUP_MAX);
         ++grp) {
        if (s.vlanMultiple[grp] == 1)
            text(FormatText(Str(2381), {std::to_string(grp + 1)}),
                 groupTop + 30 + kRowHeight * line++);
    }

    // Frame counters: transmit slots, then receive slots.
    const int counterTop = 351 + q + t + g;
    // The slot count is taken back from the laid-out height, 88 / 22 = 4 for instance, so the rows
    // drawn match the space reserved.
    const int32_t slots = txCounterHeight / kRowHeight;
    const uint16_t widths[] = {139, 90, static_cast<uint16_t>(365 + extraWidth), 80};
    DrawTableGrid(painter, kSectionLeft, counterTop, 2 * slots, widths, 0);
    // The section title spans the label columns, as in the other sections.
    painter.fillRect(QRect(kSectionLeft, counterTop, 230, 25), QColor(RGB(148, 161, 224)));
    const QFont bold = BoldFont(pageFont);
    const int rowsTop = counterTop + 26;
    for (int block = 0; block < 2; ++block) {
        // The receive block starts one transmit block lower, which relies on PrepareLayout giving
        // both blocks the same height.
        const int blockTop = rowsTop + block * txCounterHeight;
        if (slots > 1)
            painter.fillRect(QRect(kSectionLeft, blockTop, 139, txCounterHeight), kGrey);
        DrawTextAt(painter, Str(block == 0 ? 2369 : 2371), kLabelX, blockTop + 4, bold, kBlack);
        for (int32_t slot = 0; slot < slots; ++slot) {
            const int y = blockTop + kRowHeight * slot + 4;
            DrawTextAt(painter, FormatText(Str(2370), {std::to_string(slot + 1)}), 152, y, bold,
                       kBlack);
            text(block == 0 ? TxCounterName(s.counterTxType[slot])
                            : RxCounterName(s.counterRxType[slot]),
                 y);
        }
    }
    painter.fillRect(QRect(kButtonLeft - 1 + extraWidth, rowsTop, 80, 2 * txCounterHeight), kGrey);
    DrawTextAt(painter, Str(2355), kLabelX, counterTop + 5, bold, kBlack);
    DrawTextAt(painter, Str(2305), 244, counterTop + 5, bold, kBlack);
}
