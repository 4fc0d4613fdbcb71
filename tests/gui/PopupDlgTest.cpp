// The hover popup without a wire: the lines, colours and sizes of every kind
// in both languages, the size rule (a bold value counts 20 % wider), the
// top-left corner kept, the painting, the fan watch of a 24-port switch and
// the monitor's start, suspend, reset and stop.

#include "app/App.h"
#include "mainwnd/ConfigErrDlg.h"
#include "mainwnd/DrawHelpers.h"
#include "mainwnd/PopupDlg.h"
#include "mainwnd/UiFont.h"
#include "mainwnd/SwitchTileHooks.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"
#include "tests/support/Waits.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds popups from switch records filled in by hand and reads back their lines, sizes, snapshots
// and monitor state. A test makes a node, makes a popup through the fixture, calls SetContent with
// a kind, node and port, and compares the result. Expected sizes are measured again in the popup's
// own font, so no text width is fixed in pixels. The language goes into theApp before the popup is
// constructed. A watching popup runs a monitor thread on its node's record, so the popup has to go
// before the node.
constexpr uint8_t kMac[6] = {0x02, 0x4E, 0x00, 0x00, 0x24, 0x01};

// A node on its own record, identified as registration leaves it.
std::unique_ptr<L2SWITCHNODE> MakeNode(const char* modelName, const char* serial = "S-0001")
{
    auto node = std::make_unique<L2SWITCHNODE>();
    SWITCHDATA* record = node->GetOwnData();
    // The names are written after SetDefaults, which could otherwise replace them, and before
    // NormalizeSwitchData, so that the normalising sees the model under test.
    record->SetDefaults();
    record->modelName = modelName;
    record->serialNumber = serial;
    NormalizeSwitchData(*record);
    node->AttachData(record, nullptr);
    node->SetMacAddress(kMac);
    // Idle is the starting state; the port popup tests replace it with SWSTATE_REFLECTING before
    // they call SetContent.
    record->state = SWSTATE_IDLE;
    return node;
}

// Copies the texts in drawing order, so that one comparison with a list checks wording, order and
// number of lines together.
std::vector<std::string> Texts(const CPopupDlg& popup)
{
    std::vector<std::string> texts;
    for (const auto& line : popup.lines)
        texts.push_back(line.text);
    return texts;
}

// Needs the whole text to match and returns the first such line, or nullptr. The pointer leads
// into popup.lines, so it must not be kept across a SetContent or a refresh by the monitor, which
// replace the lines.
const CPopupDlg::POPUP_MESSAGE* FindLine(const CPopupDlg& popup, const std::string& text)
{
    for (const auto& line : popup.lines)
        if (line.text == text)
            return &line;
    return nullptr;
}

// Measures with an empty rectangle and tabs expanded, in the popup's font as it stands. The extra
// width of a bold value is not included; a caller that needs it adds the 20 % itself.
int TextWidth(const CPopupDlg& popup, const std::string& text)
{
    return QFontMetrics(popup.font())
        .boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                      QString::fromStdString(text))
        .width();
}

// Uses the same flags as TextWidth, so both describe one layout of the text. The result is also
// the step from one line to the next.
int TextHeight(const CPopupDlg& popup, const std::string& text)
{
    return QFontMetrics(popup.font())
        .boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                      QString::fromStdString(text))
        .height();
}

// The height of plain lines stacked from y 1, plus the bottom margin.
int StackedHeight(const CPopupDlg& popup, const std::vector<std::string>& texts)
{
    int y = 1;
    for (const std::string& text : texts)
        y += TextHeight(popup, text);
    return y + 3;
}

// Each test picks its language; the popup takes it when it is made.
class PopupDlgTest : public ::testing::Test {
protected:
    // Fixes the version so that the application popup's version line can be compared as a literal.
    // Both globals are saved first because they outlive the test.
    void SetUp() override
    {
        savedLanguage = theApp.language;
        savedVersion = theApp.productVersion;
        theApp.productVersion = "1.03.007";
    }
    void TearDown() override
    {
        // The popup (and its monitor) goes before the nodes it may watch.
        popup.reset();
        // Destroying the nodes does not take their pointers out of theApp.switchNodes; a test that
        // fills that list has to clear it itself.
        nodes.clear();
        theApp.language = savedLanguage;
        theApp.productVersion = savedVersion;
    }
    // Makes the new popup before the old one is deleted by the assignment. A reference from an
    // earlier call dangles after that, so loops take a fresh one in each round.
    CPopupDlg& MakePopup(int32_t language)
    {
        theApp.language = language;
        popup = std::make_unique<CPopupDlg>();
        return *popup;
    }

