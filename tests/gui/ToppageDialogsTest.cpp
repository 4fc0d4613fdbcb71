// What the top page's two dialogs draw (description, separators, legend),
// the popup's showing and hiding through the application, the PC picture's
// hover, the active-node lookup and the debug statics.

#include "MainWindowTestSupport.h"

#include "mainwnd/DrawHelpers.h"
#include "mainwnd/PopupDlg.h"
#include "app/PopupKinds.h"
#include "tests/support/Waits.h"

#include <QCheckBox>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

using mainwndtest::MainWindowFixture;
using mainwndtest::SpinUntil;

// Compared as a whole colour with single grabbed pixels, so each channel has to match exactly.
const QColor kSeparator(172, 168, 153);

// The cut at 128 lets black text count as ink while the separator colour does not: qGray weighs
// (172, 168, 153) as (172*11 + 168*16 + 153*5) / 32 = 167. Pale antialiased glyph edges are left
// out as well.
bool IsDark(QRgb pixel)
{
    return qGray(pixel) < 128;
}

// Dark (text) pixels in a rectangle of an image.
int DarkPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops. QRect(5, 5, 200, h) covers x 5 to 204. The rectangle has to lie inside the
    // image, since QImage::pixel() has no valid result outside it.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += IsDark(image.pixel(x, y)) ? 1 : 0;
    return count;
}

class ToppageDialogsTest : public MainWindowFixture {
protected:
    void TearDown() override
    {
        // A hide only takes effect for the kind and anchor that are being shown, so the
        // application's own record of the popup is passed back to it. This closes a popup that a
        // test left open, also after a failed ASSERT, before the base fixture is torn down.
        theApp.ShowPopup(0, theApp.popupKind, theApp.popupNode, theApp.popupIndex,
                         theApp.popupAnchor);
        MainWindowFixture::TearDown();
    }
};

TEST_F(ToppageDialogsTest, TopDialogDrawsDescriptionAndSeparator)
{
    const QImage image = view->topDialog.grab().toImage();
    // Separator: 2 pixels high at y 156..157, from x 5 to 804 (end excluded).
    for (int x : {5, 400, 804}) {
        EXPECT_EQ(QColor(image.pixel(x, 156)), kSeparator) << x;
        EXPECT_EQ(QColor(image.pixel(x, 157)), kSeparator) << x;
        EXPECT_EQ(QColor(image.pixel(x, 155)), QColor(Qt::white)) << x;
        EXPECT_EQ(QColor(image.pixel(x, 158)), QColor(Qt::white)) << x;
    }
    // The columns just outside the line fix its ends: 805 is the first white one on the right, 4
    // the last white one on the left.
    EXPECT_EQ(QColor(image.pixel(805, 157)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(4, 157)), QColor(Qt::white));
    // Two lines of text from (5, 5); the first is bold, so thicker.
    const int lineHeight = QFontMetrics(view->topDialog.font()).height();
    const int first = DarkPixels(image, QRect(5, 5, 200, lineHeight));
    // Starts on the row after the first rectangle's last one, so no pixel is counted for both
    // lines.
    const int second = DarkPixels(image, QRect(5, 5 + lineHeight, 200, lineHeight));
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_GT(first, second);  // bold: more ink over the same width
    // The buttons carry their texts.
    EXPECT_EQ(view->topDialog.viewAllDetailButton->text(),
              QStringLiteral("View in detail all devices"));
    EXPECT_EQ(view->topDialog.viewAllIconsButton->text(), QStringLiteral("View all device icons"));
    EXPECT_FALSE(view->topDialog.sendLogCheck->isVisible());
    EXPECT_FALSE(view->topDialog.recvLogCheck->isVisible());
}

