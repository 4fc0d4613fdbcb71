// The switch tile: hit-testing on its fixed rectangles, the LED of each link
// status, the overlays of icon and detail mode on the rendered tile, clicks,
// hover reports and the reflection messages.

#include "app/App.h"
#include "platform/UserMessages.h"
#include "mainwnd/ConfigErrDlg.h"
#include "mainwnd/L2SwitchDlg.h"
#include "app/PopupKinds.h"
#include "platform/PostMessage.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace {

// Checks a switch tile without a real switch: each test fills a node's record by hand, builds a
// tile on that node and examines what it paints, hit-tests or reports. Pictures are grabbed from
// the widget and compared pixel by pixel with the artwork files, so a change to the record or the
// mode shows only after another Render. Painting also sets imageRect, hence the tests render after
// a mode change before they probe positions. Node and record outlive a single tile, which lets one
// test run through several models. Hover results land in the global theApp, which TearDown puts
// back for the next test.
QImage Opaque(const QImage& image)
{
    // QImage equality also compares the pixel format, so the grabbed tile and the loaded artwork
    // are both brought to one format before they meet.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage Artwork(int id)
{
    return Opaque(QPixmap(ArtworkPath(id)).toImage());
}

// The tile with its timer handler in reach.
class TileProbe : public CL2SwitchDlg {
public:
    using CL2SwitchDlg::OnTimer;
};

// A tile on a switch node with its own record of the given model.
class TileTest : public ::testing::Test {
protected:
    // The argument is both the choice of model and the modelCode expected from it: 1 and 2 pick a
    // known model name, while 0 falls through to "unknown" and must come out as code 0. It can be
    // called again within a test, since the record goes back to its defaults first. The name has
    // to be set before AttachData, which works out the code from it.
    void Build(int32_t model)
    {
        record = node.GetOwnData();
        record->SetDefaults();
        record->modelName = model == 1   ? MODEL_NAME_8PORT
                            : model == 2 ? MODEL_NAME_24PORT
                                         : "unknown";
        node.AttachData(record, nullptr);  // derives modelCode and portCount
        ASSERT_EQ(record->modelCode, model);
        tile = std::make_unique<TileProbe>();
        tile->node = &node;
        ASSERT_TRUE(tile->Create(nullptr));
        node.iconWnd = tile.get();
        // The tile's own UM_REFLECT_END of its creation is not delivered
        // unless a test asks for it.
        QCoreApplication::removePostedEvents(tile.get());
        // This first paint gives imageRect its value, so a test may read it or hit-test in icon
        // mode straight after Build.
        Render();
    }

    // The popup fields belong to the global theApp and would carry over into the next test. The
    // tile goes before the node's thread is stopped; a status poll may have started that thread.
    void TearDown() override
    {
        theApp.popupShown = 0;
        theApp.popupKind = POPUP_NONE;
        theApp.popupNode = nullptr;
        theApp.popupIndex = -1;
        theApp.popupAnchor = QRect();
        tile.reset();
        node.StopThread();
    }

    // Paints the tile and keeps the picture (painting also sets imageRect).
    QImage Render()
    {
        // grab() paints the widget into a pixmap even if it was never shown, so most tests need no
        // visible window.
        shot = Opaque(tile->grab().toImage());
        return shot;
    }

    // Cuts from the last shot, not from the live tile, so call Render after changing the record.
    // Taking the size from the expected picture keeps a mismatch down to pixels alone.
    QImage Region(QPoint at, const QImage& like) const { return shot.copy(QRect(at, like.size())); }

    int32_t Hit(int x, int y, int32_t* port) { return tile->HitTest(QPoint(x, y), port); }

    // The tile keeps a pointer to this node. Declared first, the node is destroyed last.
    L2SWITCHNODE node;
    SWITCHDATA* record = nullptr;
    std::unique_ptr<TileProbe> tile;
    QImage shot;
};

TEST(TileTables, LedFollowsLinkStatusAndRow)
{
    struct Case {
        int32_t linkStatus;
        int32_t port;  // 0-based; even ones sit in the top row
        int expected;
    };
    // Statuses 6, 5 and 4, 3 and 2 cover the three speeds, with two values each for 100 and 10.
    // Everything else tried, including 7 and -1 outside that range, must give the down LED. The
    // port's parity picks the row: port 23 is odd, so status 2 gives the lower 10 LED.
    const Case cases[] = {
        {6, 0, IDB_LED_UPPER_1000},  {6, 1, IDB_LED_LOWER_1000}, {5, 2, IDB_LED_UPPER_100},
        {4, 3, IDB_LED_LOWER_100},   {3, 4, IDB_LED_UPPER_10},   {2, 23, IDB_LED_LOWER_10},
        {0, 0, IDB_LED_UPPER_DOWN},  {1, 1, IDB_LED_LOWER_DOWN}, {7, 22, IDB_LED_UPPER_DOWN},
        {-1, 7, IDB_LED_LOWER_DOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LedImageId(c.linkStatus, c.port), c.expected)
            << "link " << c.linkStatus << " port " << c.port;
}

TEST_F(TileTest, DetailModeHitsCollapseButtonPortsAndBody)
{
    struct Case {
        int32_t model;
        int x, y;
        int32_t kind;
        int32_t port;
    };
    // The edges follow from origin plus size, with the far edge excluded: 2 + 526 = 528, so x =
    // 527 is still body and 528 is outside; 9 + 71 = 80, so y = 80 is below the panel. The
    // collapse button moves with the right edge: the 24-port panel is 247 wider, which takes x =
    // 255 to 502.
    const Case cases[] = {
        // 8-port panel at (2, 9), 279 x 71.
        {1, 255, 15, CL2SwitchDlg::HIT_COLLAPSE, -1},
        {1, 275, 35, CL2SwitchDlg::HIT_COLLAPSE, -1},
        {1, 276, 15, CL2SwitchDlg::HIT_BODY, -1},  // right edge lies outside
        {1, 140, 26, CL2SwitchDlg::HIT_PORT, 0},
        {1, 160, 42, CL2SwitchDlg::HIT_PORT, 0},
        {1, 161, 42, CL2SwitchDlg::HIT_BODY, -1},
        {1, 140, 25, CL2SwitchDlg::HIT_BODY, -1},  // above port 1's rectangle
        {1, 140, 46, CL2SwitchDlg::HIT_PORT, 1},
        {1, 243, 62, CL2SwitchDlg::HIT_PORT, 7},
        {1, 264, 50, CL2SwitchDlg::HIT_BODY, -1},  // no port 10 on this model
        {1, 1, 30, CL2SwitchDlg::HIT_NONE, -1},    // left of the image
        {1, 100, 80, CL2SwitchDlg::HIT_NONE, -1},  // below it
        // 24-port panel, 526 x 71.
        {2, 502, 15, CL2SwitchDlg::HIT_COLLAPSE, -1},
        {2, 264, 30, CL2SwitchDlg::HIT_PORT, 8},
        {2, 264, 50, CL2SwitchDlg::HIT_PORT, 9},
        {2, 385, 26, CL2SwitchDlg::HIT_PORT, 16},  // hit rectangle left of its LED
        {2, 492, 30, CL2SwitchDlg::HIT_PORT, 22},
        {2, 493, 30, CL2SwitchDlg::HIT_BODY, -1},
        {2, 495, 62, CL2SwitchDlg::HIT_PORT, 23},  // the last one is wider
        {2, 527, 30, CL2SwitchDlg::HIT_BODY, -1},
        {2, 528, 30, CL2SwitchDlg::HIT_NONE, -1},
    };
    for (const int32_t model : {1, 2}) {
        Build(model);
        tile->ShowDetail();
        ASSERT_EQ(tile->detailMode, 1);
        Render();
        EXPECT_EQ(tile->imageRect, model == 1 ? QRect(2, 9, 279, 71) : QRect(2, 9, 526, 71));
        for (const Case& c : cases) {
            if (c.model != model)
                continue;
            // Starting from 99 shows that HitTest writes the port itself, and sets -1 when no port
            // is hit.
            int32_t port = 99;
            EXPECT_EQ(Hit(c.x, c.y, &port), c.kind)
                << "model " << model << " at " << c.x << "," << c.y;
            EXPECT_EQ(port, c.port) << "model " << model << " at " << c.x << "," << c.y;
        }
        // The old tile goes before the next Build resets the record and changes the model under
        // the same node.
        tile.reset();
    }
}

TEST_F(TileTest, IconModeAndUnidentifiedSwitchKnowOnlyTheBody)
{
    Build(1);
    // The 85 x 35 icon, vertically centred: y = 89 / 2 - 35 / 2.
    EXPECT_EQ(tile->imageRect, QRect(2, 27, 85, 35));
    int32_t port = 99;
    EXPECT_EQ(Hit(30, 40, &port), CL2SwitchDlg::HIT_BODY);
    EXPECT_EQ(port, -1);
    // In detail mode this point is on port index 0. The icon ends at x = 86, so here it must miss.
    EXPECT_EQ(Hit(140, 30, &port), CL2SwitchDlg::HIT_NONE);

    tile.reset();
    Build(0);
    tile->ShowDetail();  // cannot be expanded
    EXPECT_EQ(tile->detailMode, 0);
    EXPECT_EQ(tile->imageRect, QRect(2, 27, 115, 35));
    // x = 100 would miss the 85-wide icon of the 8-port model, but the unidentified one is 115
    // wide and reaches x = 116.
    EXPECT_EQ(Hit(100, 40, &port), CL2SwitchDlg::HIT_BODY);
}

TEST_F(TileTest, DetailModeDrawsEachPortsLedOrWarningAtItsOrigin)
{
    Build(1);
    // Indexed by port: every speed status occurs, plus both 0 and 1 for no link. The last port has
    // a 1000 link on purpose, so its LED would be lit if the loop mark did not replace it.
    const int32_t links[8] = {6, 1, 5, 4, 3, 2, 0, 6};
    for (int i = 0; i < 8; ++i)
        record->portStatus[i].linkStatus = links[i];
    record->portStatus[7].loopStatus = 1;  // looped: the mark instead of its LED
    tile->ShowDetail();
    Render();
    for (int i = 0; i < 8; ++i) {
        const QPoint at(ledOrigins8[static_cast<size_t>(i)].x,
                        ledOrigins8[static_cast<size_t>(i)].y);
        const QImage expected = i == 7 ? Artwork(IDB_WARNING) : Artwork(LedImageId(links[i], i));
        // An image file that fails to load gives a null picture; stopping here names that cause
        // instead of a pixel difference.
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(Region(at, expected), expected) << "port " << i + 1;
    }
    // The colours the legend promises, somewhere in each drawn LED.
    auto lit = [&](int port, auto isColour) {
        // Counts the pixels of the wanted colour in a 23 x 19 box at the port's origin, read from
        // the last shot.
        const ARTWORKPOINT p = ledOrigins8[static_cast<size_t>(port)];
        int count = 0;
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 23; ++x)
                count += isColour(QColor(shot.pixel(p.x + x, p.y + y))) ? 1 : 0;
        return count;
    };
    // A channel must lead by more than 60 to count, so greys match none of these. Pure yellow
    // (255, 255, 0) passes the yellow test but not the green one, because green does not exceed
    // red there. The last test takes any strong colour and serves to prove that nothing is lit.
    auto blue = [](QColor c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 60; };
    auto green = [](QColor c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 60; };
    auto yellow = [](QColor c) { return c.red() > c.blue() + 60 && c.green() > c.blue() + 60; };
    auto bright = [](QColor c) { return c.saturation() > 120 && c.value() > 120; };
    EXPECT_GT(lit(0, blue), 0);    // 1000BASE-T
    EXPECT_GT(lit(2, green), 0);   // 100BASE-T
    EXPECT_GT(lit(4, yellow), 0);  // 10BASE-T
    EXPECT_EQ(lit(6, bright), 0);  // no link: nothing lit
    EXPECT_EQ(lit(1, bright), 0);  // link status 1 counts as no link
}

TEST_F(TileTest, TwentyFourPortPanelUsesItsOwnOrigins)
{
    Build(2);
    record->portStatus[16].linkStatus = 6;
    record->portStatus[23].linkStatus = 4;
    tile->ShowDetail();
    Render();
    const QImage upper = Artwork(IDB_LED_UPPER_1000);
    const QImage lower = Artwork(IDB_LED_LOWER_100);
    EXPECT_EQ(Region(QPoint(387, 24), upper), upper);
    EXPECT_EQ(Region(QPoint(468, 46), lower), lower);
    // 27 pixels left of the lit LED at x = 468 sits a port that was given no link, so with the
    // record's defaults it must show the down LED.
    EXPECT_EQ(Region(QPoint(441, 46), lower), Artwork(IDB_LED_LOWER_DOWN));
}

TEST_F(TileTest, IconOverlaysFollowEnergyLoopAndFan)
{
    struct Case {
        int32_t model;
        int32_t energySaving, ledBrightness, loopPort, fanAlarm;
        bool leaf, warning;
    };
    // A loopPort of -1 means no loop. The last row has leaf and mark together, so neither may
    // displace the other.
    const Case cases[] = {
        {1, 1, 1, -1, 0, true, false},  {1, 1, 0, -1, 0, false, false},  // both must be 1
        {1, 0, 1, -1, 0, false, false}, {1, 0, 0, 5, 0, false, true},
        {1, 0, 0, -1, 1, false, false},  // no fan on the 8-port model
        {2, 0, 0, -1, 1, false, true},  {2, 1, 1, 23, 0, true, true},
    };
    const QImage leaf = Artwork(IDB_ECO);
    const QImage mark = Artwork(IDB_WARNING);
    for (const Case& c : cases) {
        Build(c.model);
        record->energySaving = c.energySaving;
        record->ledBrightness = c.ledBrightness;
        // -1 stands for no port and must not be used as an index.
        if (c.loopPort >= 0)
            record->portStatus[c.loopPort].loopStatus = 1;
        record->fanAlarm = c.fanAlarm;
        Render();
        const QRect image = tile->imageRect;
        // The leaf is centred on the image's top right corner and so hangs over it by half; the
        // mark lies wholly inside the bottom right corner. For an 85 x 35 icon at (2, 27), the
        // leaf's centre is (87, 27) and the mark ends at x = 87, y = 62.
        const QPoint leafAt(image.x() + image.width() - leaf.width() / 2,
                            image.y() - leaf.height() / 2);
        const QPoint markAt(image.x() + image.width() - mark.width(),
                            image.y() + image.height() - mark.height());
        // Comparing two booleans also checks absence: where no leaf is expected, the region must
        // differ from the artwork.
        EXPECT_EQ(Region(leafAt, leaf) == leaf, c.leaf)
            << "model " << c.model << " eco " << c.energySaving << "/" << c.ledBrightness;
        EXPECT_EQ(Region(markAt, mark) == mark, c.warning)
            << "model " << c.model << " loop " << c.loopPort << " fan " << c.fanAlarm;

        // Detail mode shows neither leaf nor fan mark: the same picture as
        // without them.
        if (c.model == 2 && c.loopPort < 0) {
            tile->ShowDetail();
            const QImage with = Render();
            record->energySaving = 0;
            record->ledBrightness = 0;
            record->fanAlarm = 0;
            EXPECT_EQ(Render(), with);
        }
        tile.reset();
    }
}

TEST_F(TileTest, ClicksExpandAndCollapseButPortsDoNothing)
{
    Build(2);
    tile->show();
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(300, 80));  // outside the icon
    EXPECT_EQ(tile->detailMode, 0);
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(tile->detailMode, 1);
    EXPECT_EQ(tile->clickGuard, 1);
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(150, 30));  // port 1
    EXPECT_EQ(tile->detailMode, 1);
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(50, 50));  // panel body
    EXPECT_EQ(tile->detailMode, 1);
    // The guard lapses after 500 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->clickGuard == 0; }, testsupport::kMustComeMs));
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(510, 20));  // collapse
    EXPECT_EQ(tile->detailMode, 0);
    EXPECT_EQ(tile->clickGuard, 1);

    tile.reset();
    Build(0);
    tile->show();
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(tile->detailMode, 0);
    // The guard goes up with a change of mode, not with the click itself: a click that cannot
    // expand the tile leaves it at 0.
    EXPECT_EQ(tile->clickGuard, 0);
}