    // Nodes live until the popup is gone.
    std::unique_ptr<L2SWITCHNODE>& Keep(std::unique_ptr<L2SWITCHNODE> node)
    {
        nodes.push_back(std::move(node));
        return nodes.back();
    }

    std::unique_ptr<CPopupDlg> popup;
    // A deque keeps references to its elements valid when push_back adds more. Keep hands out such
    // references, and a test may hold one while adding a second node; a vector could move its
    // elements and break the first.
    std::deque<std::unique_ptr<L2SWITCHNODE>> nodes;
    int32_t savedLanguage = 0;
    std::string savedVersion;
};

TEST_F(PopupDlgTest, StartsHiddenAndEmpty)
{
    CPopupDlg& p = MakePopup(0);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.GetKind(), POPUP_EMPTY);
    EXPECT_EQ(p.GetNode(), nullptr);
    EXPECT_EQ(p.GetPort(), -1);
    // With nothing shown there is nothing to watch, so the monitor thread must not exist yet; it
    // comes with the first content that needs it.
    EXPECT_EQ(p.monitoring.load(), 0);
    EXPECT_FALSE(p.IsMonitorRunning());
    EXPECT_TRUE(p.lines.empty());
}

TEST_F(PopupDlgTest, DrawsInTheDialogsFontOfItsLanguage)
{
    struct Case {
        const char* name;
        int32_t language;
        QFont expected;
    };
    const Case cases[] = {
        {"English: the font of the dialogs", 0, CConfigErrDlg().font()},
        {"Japanese: the Japanese UI font of the top page", 1, DialogFontForLanguage(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPopupDlg& p = MakePopup(c.language);
        EXPECT_EQ(p.font().families().join(',').toStdString(),
                  c.expected.families().join(',').toStdString());
        EXPECT_EQ(p.font().pixelSize(), c.expected.pixelSize());
        // The families compared above are the ones asked for, while QFontInfo tells which font the
        // system really found. Comparing both catches a popup that asks correctly but resolves
        // differently.
        EXPECT_EQ(QFontInfo(p.font()).family().toStdString(),
                  QFontInfo(c.expected).family().toStdString());
    }
    // The two differ here, so the English case tells a Japanese font apart.
    EXPECT_NE(QFontInfo(cases[0].expected).family().toStdString(),
              QFontInfo(cases[1].expected).family().toStdString());
}

TEST_F(PopupDlgTest, ApplicationPopupInBothLanguages)
{
    struct ROW {
        const char* name;
        int32_t language;
        std::vector<std::string> lines;
    };
    const ROW rows[] = {
        {"English",
         0,
         {"QVR Setting Application", "  Version:1.03.007", "  Number of controlled switch:0"}},
        {"Japanese",
         1,
         {"QVR 設定アプリケーション", "  バージョン:1.03.007", "  管理スイッチ数:0"}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        CPopupDlg& p = MakePopup(row.language);
        // The count of 0 in the last line comes from theApp.switchNodes, so this test relies on
        // that list being empty when it runs.
        p.SetContent(POPUP_APPLICATION, nullptr, -1);
        EXPECT_EQ(Texts(p), row.lines);
        // Plain lines: black, normal, at x 2 one below the other from y 1.
        int y = 1;
        // Starts at 2 rather than 0, which is the least width the size rule works with; the empty
        // popup's width of 8 is this 2 plus the margin of 6.
        int widest = 2;
        for (const auto& line : p.lines) {
            EXPECT_EQ(line.pos, QPoint(2, y)) << line.text;
            EXPECT_EQ(line.colour, QColor(0, 0, 0));
            EXPECT_EQ(line.bold, 0);
            y += TextHeight(p, line.text);
            widest = std::max(widest, TextWidth(p, line.text));
        }
        EXPECT_EQ(p.size(), QSize(widest + 6, y + 3));
        EXPECT_FALSE(p.IsMonitorRunning()) << "the application popup has nothing to watch";
    }
}

TEST_F(PopupDlgTest, ApplicationPopupCountsTheManagedSwitches)
{
    auto& a = Keep(MakeNode(MODEL_NAME_8PORT));
    auto& b = Keep(MakeNode(MODEL_NAME_24PORT));
    // The list holds bare pointers; the fixture still owns the nodes.
    theApp.switchNodes = {a.get(), b.get()};
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_APPLICATION, nullptr, -1);
    // Cleared straight after SetContent and before the first ASSERT, since a failing ASSERT leaves
    // the test and would keep pointers to deleted nodes in the application. The count is already
    // part of the line's text by then.
    theApp.switchNodes.clear();
    ASSERT_EQ(p.lines.size(), 3u);
    EXPECT_EQ(p.lines[2].text, "  Number of controlled switch:2");
}

// One record setting with the popup expected from it. The colour and weight apply to the power
// value; they are not looked at when extra is empty, as for the unknown model.
struct SWITCHROW {
    const char* name;
    int32_t language;
    const char* model;
    int32_t energySaving;
    int32_t ledBrightness;
    int32_t fanAlarm;
    // Label and value entries after the three identity lines.
    std::vector<std::string> extra;
    QColor powerColour;
    int32_t powerBold;
    bool fanWatched;
};

TEST_F(PopupDlgTest, SwitchPopupPerModelAndLanguage)
{
    const QColor black(0, 0, 0), green(0, 255, 0), red(255, 0, 0), blue(0, 0, 255);
    // The second and third rows differ in ledBrightness alone: energySaving 1 with brightness 0
    // still reads as normal mode, and both at 1 give the green bold text. The fan rows do the same
    // with fanAlarm. The unknown model sets all three and must still show nothing beyond its
    // identity.
    const SWITCHROW rows[] = {
        {"8-port, normal: no fan line, no monitoring",
         0,
         MODEL_NAME_8PORT,
         0,
         0,
         0,
         {"Power conservation:", "Normal mode"},
         black,
         0,
         false},
        {"8-port, energy saving needs both settings",
         0,
         MODEL_NAME_8PORT,
         1,
         0,
         0,
         {"Power conservation:", "Normal mode"},
         black,
         0,
         false},
        {"8-port, energy saving in green bold",
         0,
         MODEL_NAME_8PORT,
         1,
         1,
         0,
         {"Power conservation:", "Energy-saving mode"},
         green,
         1,
         false},
        {"24-port, fan normal in blue",
         0,
         MODEL_NAME_24PORT,
         0,
         0,
         0,
         {"Power conservation:", "Normal mode", "Status of cooling fan:", "Normal"},
         black,
         0,
         true},
        {"24-port, fan alarm in red",
         0,
         MODEL_NAME_24PORT,
         0,
         0,
         1,
         {"Power conservation:", "Normal mode", "Status of cooling fan:", "Abnormal abort!"},
         black,
         0,
         true},
        {"Japanese 24-port",
         1,
         MODEL_NAME_24PORT,
         1,
         1,
         1,
         {"省電力:", "省電力モード", "冷却ファンの状態:", "異常停止！"},
         green,
         1,
         true},
        {"unknown model: identity only", 0, "QVR9999", 1, 1, 1, {}, black, 0, false},
    };
    for (const SWITCHROW& row : rows) {
        SCOPED_TRACE(row.name);
        auto& node = Keep(MakeNode(row.model));
        SWITCHDATA& d = *node->data;
        d.systemName = "office-1";
        d.energySaving = row.energySaving;
        d.ledBrightness = row.ledBrightness;
        d.fanAlarm = row.fanAlarm;
        CPopupDlg& p = MakePopup(row.language);
        p.SetContent(POPUP_SWITCH, node.get(), -1);

        std::vector<std::string> expected;
        if (row.language == 1)
            expected = {"名前:office-1", std::string("機種名:") + row.model,
                        "MAC アドレス:02:4E:00:00:24:01"};
        else
            expected = {"Name:office-1", std::string("Model name:") + row.model,
                        "MAC address:02:4E:00:00:24:01"};
        expected.insert(expected.end(), row.extra.begin(), row.extra.end());
        EXPECT_EQ(Texts(p), expected);

        if (!row.extra.empty()) {
            const auto& label = p.lines[3];
            const auto& value = p.lines[4];
            // The value stands on its label's row, directly behind it: a label 130 wide puts the
            // value at x 132.
            EXPECT_EQ(value.pos, QPoint(2 + TextWidth(p, label.text), label.pos.y()));
            EXPECT_EQ(value.colour, row.powerColour);
            EXPECT_EQ(value.bold, row.powerBold);
        }
        if (row.fanWatched) {
            const auto& fan = p.lines[6];
            EXPECT_EQ(fan.colour, row.fanAlarm ? red : blue);
            EXPECT_EQ(fan.bold, 1);
            // The snapshot must hold the state that was drawn, so that a later change of the
            // record can be told from what the popup shows.
            EXPECT_EQ(p.fanSnapshot, row.fanAlarm);
        }
        EXPECT_EQ(p.monitoring.load(), row.fanWatched ? 1 : 0);
        // The popup is new in each row, so a thread started for an earlier row cannot make this
        // check pass or fail.
        EXPECT_EQ(p.IsMonitorRunning(), row.fanWatched);
        popup.reset();  // before the node goes
    }
}

TEST_F(PopupDlgTest, BoldValueCountsTwentyPercentWider)
{
    auto& node = Keep(MakeNode(MODEL_NAME_24PORT));
    node->data->systemName = "a";
    node->data->fanAlarm = 1;
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_SWITCH, node.get(), -1);
    ASSERT_EQ(p.lines.size(), 7u);

    int widest = 2;
    for (size_t i = 0; i < 3; ++i)
        widest = std::max(widest, TextWidth(p, p.lines[i].text));
    // Steps over label and value pairs, beginning after the three identity lines.
    for (size_t i = 3; i < 7; i += 2) {
        const int label = TextWidth(p, p.lines[i].text);
        int value = TextWidth(p, p.lines[i + 1].text);
        // The cast cuts the fraction off, so a bold value 101 wide counts as 121. Rounding up here
        // would miss the popup's width by a pixel for some fonts.
        if (p.lines[i + 1].bold)
            value = static_cast<int>(value * 1.2);
        widest = std::max({widest, label, 2 + label + value});
    }
    // The fan line with its bold value decides here, and only with the 20 %.
    const int fanLabel = TextWidth(p, "Status of cooling fan:");
    const int fanValue = TextWidth(p, "Abnormal abort!");
    // Makes sure the fan row is wider than the MAC address row. If a font made the address the
    // widest, the width would say nothing about the bold rule.
    ASSERT_GT(2 + fanLabel + static_cast<int>(fanValue * 1.2),
              TextWidth(p, "MAC address:02:4E:00:00:24:01"));
    EXPECT_EQ(p.width(), widest + 6);
    EXPECT_GT(p.width(), 2 + fanLabel + fanValue + 6);
    // Seven entries make five rows, so just the values at 4 and 6 are stacked; their labels lie
    // beside them.
    EXPECT_EQ(p.height(), StackedHeight(p, {p.lines[0].text, p.lines[1].text, p.lines[2].text,
                                            p.lines[4].text, p.lines[6].text}));
}

TEST_F(PopupDlgTest, UnidentifiedSwitchLine)
{
    struct ROW {
        const char* name;
        const char* model;
        int32_t fetchPending;
        int32_t language;
        const char* line;
    };
    // The third row shows that a managed model name reads as still being retrieved even with no
    // fetch pending. The incompatible text needs both an unmanaged name and a finished fetch.
    const ROW rows[] = {
        {"unmanaged model, identity pending", "unknown", 1, 0, "Retrieving information..."},
        {"unmanaged model, identity read", "XYZ-100", 0, 0, "Incompatible model."},
        {"managed model name", MODEL_NAME_8PORT, 0, 0, "Retrieving information..."},
        {"Japanese incompatible", "XYZ-100", 0, 1, "対応していない機種です。"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        auto& node = Keep(MakeNode(row.model));
        node->fetchInfoPending = row.fetchPending;
        CPopupDlg& p = MakePopup(row.language);
        p.SetContent(POPUP_UNIDENTIFIED, node.get(), -1);
        EXPECT_EQ(Texts(p), std::vector<std::string>{row.line});
        EXPECT_EQ(p.size(), QSize(TextWidth(p, row.line) + 6, StackedHeight(p, {row.line})));
        popup.reset();
    }
}

TEST_F(PopupDlgTest, PortPopupListsTheModelsCounters)
{
    struct ROW {
        const char* name;
        const char* model;
        int32_t language;
        std::vector<std::string> lines;
    };
    // Port 2 at 1000BASE-T; octets beyond the 32-bit range; counters by slot.
    const ROW rows[] = {
        {"8-port: three counters each way",
         MODEL_NAME_8PORT,
         0,
         {"Port 2", "Link status:Linkup[1000BASE-T]", "Frame counter:",
          "    Octets transmitted: 5000000000", "    Transmission frame:", "        packets:100",
          "        total-good-packets:101", "        total-error-packets:102",
          "    Octets received:         42", "    Received frame:", "        packets:200",
          "        total-good-packets:201", "        total-error-packets:202"}},
        {"24-port: five counters each way",
         MODEL_NAME_24PORT,
         0,
         {"Port 2", "Link status:Linkup[1000BASE-T]",
          "Frame counter:", "    Octets transmitted: 5000000000",
          "    Transmission frame:", "        packets:100", "        total-good-packets:101",
          "        total-error-packets:102", "        fifo-drops:103", "        collisions:104",
          "    Octets received:         42", "    Received frame:", "        packets:200",
          "        total-good-packets:201", "        total-error-packets:202",
          "        fifo-drops:203", "        crc-align-errors:204"}},
        {"Japanese 8-port",
         MODEL_NAME_8PORT,
         1,
         {"Port 2", "リンク状態:リンクアップ[1000BASE-T]", "フレームカウンター:",
          "    送信オクテット数: 5000000000", "    送信フレーム:", "        packets:100",
          "        total-good-packets:101", "        total-error-packets:102",
          "    受信オクテット数:         42", "    受信フレーム:", "        packets:200",
          "        total-good-packets:201", "        total-error-packets:202"}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        auto& node = Keep(MakeNode(row.model));
        SWITCHDATA& d = *node->data;
        // A reflection runs: status requests are answered from the record,
        // so the monitor sends nothing without a wire.
        d.state = SWSTATE_REFLECTING;
        // Ports count from 0 in the record and in SetContent but from 1 on screen, so index 1 is
        // the popup's "Port 2".
        PORTSTATUS& s = d.portStatus[1];
        s.linkStatus = SPEED_1000_FDX;
        s.octetsTx = 5000000000LL;
        // A short number shows the alignment: 42 is padded to the ten columns that 5000000000
        // fills, after one space.
        s.octetsRx = 42;
        // Fills the slots of both directions whatever the model, each with its own number. A
        // swapped direction or slot therefore shows in the text, and the 8-port popup must stop
        // after three, at 102 and 202.
        for (int slot = 0; slot < COUNTER_SLOT_MAX; ++slot) {
            s.framesTx[slot] = 100 + slot;
            s.framesRx[slot] = 200 + slot;
        }
        CPopupDlg& p = MakePopup(row.language);
        p.SetContent(POPUP_PORT, node.get(), 1);
        EXPECT_EQ(Texts(p), row.lines);
        // The snapshots are compared as well as the texts, because a value cut to 32 bits there
        // would differ from the record even when nothing had changed.
        EXPECT_EQ(p.octetsTxSnapshot, 5000000000LL);
        EXPECT_EQ(p.framesRxSnapshot[2], 202);
        EXPECT_EQ(p.monitoring.load(), 1);
        EXPECT_TRUE(p.IsMonitorRunning());
        EXPECT_EQ(p.height(), StackedHeight(p, row.lines));
        popup.reset();
    }
}

TEST_F(PopupDlgTest, OddLinkStatusAndCounterKindStillShowALine)
{
    auto& node = Keep(MakeNode(MODEL_NAME_8PORT));
    SWITCHDATA& d = *node->data;
    d.state = SWSTATE_REFLECTING;
    // Pairs a link status of 9 with a counter kind of 40, and expects the popup to show a line for
    // each rather than drop it and shift the rest.
    d.portStatus[0].linkStatus = 9;
    d.port[0].counterRxType[0] = 40;
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_PORT, node.get(), 0);
    ASSERT_GE(p.lines.size(), 11u);
    EXPECT_EQ(p.lines[1].text, std::string("Link status:") + LinkStatusName(9, 0));
    // Index 10 is the first receive counter of an 8-port switch: title, link, heading, sent
    // octets, sent heading and three counters take 0 to 7, received octets and their heading 8 and
    // 9. The kind's number stands where a name would, followed by the count of 0.
    EXPECT_EQ(p.lines[10].text, "        40:0");
}

TEST_F(PopupDlgTest, EmptyPopupsAreEightByFour)
{
    auto& withData = Keep(MakeNode(MODEL_NAME_24PORT));
    L2SWITCHNODE noData;  // a node without a record
    struct ROW {
        const char* name;
        int32_t kind;
        L2SWITCHNODE* node;
        int32_t port;
    };
    // Each row spoils one thing: the kind, the node, its record or the port. The rows for the
    // unknown kind and the port limits use a node with a full record, so a missing record cannot
    // be what empties the popup. Valid ports run from 0 to 23.
    const ROW rows[] = {
        {"empty kind", POPUP_EMPTY, nullptr, -1},
        {"none kind", POPUP_NONE, nullptr, -1},
        {"unknown kind", 17, withData.get(), 0},
        {"switch without node", POPUP_SWITCH, nullptr, -1},
        {"switch without record", POPUP_SWITCH, &noData, -1},
        {"unidentified without record", POPUP_UNIDENTIFIED, &noData, -1},
        {"port without node", POPUP_PORT, nullptr, 0},
        {"port below 0", POPUP_PORT, withData.get(), -1},
        {"port beyond 23", POPUP_PORT, withData.get(), 24},
    };
    CPopupDlg& p = MakePopup(0);
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        p.SetContent(POPUP_APPLICATION, nullptr, -1);  // something to replace
        p.SetContent(row.kind, row.node, row.port);
        EXPECT_TRUE(p.lines.empty());
        // The ordinary size rule without lines: width 2 + 6 and height 1 + 3.
        EXPECT_EQ(p.size(), QSize(8, 4));
        EXPECT_EQ(p.monitoring.load(), 0);
    }
}

TEST_F(PopupDlgTest, KeepsItsTopLeftCornerAcrossContents)
{
    auto& node = Keep(MakeNode(MODEL_NAME_24PORT));
    CPopupDlg& p = MakePopup(0);
    p.move(123, 45);
    p.SetContent(POPUP_APPLICATION, nullptr, -1);
    const QSize applicationSize = p.size();
    EXPECT_EQ(p.pos(), QPoint(123, 45));
    p.SetContent(POPUP_SWITCH, node.get(), -1);
    EXPECT_EQ(p.pos(), QPoint(123, 45));
    // The sizes have to differ, or the unchanged position would prove nothing about resizing.
    EXPECT_NE(p.size(), applicationSize);
    p.SetContent(POPUP_EMPTY, nullptr, -1);
    EXPECT_EQ(p.geometry(), QRect(123, 45, 8, 4));
}

TEST_F(PopupDlgTest, PaintsBackgroundBorderAndColouredText)
{
    auto& node = Keep(MakeNode(MODEL_NAME_24PORT));
    node->data->fanAlarm = 1;
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_SWITCH, node.get(), -1);
    // grab renders the widget into an image without the popup being shown on screen.
    const QImage image = p.grab().toImage();
    ASSERT_EQ(image.size(), p.size());
    const QRgb border = qRgb(148, 161, 224);
    const int w = image.width(), h = image.height();
    // Samples the two outermost pixels in the middle of each side, so the border must be two
    // pixels wide.
    for (const QPoint& at :
         {QPoint(0, h / 2), QPoint(1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, 1),
          QPoint(w - 1, h / 2), QPoint(w - 2, h / 2), QPoint(w / 2, h - 1), QPoint(w / 2, h - 2)})
        EXPECT_EQ(image.pixel(at), border) << at.x() << "," << at.y();
    // The third pixel in from the corner is the first one inside the border and must already be
    // background.
    EXPECT_EQ(image.pixel(w - 3, h - 3), qRgb(237, 239, 247));

    // Some pixels of the fan value are red, none of the black label's.
    const auto& value = p.lines[6];
    const int valueWidth = TextWidth(p, value.text);
    int red = 0;
    // Scans the value's rectangle at its plain width, stopping short of the right border.
    for (int y = value.pos.y(); y < value.pos.y() + TextHeight(p, value.text); ++y)
        for (int x = value.pos.x(); x < std::min(w - 2, value.pos.x() + valueWidth); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed glyph edges mix red with the background, so a range is accepted instead of
            // pure red. The background fails it by its green of 239, black by its lack of red.
            if (c.red() > 200 && c.green() < 120 && c.blue() < 120)
                ++red;
        }
    EXPECT_GT(red, 5);
}