TEST_F(ToppageDialogsTest, LegendNamesEachBitmapInBothLanguages)
{
    for (int32_t language : {0, 1}) {
        SCOPED_TRACE(language);
        // The bottom dialog paints from its own language field, not from theApp.language. grab()
        // renders the widget anew, so the change shows without a separate update.
        view->bottomDialog.language = language;
        const QImage image = view->bottomDialog.grab().toImage();
        const QLabel* statics[] = {view->bottomDialog.legend1000, view->bottomDialog.legend100,
                                   view->bottomDialog.legend10, view->bottomDialog.legendDown};
        for (const QLabel* label : statics) {
            const QRect r = label->geometry();
            ASSERT_FALSE(label->pixmap().isNull());
            EXPECT_EQ(r.size(), QSize(23, 19));
            // ":name" from (right + 5, top + 2), black.
            EXPECT_GT(DarkPixels(image, QRect(r.x() + r.width() + 5, r.y() + 2, 90, 12)), 10);
        }
        // The title, and the separator 30 pixels below the legend statics.
        EXPECT_GT(DarkPixels(image, QRect(10, 10, 100, 12)), 10);
        const int y = view->bottomDialog.legendDown->geometry().top() + 30;
        // The line is two pixels high, with y as its lower row, and stops 5 pixels short of the
        // dialog's right edge.
        EXPECT_EQ(QColor(image.pixel(400, y - 1)), kSeparator);
        EXPECT_EQ(QColor(image.pixel(400, y)), kSeparator);
        EXPECT_EQ(QColor(image.pixel(view->bottomDialog.width() - 6, y)), kSeparator);
        EXPECT_EQ(QColor(image.pixel(view->bottomDialog.width() - 5, y)), QColor(Qt::white));
    }
    // The loop leaves the language at 1, yet English texts are expected: setting the field changes
    // what is painted, not the button texts.
    EXPECT_EQ(view->bottomDialog.reloadButton->text(), QStringLiteral("Reload"));
    EXPECT_EQ(view->bottomDialog.closeButton->text(), QStringLiteral("Close"));
    EXPECT_FALSE(view->bottomDialog.reloadButton->isDefault());
}

TEST(LinkStatusNamesTest, NamesByStatusAndLanguage)
{
    struct CASE {
        int32_t status;
        const char* english;
        const char* japanese;
    } cases[] = {
        {0, "Linkdown", "リンクダウン"},
        {1, "Linkauto", "リンク自動"},
        {3, "Linkup[10BASE-T]", "リンクアップ[10BASE-T]"},
        {4, "Linkup[100BASE-T]", "リンクアップ[100BASE-T]"},
        {6, "Linkup[1000BASE-T]", "リンクアップ[1000BASE-T]"},
        {7, "Linkdown", "リンクダウン"},  // out of range: no link
        {-1, "Linkdown", "リンクダウン"},
    };
    for (const CASE& c : cases) {
        EXPECT_STREQ(LinkStatusName(c.status, 0), c.english) << c.status;
        EXPECT_STREQ(LinkStatusName(c.status, 1), c.japanese) << c.status;
    }
    // Status 2 shares the name of status 3. The strings are compared by content, so they need not
    // be the same pointer.
    EXPECT_STREQ(LinkStatusName(2, 0), LinkStatusName(3, 0));
}

