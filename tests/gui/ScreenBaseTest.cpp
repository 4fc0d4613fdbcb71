// The page base and the page lifecycle: every page of the table is well
// formed in both languages, the table drawing, the worker that runs once and
// is joined by a close, the openers' rules (busy, lost switch), the result
// pages' navigation by next-screen code and the restart notice that goes by
// itself.

#include "app/SettingPages.h"
#include "platform/UserMessages.h"
#include "screens/PageTable.h"
#include "screens/Edit2.h"
#include "screens/ResultPages.h"
#include "screens/ScreenAdmin.h"
#include "screens/ScreenAdminControl.h"
#include "screens/ScreenAdminLoadConfig.h"
#include "screens/ScreenAdminSaveConfig.h"
#include "screens/ScreenSwitchName.h"
#include "tests/gui/PageTestSupport.h"
#include "tests/support/Waits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using pagetest::PageHost;
using pagetest::TestPage;

// The shared fixture: PageHost supplies the frame, the switch nodes and the message boxes, while
// theApp is one global that outlives each test. A test that changes other state of theApp, such as
// networkStopping, has to put it back itself, because TearDown resets only the language.
class ScreenBase : public ::testing::Test {
protected:
    // The English button texts of ResultNavigation are compared without setting a language first,
    // so a test that leaves language at 1 would break them.
    void TearDown() override { theApp.language = 0; }

    // Waits until the posted UM_SCREEN_CLOSED of every closed page is handled.
    void Settle() { PageHost::Settle(); }

    // The frame shows a page of that kind (a class of the page table).
    bool ShowsKind(int32_t kind) const
    {
        // The comparison is by exact dynamic type, so a page of a derived class does not count.
        // typeid evaluates a polymorphic operand, so make() really builds a page of that kind
        // here. The two null checks come first because typeid on a dereferenced null pointer
        // throws.
        const PAGEROW* row = FindPage(kind);
        return row && pages.Shown() && typeid(*pages.Shown()) == typeid(*row->make());
    }

    PageHost pages;
};

// Opens each row through the same Open call for language 0 and then 1, and walks the controls of
// the page that results. The ASSERTs guard pointers that the next lines dereference; the EXPECTs
// let the walk go on, so one run can report several faulty controls.
TEST_F(ScreenBase, EveryPageOfTheTableOpensWithControlsInsideItAndTextsInBothLanguages)
{
    L2SWITCHNODE* node = pages.AddActiveNode(true);
    for (const int32_t language : {0, 1}) {
        theApp.language = language;
        // A fresh set for each language: with one set for both, every kind would count as a
        // duplicate in the second pass.
        std::set<int32_t> kinds;
        for (const PAGEROW& row : PageTable()) {
            EXPECT_TRUE(kinds.insert(row.page).second) << "page kind " << row.page << " twice";
            SCREENREQUEST request;
            request.page = row.page;
            request.node = node;
            request.port = 0;  // the per-port pages need a port of the switch
            request.title = "T";
            ASSERT_EQ(theApp.settingPages.load()->Open(request), 1) << "page " << row.page;
            CScreen* page = pages.Shown();
            ASSERT_NE(page, nullptr) << "page " << row.page;
            std::set<int32_t> ids;
            // QRect::contains without its proper flag accepts a rectangle that touches the edge,
            // so a control may end exactly at the page's border.
            const QRect inside(QPoint(0, 0), page->size());
            for (const ScreenControl& control : page->Controls()) {
                EXPECT_TRUE(ids.insert(control.id).second) << "id " << control.id;
                QWidget* widget = page->Control(control.id);
                ASSERT_NE(widget, nullptr) << "page " << row.page << " control " << control.id;
                EXPECT_TRUE(inside.contains(widget->geometry()))
                    << "page " << row.page << " control " << control.id;
                // A textId of 0 marks a control without a text of its own, so there is no string
                // to look up.
                if (control.textId != 0) {
                    EXPECT_FALSE(theApp.LoadLocalizedString(control.textId).empty())
                        << "text " << control.textId << " language " << language;
                }
            }
            // Handles the close of the page that this row's opening replaced before the next row
            // opens, so closed pages do not pile up over the table.
            Settle();
        }
    }
}

