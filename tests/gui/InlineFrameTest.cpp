// The setting frame: the body and scroll bars a page of each size gets, the
// wheel at the ends and in the middle of a long page, a control reached by
// Tab scrolled into view, the rolled-up frame letting clicks through where
// its body was, the close button while a worker runs, and a drag by the tab
// posting the frame's extent to the view.

#include "platform/UserMessages.h"
#include "mainwnd/ArtworkIds.h"
#include "platform/PostMessage.h"
#include "tests/gui/PageTestSupport.h"
#include "tests/support/QtProbes.h"
#include "tests/support/Waits.h"

#include <QCursor>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using pagetest::PageHost;
using pagetest::TestPage;

// Moves the pointer and lets the window see the move: the cursor tests take
// the pointer's place from the windows' own pointer events.
void MovePointer(QPoint global)
{
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

// The view's stand-in: the extents posted to it; closed pages go to the
// application as the view forwards them.
class ExtentRecorder : public QObject {
public:
    std::vector<QPoint> extents;

protected:
    bool event(QEvent* event) override
    {
        const uint32_t message = platform::MessageOfEventType(event->type());
        const auto* m = dynamic_cast<platform::MessageEvent*>(event);
        if (m && message == UM_SETTING_FRAME_EXTENT) {
            extents.emplace_back(static_cast<int>(m->wParam), static_cast<int>(m->lParam));
            return true;
        }
        if (m && message == UM_SCREEN_CLOSED) {
            theApp.OnScreenClosed(reinterpret_cast<CScreen*>(m->wParam));
            return true;
        }
        return QObject::event(event);
    }
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { theApp.view.store(&view); }
    void TearDown() override { theApp.view.store(nullptr); }

    ExtentRecorder view;
    PageHost pages;
};

struct GeometryCase {
    QSize page;
    QSize body;
    int hMax;  // -1: no horizontal bar
    int vMax;  // -1: no vertical bar
};

class FrameGeometry : public FrameTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(FrameGeometry, BodyIsThePageWithinTheLimitsAndBarsCoverTheRest)
{
    const GeometryCase& c = GetParam();
    TestPage* page = pages.ShowTestPage(c.page);
    ASSERT_NE(page, nullptr);
    CInlineFrame* frame = pages.Frame();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->pos(), QPoint(150, 25));
    EXPECT_EQ(frame->BodyRect().size(), c.body);
    EXPECT_EQ(page->size(), c.page);
    EXPECT_EQ(page->pos(), QPoint(0, 0));
    QScrollBar* h = frame->HorzScrollBar();
    QScrollBar* v = frame->VertScrollBar();
    const int barW = (c.vMax >= 0) ? v->width() : 0;
    const int barH = (c.hMax >= 0) ? h->height() : 0;
    if (c.hMax < 0) {
        EXPECT_TRUE(!h || h->isHidden());
    } else {
        ASSERT_TRUE(h && h->isVisible());
        EXPECT_EQ(h->minimum(), 0);
        EXPECT_EQ(h->maximum(), c.hMax);
        EXPECT_EQ(h->value(), 0);
        EXPECT_EQ(h->geometry().top(), frame->BodyRect().bottom() + 1) << "below the body";
        EXPECT_EQ(h->width(), c.body.width());
    }
    if (c.vMax < 0) {
        EXPECT_TRUE(!v || v->isHidden());
    } else {
        ASSERT_TRUE(v && v->isVisible());
        EXPECT_EQ(v->maximum(), c.vMax);
        EXPECT_EQ(v->geometry().left(), frame->BodyRect().right() + 1) << "beside the body";
        EXPECT_EQ(v->height(), c.body.height());
    }
    // The client area is the body and the bars; the tab and border around it.
    EXPECT_EQ(frame->ClientRect().size(), c.body + QSize(barW, barH));
    EXPECT_EQ(frame->size(),
              c.body + QSize(barW + 2 * CInlineFrame::kBorder,
                             barH + CInlineFrame::kCaptionHeight + 2 * CInlineFrame::kBorder));
    // The extent posted to the view is the frame's right and bottom edge.
    PageHost::Settle();
    ASSERT_FALSE(view.extents.empty());
    EXPECT_EQ(view.extents.back(), QPoint(150 + frame->width(), 25 + frame->height()));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameGeometry,
    ::testing::Values(GeometryCase{QSize(300, 40), QSize(400, 50), -1, -1},
                      GeometryCase{QSize(2400, 800), QSize(2000, 500), 400, 300},
                      GeometryCase{QSize(600, 150), QSize(600, 150), -1, -1},
                      GeometryCase{QSize(2000, 500), QSize(2000, 500), -1, -1},
                      GeometryCase{QSize(700, 732), QSize(700, 500), -1, 232},
                      GeometryCase{QSize(2001, 100), QSize(2000, 100), 1, -1}));