TEST_F(PopupDlgTest, FanAlarmTurnsTheLineRedWithinHalfASecond)
{
    auto& node = Keep(MakeNode(MODEL_NAME_24PORT));
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_SWITCH, node.get(), -1);
    ASSERT_EQ(p.lines.size(), 7u);
    ASSERT_EQ(p.lines[6].text, "Normal");
    const QSize before = p.size();
    // The pass that SetContent started has ended (the monitor answers a
    // handshake only after a pass asked for before it): the change is left
    // to the periodic check.
    p.syncAnswerEvent.Reset();
    // The answer event is reset before the request is raised; an answer left from earlier would
    // end the wait below at once.
    p.syncRequestEvent.Set();
    ASSERT_EQ(platform::WaitForEvent(p.syncAnswerEvent, testsupport::kMustComeMs), 0);

    const testsupport::WakeLateness lateness;
    QElapsedTimer clock;
    clock.start();
    node->data->fanAlarm = 1;
    // qWaitFor keeps the event loop running, which the refresh posted to this thread needs in
    // order to rebuild the lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FindLine(p, "Abnormal abort!") != nullptr; },
                                testsupport::kMustComeMs));
    // One 500 ms check at most, plus a little for the posted refresh. Each
    // of the check's tick, the monitor thread's pass, the refresh and this
    // wait's look is a wake the machine may delay as it does the thread
    // beside it; a check missed, or one on the counters' minute, still fails.
    EXPECT_LT(clock.elapsed(), 900 + 4 * lateness.Worst().count());
    const auto* fan = FindLine(p, "Abnormal abort!");
    EXPECT_EQ(fan->colour, QColor(255, 0, 0));
    EXPECT_EQ(fan->bold, 1);
    EXPECT_EQ(p.fanSnapshot, 1);
    // The rebuild measures the new text too, so the longer value must also resize the popup.
    EXPECT_NE(p.size(), before);
    EXPECT_EQ(p.monitoring.load(), 1) << "the rebuilt popup watches on";
}