// Draws the grid at the origin of a white image and probes one pixel per row, so a gap shows as
// untouched white.
TEST_F(ScreenBase, TableGridColoursByRowCountAndHeaderMode)
{
    const uint16_t widths[] = {30, 20, 10};
    struct Row {
        int rowCount;
        int headerMode;
        QPoint at;
        QRgb colour;
    };
    const QRgb blue = qRgb(148, 161, 224);
    const QRgb grey = qRgb(226, 228, 227);
    const QRgb light = qRgb(240, 243, 242);
    const QRgb white = qRgb(255, 255, 255);
    // The three-row points fit a header down to y 24, a white line at 25 and rows 22 pixels high:
    // 26 to 47 grey, 48 to 69 light, 70 to 91 grey, and 92 white again. Header mode 1 leaves only
    // the first column blue when there are no rows; with three rows the second column's header is
    // blue in that mode too.
    const Row rows[] = {
        {0, 1, {5, 5}, blue},  {0, 1, {35, 5}, grey},  {0, 1, {55, 24}, grey},
        {0, 0, {35, 5}, blue}, {0, 0, {55, 5}, blue},  {0, 1, {30, 5}, white},  // column gap
        {3, 0, {5, 26}, grey}, {3, 0, {5, 47}, grey},  {3, 0, {5, 48}, light},
        {3, 0, {5, 70}, grey}, {3, 0, {5, 25}, white},  // header gap
        {3, 1, {35, 5}, blue}, {3, 0, {5, 92}, white},  // below the last row
    };
    for (const Row& row : rows) {
        // RGB32 pixels read back with alpha 255, as qRgb builds them, so the colours can be
        // compared directly.
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        CScreen::DrawTableGrid(painter, 0, 0, row.rowCount, widths, row.headerMode);
        painter.end();
        EXPECT_EQ(image.pixel(row.at), row.colour)
            << "rows " << row.rowCount << " mode " << row.headerMode << " at " << row.at.x() << ","
            << row.at.y();
    }
}

// Holds the worker inside run with the release flag, so the busy state can be checked from the
// window thread without a race, then lets it end and follows the success page.
TEST_F(ScreenBase, WorkerRunsOnceWithTheSnapshotAndIdleIsZeroMeanwhile)
{
    L2SWITCHNODE* node = pages.AddActiveNode();
    std::vector<ScreenControl> table = {
        {.id = 8000, .kind = Ctl::Edit2, .place = {10, 10, 200, 32}, .editMode = EDIT_MODE_NAME},
        {.id = 8001,
         .kind = Ctl::Push,
         .textId = 2008,
         .place = {10, 50, 90, 70},
         .role = Role::Ok},
        {.id = 8002,
         .kind = Ctl::Push,
         .textId = 2006,
         .place = {100, 50, 180, 70},
         .role = Role::Cancel},
        {.id = 8003, .kind = Ctl::Check, .textId = 2017, .place = {10, 80, 190, 100}},
    };
    TestPage* page = pages.ShowTestPage(QSize(600, 150), table, node);
    ASSERT_NE(page, nullptr);
    page->Edit(8000)->setText("sw-1");
    page->CheckButton(8003)->setChecked(true);
    std::atomic<bool> release{false};
    std::atomic<int32_t> idleSeen{-1};
    std::string seenText;
    int32_t seenCheck = -1;
    page->result = SCREENRESULT{2383, 2385, 2386, SCREEN_EQUIP, SCREEN_NAME};
    // Runs on the worker's thread, where widgets must not be touched, so the inputs come from the
    // snapshot. seenText and seenCheck can be plain variables because the test reads them only
    // after the worker's result page has appeared.
    page->run = [&](TestPage&, const ScreenSnapshot& in) {
        idleSeen = pages.Frame()->idle.load();
        seenText = in.Text(8000);
        seenCheck = in.Checked(8003);
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    };
    // From this click until release is set, only EXPECT may be used: an ASSERT would leave the
    // test while the worker still waits on locals that are going away.
    page->Button(8001)->click();
    EXPECT_FALSE(page->Button(8001)->isEnabled());
    EXPECT_FALSE(page->Button(8002)->isEnabled());
    EXPECT_EQ(pages.Frame()->idle.load(), 0);
    // The opener refuses while busy, and the page stays.
    EXPECT_EQ(theApp.OpenSwitchNameScreen(node), 1);
    // The refusal returns 1 as well, so the return value does not tell it from an opening; the
    // unchanged page does.
    EXPECT_EQ(pages.Shown(), page);
    // A second start does nothing.
    EXPECT_EQ(page->StartWorker(), 1);
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.ShownAs<CScreenSwitch3SecondWait>(); },
                                testsupport::kMustComeMs));
    EXPECT_EQ(page->runs.load(), 1);
    EXPECT_EQ(idleSeen.load(), 0);
    EXPECT_EQ(seenText, "sw-1");
    EXPECT_EQ(seenCheck, 1);
    EXPECT_EQ(pages.Frame()->idle.load(), 1);
    auto* done = pages.ShownAs<CScreenSwitch3SecondWait>();
    EXPECT_EQ(done->title, theApp.LoadLocalizedString(2383));
    EXPECT_EQ(done->lines[0], theApp.LoadLocalizedString(2385));
    EXPECT_EQ(done->nextScreen, SCREEN_EQUIP);
    EXPECT_EQ(done->switchNode, node);
    // Until the close message is handled, the replaced page is still listed in theApp.screens;
    // afterwards only the success page is left.
    Settle();
    EXPECT_EQ(theApp.screens.size(), 1u) << "the page was deleted once replaced";
}

