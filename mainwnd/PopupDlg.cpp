#include "mainwnd/PopupDlg.h"

#include "app/App.h"
#include "app/VisibleText.h"
#include "platform/StringTable.h"
#include "switch/CounterKinds.h"
#include "platform/UserMessages.h"
#include "mainwnd/DialogUnits.h"
#include "mainwnd/DrawHelpers.h"
#include "mainwnd/UiFont.h"
#include "platform/PostMessage.h"
#include "platform/Repaint.h"
#include "platform/ThreadName.h"
#include "switch/L2SwitchNode.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QRect>
#include <QTimerEvent>

#include <algorithm>
#include <string>
#include <system_error>

namespace {

// String-table ids of the popup's texts.
constexpr int32_t IDS_APP_TITLE_LINE = 2220;
constexpr int32_t IDS_APP_VERSION = 2221;
constexpr int32_t IDS_APP_SWITCH_COUNT = 2222;
constexpr int32_t IDS_SWITCH_NAME = 2223;
constexpr int32_t IDS_SWITCH_MODEL = 2224;
constexpr int32_t IDS_SWITCH_MAC = 2225;
constexpr int32_t IDS_SWITCH_POWER = 2226;
constexpr int32_t IDS_SWITCH_FAN = 2227;
constexpr int32_t IDS_POWER_SAVING = 2013;
constexpr int32_t IDS_POWER_NORMAL = 2014;
constexpr int32_t IDS_FAN_NORMAL = 2015;
constexpr int32_t IDS_FAN_ABNORMAL = 2016;
constexpr int32_t IDS_RETRIEVING = 2231;
constexpr int32_t IDS_INCOMPATIBLE = 2232;
constexpr int32_t IDS_LINK_STATUS = 2233;
constexpr int32_t IDS_FRAME_COUNTER = 2234;
constexpr int32_t IDS_OCTETS_RX = 2235;
constexpr int32_t IDS_FRAMES_RX = 2236;
constexpr int32_t IDS_OCTETS_TX = 2237;
constexpr int32_t IDS_FRAMES_TX = 2238;

const QColor kBlack(RGB(0, 0, 0));
const QColor kSavingGreen(RGB(0, 255, 0));
const QColor kAlarmRed(RGB(255, 0, 0));
const QColor kNormalBlue(RGB(0, 0, 255));
const QColor kBackground(RGB(237, 239, 247));
const QColor kBorder(RGB(148, 161, 224));

constexpr int kLeft = 2;         // every line starts here
constexpr int kFirstTop = 1;     // y of the first line
constexpr int kExtraWidth = 6;   // added to the widest line
constexpr int kExtraHeight = 3;  // added below the last line
constexpr int kMinWidest = 2;
const QSize kEmptySize(8, 4);

std::string Localized(int32_t id)
{
    return theApp.LoadLocalizedString(id);
}

// A 64-bit count right-aligned in 11 characters, longer counts in full.
std::string RightAligned11(int64_t value)
{
    std::string text = std::to_string(value);
    if (text.size() < 11)
        text.insert(0, 11 - text.size(), ' ');
    return text;
}

// The name of a counter kind from a name list; a kind outside the list shows
// its number, so the line still says which counter it is.
std::string CounterName(const char* const* names, int32_t count, int32_t index, int32_t kind)
{
    if (index >= 0 && index < count && names[index])
        return names[index];
    return std::to_string(kind);
}

// Lays the lines out as they are added: each starts at x 2 below the one
// before, and the widest candidate decides the popup's width.
class LineBuilder {
public:
    LineBuilder(std::vector<CPopupDlg::POPUP_MESSAGE>& lines, const QFont& font, QWidget* device)
        : lines(lines), metrics(font, device)
    {
    }

    void Plain(const std::string& text)
    {
        const QSize size = Measure(text);
        lines.push_back({text, QPoint(kLeft, y), kBlack, 0});
        widest = std::max(widest, size.width());
        y += size.height();
    }

