// Every page of the page table drawn in both languages, for an 8- and a
// 24-port switch with rich settings: every control lies inside its page, the
// visible ones overlap no other, each text fits its control by one rule, an
// edit too narrow for its text shows it from its start, and the page draws
// its table cells, boxes and lines where the page's layout puts them. With
// QVR_RENDER_DIR set, each page is also saved there as a PNG to look at.

#include "screens/PageTable.h"
#include "tests/gui/PageTestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pagetest::PageHost;

// The room a control needs beside its text: a push button's frame, the
// indicator of a check or radio box, the arrow of a combo box.
constexpr int kPushRoom = 6;
constexpr int kIndicatorRoom = 20;
constexpr int kComboRoom = 24;

constexpr QRgb kBlue = qRgb(148, 161, 224);   // header and label cells
constexpr QRgb kGrey = qRgb(226, 228, 227);   // value cells, even rows, boxes
constexpr QRgb kLight = qRgb(240, 243, 242);  // odd rows
constexpr QRgb kWhite = qRgb(255, 255, 255);  // the page's background
constexpr QRgb kBlack = qRgb(0, 0, 0);

// A point of the page and the colour drawn there; with a larger area, some
// pixel of it has the colour (a text).
struct PROBE {
    QRect area;
    QRgb colour;
    bool bigOnly = false;  // drawn on the 24-port model only
    bool absent = false;   // the colour is drawn nowhere in the area
};

PROBE At(int x, int y, QRgb colour, bool bigOnly = false)
{
    return {QRect(x, y, 1, 1), colour, bigOnly};
}

// A one-line table of a label and its value at (x, y): the label cell
// labelWidth wide, one white pixel, then the value cell.
std::vector<PROBE> Bar(int x, int y, int labelWidth, QRgb valueColour, bool bigOnly = false)
{
    return {At(x + 1, y + 1, kBlue, bigOnly), At(x + labelWidth - 1, y + 1, kBlue, bigOnly),
            At(x + labelWidth, y + 1, kWhite, bigOnly),
            At(x + labelWidth + 1, y + 1, valueColour, bigOnly)};
}

// A box filled grey at (x, y), w x h: its corners inside, white beside them.
std::vector<PROBE> Box(int x, int y, int w, int h)
{
    return {At(x + 1, y + 1, kGrey), At(x + w - 1, y + h - 1, kGrey), At(x + w, y + h - 1, kWhite),
            At(x + 1, y + h, kWhite)};
}

// No pixel of area has the colour.
PROBE Nowhere(const QRect& area, QRgb colour)
{
    return {area, colour, false, true};
}