// A page's worker is good for one run in the page's life: a later StartWorker still returns 1, but
// runs stays at 1.
TEST_F(ScreenBase, StartWorkerAfterTheWorkerEndedStartsNothing)
{
    TestPage* page = pages.ShowTestPage(QSize(400, 100));
    ASSERT_NE(page, nullptr);
    page->run = [](TestPage&, const ScreenSnapshot&) { return 0; };
    ASSERT_EQ(page->StartWorker(), 1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pages.Frame()->idle.load() == 1; }, testsupport::kMustComeMs));
    // Idle returns to 1 as the worker ends, which can be a moment before its thread is gone. The
    // short wait handles events meanwhile, so the second start meets a worker that is really over.
    QTest::qWait(5);
    EXPECT_EQ(page->StartWorker(), 1);
    page->OnClose();  // joins a worker, had one been started
    EXPECT_EQ(page->runs.load(), 1);
}

TEST_F(ScreenBase, PageClosedWhileItsWorkerWaitsRunsNoFurtherStepAndShowsNoResult)
{
    L2SWITCHNODE* node = pages.AddActiveNode();
    TestPage* page = pages.ShowTestPage(QSize(400, 100), {}, node);
    ASSERT_NE(page, nullptr);
    page->result = SCREENRESULT{2383, 2385, 2386, SCREEN_EQUIP, SCREEN_NAME};
    std::atomic<bool> inFirst{false};
    std::atomic<int> stepsRun{0};
    // The first step reports through inFirst that it has begun and then waits for the cancel. It
    // still finishes and returns 1, yet RunSteps must not go on to the second step, so stepsRun
    // ends at 1 and not 2.
    page->run = [&](TestPage& self, const ScreenSnapshot&) {
        return self.RunSteps({[&] {
                                  inFirst = true;
                                  // A request that waits until the page closes.
                                  while (!self.IsCancelled())
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  ++stepsRun;
                                  return 1;
                              },
                              [&] {
                                  ++stepsRun;
                                  return 1;
                              }});
    };
    ASSERT_EQ(page->StartWorker(), 1);
    // No ASSERT before the close: the worker must end before the locals go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inFirst.load(); }, testsupport::kMustComeMs));
    page->OnClose();  // as the next page's opening does: returns once the worker ended
    EXPECT_EQ(stepsRun.load(), 1) << "nothing runs after the close";
    EXPECT_EQ(pages.Frame()->idle.load(), 1);
    // The close only posts the page's removal, so the list of screens empties once events are
    // handled, not when OnClose returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return theApp.screens.empty(); }, testsupport::kMustComeMs));
    EXPECT_EQ(pages.Shown(), nullptr);
    EXPECT_FALSE(pages.Frame()->isVisible()) << "closing the hosted page closes the frame";
}