    void LabelValue(const std::string& label, const std::string& value, QColor valueColour,
                    int32_t valueBold)
    {
        const QSize labelSize = Measure(label);
        const QSize valueSize = Measure(value);
        // The bold value is drawn wider than the normal font measures it.
        const int valueWidth =
            valueBold ? static_cast<int>(valueSize.width() * 1.2) : valueSize.width();
        lines.push_back({label, QPoint(kLeft, y), kBlack, 0});
        lines.push_back({value, QPoint(kLeft + labelSize.width(), y), valueColour, valueBold});
        widest = std::max({widest, labelSize.width(), kLeft + labelSize.width() + valueWidth});
        y += valueSize.height();
    }

    QSize Size() const { return QSize(widest + kExtraWidth, y + kExtraHeight); }

private:
    QSize Measure(const std::string& text) const
    {
        // Measured as DrawTextAt measures before it draws.
        return metrics
            .boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                          QString::fromStdString(text))
            .size();
    }

    std::vector<CPopupDlg::POPUP_MESSAGE>& lines;
    QFontMetrics metrics;
    int y = kFirstTop;
    int widest = kMinWidest;
};

}  // namespace

CPopupDlg::CPopupDlg(QWidget* parent) : QWidget(parent)
{
    // The dialogs' font; a Japanese interface takes the Japanese UI font.
    setFont(DialogFontForLanguage(theApp.GetLanguage()));
    setFocusPolicy(Qt::NoFocus);
    SetWhiteDialogBackground(this);
    resize(DialogUnitsToSize(TEMPLATE_WIDTH, TEMPLATE_HEIGHT));
    lines.reserve(10);
    hide();
    OnInitDialog();
}

CPopupDlg::~CPopupDlg()
{
    monitorTimer.stop();
    StopMonitor();
    // Destroyed with its parent window: the application must not keep it.
    if (theApp.popup == this)
        theApp.popup = nullptr;
}

bool CPopupDlg::OnInitDialog()
{
    language = theApp.GetLanguage();
    return true;
}

int32_t CPopupDlg::GetKind() const
{
    platform::Lock guard(lock);
    return kind;
}

L2SWITCHNODE* CPopupDlg::GetNode() const
{
    platform::Lock guard(lock);
    return node;
}

int32_t CPopupDlg::GetPort() const
{
    platform::Lock guard(lock);
    return port;
}

// ---- Target and monitor control (user-interface thread) ----

bool CPopupDlg::Handshake()
{
    syncRequestEvent.Reset();
    syncAnswerEvent.Reset();
    syncRequestEvent.Set();
    return platform::WaitForEvent(syncAnswerEvent, HANDSHAKE_WAIT_MS) == 0;
}

void CPopupDlg::SetContent(int32_t newKind, L2SWITCHNODE* newNode, int32_t newPort)
{
    // The monitor is stopped and its pass waited for before the lock is
    // taken: a pass that ends by comparing under the lock must not wait for
    // it while this thread waits for the pass.
    monitoring = 0;
    if (monitorThread.joinable())
        Handshake();
    monitorTimer.stop();

    QSize size;
    {
        platform::Lock guard(lock);
        kind = newKind;
        node = newNode;
        port = newPort;
        lines.clear();
        size = BuildLines(newKind, newNode, newPort);
    }
    resize(size);
    update();
}

