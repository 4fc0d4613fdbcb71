// The two custom controls: which typed characters an edit of each mode
// takes, Enter and Esc going on to the page, and a drop-down list whose
// disabled items no key, letter, click, Enter or wheel can choose.

#include "screens/ComboBox2.h"
#include "screens/Edit2.h"
#include "tests/support/Waits.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A parent that records the keys and wheel turns that reach it.
class Parent : public QWidget {
public:
    std::vector<int> keys;
    int wheels = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
};

struct EditCase {
    int32_t mode;
    const char* typed;
    const char* expected;  // the edit's text afterwards, starting from "12"
};

class Edit2Keys : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edit2Keys, OnlyTheModesCharactersArrive)
{
    const EditCase& c = GetParam();
    Parent parent;
    CEdit2 edit(&parent);
    edit.inputMode = c.mode;
    edit.setText("12");
    parent.show();
    edit.setFocus();
    edit.end(false);
    // Typed as the keyboard delivers characters (any character, not only ASCII).
    for (const QChar ch : QString::fromUtf8(c.typed))
        QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    EXPECT_EQ(edit.text().toStdString(), c.expected) << "mode " << c.mode << " typed " << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Edit2Keys,
    ::testing::Values(EditCase{EDIT_MODE_DIGITS, "a", "12"}, EditCase{EDIT_MODE_DIGITS, "-", "12"},
                      EditCase{EDIT_MODE_DIGITS, "3x4", "1234"},
                      EditCase{EDIT_MODE_DIGITS, " .", "12"},
                      EditCase{EDIT_MODE_NAME, "Az-_9", "12Az-_9"},
                      EditCase{EDIT_MODE_NAME, " ", "12"}, EditCase{EDIT_MODE_NAME, ".", "12"},
                      EditCase{EDIT_MODE_NAME, "\xC3\xA9", "12"},  // e acute
                      EditCase{EDIT_MODE_ANY, " .a", "12 .a"},
                      EditCase{7, "x y", "12x y"}));  // a mode without a rule takes everything

TEST(Edit2, BackspaceDeletesInEveryModeAndControlCharactersAreDropped)
{
    for (const int32_t mode : {EDIT_MODE_ANY, EDIT_MODE_DIGITS, EDIT_MODE_NAME}) {
        Parent parent;
        CEdit2 edit(&parent);
        edit.inputMode = mode;
        edit.setText("123");
        parent.show();
        edit.setFocus();
        edit.end(false);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        EXPECT_EQ(edit.text(), "12") << "mode " << mode;
    }
    // Ctrl+A types character 1 in the restricted modes: dropped, so the text
    // is not selected and a typed digit is appended.
    Parent parent;
    CEdit2 edit(&parent);
    edit.inputMode = EDIT_MODE_DIGITS;
    edit.setText("12");
    parent.show();
    edit.setFocus();
    edit.end(false);
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, "3");
    EXPECT_EQ(edit.text(), "123");
}

TEST(Edit2, EnterAndEscNeverReachTheEditAndGoOnToThePage)
{
    Parent parent;
    CEdit2 edit(&parent);
    edit.inputMode = EDIT_MODE_DIGITS;
    edit.setText("12");
    parent.show();
    edit.setFocus();
    int returns = 0;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] { ++returns; });
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(returns, 0);
    EXPECT_EQ(edit.text(), "12");
    EXPECT_EQ(parent.keys, (std::vector<int>{Qt::Key_Return, Qt::Key_Escape}));
}