// A test-only pause at the start of every page worker: the time between
// StartWorker and the worker's first step, in which a removal may come.
class WorkerStartPause {
public:
    // The hook is a plain function pointer, so a lambda passed here cannot capture; what it needs
    // has to live at namespace scope. The destructor sets null and not the previous hook, so two
    // pauses must not overlap.
    explicit WorkerStartPause(void (*hook)()) { CScreen::workerStartHook = hook; }
    ~WorkerStartPause() { CScreen::workerStartHook = nullptr; }
    WorkerStartPause(const WorkerStartPause&) = delete;
    WorkerStartPause& operator=(const WorkerStartPause&) = delete;
};

// A removal closes the page of its switch (the hook the window side installs
// in the program), and nothing else of the window side takes part.
class RemovalClosesPages {
public:
    // The hooks are copied before the body clears them, and the destructor puts that copy back, so
    // a test that returns early on a failed ASSERT restores them too.
    RemovalClosesPages() : saved(theApp.switchTileHooks)
    {
        theApp.switchTileHooks = {};
        theApp.switchTileHooks.closePageOf = [](L2SWITCHNODE* node, int32_t explicitRemoval) {
            return SettingPages()->ClosePageOf(node, explicitRemoval);
        };
    }
    ~RemovalClosesPages() { theApp.switchTileHooks = saved; }
    RemovalClosesPages(const RemovalClosesPages&) = delete;
    RemovalClosesPages& operator=(const RemovalClosesPages&) = delete;

private:
    CNorvelApp::SWITCHTILEHOOKS saved;
};

// Both are set by the test and read on the worker's thread by hooks that cannot capture, hence
// atomics at namespace scope. They keep their value from one test to the next, so a test sets them
// before it starts a worker.
std::atomic<int> pauseMicroseconds{0};
std::atomic<bool> startGateOpen{false};

TEST_F(ScreenBase, RemovingTheSwitchJoinsItsPagesWorkerEvenBeforeTheWorkerStarted)
{
    // The removal runs right after OK, while the worker still sits in its
    // pause (or has just left it). Under the address sanitizer a worker that
    // outlived its switch shows as a use of the deleted node.
    const RemovalClosesPages removal;
    const WorkerStartPause pause(
        [] { std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds.load())); });
    const std::vector<ScreenControl> table = {
        {.id = 8001,
         .kind = Ctl::Push,
         .textId = 2008,
         .place = {10, 50, 90, 70},
         .role = Role::Ok},
    };
    // The run lasts at least 5 ms (50 requests of 100 microseconds), so pauses from 0 to 5000
    // microseconds put the removal before, around and after the worker's first step. Twenty rounds
    // for each vary the thread timing.
    for (const int micros : {0, 5, 50, 500, 5000}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << micros << " us, round " << round);
            pauseMicroseconds = micros;
            // Each removal is expected to bring exactly one message box, so the boxes of the round
            // before must go first.
            pages.boxes.clear();
            L2SWITCHNODE* node = pages.AddRegisteredNode();
            TestPage* page = pages.ShowTestPage(QSize(400, 100), table, node);
            ASSERT_NE(page, nullptr);
            // A QPointer turns null when its object is deleted, so the deletion can be checked
            // without touching the page.
            const QPointer<CScreen> alive(page);
            std::atomic<bool> workerEnded{false};
            page->result = SCREENRESULT{2383, 2385, 2386, SCREEN_EQUIP, SCREEN_NAME};
            page->run = [&workerEnded](TestPage& self, const ScreenSnapshot&) {
                // Requests on the node, each a moment long; a closed page
                // sends no further one.
                const std::vector<std::function<int()>> requests(50, [&self] {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    return self.switchNode->data ? 1 : 0;
                });
                // A page closed during the pause still has its run called; RunSteps then returns
                // early and workerEnded is set all the same. That is why the check after the
                // removal holds for the long pauses too.
                const int32_t result = self.RunSteps(requests);
                workerEnded = true;
                return result;
            };
            page->Button(8001)->click();
            // No event is handled between the click and this call. It takes the last index, that
            // of the node just added, and the page is closed through the closePageOf hook.
            theApp.RemoveSwitchNode(static_cast<int32_t>(theApp.switchNodes.size()) - 1, 0);
            // Read without any waiting: the join must be complete when RemoveSwitchNode returns,
            // because the node is gone from then on.
            EXPECT_TRUE(workerEnded.load()) << "the worker outlived its switch";
            EXPECT_EQ(pages.Shown(), nullptr) << "the page outlived its switch";
            EXPECT_FALSE(pages.Frame()->isVisible());
            EXPECT_EQ(pages.Frame()->idle.load(), 1);
            EXPECT_EQ(pages.boxes, std::vector<std::string>{theApp.LoadLocalizedString(2569)});
            Settle();
            EXPECT_TRUE(alive.isNull()) << "the closed page was not deleted";
            EXPECT_TRUE(theApp.screens.empty());
            if (HasFailure())
                return;  // one report of a page or worker that survived is enough
        }
    }
}

