// The top page's hover against a real X server: the popups follow the
// pointer as the server moves it, and while the pointer is outside the
// window the hover ticks of the tiles and the top dialog send the server
// nothing (a pointer query per tick would keep the server and the program
// awake at idle).

#include "gui/MainWindowTestSupport.h"

#include "mainwnd/PopupDlg.h"
#include "app/PopupKinds.h"
#include "tests/support/QtProbes.h"
#include "tests/support/Waits.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace {

using mainwndtest::MainWindowFixture;
using mainwndtest::Spin;
using mainwndtest::SpinUntil;

constexpr int kSwitches = 8;

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The sequence number of a new round trip on the program's X connection;
// the difference of two, less one, is the number of requests the program
// sent in between.
unsigned int RoundTripSequence(xcb_connection_t* connection)
{
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
    std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
    return cookie.sequence;
}

class HoverUnderXTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        connection = Connection();
        ASSERT_NE(connection, nullptr);
        for (int i = 0; i < kSwitches; ++i)
            nodes.push_back(AddNode(MODEL_24PORT));
        Spin(50);  // laid out and painted: the images' places are known
    }

    void TearDown() override
    {
        theApp.ShowPopup(0, theApp.popupKind, theApp.popupNode, theApp.popupIndex,
                         theApp.popupAnchor);
        nodes.clear();
        MainWindowFixture::TearDown();
    }

    // A point of the screen that the window does not cover.
    QPoint OutsideTheWindow() const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint corner = screen.bottomRight() - QPoint(5, 5);
        EXPECT_FALSE(frame->frameGeometry().contains(corner));
        return corner;
    }

    xcb_connection_t* connection = nullptr;
    std::vector<L2SWITCHNODE*> nodes;
};

TEST_F(HoverUnderXTest, PopupsFollowThePointerTheServerMoves)
{
    CL2SwitchDlg* tile = nodes[2]->iconDlg;
    ASSERT_TRUE(tile->isVisible());
    // Painted once the layout and the paint it asks for have run, which the
    // set-up's short spin need not cover: then the image's place is known.
    ASSERT_TRUE(SpinUntil([&] { return !tile->imageRect.isEmpty(); }, testsupport::kMustComeMs));
    QCursor::setPos(tile->mapToGlobal(tile->imageRect.center()));
    ASSERT_TRUE(SpinUntil([&] { return theApp.popupShown == 1; }, testsupport::kMustComeMs));
    EXPECT_EQ(theApp.popupKind, POPUP_SWITCH);
    EXPECT_EQ(theApp.popupNode, nodes[2]);

    // Out of the window: the leave hides it.
    QCursor::setPos(OutsideTheWindow());
    EXPECT_TRUE(SpinUntil([] { return theApp.popupShown == 0; }, testsupport::kMustComeMs));
    EXPECT_EQ(tile->hoverShown, 0);

    const QLabel* picture = view->topDialog.pcPicture;
    QCursor::setPos(picture->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(SpinUntil([] { return theApp.popupShown == 1; }, testsupport::kMustComeMs));
    EXPECT_EQ(theApp.popupKind, POPUP_APPLICATION);
    // Within the window, off the picture and every tile.
    QCursor::setPos(picture->mapToGlobal(QPoint(picture->width() + 40, 0)));
    EXPECT_TRUE(SpinUntil([] { return theApp.popupShown == 0; }, testsupport::kMustComeMs));
    EXPECT_EQ(view->topDialog.pcPopupShown, 0);
}

TEST_F(HoverUnderXTest, IdleWithThePointerOutsideSendsTheServerNothing)
{
    QCursor::setPos(OutsideTheWindow());
    Spin(200);
    // A second of hover ticks by the program's own timers: every tile's and
    // the top dialog's fire ten times (its 100 ms period) or more.
    constexpr int kTicksEach = 10;
    testsupport::TimerTicks timers;
    std::vector<QObject*> watched{&view->topDialog};
    for (L2SWITCHNODE* node : nodes)
        watched.push_back(node->iconDlg);
    for (QObject* object : watched) {
        timers.ticks[object] = 0;
        object->installEventFilter(&timers);
    }
    const unsigned int before = RoundTripSequence(connection);
    const bool ticked =
        SpinUntil([&] { return timers.Fewest() >= kTicksEach; }, testsupport::kMustComeMs);
    const unsigned int after = RoundTripSequence(connection);
    for (QObject* object : watched)
        object->removeEventFilter(&timers);
    ASSERT_TRUE(ticked) << "a hover timer stopped";
    const unsigned int requests = after - before - 1;
    const int ticks = static_cast<int>(watched.size()) * kTicksEach;
    EXPECT_LT(requests, 5u) << requests << " X requests in at least " << ticks << " hover ticks";
    EXPECT_EQ(theApp.popupShown, 0);
}

}  // namespace