// Text that enters by any route but typing passes the edit's one check:
// a text with a character outside the mode is refused whole, one within it
// is taken; a free edit takes everything. (The middle button's primary
// selection needs a real X server: tests/x11.)
TEST(Edit2, EveryRouteIntoTheEditIsFiltered)
{
    enum class Route { ShiftInsert, CtrlV, MenuPaste, InputMethod, Insert };
    struct Row {
        const char* name;
        Route route;
        int32_t mode;
        const char* text;
        const char* expected;  // starting from "12"
    };
    const Row rows[] = {
        {"Shift+Insert of a bad name into a name edit", Route::ShiftInsert, EDIT_MODE_NAME,
         "Bad name;\x01x", "12"},
        {"Shift+Insert of a name into a name edit", Route::ShiftInsert, EDIT_MODE_NAME, "Ab-_9",
         "12Ab-_9"},
        {"Shift+Insert of letters into a digit edit", Route::ShiftInsert, EDIT_MODE_DIGITS, "3a",
         "12"},
        {"Shift+Insert of digits into a digit edit", Route::ShiftInsert, EDIT_MODE_DIGITS, "34",
         "1234"},
        {"Ctrl+V of a bad name into a name edit", Route::CtrlV, EDIT_MODE_NAME, "a b", "12"},
        {"Ctrl+V into a free edit", Route::CtrlV, EDIT_MODE_ANY, "a b", "12a b"},
        {"menu paste of a bad name into a name edit", Route::MenuPaste, EDIT_MODE_NAME, "x.y",
         "12"},
        {"menu paste of a control character into a digit edit", Route::MenuPaste, EDIT_MODE_DIGITS,
         "3\x01", "12"},
        {"menu paste into a free edit", Route::MenuPaste, EDIT_MODE_ANY, "/tmp/a b", "12/tmp/a b"},
        {"input method text with a blank into a name edit", Route::InputMethod, EDIT_MODE_NAME,
         "a b", "12"},
        {"input method text of digits into a digit edit", Route::InputMethod, EDIT_MODE_DIGITS,
         "56", "1256"},
        {"input method kana into a name edit", Route::InputMethod, EDIT_MODE_NAME, "\xE3\x81\x82",
         "12"},
        {"insert of a bad name into a name edit", Route::Insert, EDIT_MODE_NAME, "Bad name;", "12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = QString::fromUtf8(row.text);
        QApplication::clipboard()->setText(text);
        ASSERT_EQ(QApplication::clipboard()->text(), text);
        Parent parent;
        CEdit2 edit(&parent);
        edit.inputMode = row.mode;
        edit.setText("12");
        parent.show();
        edit.setFocus();
        edit.end(false);
        switch (row.route) {
        case Route::ShiftInsert:
            QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case Route::CtrlV:
            QTest::keySequence(&edit, QKeySequence(Qt::CTRL | Qt::Key_V));
            break;
        case Route::MenuPaste:
            edit.paste();  // what the context menu's Paste does
            break;
        case Route::InputMethod: {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(&edit, &commit);
            break;
        }
        case Route::Insert:
            edit.insert(text);
            break;
        }
        EXPECT_EQ(edit.text().toStdString(), row.expected);
    }
    // A text the program puts in is its own and stays as it is; what the
    // user then brings in is filtered as ever, and the text can be edited.
    Parent parent;
    CEdit2 edit(&parent);
    edit.inputMode = EDIT_MODE_NAME;
    edit.setText("a b");
    parent.show();
    edit.setFocus();
    edit.end(false);
    edit.insert(";");
    EXPECT_EQ(edit.text().toStdString(), "a b");
    QTest::keyClicks(&edit, "c");
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text().toStdString(), " bc");
}

// The typing limit bounds what the user types or pastes, not the program's
// texts: a chosen path longer than the limit is kept whole, and the user can
// shorten it but not lengthen it.
TEST(Edit2, TypingLimitBoundsTheUserOnly)
{
    Parent parent;
    CEdit2 edit(&parent);
    edit.SetTypingLimit(255);
    parent.show();
    edit.setFocus();
    const QString longPath = "/" + QString(291, 'p');
    edit.setText(longPath);
    EXPECT_EQ(edit.text().size(), 292);
    QTest::keyClicks(&edit, "x");
    EXPECT_EQ(edit.text().toStdString(), longPath.toStdString());
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text().size(), 291);
    QTest::keyClicks(&edit, "x");
    EXPECT_EQ(edit.text().size(), 291);
    // Within the limit: typed up to it, a paste that would pass it refused.
    edit.setText(QString(253, 'a'));
    QTest::keyClicks(&edit, "bcd");
    EXPECT_EQ(edit.text().toStdString(), std::string(253, 'a') + "bc");
    edit.setText(QString(250, 'a'));
    edit.insert("123456");
    EXPECT_EQ(edit.text().toStdString(), std::string(250, 'a'));
    edit.insert("12345");
    EXPECT_EQ(edit.text().size(), 255);
}