TEST_F(ScreenBase, OnlyStartWorkerMakesTheFrameBusyAWorkerStartingLateLeavesItIdle)
{
    // The frame made idle while the worker has not reached its first step
    // stays idle: the worker only ever sets it back to 1 at its end.
    L2SWITCHNODE* node = pages.AddActiveNode();
    TestPage* page = pages.ShowTestPage(QSize(400, 100), {}, node);
    ASSERT_NE(page, nullptr);
    std::atomic<bool> inRun{false};
    std::atomic<bool> release{false};
    std::atomic<int32_t> idleInRun{-1};
    page->run = [&](TestPage&, const ScreenSnapshot&) {
        idleInRun = pages.Frame()->idle.load();
        inRun = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    };
    // Closed again before the worker starts, as the gate keeps its value between tests and an open
    // one would let the worker straight through.
    startGateOpen = false;
    const WorkerStartPause pause([] {
        while (!startGateOpen)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_EQ(page->StartWorker(), 1);
    EXPECT_EQ(pages.Frame()->idle.load(), 0) << "busy before the thread runs";
    // Set by hand while the worker is held at the gate. If the worker marked the frame busy itself
    // at its start, idleInRun would read 0 and not 1.
    pages.Frame()->idle = 1;
    startGateOpen = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return inRun.load(); }, testsupport::kMustComeMs));
    EXPECT_EQ(idleInRun.load(), 1);
    EXPECT_EQ(pages.Frame()->idle.load(), 1);
    // Has to come before StopWorker, which waits for the worker: with release still false the loop
    // in run would never end.
    release = true;
    page->StopWorker();
    EXPECT_EQ(pages.Frame()->idle.load(), 1);
}