std::vector<PROBE> Join(std::initializer_list<std::vector<PROBE>> parts)
{
    std::vector<PROBE> all;
    for (const std::vector<PROBE>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct PAGEDRAWING {
    int32_t page;
    const char* name;  // of the test case
    std::vector<PROBE> probes;
};

// What each page draws, at the coordinates of its layout.
const std::vector<PAGEDRAWING>& Drawings()
{
    // The firmware file and the configuration file to load: a blue bar
    // 415 wide at (10, 55) over a grey band at (10, 81), 415 x 45.
    const std::vector<PROBE> fileChooser =
        Join({{At(11, 56, kBlue), At(424, 56, kBlue), At(425, 56, kWhite)}, Box(10, 81, 415, 45)});
    static const std::vector<PAGEDRAWING> drawings = {
        // Monitoring table at (10, 55) with one row, switch table at (10, 195).
        {SCREEN_ADMIN,
         "Admin",
         {At(11, 54, kWhite), At(11, 56, kBlue), At(11, 82, kGrey), At(11, 196, kBlue),
          At(11, 222, kGrey)}},
        {SCREEN_ADMIN_CONTROL, "AdminControl",
         Join({Bar(10, 45, 245, kGrey), Bar(10, 71, 245, kGrey)})},
        // A grey box 520 x 90 at (10, 45) and the blue link text in it.
        {SCREEN_ADMIN_SAVE_CONFIG, "AdminSaveConfig",
         Join({Box(10, 45, 520, 90), {{QRect(225, 110, 85, 16), qRgb(0, 0, 255)}}})},
        {SCREEN_ADMIN_LOAD_CONFIG, "AdminLoadConfig", fileChooser},
        // Identity table at (10, 65): columns 230 and 365 + W, all blue
        // headers, rows from 91.
        {SCREEN_EQUIP,
         "Equip",
         {At(11, 66, kBlue), At(239, 66, kBlue), At(240, 66, kWhite), At(241, 66, kBlue),
          At(11, 92, kGrey)}},
        {SCREEN_NAME, "Name", Bar(10, 45, 100, kGrey)},
        {SCREEN_FIRM_UPDATE, "FirmUpdate", fileChooser},
        // The title and its rule, and the status line below.
        {PAGE_FIRM_UPDATING,
         "FirmUpdating",
         {At(30, 34, kBlack), At(30, 36, kWhite), {QRect(25, 50, 300, 18), kBlack}}},
        {SCREEN_ECONOMY, "Economy", Bar(10, 45, 210, kGrey)},
        {PAGE_ECONOMY_CHANGE, "EconomyChange", Box(25, 40, 500, 110)},
        // Two blocks of bars, 200 and 380 wide: y 45 to 95 and 97 to 178.
        {SCREEN_COMMON, "Common",
         Join({Bar(10, 45, 200, kGrey),
               {At(11, 94, kBlue), At(11, 96, kWhite), At(11, 98, kBlue), At(11, 177, kBlue),
                At(11, 179, kWhite)}})},
        // Mode bar at (10, 45); port table at (10, 90), columns 140, 140 and
        // 290, rows from 116.
        {SCREEN_MIRROR, "Mirror",
         Join({Bar(10, 45, 140, kGrey),
               {At(11, 91, kBlue), At(149, 91, kBlue), At(150, 91, kWhite), At(151, 91, kBlue),
                At(11, 117, kGrey), At(11, 139, kLight)}})},
        // Table at (15, 50), columns 70, 240 and 40, a row per entry.
        {SCREEN_VLAN_ID,
         "VlanId",
         {At(16, 51, kBlue), At(84, 51, kBlue), At(85, 51, kWhite), At(86, 51, kBlue),
          At(16, 77, kGrey)}},
        // Sections at x 10, columns 230 and 365 + W: basic functions at 45,
        // QoS at 204.
        {SCREEN_PORT,
         "Port",
         {At(11, 46, kBlue), At(239, 46, kBlue), At(240, 46, kWhite), At(241, 46, kBlue),
          At(11, 72, kGrey), At(11, 205, kBlue)}},
        {SCREEN_BASE, "Base", Join({Bar(10, 45, 255, kGrey), Bar(10, 175, 255, kGrey)})},
        {SCREEN_QOS, "QoS",
         Join({Bar(10, 45, 200, kGrey), Bar(10, 71, 200, kGrey, true),
               Bar(10, 97, 200, kGrey, true)})},
        // Mode and access bars, then the trunk area's label cell from 97.
        {SCREEN_VLAN, "Vlan",
         Join({Bar(10, 45, 150, kGrey), Bar(10, 71, 150, kGrey), {At(11, 98, kBlue)}})},
        {SCREEN_MULTI_VLAN, "MultiVlan", Bar(10, 45, 100, kGrey)},
        // Slot bars 112, 112 and 350 at 45 + 26 s; the first column is one
        // blue cell over all transmit slots.
        {SCREEN_FRAME_COUNTER, "FrameCounter",
         Join({Bar(10, 45, 112, kGrey), {At(11, 70, kBlue), At(123, 70, kWhite)}})},
        {PAGE_3SECOND_WAIT, "ThreeSecondWait", Box(25, 40, 535, 110)},
        // The first line in red, its two lines of text above the second line.
        {PAGE_MESSAGE, "Message",
         Join({Box(25, 40, 650, 110),
               {{QRect(27, 45, 400, 16), qRgb(255, 0, 0)},
                Nowhere(QRect(27, 71, 640, 78), qRgb(255, 0, 0))}})},
        {PAGE_REBOOT, "Reboot", Box(25, 40, 535, 60)},
    };
    return drawings;
}

const PAGEDRAWING* DrawingOf(int32_t page)
{
    for (const PAGEDRAWING& row : Drawings())
        if (row.page == page)
            return &row;
    return nullptr;
}

bool Drawn(const QImage& image, const PROBE& probe)
{
    for (int y = probe.area.top(); y <= probe.area.bottom(); ++y)
        for (int x = probe.area.left(); x <= probe.area.right(); ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (probe.colour & 0xFFFFFF))
                return true;
    return false;
}

// Trunk VLANs, groups, QoS rates, mirroring and a loop: every section of
// every page has something to show.
void RichSwitch(SWITCHDATA& d, int32_t port)
{
    d.vlanId[19] = 20;
    d.vlanId[1] = 300;
    d.vlanId[99] = 100;
    PORTSETTING& s = d.port[port];
    s.vlanPortMode = VLAN_MODE_HYBRID;
    s.vlanAccess = 99;
    s.vlanTrunk[19] = s.vlanTrunk[1] = 1;
    s.vlanMultiple[0] = s.vlanMultiple[2] = 1;
    d.port[0].vlanMultiple[2] = 1;
    s.dscpRemarkType = REMARK_AF;
    s.dscpRemarkClass = 2;
    s.shapingUse = 1;
    s.shapingSpeedIndex = 6;
    s.policingUse = 1;
    s.policingSpeedIndex = QOS_SPEED_INDEX_NONE;
    s.portSpeed = SPEED_100_FDX;
    d.portStatus[port].loopStatus = LOOP_STATUS_DETECTED;
    d.mirroringUse = 1;
    d.mirroringDest = d.portCount - 1;
    d.port[0].mirroringSrcTx = 1;
    d.port[4].mirroringSrcRx = 1;
    d.port[7].mirroringSrcTx = d.port[7].mirroringSrcRx = 1;
    d.loopDetectLinkdown = 2;
    d.energySaving = d.ledBrightness = 1;
}

class PageRender : public ::testing::TestWithParam<int32_t> {
protected:
    void TearDown() override
    {
        theApp.language = 0;
        platform::Lock lock(theApp.configLock);
        theApp.configData.Reset();
    }

    // Opens the page of the test on node, at port 2 where it is a port's.
    CScreen* Open(L2SWITCHNODE* node)
    {
        SCREENREQUEST request;
        request.page = GetParam();
        request.node = node;
        request.port = 2;
        request.path = "/proc/self/exe";
        request.title = theApp.LoadLocalizedString(2317);
        request.lines = {theApp.LoadLocalizedString(2328),
                         theApp.GetErrorMessage(ERR_NO_RESPONSE, ""), "", ""};
        request.nextScreen = SCREEN_EQUIP;
        if (request.page == PAGE_MESSAGE) {
            // The longest message: the return to factory settings whose save
            // failed, with kept VIDs.
            request.title = theApp.LoadLocalizedString(2319);
            request.lines = {
                theApp.LoadLocalizedString(2596) + "\n" + theApp.LoadLocalizedString(2597),
                "100, 200, 4094", "", ""};
            request.nextScreen = SCREEN_NONE;
        }
        if (theApp.settingPages.load()->Open(request) != 1)
            return nullptr;
        SettleWithoutTicks();
        return pages.Shown();
    }

    // Handles what the opening posted, and what that posts in turn, but runs
    // no timer: the page is drawn as it opened, before its first tick. (The
    // firmware transfer page's first tick opens the result page, as its
    // transfer without a wire has failed at once.)
    static void SettleWithoutTicks()
    {
        for (int round = 0; round < 6; ++round)
            QCoreApplication::sendPostedEvents();
    }

    PageHost pages;
};

void CheckControls(CScreen& page)
{
    const QRect inside(QPoint(0, 0), page.size());
    std::vector<std::pair<int32_t, QRect>> visible;
    for (const ScreenControl& control : page.Controls()) {
        QWidget* widget = page.Control(control.id);
        ASSERT_NE(widget, nullptr) << control.id;
        EXPECT_TRUE(inside.contains(widget->geometry())) << control.id;
        if (!widget->isHidden()) {
            for (const auto& [other, place] : visible)
                EXPECT_FALSE(place.intersects(widget->geometry()))
                    << control.id << " overlaps " << other;
            visible.emplace_back(control.id, widget->geometry());
        }
        const QFontMetrics metrics(widget->font());
        int room = 0;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            room = qobject_cast<QPushButton*>(widget) ? kPushRoom : kIndicatorRoom;
            text = button->text();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            room = kComboRoom;
            for (int item = 0; item < combo->count(); ++item)
                if (metrics.horizontalAdvance(combo->itemText(item)) >
                    metrics.horizontalAdvance(text))
                    text = combo->itemText(item);
        }
        if (!text.isEmpty()) {
            EXPECT_LE(metrics.horizontalAdvance(text) + room, widget->width())
                << control.id << " \"" << text.toStdString() << "\"";
        }
        // A text wider than its edit shows from its start.
        auto* edit = qobject_cast<QLineEdit*>(widget);
        if (edit && !edit->hasFocus() && metrics.horizontalAdvance(edit->text()) > edit->width()) {
            EXPECT_EQ(edit->cursorPosition(), 0)
                << control.id << " \"" << edit->text().toStdString() << "\"";
        }
    }
}

TEST_P(PageRender, ControlsFitAndTheLayoutIsDrawnInBothLanguagesAndModels)
{
    const PAGEDRAWING* drawing = DrawingOf(GetParam());
    ASSERT_NE(drawing, nullptr) << "no drawing listed for page " << GetParam();

    ASSERT_EQ(theApp.AddOrRenameVlan(20, "office", nullptr), 1);
    ASSERT_EQ(theApp.AddOrRenameVlan(300, nullptr, nullptr), 1);
    ASSERT_EQ(theApp.AddOrRenameVlan(4094, "a-rather-long-vlan-name_0123456", nullptr), 1);
    const char* folder = std::getenv("QVR_RENDER_DIR");
    for (const bool big : {false, true}) {
        L2SWITCHNODE* node = pages.AddActiveNode(big);
        node->data->systemName = "Distribution-Switch-Building-C-Floor-4-Rack-17";
        RichSwitch(*node->data, 2);
        for (const int32_t language : {0, 1}) {
            theApp.language = language;
            const std::string what =
                std::string(drawing->name) + (big ? "-24" : "-8") + (language ? "-ja" : "-en");
            SCOPED_TRACE(what);
            CScreen* page = Open(node);
            ASSERT_NE(page, nullptr);
            CheckControls(*page);
            const QImage image = page->grab().toImage();
            ASSERT_EQ(image.size(), page->size());
            for (const PROBE& probe : drawing->probes) {
                if (probe.bigOnly && !big)
                    continue;
                EXPECT_EQ(Drawn(image, probe), !probe.absent)
                    << "at " << probe.area.x() << "," << probe.area.y()
                    << (probe.absent ? " not wanted " : " wanted ") << std::hex << probe.colour
                    << " found " << image.pixel(probe.area.topLeft());
            }
            if (folder) {
                QDir().mkpath(folder);
                EXPECT_TRUE(
                    image.save(QString("%1/%2.png").arg(folder, QString::fromStdString(what))));
            }
            // Closed, its worker joined, before the language changes: the
            // firmware transfer reads it for its texts.
            if (CInlineFrame* frame = pages.Frame()) {
                frame->idle = 1;  // the transfer page holds it until its end
                frame->OnClose();
            }
        }
        pages.Deactivate(node);
    }
}

std::vector<int32_t> AllPages()
{
    std::vector<int32_t> kinds;
    for (const PAGEROW& row : PageTable())
        kinds.push_back(row.page);
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Table, PageRender, ::testing::ValuesIn(AllPages()), [](const auto& info) {
    const PAGEDRAWING* drawing = DrawingOf(info.param);
    return drawing ? std::string(drawing->name) : "Unlisted" + std::to_string(info.param);
});

}  // namespace