TEST_F(FrameTest, WheelScrollsThePageInsideAndTheViewAtTheEnds)
{
    TestPage* page = pages.ShowTestPage(QSize(600, 900));  // vertical range 0 to 400
    ASSERT_NE(page, nullptr);
    CInlineFrame* frame = pages.Frame();
    QScrollBar* v = frame->VertScrollBar();
    struct Row {
        int start;
        int delta;
        int expected;
        bool usedUp;  // false: the wheel goes on to the view
    };
    const Row rows[] = {
        {0, 120, 0, false},  // at the top, up: the view scrolls
        {0, -120, 50, true},    {50, -240, 150, true},
        {200, 120, 150, true},  {400, -120, 400, false},  // at the bottom, down: the view scrolls
        {380, -120, 400, true},                           // clamped to the end
        {200, 60, 200, true},  // less than a notch: no step, inside the range
        {0, 60, 0, false},
    };
    for (const Row& row : rows) {
        v->setValue(row.start);
        EXPECT_EQ(frame->OnMouseWheel(row.delta, Qt::NoButton, Qt::NoModifier), row.usedUp)
            << "from " << row.start << " delta " << row.delta;
        EXPECT_EQ(v->value(), row.expected);
        EXPECT_EQ(frame->scrollY, -row.expected);
        EXPECT_EQ(page->y(), -row.expected) << "the page moves inside the body";
    }
    // A held button or modifier leaves the wheel to the view.
    v->setValue(200);
    EXPECT_FALSE(frame->OnMouseWheel(-120, Qt::LeftButton, Qt::NoModifier));
    EXPECT_FALSE(frame->OnMouseWheel(-120, Qt::NoButton, Qt::ControlModifier));
    EXPECT_EQ(v->value(), 200);

    // A real wheel event over the page reaches the frame through the page.
    int reachedHost = 0;
    struct HostWheel : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Wheel)
                ++*count;
            return false;
        }
    } filter;
    filter.count = &reachedHost;
    pages.host->installEventFilter(&filter);
    const auto turn = [&](int delta) { pagetest::TurnWheel(page, QPoint(20, 20), delta); };
    v->setValue(100);
    turn(-120);
    EXPECT_EQ(v->value(), 150);
    EXPECT_EQ(reachedHost, 0);
    v->setValue(400);
    turn(-120);
    EXPECT_EQ(reachedHost, 1) << "at the bottom the wheel goes on to the view";
}

TEST_F(FrameTest, SmallPageLeavesTheWheelToTheView)
{
    ASSERT_NE(pages.ShowTestPage(QSize(600, 300)), nullptr);
    EXPECT_FALSE(pages.Frame()->OnMouseWheel(-120, Qt::NoButton, Qt::NoModifier));
}