TEST_F(ScreenBase, PagesWithoutAFocusControlGiveTheFocusToTheirFirstControl)
{
    // The key goes to the window as the platform delivers it: to whatever
    // has the focus there.
    constexpr int32_t kStays = -2;
    // Rows with an editText check the text and never look at opens, which is why those carry
    // kStays. The others leave editText null and are judged by the page that is shown, or by the
    // closed frame.
    struct Row {
        const char* what;
        int32_t page;
        int32_t nextScreen;
        int32_t focused;  // control id with the focus once the page opened
        Qt::Key key;
        const char* editText;  // the focused edit's text after the key
        int32_t opens;         // page kind shown after the key; SCREEN_NONE: frame closed
    };
    // A typed Key_X arrives as a lower-case x. The name edit must hold exactly "x" afterwards,
    // which needs any name already in it to be selected when the page opens.
    const Row rows[] = {
        {"name: typing replaces the name", SCREEN_NAME, SCREEN_NONE,
         CScreenSwitchName::IDC_NAME_EDIT, Qt::Key_X, "x", kStays},
        {"monitoring settings: typing replaces the interval", SCREEN_ADMIN_CONTROL, SCREEN_NONE,
         CScreenAdminControl::IDC_ADMINCTL_INTERVAL, Qt::Key_7, "7", kStays},
        {"load: typing goes to the path", SCREEN_ADMIN_LOAD_CONFIG, SCREEN_NONE,
         CScreenAdminLoadConfig::IDC_LOADCFG_PATH, Qt::Key_A, "a", kStays},
        {"save: Enter goes back", SCREEN_ADMIN_SAVE_CONFIG, SCREEN_NONE,
         CScreenAdminSaveConfig::IDC_SAVECFG_BACK, Qt::Key_Return, nullptr, SCREEN_ADMIN},
        {"administrator: Enter configures", SCREEN_ADMIN, SCREEN_NONE,
         CScreenAdmin::IDC_ADMIN_CONFIGURE, Qt::Key_Return, nullptr, SCREEN_ADMIN_CONTROL},
        {"message page: Enter closes", PAGE_MESSAGE, SCREEN_NONE, CResultScreen::IDC_RESULT_BUTTON,
         Qt::Key_Return, nullptr, SCREEN_NONE},
        {"success page: Enter goes back", PAGE_3SECOND_WAIT, SCREEN_EQUIP,
         CResultScreen::IDC_RESULT_BUTTON, Qt::Key_Return, nullptr, SCREEN_EQUIP},
        {"restart notice: Enter closes", PAGE_REBOOT, SCREEN_NONE, CResultScreen::IDC_RESULT_BUTTON,
         Qt::Key_Return, nullptr, SCREEN_NONE},
    };
    L2SWITCHNODE* node = pages.AddActiveNode();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(PageHost::OpenKind(row.page, node, row.nextScreen), 1);
        CScreen* page = pages.Shown();
        ASSERT_NE(page, nullptr);
        QWidget* first = page->Control(row.focused);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), first);
        QTest::keyClick(pages.host->windowHandle(), row.key);
        Settle();
        if (row.editText) {
            // Compares the pointers before page is used again: had the key replaced the page,
            // Settle would have deleted it.
            ASSERT_EQ(pages.Shown(), page);
            EXPECT_EQ(page->Edit(row.focused)->text().toStdString(), row.editText);
        } else if (row.opens == SCREEN_NONE) {
            EXPECT_FALSE(pages.Frame()->isVisible());
            EXPECT_EQ(pages.Shown(), nullptr);
        } else {
            EXPECT_TRUE(ShowsKind(row.opens));
        }
        // Closes the frame so the next row starts without a page; it also runs for rows whose key
        // has closed it already.
        pages.Frame()->OnClose();
        Settle();
    }
}