TEST_F(TileTest, HoverReportsSwitchPortAndLeavesWhenOffTheImage)
{
    Build(1);
    // Called directly with tile coordinates, so the result does not depend on where the real mouse
    // pointer is.
    tile->HoverAt(QPoint(30, 40));
    EXPECT_EQ(theApp.popupShown, 1);
    EXPECT_EQ(theApp.popupKind, POPUP_SWITCH);
    EXPECT_EQ(theApp.popupNode, &node);
    EXPECT_EQ(theApp.popupIndex, -1);
    // The anchor is the image in screen coordinates.
    EXPECT_EQ(theApp.popupAnchor, QRect(tile->mapToGlobal(QPoint(2, 27)), QSize(85, 35)));

    tile->ShowDetail();
    Render();
    tile->HoverAt(QPoint(150, 30));
    EXPECT_EQ(theApp.popupKind, POPUP_PORT);
    EXPECT_EQ(theApp.popupIndex, 0);
    // Second column, lower row: ports count down each column first, so this is index 3.
    tile->HoverAt(QPoint(170, 50));
    EXPECT_EQ(theApp.popupKind, POPUP_PORT);
    EXPECT_EQ(theApp.popupIndex, 3);
    EXPECT_EQ(tile->hoverPort, 3);
    tile->HoverAt(QPoint(260, 20));  // the collapse button counts as the switch
    EXPECT_EQ(theApp.popupKind, POPUP_SWITCH);
    // The 8-port panel ends at x = 280, so this point is off the image and must withdraw the
    // popup.
    tile->HoverAt(QPoint(600, 20));
    EXPECT_EQ(theApp.popupShown, 0);
    EXPECT_EQ(theApp.popupKind, POPUP_NONE);
    EXPECT_EQ(tile->hoverShown, 0);
    EXPECT_EQ(tile->hoverPort, -1);

    tile.reset();
    Build(0);
    tile->HoverAt(QPoint(30, 40));
    EXPECT_EQ(theApp.popupKind, POPUP_UNIDENTIFIED);
}