QSize CPopupDlg::BuildLines(int32_t buildKind, L2SWITCHNODE* buildNode, int32_t buildPort)
{
    LineBuilder out(lines, font(), this);
    SWITCHDATA* data = buildNode ? buildNode->data : nullptr;

    switch (buildKind) {
    case POPUP_APPLICATION:
        out.Plain(Localized(IDS_APP_TITLE_LINE));
        out.Plain(FormatText(Localized(IDS_APP_VERSION), {theApp.GetVersion()}));
        out.Plain(FormatText(Localized(IDS_APP_SWITCH_COUNT),
                             {std::to_string(theApp.switchNodes.size())}));
        break;

    case POPUP_SWITCH: {
        if (!data)
            break;
        // Texts as the switch sent them, control characters drawn as stand-ins.
        out.Plain(FormatText(Localized(IDS_SWITCH_NAME), {VisibleText(data->systemName.Get())}));
        out.Plain(FormatText(Localized(IDS_SWITCH_MODEL), {VisibleText(data->modelName.Get())}));
        out.Plain(FormatText(Localized(IDS_SWITCH_MAC), {data->macText.Get()}));
        const int32_t model = data->modelCode;
        if (model == MODEL_8PORT || model == MODEL_24PORT) {
            const bool saving = InEconomyMode(*data);
            out.LabelValue(Localized(IDS_SWITCH_POWER),
                           Localized(saving ? IDS_POWER_SAVING : IDS_POWER_NORMAL),
                           saving ? kSavingGreen : kBlack, saving ? 1 : 0);
        }
        if (model == MODEL_24PORT) {
            const int32_t fan = data->fanAlarm.load();
            out.LabelValue(Localized(IDS_SWITCH_FAN),
                           Localized(fan != 0 ? IDS_FAN_ABNORMAL : IDS_FAN_NORMAL),
                           fan != 0 ? kAlarmRed : kNormalBlue, 1);
            fanSnapshot = fan;
            monitoring = 1;
            StartMonitor();
            monitorTimer.start(SWITCH_MONITOR_MS, this);
        }
        break;
    }

    case POPUP_UNIDENTIFIED: {
        if (!data)
            break;
        const bool managedModel = ModelCodeFromName(data->modelName.Get()) != 0;
        const bool retrieving = managedModel || buildNode->fetchInfoPending.load() == 1;
        out.Plain(Localized(retrieving ? IDS_RETRIEVING : IDS_INCOMPATIBLE));
        break;
    }

    case POPUP_PORT: {
        if (!data || buildPort < 0 || buildPort >= SWITCH_PORT_MAX)
            break;
        const PORTSTATUS& status = data->portStatus[buildPort];
        const PORTSETTING& setting = data->port[buildPort];
        const int32_t slotCount = std::clamp(data->counterSlots.load(), 0, COUNTER_SLOT_MAX);

        octetsTxSnapshot = status.octetsTx.load();
        octetsRxSnapshot = status.octetsRx.load();
        for (int32_t slot = 0; slot < slotCount; ++slot) {
            framesTxSnapshot[slot] = status.framesTx[slot].load();
            framesRxSnapshot[slot] = status.framesRx[slot].load();
        }

        out.Plain("Port " + std::to_string(buildPort + 1));
        out.Plain(Localized(IDS_LINK_STATUS) + LinkStatusName(status.linkStatus.load(), language));
        out.Plain(Localized(IDS_FRAME_COUNTER));
        out.Plain(FormatText(Localized(IDS_OCTETS_TX), {RightAligned11(octetsTxSnapshot)}));
        out.Plain(Localized(IDS_FRAMES_TX));
        for (int32_t slot = 0; slot < slotCount; ++slot) {
            const int32_t type = setting.counterTxType[slot];
            out.Plain("        " +
                      CounterName(CounterTypeNamesTx, COUNTER_NAMES_TX_COUNT,
                                  TxCounterTypeToIndex(static_cast<uint32_t>(type)), type) +
                      ":" + std::to_string(framesTxSnapshot[slot]));
        }
        out.Plain(FormatText(Localized(IDS_OCTETS_RX), {RightAligned11(octetsRxSnapshot)}));
        out.Plain(Localized(IDS_FRAMES_RX));
        for (int32_t slot = 0; slot < slotCount; ++slot) {
            const int32_t type = setting.counterRxType[slot];
            out.Plain("        " +
                      CounterName(CounterTypeNamesRx, COUNTER_NAMES_RX_COUNT, type, type) + ":" +
                      std::to_string(framesRxSnapshot[slot]));
        }

        monitoring = 1;
        StartMonitor();  // also triggers the first fetch at once
        monitorTimer.start(PORT_MONITOR_MS, this);
        break;
    }

    default:
        break;
    }
    return lines.empty() ? kEmptySize : out.Size();
}