// A page's setters run in order and the first that fails ends the change:
// no later setter runs and the failure page is shown.
struct StepsCase {
    // A step returns 1 for success and 0 for failure. The failing step itself counts in ran: {1,
    // 0, 1} gives ran 2 and result 0.
    const char* name;
    std::vector<int> results;  // what each step returns
    int ran;                   // steps that must have run
    int32_t result;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StepsCase; without it a failure would print the raw bytes of the case.
void PrintTo(const StepsCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunStepsTest : public ScreenBase, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(RunStepsTest, StopsAtTheFirstFailingStep)
{
    const StepsCase& c = GetParam();
    L2SWITCHNODE* node = pages.AddActiveNode();
    TestPage* page = pages.ShowTestPage(QSize(400, 100), {}, node);
    ASSERT_NE(page, nullptr);
    page->result = SCREENRESULT{2383, 2385, 2386, SCREEN_EQUIP, SCREEN_NAME};
    std::atomic<int> ran{0};
    std::atomic<int32_t> result{-1};
    page->run = [&](TestPage& self, const ScreenSnapshot&) {
        std::vector<std::function<int()>> steps;
        // Each step copies its own r, since the loop variable is gone by the time the step runs,
        // while ran is shared by reference.
        for (int r : c.results)
            steps.push_back([&ran, r] {
                ++ran;
                return r;
            });
        result = self.RunSteps(steps);
        return result.load();
    };
    ASSERT_EQ(page->StartWorker(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.Shown() != page; }, testsupport::kMustComeMs));
    EXPECT_EQ(ran.load(), c.ran);
    EXPECT_EQ(result.load(), c.result);
    // The page that follows depends on the result alone: 1 leads to the success page, 0 to the
    // message page.
    if (c.result == 1) {
        EXPECT_NE(pages.ShownAs<CScreenSwitch3SecondWait>(), nullptr);
    } else {
        EXPECT_NE(pages.ShownAs<CScreenSwitchMessage>(), nullptr);
    }
}

// The names become part of the test names, so they may hold letters, digits and underscores but no
// blanks.
INSTANTIATE_TEST_SUITE_P(Steps, RunStepsTest,
                         ::testing::Values(StepsCase{"AllSucceed", {1, 1, 1}, 3, 1},
                                           StepsCase{"FirstFails", {0, 1, 1}, 1, 0},
                                           StepsCase{"MiddleFails", {1, 0, 1}, 2, 0},
                                           StepsCase{"LastFails", {1, 1, 0}, 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenBase, OpenersOfALostSwitchCloseTheFrameAndOpenNothing)
{
    L2SWITCHNODE* node = pages.AddActiveNode();
    ASSERT_EQ(theApp.OpenSwitchNameScreen(node), 1);
    ASSERT_NE(pages.ShownAs<CScreenSwitchName>(), nullptr);
    pages.Deactivate(node);
    // Unlike the refusal while busy, which returns 1 and keeps the page, a lost switch gives 0 and
    // takes the shown page down with the frame.
    EXPECT_EQ(theApp.OpenSwitchNameScreen(node), 0);
    EXPECT_FALSE(pages.Frame()->isVisible());
    EXPECT_EQ(pages.Shown(), nullptr);
    Settle();
    EXPECT_TRUE(theApp.screens.empty());
}

TEST_F(ScreenBase, OpeningAPageClosesTheShownOneAndDeletesItLater)
{
    L2SWITCHNODE* node = pages.AddActiveNode();
    ASSERT_EQ(theApp.OpenSwitchNameScreen(node), 1);
    CScreen* first = pages.Shown();
    ASSERT_EQ(theApp.OpenSwitchMessageScreen("T", "red", "", "", "", node, -1, SCREEN_NONE), 1);
    EXPECT_NE(pages.Shown(), first);
    // first may still be read here because its deletion waits for the close message; after Settle
    // the pointer must not be used.
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(theApp.screens.size(), 2u) << "the old page leaves when its close arrives";
    Settle();
    EXPECT_EQ(theApp.screens.size(), 1u);
    EXPECT_TRUE(pages.Frame()->isVisible());
}

TEST_F(ScreenBase, PowerSuspendClosesAVisibleFrameAndExitDeletesThePagesLeft)
{
    L2SWITCHNODE* node = pages.AddActiveNode();
    ASSERT_EQ(theApp.OpenSwitchNameScreen(node), 1);
    ASSERT_TRUE(pages.Frame()->isVisible());
    theApp.StopNetwork();
    EXPECT_FALSE(pages.Frame()->isVisible());
    EXPECT_EQ(pages.Shown(), nullptr);
    // StopNetwork leaves theApp in its stopping state. The flag is cleared and the receive
    // dispatch started again, because the rest of this test and later tests share the same theApp.
    theApp.networkStopping = 0;
    if (!theApp.IsReceiveDispatchRunning())
        theApp.StartReceiveDispatch();
    Settle();
    EXPECT_TRUE(theApp.screens.empty());

    // A page that was replaced but not yet deleted, and the shown one: the
    // program's end deletes both.
    ASSERT_EQ(theApp.OpenSwitchNameScreen(node), 1);
    // There is deliberately no Settle between the two openings, so the replaced page is still in
    // the list when DeleteAllPages runs.
    ASSERT_EQ(theApp.OpenSwitchMessageScreen("T", "", "", "", "", node, -1, SCREEN_NONE), 1);
    ASSERT_EQ(theApp.screens.size(), 2u);
    theApp.settingPages.load()->DeleteAllPages();
    EXPECT_TRUE(theApp.screens.empty());
    EXPECT_EQ(pages.Shown(), nullptr);
}

struct NavigationCase {
    int32_t page;  // PAGE_MESSAGE, PAGE_3SECOND_WAIT or PAGE_REBOOT
    int32_t nextScreen;
    bool useEsc;
    const char* buttonText;  // English
    int32_t opens;           // the page kind shown afterwards, SCREEN_NONE: frame closed
};

class ResultNavigation : public ScreenBase, public ::testing::WithParamInterface<NavigationCase> {};

// The button and Esc must lead to the same place, and a page opened this way keeps the switch of
// the result page.
TEST_P(ResultNavigation, ButtonAndEscFollowTheNextScreenCode)
{
    const NavigationCase& c = GetParam();
    L2SWITCHNODE* node = pages.AddActiveNode();
    ASSERT_EQ(PageHost::OpenKind(c.page, node, c.nextScreen), 1);
    auto* result = dynamic_cast<CResultScreen*>(pages.Shown());
    ASSERT_NE(result, nullptr);
    QPushButton* button = result->Button(CResultScreen::IDC_RESULT_BUTTON);
    EXPECT_EQ(button->text().toStdString(), c.buttonText);
    if (c.useEsc)
        QTest::keyClick(result, Qt::Key_Escape);
    else
        button->click();
    Settle();
    if (c.opens == SCREEN_NONE) {
        EXPECT_FALSE(pages.Frame()->isVisible());
        EXPECT_EQ(pages.Shown(), nullptr);
        EXPECT_TRUE(theApp.screens.empty());
        return;
    }
    ASSERT_TRUE(ShowsKind(c.opens)) << "code " << c.nextScreen;
    EXPECT_EQ(pages.Shown()->switchNode, node);
}

// The caption and the target are separate. Code 17 has no page to open, so a message page says
// "Back to setting page" but closes the frame, while the restart notice says "Close" even when
// SCREEN_NAME follows.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultNavigation,
    ::testing::Values(
        NavigationCase{PAGE_MESSAGE, SCREEN_NONE, false, "Close", SCREEN_NONE},
        NavigationCase{PAGE_MESSAGE, SCREEN_NONE, true, "Close", SCREEN_NONE},
        NavigationCase{PAGE_MESSAGE, 17, false, "Back to setting page", SCREEN_NONE},
        NavigationCase{PAGE_MESSAGE, SCREEN_NAME, false, "Back to setting page", SCREEN_NAME},
        NavigationCase{PAGE_MESSAGE, SCREEN_NAME, true, "Back to setting page", SCREEN_NAME},
        NavigationCase{PAGE_REBOOT, SCREEN_NONE, false, "Close", SCREEN_NONE},
        NavigationCase{PAGE_REBOOT, SCREEN_NONE, true, "Close", SCREEN_NONE},
        NavigationCase{PAGE_REBOOT, SCREEN_NAME, false, "Close", SCREEN_NAME}));

TEST_F(ScreenBase, RestartNoticeGoesByItselfWhenItsReflectionEndsOrAnyBegins)
{
    L2SWITCHNODE* node = pages.AddActiveNode();
    L2SWITCHNODE* other = pages.AddActiveNode(true);
    struct Row {
        L2SWITCHNODE* noticeOf;  // the notice's switch (null after a firmware update)
        L2SWITCHNODE* changed;   // null: a reflection began; else it ended for that node
        bool closes;
    };
    // The notice closes exactly when changed equals noticeOf, null included. So the beginning of a
    // reflection, given as null, closes only a notice without a switch; {node, nullptr} stays
    // open.
    const Row rows[] = {
        {node, node, true},       {node, other, false},   {node, nullptr, false},
        {nullptr, nullptr, true}, {nullptr, node, false},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(theApp.OpenSwitchRebootScreen("Restart", "text", row.noticeOf, -1, SCREEN_NONE),
                  1);
        // Handles the close of a notice that the row before left open, so that only this row's
        // change can close the frame.
        Settle();
        SettingPages()->OnSwitchStateChanged(row.changed);
        Settle();
        EXPECT_EQ(!pages.Frame()->isVisible(), row.closes)
            << "notice of " << row.noticeOf << " change of " << row.changed;
    }
    // Not while the network is being stopped.
    ASSERT_EQ(theApp.OpenSwitchRebootScreen("Restart", "text", node, -1, SCREEN_NONE), 1);
    // The change for node would close this notice, as in the first row, so a frame that stays
    // visible is due to the flag alone.
    theApp.networkStopping = 1;
    SettingPages()->OnSwitchStateChanged(node);
    Settle();
    theApp.networkStopping = 0;
    EXPECT_TRUE(pages.Frame()->isVisible());
}

}  // namespace