// The editing keys as X11 delivers them (Delete with the text "\x7f", the
// arrows, Home and End with none): they edit and move in every mode.
TEST(Edit2, EditingKeysAsThePlatformDeliversThemWorkInEveryMode)
{
    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    const Key del{"Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f"};
    const Key home{"Home", Qt::Key_Home, Qt::NoModifier, ""};
    const Key right{"Right", Qt::Key_Right, Qt::NoModifier, ""};
    const Key shiftEnd{"Shift+End", Qt::Key_End, Qt::ShiftModifier, ""};
    const Key ctrlDel{"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, "\x7f"};
    const Key kpDel{"keypad Delete", Qt::Key_Delete, Qt::KeypadModifier, "\x7f"};
    const Key backspace{"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b"};
    struct Row {
        std::vector<Key> keys;
        const char* expected;  // from "1234" with the cursor at the end
    };
    const Row rows[] = {
        {{home, del}, "234"},  {{home, right, del, del}, "14"}, {{home, right, shiftEnd, del}, "1"},
        {{home, ctrlDel}, ""}, {{home, kpDel}, "234"},          {{backspace}, "123"},
    };
    for (const int32_t mode : {EDIT_MODE_ANY, EDIT_MODE_DIGITS, EDIT_MODE_NAME}) {
        for (const Row& row : rows) {
            Parent parent;
            CEdit2 edit(&parent);
            edit.inputMode = mode;
            edit.setText("1234");
            parent.show();
            edit.setFocus();
            edit.end(false);
            std::string keys;
            for (const Key& k : row.keys) {
                keys += std::string(k.name) + " ";
                QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, QString::fromLatin1(k.text));
                QSpontaneKeyEvent::setSpontaneous(&press);
                qApp->notify(&edit, &press);
                QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers,
                                  QString::fromLatin1(k.text));
                qApp->notify(&edit, &release);
            }
            EXPECT_EQ(edit.text().toStdString(), row.expected)
                << "mode " << mode << " keys " << keys;
        }
    }
}

TEST(Edit2, AcceptedCharactersAsATable)
{
    struct Row {
        int32_t mode;
        char32_t ch;
        bool passes;
    };
    const Row rows[] = {
        {EDIT_MODE_ANY, 13, false},      {EDIT_MODE_ANY, 27, false},
        {EDIT_MODE_ANY, 8, true},        {EDIT_MODE_ANY, U'.', true},
        {EDIT_MODE_DIGITS, U'0', true},  {EDIT_MODE_DIGITS, U'9', true},
        {EDIT_MODE_DIGITS, U'/', false}, {EDIT_MODE_DIGITS, U':', false},
        {EDIT_MODE_DIGITS, 8, true},     {EDIT_MODE_DIGITS, 9, false},
        {EDIT_MODE_NAME, U'@', false},   {EDIT_MODE_NAME, U'[', false},
        {EDIT_MODE_NAME, U'`', false},   {EDIT_MODE_NAME, U'{', false},
        {EDIT_MODE_NAME, U'A', true},    {EDIT_MODE_NAME, U'Z', true},
        {EDIT_MODE_NAME, U'a', true},    {EDIT_MODE_NAME, U'z', true},
        {EDIT_MODE_NAME, U'-', true},    {EDIT_MODE_NAME, U'_', true},
        {EDIT_MODE_NAME, 13, false},     {EDIT_MODE_NAME, 0x3042, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Edit2AcceptsChar(row.mode, row.ch), row.passes)
            << "mode " << row.mode << " char " << static_cast<uint32_t>(row.ch);
}

// A list of five items "a1".."e5" with the second and third disabled.
class Combo2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        combo = new CComboBox2(&parent);
        combo->setGeometry(20, 20, 120, 22);
        for (const char* text : {"a1", "b2", "c3", "d4", "e5"})
            combo->addItem(text);
        combo->SetItemState(1, COMBO_ITEM_DISABLED);
        combo->SetItemState(2, COMBO_ITEM_DISABLED);
        parent.resize(400, 300);
        parent.show();
        parent.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
        combo->setFocus();
    }

    void TearDown() override { combo->hidePopup(); }

    Parent parent;
    CComboBox2* combo = nullptr;
};