TEST_F(TileTest, ReflectionEndShowsFailedCommandsOnceAndResumesMonitoring)
{
    Build(1);
    // Set by hand so that the begin message has something to switch off.
    node.monitoring = 1;
    platform::MessageEvent begin(UM_REFLECT_BEGIN, 0, 0);
    QCoreApplication::sendEvent(tile.get(), &begin);
    EXPECT_EQ(node.monitoring.load(), 0);

    AppendFailedCommand(*record, "port 9 speed auto");
    AppendFailedCommand(*record, "system-name bad name");
    int shown = 0;
    std::vector<std::string> listed;
    // Closes the modal dialog once it is up; gives up after half a second.
    int attempts = 0;
    // A std::function rather than a plain lambda, because it must name itself to rearm the timer.
    // It rejects whatever modal dialog is up, so an unexpected one cannot hang the test, but
    // counts only the configuration error dialog.
    std::function<void()> closeDialog = [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (auto* box = dynamic_cast<CConfigErrDlg*>(dialog)) {
                ++shown;
                listed = box->failedSettings;
                EXPECT_EQ(box->macText, record->macText.Get());
            }
            dialog->reject();
            return;
        }
        if (++attempts < 50)
            QTimer::singleShot(10, closeDialog);
    };
    // Armed before the message is delivered: the dialog is modal and holds up sendPostedEvents
    // until this timer, run by the dialog's own event loop, closes it.
    QTimer::singleShot(10, closeDialog);
    platform::PostMessage(tile.get(), UM_REFLECT_END);
    QCoreApplication::sendPostedEvents(tile.get());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(listed, (std::vector<std::string>{"port 9 speed auto", "system-name bad name"}));
    EXPECT_EQ(record->failedCommands, nullptr);
    EXPECT_EQ(node.monitoring.load(), 1);

    // A second end finds no list: no dialog.
    attempts = 0;
    QTimer::singleShot(10, closeDialog);
    platform::PostMessage(tile.get(), UM_REFLECT_END);
    QCoreApplication::sendPostedEvents(tile.get());
    // Fifty attempts without a modal dialog prove that none came. Waiting for the last one also
    // matters because the timer's callback refers to locals of this test and must not fire after
    // it returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return attempts >= 50; }, testsupport::kMustComeMs));
    EXPECT_EQ(shown, 1);
}