void CPopupDlg::ResetTarget()
{
    L2SWITCHNODE* previous = nullptr;
    {
        platform::Lock guard(lock);
        previous = node;
        port = -1;
        kind = POPUP_EMPTY;
        node = nullptr;
        monitoring = 0;
    }
    monitorTimer.stop();
    if (!monitorThread.joinable())
        return;
    // A node that has left the switch list is deleted right after the popup
    // is hidden: the monitor must have let go of it by then.
    if (previous && previous->active.load() == 0)
        ReleaseNode(previous);
    Handshake();
}

bool CPopupDlg::SuspendMonitor(bool synchronise)
{
    monitoring = 0;
    if (synchronise && monitorThread.joinable())
        return Handshake();
    return true;
}

void CPopupDlg::StopMonitor()
{
    if (!monitorThread.joinable())
        return;
    monitoring = 0;
    quitEvent.Set();
    monitorThread.join();
}

void CPopupDlg::StartMonitor()
{
    if (!monitorThread.joinable()) {
        quitEvent.Reset();
        try {
            monitorThread = std::thread(&CPopupDlg::MonitorThreadEntry, this);
        } catch (const std::system_error&) {
            // No thread: the popup shows its lines without updates.
        }
    }
    triggerEvent.Set();
}

void CPopupDlg::ReleaseNode(L2SWITCHNODE* released)
{
    if (!released || !monitorThread.joinable())
        return;
    for (;;) {
        {
            platform::Lock guard(lock);
            if (passNode != released)
                return;
        }
        // Ends the request the pass waits for; the pass then sees that
        // monitoring is off and ends. Repeated, in case a request started
        // just after the last signal.
        released->SignalAllWaiters();
        platform::WaitForEvent(passEndedEvent, 20);
    }
}

// ---- Monitor thread ----

unsigned CPopupDlg::MonitorThreadEntry(CPopupDlg* popup)
{
    platform::NameThisThread("qvr-popup");
    popup->MonitorThread();
    return 0;
}

void CPopupDlg::MonitorThread()
{
    for (;;) {
        const int signalled = platform::WaitForEvents(
            {&triggerEvent, &quitEvent, &syncRequestEvent}, platform::kInfinite);
        if (signalled == 0) {
            if (monitoring.load() == 1)
                RunMonitorPass();
        } else if (signalled == 2) {
            syncAnswerEvent.Set();
        } else {
            return;  // quitEvent, or the wait itself failed
        }
    }
}

void CPopupDlg::RunMonitorPass()
{
    {
        platform::Lock guard(lock);
        if (monitoring.load() != 1 || !node)
            return;
        threadKind = kind;
        threadNode = node;
        threadPort = port;
        passNode = node;
    }

    if (threadKind == POPUP_SWITCH) {
        // No request: the worker's polls and the fan notices keep it current.
        SWITCHDATA* data = threadNode->data;
        if (data) {
            const int32_t fan = data->fanAlarm.load();
            platform::Lock guard(lock);
            if (monitoring.load() == 1 && kind == threadKind && node == threadNode &&
                fan != fanSnapshot) {
                fanSnapshot = fan;
                platform::PostMessage(this, UM_POPUP_REFRESH);
            }
        }
    } else if (threadKind == POPUP_PORT) {
        FetchPortCounters();
    }

    {
        platform::Lock guard(lock);
        passNode = nullptr;
    }
    passEndedEvent.Set();
}