TEST_F(Combo2, ArrowKeysSkipDisabledItemsAndStopAtTheEnds)
{
    struct Row {
        int start;
        Qt::Key key;
        int expected;
    };
    const Row rows[] = {
        {0, Qt::Key_Down, 3}, {0, Qt::Key_Right, 3}, {3, Qt::Key_Up, 0},   {3, Qt::Key_Left, 0},
        {4, Qt::Key_Down, 4}, {0, Qt::Key_Up, 0},    {3, Qt::Key_Down, 4}, {4, Qt::Key_Up, 3},
    };
    for (const Row& row : rows) {
        combo->setCurrentIndex(row.start);
        QTest::keyClick(combo, row.key);
        EXPECT_EQ(combo->currentIndex(), row.expected)
            << "from " << row.start << " key " << row.key;
        EXPECT_FALSE(combo->view()->isVisible());
    }
}

TEST_F(Combo2, TypingALetterChoosesTheNextEnabledItemStartingWithIt)
{
    combo->clear();
    for (const char* text : {"512kbps", "128kbps", "1Mbps", "10Mbps", "Mbps"})
        combo->addItem(text);
    combo->SetItemState(3, COMBO_ITEM_DISABLED);
    struct Row {
        int start;
        const char* typed;
        int expected;
    };
    const Row rows[] = {
        {0, "1", 1},                            // the first match after the current item
        {1, "1", 2}, {2, "1", 1},               // wraps; the disabled "10Mbps" is passed over
        {0, "m", 0},                            // case-sensitive: "Mbps" starts with "M"
        {0, "M", 4}, {4, "5", 0}, {1, "9", 1},  // no match
    };
    for (const Row& row : rows) {
        combo->setCurrentIndex(row.start);
        QTest::keyClicks(combo, row.typed);
        EXPECT_EQ(combo->currentIndex(), row.expected)
            << "from " << row.start << " typed " << row.typed;
    }
    // A letter whose only matching item is disabled does nothing.
    combo->SetItemState(4, COMBO_ITEM_DISABLED);
    combo->setCurrentIndex(0);
    QTest::keyClicks(combo, "M");
    EXPECT_EQ(combo->currentIndex(), 0);
}

TEST_F(Combo2, InTheOpenListKeysSkipGreyItemsAndEnterOrClickOnOneKeepsTheListOpen)
{
    combo->setCurrentIndex(0);
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 3);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), 0);

    // A click on a grey item: the list stays open, the selection stays.
    const QRect grey = list->visualRect(combo->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, grey.center());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(combo->currentIndex(), 0);

    // Enter on a grey current item: dropped, the list stays open.
    list->selectionModel()->setCurrentIndex(combo->model()->index(2, 0),
                                            QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(combo->currentIndex(), 0);

    // Enter on an enabled item chooses it.
    list->selectionModel()->setCurrentIndex(combo->model()->index(4, 0),
                                            QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, testsupport::kMustComeMs));
    EXPECT_EQ(combo->currentIndex(), 4);
}

TEST_F(Combo2, WheelChangesTheSelectionOnlyUnderThePointerElseGoesToThePage)
{
    const auto turn = [&](QPoint at, int delta) {
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);  // as the window system delivers it
        qApp->notify(combo, &wheel);                // sendEvent would clear the flag
    };
    combo->setCurrentIndex(0);
    turn(QPoint(10, 10), -120);  // down, over the control
    EXPECT_EQ(combo->currentIndex(), 3) << "the disabled items are passed over";
    EXPECT_EQ(parent.wheels, 0);
    turn(QPoint(10, 10), 120);
    EXPECT_EQ(combo->currentIndex(), 0);
    turn(QPoint(300, 10), -120);  // the pointer is elsewhere
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(parent.wheels, 1);
}

}  // namespace