TEST_F(TileTest, StatusPollTimerAsksOnlyAnIdentifiedSwitchsWorker)
{
    // The unidentified case has to come first: both share one node, and once a worker has started,
    // joinable() would be true for either.
    Build(0);
    tile->OnTimer(CL2SwitchDlg::TIMER_STATUS_POLL);
    EXPECT_FALSE(node.workerThread.joinable());  // never polled
    tile.reset();
    Build(1);
    tile->OnTimer(CL2SwitchDlg::TIMER_STATUS_POLL);
    EXPECT_TRUE(node.workerThread.joinable());  // the poll started the worker
}

TEST_F(TileTest, UnidentifiedSwitchIgnoresReflectionEnd)
{
    Build(0);
    AppendFailedCommand(*record, "port 1 speed auto");
    platform::PostMessage(tile.get(), UM_REFLECT_END);
    QCoreApplication::sendPostedEvents(tile.get());
    EXPECT_EQ(node.monitoring.load(), 0);
    // Fatal, unlike the checks around it, because the next line dereferences the list.
    ASSERT_NE(record->failedCommands, nullptr);
    EXPECT_EQ(record->failedCommands->size(), 1u);
    // The ignored message left the list in the record, so the test frees it and clears the
    // pointer.
    delete record->failedCommands;
    record->failedCommands = nullptr;
}

}  // namespace

TEST_F(TileTest, BusySwitchIsWashedPaleUntilItsReflectionEnds)
{
    Build(1);
    // The mode never changes in this test, so the same pixel can be compared in every picture.
    const QPoint inside = tile->imageRect.center();
    const int plain = qGray(Render().pixel(inside));

    platform::MessageEvent begin(UM_REFLECT_BEGIN, 0, 0);
    QCoreApplication::sendEvent(tile.get(), &begin);
    const int reflecting = qGray(Render().pixel(inside));
    EXPECT_GT(reflecting, plain + 40);

    // No failed commands were recorded, so this end opens no modal dialog and sendEvent returns at
    // once.
    platform::MessageEvent end(UM_REFLECT_END, 0, 0);
    QCoreApplication::sendEvent(tile.get(), &end);
    EXPECT_EQ(qGray(Render().pixel(inside)), plain);

    // A switch that answers its configuration check busy looks the same.
    node.switchBusy = 1;
    // Exactly equal, not merely paler: both causes must give the same wash.
    EXPECT_EQ(qGray(Render().pixel(inside)), reflecting);
    node.switchBusy = 0;
    EXPECT_EQ(qGray(Render().pixel(inside)), plain);
}