void CPopupDlg::FetchPortCounters()
{
    L2SWITCHNODE* sw = threadNode;
    const int32_t p = threadPort;
    SWITCHDATA* data = sw->data;
    if (!data || p < 0 || p >= SWITCH_PORT_MAX)
        return;
    const int32_t slotCount = std::clamp(data->counterSlots.load(), 0, COUNTER_SLOT_MAX);
    // A pass whose target was replaced after a timed-out handshake ends at
    // the next request boundary too, instead of fetching for a port no
    // longer shown.
    auto stillMonitoring = [this] {
        if (monitoring.load() != 1)
            return false;
        platform::Lock guard(lock);
        return kind == threadKind && node == threadNode && port == threadPort;
    };

    bool ok = true;
    for (int32_t slot = 0; ok && slot < slotCount; ++slot) {
        ok = sw->GetCounterFrameRx(p, slot) != 0;
        if (!stillMonitoring())
            return;
    }
    for (int32_t slot = 0; ok && slot < slotCount; ++slot) {
        ok = sw->GetCounterFrameTx(p, slot) != 0;
        if (!stillMonitoring())
            return;
    }
    if (ok && stillMonitoring() && sw->GetCounterOctetRx(p) && stillMonitoring())
        sw->GetCounterOctetTx(p);
    if (!stillMonitoring())
        return;

    // What was fetched is compared even when a request failed.
    platform::Lock guard(lock);
    if (kind != threadKind || node != threadNode || port != threadPort)
        return;
    const PORTSTATUS& status = data->portStatus[p];
    bool changed = false;
    auto compare = [&changed](int64_t current, int64_t& snapshot) {
        if (current != snapshot) {
            snapshot = current;
            changed = true;
        }
    };
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        compare(status.framesTx[slot].load(), framesTxSnapshot[slot]);
        compare(status.framesRx[slot].load(), framesRxSnapshot[slot]);
    }
    compare(status.octetsTx.load(), octetsTxSnapshot);
    compare(status.octetsRx.load(), octetsRxSnapshot);
    if (changed)
        platform::PostMessage(this, UM_POPUP_REFRESH);
}

// ---- Messages and painting (user-interface thread) ----

int CPopupDlg::OnRefresh()
{
    int32_t refreshKind;
    L2SWITCHNODE* refreshNode;
    int32_t refreshPort;
    {
        platform::Lock guard(lock);
        refreshKind = kind;
        refreshNode = node;
        refreshPort = port;
    }
    SetContent(refreshKind, refreshNode, refreshPort);
    return 0;
}

void CPopupDlg::OnTimer(int timerId)
{
    if (timerId == monitorTimer.timerId())
        StartMonitor();
}

void CPopupDlg::OnPaint()
{
    QPainter painter(this);
    const QRect client = rect();
    const int right = client.width();
    const int bottom = client.height();
    painter.fillRect(client, kBackground);
    DrawLine(painter, QPoint(1, 0), QPoint(1, bottom), 2, kBorder);
    DrawLine(painter, QPoint(0, 1), QPoint(right, 1), 2, kBorder);
    DrawLine(painter, QPoint(right - 1, 0), QPoint(right - 1, bottom), 2, kBorder);
    DrawLine(painter, QPoint(0, bottom - 1), QPoint(right, bottom - 1), 2, kBorder);

    const QFont normal = NormalFont(font());
    const QFont bold = BoldFont(font());
    for (const POPUP_MESSAGE& line : lines)
        DrawTextAt(painter, line.text, line.pos.x(), line.pos.y(), line.bold ? bold : normal,
                   line.colour);
}

bool CPopupDlg::event(QEvent* e)
{
    if (e->type() == platform::MessageEventType(UM_POPUP_REFRESH)) {
        OnRefresh();
        return true;
    }
    if (e->type() == platform::RepaintEventType()) {
        update();
        return true;
    }
    return QWidget::event(e);
}

void CPopupDlg::paintEvent(QPaintEvent*)
{
    OnPaint();
}

void CPopupDlg::timerEvent(QTimerEvent* e)
{
    OnTimer(e->timerId());
    QWidget::timerEvent(e);
}

void CPopupDlg::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc close the popup as a dialog closes: it hides itself.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