TEST_F(PopupDlgTest, ResetTargetStopsTheWatch)
{
    auto& node = Keep(MakeNode(MODEL_NAME_24PORT));
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_SWITCH, node.get(), -1);
    ASSERT_TRUE(p.IsMonitorRunning());
    p.ResetTarget();
    EXPECT_EQ(p.GetKind(), POPUP_EMPTY);
    EXPECT_EQ(p.GetNode(), nullptr);
    EXPECT_EQ(p.GetPort(), -1);
    EXPECT_EQ(p.monitoring.load(), 0);

    // A fan change is no longer picked up.
    node->data->fanAlarm = 1;
    // Longer than the 500 ms between checks, so a watch still running would have had time to see
    // the change; qWait also lets a posted refresh arrive.
    QTest::qWait(800);
    EXPECT_EQ(FindLine(p, "Abnormal abort!"), nullptr);
    EXPECT_EQ(p.fanSnapshot, 0);
}

TEST_F(PopupDlgTest, MonitorSuspendStopAndRestart)
{
    auto& node = Keep(MakeNode(MODEL_NAME_24PORT));
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_SWITCH, node.get(), -1);
    ASSERT_TRUE(p.IsMonitorRunning());

    // The answer is two wakes (the monitor thread's, then this one's), each
    // delayed as the machine delays the thread beside them; waiting out the
    // handshake's whole wait still fails.
    const testsupport::WakeLateness lateness;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(p.SuspendMonitor(true)) << "an idle monitor answers the handshake";
    EXPECT_LT(clock.elapsed(), 500 + 2 * lateness.Worst().count());
    EXPECT_EQ(p.monitoring.load(), 0);
    // Comes when monitoring is already 0, and must report success all the same.
    EXPECT_TRUE(p.SuspendMonitor(false));

    p.StopMonitor();
    EXPECT_FALSE(p.IsMonitorRunning());
    p.StopMonitor();  // nothing to stop
    EXPECT_TRUE(p.SuspendMonitor(true)) << "no thread, nothing to wait for";

    // A network restart: the next watch creates the thread again.
    p.SetContent(POPUP_SWITCH, node.get(), -1);
    EXPECT_TRUE(p.IsMonitorRunning());
    // A running thread alone does not show that it watches again; picking up this change does.
    node->data->fanAlarm = 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return FindLine(p, "Abnormal abort!") != nullptr; },
                                testsupport::kMustComeMs));
}