TEST_F(FrameTest, TabbingToAControlOutsideTheBodyScrollsItInto5PixelsFromTheEdge)
{
    std::vector<ScreenControl> table = {
        {.id = 8001, .kind = Ctl::Push, .textId = 2000, .place = {20, 100, 100, 120}},
        {.id = 8002, .kind = Ctl::Push, .textId = 2000, .place = {20, 600, 100, 620}},
        {.id = 8003, .kind = Ctl::Push, .textId = 2000, .place = {20, 300, 100, 320}},
    };
    TestPage* page = pages.ShowTestPage(QSize(600, 1000), table);
    ASSERT_NE(page, nullptr);
    CInlineFrame* frame = pages.Frame();
    page->Button(8001)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(frame->scrollY, 0);
    QTest::keyClick(page->Button(8001), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->Button(8002));
    // Bottom 620 comes to 500 - 5.
    EXPECT_EQ(frame->scrollY, 495 - 620);
    EXPECT_EQ(page->y(), -125);
    EXPECT_EQ(frame->VertScrollBar()->value(), 125);
    EXPECT_EQ(page->focusControl, page->Button(8002));
    // Inside the body already: nothing moves.
    QTest::keyClick(page->Button(8002), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->Button(8003));
    EXPECT_EQ(frame->scrollY, -125);
    // Back to the top one: its top comes to 5.
    QTest::keyClick(page->Button(8003), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->Button(8001));
    EXPECT_EQ(frame->scrollY, 5 - 100);
    EXPECT_EQ(page->y(), -95);
    EXPECT_EQ(frame->VertScrollBar()->value(), 95);
}

TEST_F(FrameTest, RolledUpFrameShowsOnlyItsTabAndLetsClicksThroughWhereTheBodyWas)
{
    ASSERT_NE(pages.ShowTestPage(QSize(600, 300)), nullptr);
    CInlineFrame* frame = pages.Frame();
    const QPoint inTab(60, 12);
    const QPoint inBody(300, 150);
    const QPoint hostTab = frame->mapTo(pages.host.get(), inTab);
    const QPoint hostBody = frame->mapTo(pages.host.get(), inBody);
    EXPECT_TRUE(frame->IsShownAt(inBody));
    EXPECT_NE(pages.host->childAt(hostBody), nullptr);

    QTest::mouseClick(frame, Qt::LeftButton, {}, CInlineFrame::kRollUpRect.center());
    EXPECT_EQ(frame->rolledUp, 1);
    EXPECT_TRUE(frame->IsShownAt(inTab));
    EXPECT_FALSE(frame->IsShownAt(inBody));
    EXPECT_EQ(pages.host->childAt(hostBody), nullptr) << "the click reaches the window below";
    EXPECT_EQ(pages.host->childAt(hostTab), frame);

    // The cursor test of the top page agrees.
    MovePointer(pages.host->mapToGlobal(hostBody));
    EXPECT_EQ(SettingPages()->IsCursorOutsideFrame(), 1);
    MovePointer(pages.host->mapToGlobal(hostTab));
    EXPECT_EQ(SettingPages()->IsCursorOutsideFrame(), 0);

    // Unrolled again by its button, and by the next page.
    QTest::mouseClick(frame, Qt::LeftButton, {}, CInlineFrame::kRollUpRect.center());
    EXPECT_EQ(frame->rolledUp, 0);
    MovePointer(pages.host->mapToGlobal(hostBody));
    EXPECT_EQ(SettingPages()->IsCursorOutsideFrame(), 0);
    QTest::mouseClick(frame, Qt::LeftButton, {}, CInlineFrame::kRollUpRect.center());
    ASSERT_EQ(frame->rolledUp, 1);
    ASSERT_NE(pages.ShowTestPage(QSize(500, 200)), nullptr);
    EXPECT_EQ(frame->rolledUp, 0);
    EXPECT_TRUE(frame->IsShownAt(QPoint(250, 100)));
    MovePointer(pages.host->mapToGlobal(QPoint(2500, 1300)));
    EXPECT_EQ(SettingPages()->IsCursorOutsideFrame(), 1);
}