TEST_F(ToppageDialogsTest, PopupShowsBesideTheAnchorAndHidesOnlyForTheSameAnchor)
{
    CPopupDlg* popup = theApp.popup;
    ASSERT_NE(popup, nullptr);
    // The anchor is in screen coordinates, while the popup's position is read in those of the top
    // dialog. The anchor's corner (100, 60) and width 40 therefore give (150, 70), wherever the
    // window stands.
    const QRect anchor(view->topDialog.mapToGlobal(QPoint(100, 60)), QSize(40, 30));
    theApp.ShowPopup(1, POPUP_APPLICATION, nullptr, -1, anchor);
    EXPECT_EQ(theApp.popupShown, 1);
    EXPECT_EQ(theApp.popupKind, POPUP_APPLICATION);
    EXPECT_TRUE(popup->isVisible());
    // 10 pixels right of and below the anchor's top-right corner.
    EXPECT_EQ(popup->pos(), QPoint(100 + 40 + 10, 60 + 10));

    // A hide for another anchor (or kind) leaves it shown.
    theApp.ShowPopup(0, POPUP_APPLICATION, nullptr, -1, anchor.translated(1, 0));
    // Same anchor but another kind: both have to match before the popup is hidden.
    theApp.ShowPopup(0, POPUP_SWITCH, nullptr, -1, anchor);
    EXPECT_EQ(theApp.popupShown, 1);
    EXPECT_TRUE(popup->isVisible());

    theApp.ShowPopup(0, POPUP_APPLICATION, nullptr, -1, anchor);
    EXPECT_EQ(theApp.popupShown, 0);
    // A hide that matches also resets the remembered kind, index and anchor, so nothing of the old
    // popup stays on record.
    EXPECT_EQ(theApp.popupKind, POPUP_NONE);
    EXPECT_EQ(theApp.popupIndex, -1);
    EXPECT_TRUE(theApp.popupAnchor.isNull());
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(ToppageDialogsTest, HoverOverThePcPictureShowsTheApplicationPopup)
{
    const QLabel* picture = view->topDialog.pcPicture;
    const QPoint pictureAt = picture->mapToGlobal(QPoint(0, 0));
    // This moves the real pointer. The popup follows some time later, so the test polls for it
    // instead of checking at once.
    QCursor::setPos(pictureAt + QPoint(10, 10));
    ASSERT_TRUE(SpinUntil([] { return theApp.popupShown == 1; }, testsupport::kMustComeMs));
    EXPECT_EQ(theApp.popupKind, POPUP_APPLICATION);
    EXPECT_EQ(theApp.popupAnchor, QRect(pictureAt, picture->size()));
    const QPoint expected = view->topDialog.mapFromGlobal(
        QPoint(pictureAt.x() + picture->width() + 10, pictureAt.y() + 10));
    EXPECT_EQ(theApp.popup->pos(), expected);

    QCursor::setPos(pictureAt + QPoint(picture->width() + 50, 0));
    EXPECT_TRUE(SpinUntil([] { return theApp.popupShown == 0; }, testsupport::kMustComeMs));
    EXPECT_FALSE(theApp.popup->isVisible());
    // The top dialog keeps its own shown flag beside theApp.popupShown, and leaving the picture
    // has to clear both.
    EXPECT_EQ(view->topDialog.pcPopupShown, 0);
}

TEST_F(ToppageDialogsTest, ActiveNodeLookup)
{
    L2SWITCHNODE* first = AddNode(1);
    L2SWITCHNODE* second = AddNode(2);
    // The node stays in the list with its flag cleared, so index 1 tests the active check and
    // index 2 the upper bound.
    second->active.store(0);
    EXPECT_EQ(theApp.GetActiveNode(0), first);
    EXPECT_EQ(theApp.GetActiveNodeIcon(0), first->iconDlg);
    EXPECT_EQ(theApp.GetActiveNode(1), nullptr);  // removed (inactive)
    EXPECT_EQ(theApp.GetActiveNodeIcon(1), nullptr);
    EXPECT_EQ(theApp.GetActiveNode(2), nullptr);  // beyond the list
    EXPECT_EQ(theApp.GetActiveNode(-1), nullptr);
}

TEST_F(ToppageDialogsTest, DebugMessagesReachTheTopDialogsStatics)
{
    // For UM_DEBUG_DATA1, wParam selects the form: 0 turns lParam into a name, 1 shows it as a
    // number and 2 hides the static. The hidden row follows one that showed "42", so it proves a
    // real change. The other two messages show lParam as a number, with wParam 0 and 7.
    struct CASE {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        int staticIndex;
        const char* text;  // null: hidden
    } cases[] = {
        {UM_DEBUG_DATA1, 0, 0, 0, "UNKNOWN"}, {UM_DEBUG_DATA1, 0, 1, 0, "8G"},
        {UM_DEBUG_DATA1, 0, 2, 0, "24G"},     {UM_DEBUG_DATA1, 0, 9, 0, "NONE"},
        {UM_DEBUG_DATA1, 1, 42, 0, "42"},     {UM_DEBUG_DATA1, 2, 42, 0, nullptr},
        {UM_DEBUG_DATA3, 0, -5, 2, "-5"},     {UM_DEBUG_DATA5, 7, 123, 4, "123"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "hidden");
        Send(c.message, c.wParam, c.lParam);  // the view forwards them
        QLabel* label = view->topDialog.debugData[c.staticIndex];
        // isVisible() is true only while the parents are shown too, so this relies on the
        // fixture's window being on screen.
        EXPECT_EQ(label->isVisible(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        }
    }
}

}  // namespace