TEST_F(PopupDlgTest, EscapeHidesThePopup)
{
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_APPLICATION, nullptr, -1);
    p.show();
    ASSERT_TRUE(p.isVisible());
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_FALSE(p.isVisible());
}

TEST_F(PopupDlgTest, DestroyedWithItsParentTheApplicationForgetsIt)
{
    auto parent = std::make_unique<QWidget>();
    // The parent owns this popup, so it is kept out of the fixture's unique_ptr, which would
    // delete it a second time.
    theApp.popup = new CPopupDlg(parent.get());
    EXPECT_FALSE(theApp.popup->isVisible());
    parent.reset();
    // The test never clears the pointer itself, so it can be null here only through the popup's
    // destruction.
    EXPECT_EQ(theApp.popup, nullptr);
}

TEST_F(PopupDlgTest, StopNetworkHidesThePopupAndLetsGoOfItsSwitch)
{
    // A power suspend removes every switch: the popup of one must not stay
    // shown or keep watching it.
    auto& node = Keep(MakeNode(MODEL_NAME_24PORT));
    CPopupDlg& p = MakePopup(0);
    theApp.popup = &p;
    // Kept to be put back at the end, because the hooks belong to theApp and would stay installed
    // for later tests.
    const CNorvelApp::SWITCHTILEHOOKS savedHooks = theApp.switchTileHooks;
    InstallSwitchTileHooks();
    const QRect anchor(40, 40, 16, 16);
    theApp.ShowPopup(1, POPUP_SWITCH, node.get(), -1, anchor);
    ASSERT_TRUE(p.isVisible());
    ASSERT_EQ(p.GetNode(), node.get());

    theApp.StopNetwork();
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.GetKind(), POPUP_EMPTY);
    EXPECT_EQ(p.GetNode(), nullptr);
    EXPECT_FALSE(p.IsMonitorRunning());
    // The application keeps its own note of what is shown, apart from the popup's. Both must
    // return to none, or the removed node's address would remain in theApp.
    EXPECT_EQ(theApp.popupShown, 0);
    EXPECT_EQ(theApp.popupKind, POPUP_NONE);
    EXPECT_EQ(theApp.popupNode, nullptr);
    EXPECT_EQ(theApp.popupIndex, -1);
    EXPECT_EQ(theApp.popupAnchor, QRect());

    theApp.StartNetwork();  // no adapter here: only the receive thread comes back
    // theApp only borrows the popup; TearDown deletes it, so the global pointer is dropped first.
    theApp.popup = nullptr;
    theApp.switchTileHooks = savedHooks;
}

}  // namespace

TEST_F(PopupDlgTest, ControlCharactersInSwitchTextsAreDrawnAsStandIns)
{
    auto& node = Keep(MakeNode("QVR\x7f-\x1b[5m"));
    node->data->systemName = "edge\x1b]0;x\x07\t1";
    CPopupDlg& p = MakePopup(0);
    p.SetContent(POPUP_SWITCH, node.get(), -1);
    ASSERT_GE(p.lines.size(), 2u);
    EXPECT_EQ(p.lines[0].text, "Name:edge^[]0;x^G^I1");
    EXPECT_EQ(p.lines[1].text, "Model name:QVR^?-^[[5m");
    // The record keeps the texts as the switch sent them.
    EXPECT_EQ(node->data->systemName.Get(), "edge\x1b]0;x\x07\t1");
    EXPECT_EQ(node->data->modelName.Get(), "QVR\x7f-\x1b[5m");
}