TEST_F(FrameTest, CloseButtonIsNeitherDrawnNorActiveWhileNotIdle)
{
    ASSERT_NE(pages.ShowTestPage(QSize(600, 300)), nullptr);
    CInlineFrame* frame = pages.Frame();
    const QImage closePicture =
        QPixmap(ArtworkPath(IDB_CLOSE_NORMAL)).toImage().convertToFormat(QImage::Format_RGB32);
    const auto closeArea = [&] {
        return frame->grab(QRect(CInlineFrame::kCloseRect.topLeft(), QSize(21, 21)))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(closeArea(), closePicture);

    frame->idle = 0;
    EXPECT_NE(closeArea(), closePicture) << "a repaint while busy leaves the button out";
    QTest::mouseClick(frame, Qt::LeftButton, {}, CInlineFrame::kCloseRect.center());
    QTest::qWait(5);
    frame->OnClose();  // WM_CLOSE from elsewhere is ignored too
    EXPECT_TRUE(frame->isVisible());
    EXPECT_NE(pages.Shown(), nullptr);

    frame->idle = 1;
    EXPECT_EQ(closeArea(), closePicture);
    QTest::mouseClick(frame, Qt::LeftButton, {}, CInlineFrame::kCloseRect.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, testsupport::kMustComeMs));
    EXPECT_EQ(pages.Shown(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return theApp.screens.empty(); }, testsupport::kMustComeMs))
        << "the hosted page closes and is deleted";
    EXPECT_EQ(view.extents.back(), QPoint(0, 0));
}

TEST_F(FrameTest, DraggingTheTabMovesTheFrameAndPostsItsExtent)
{
    ASSERT_NE(pages.ShowTestPage(QSize(600, 300)), nullptr);
    CInlineFrame* frame = pages.Frame();
    PageHost::Settle();
    view.extents.clear();
    const QSize size = frame->size();
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(frame->userMoving, 1);
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 40), frame->mapToGlobal(QPointF(70, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &move);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(frame->userMoving, 0);
    EXPECT_EQ(frame->pos(), QPoint(180, 55));
    PageHost::Settle();
    ASSERT_FALSE(view.extents.empty());
    EXPECT_EQ(view.extents.back(), QPoint(180 + size.width(), 55 + size.height()));

    // Rolled up, the extent is the tab's corner.
    frame->ToggleRollUp();
    view.extents.clear();
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(40, 10));
    QMouseEvent back(QEvent::MouseMove, QPointF(30, 10), frame->mapToGlobal(QPointF(30, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &back);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(30, 10));
    PageHost::Settle();
    ASSERT_FALSE(view.extents.empty());
    EXPECT_EQ(view.extents.back(), QPoint(170 + 160, 55 + CInlineFrame::kCaptionHeight));
}

TEST_F(FrameTest, HoverMakesTheRollUpButtonHotAndTheTimerReturnsItOnceThePointerLeft)
{
    ASSERT_NE(pages.ShowTestPage(QSize(600, 300)), nullptr);
    CInlineFrame* frame = pages.Frame();
    QCursor::setPos(frame->mapToGlobal(CInlineFrame::kRollUpRect.center()));
    QTest::mouseMove(frame, CInlineFrame::kRollUpRect.center());
    EXPECT_EQ(frame->rollUpState, CAPTION_BUTTON_HOT);
    testsupport::TimerTicks hover;
    frame->installEventFilter(&hover);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hover.Of(frame) > 0; }, testsupport::kMustComeMs))
        << "the timer never ran";
    frame->removeEventFilter(&hover);
    EXPECT_EQ(frame->rollUpState, CAPTION_BUTTON_HOT) << "the pointer is still there";
    QCursor::setPos(frame->mapToGlobal(QPoint(300, 200)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->rollUpState == CAPTION_BUTTON_NORMAL; },
                                testsupport::kMustComeMs));
}

}  // namespace
