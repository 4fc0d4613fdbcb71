// The two custom controls: which typed characters an edit of each mode
// takes, Enter and Esc going on to the page, and a drop-down list whose
// disabled items no key, letter, click, Enter or wheel can choose.

#include "screens/ComboBox2.h"
#include "screens/Edit2.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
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

// Pasting would bring in what typing cannot: the restricted modes take no
// paste by any of the platform's paste keys; a free edit does.
TEST(Edit2, PasteKeysPasteOnlyIntoAFreeEdit)
{
    struct Row {
        int32_t mode;
        QKeySequence keys;
        const char* expected;
    };
    const Row rows[] = {
        {EDIT_MODE_DIGITS, QKeySequence(Qt::CTRL | Qt::Key_V), "12"},
        {EDIT_MODE_DIGITS, QKeySequence(Qt::SHIFT | Qt::Key_Insert), "12"},
        {EDIT_MODE_NAME, QKeySequence(Qt::CTRL | Qt::Key_V), "12"},
        {EDIT_MODE_NAME, QKeySequence(Qt::SHIFT | Qt::Key_Insert), "12"},
        {EDIT_MODE_ANY, QKeySequence(Qt::CTRL | Qt::Key_V), "12a b"},
        {EDIT_MODE_ANY, QKeySequence(Qt::SHIFT | Qt::Key_Insert), "12a b"},
    };
    QApplication::clipboard()->setText("a b");
    ASSERT_EQ(QApplication::clipboard()->text(), "a b");
    for (const Row& row : rows) {
        Parent parent;
        CEdit2 edit(&parent);
        edit.inputMode = row.mode;
        edit.setText("12");
        parent.show();
        edit.setFocus();
        edit.end(false);
        QTest::keySequence(&edit, row.keys);
        EXPECT_EQ(edit.text().toStdString(), row.expected)
            << "mode " << row.mode << " keys " << row.keys.toString().toStdString();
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
        {EDIT_MODE_ANY, 13, false},       {EDIT_MODE_ANY, 27, false},
        {EDIT_MODE_ANY, 8, true},         {EDIT_MODE_ANY, U'.', true},
        {EDIT_MODE_DIGITS, U'0', true},   {EDIT_MODE_DIGITS, U'9', true},
        {EDIT_MODE_DIGITS, U'/', false},  {EDIT_MODE_DIGITS, U':', false},
        {EDIT_MODE_DIGITS, 8, true},      {EDIT_MODE_DIGITS, 9, false},
        {EDIT_MODE_NAME, U'@', false},    {EDIT_MODE_NAME, U'[', false},
        {EDIT_MODE_NAME, U'`', false},    {EDIT_MODE_NAME, U'{', false},
        {EDIT_MODE_NAME, U'A', true},     {EDIT_MODE_NAME, U'Z', true},
        {EDIT_MODE_NAME, U'a', true},     {EDIT_MODE_NAME, U'z', true},
        {EDIT_MODE_NAME, U'-', true},     {EDIT_MODE_NAME, U'_', true},
        {EDIT_MODE_NAME, 13, false},      {EDIT_MODE_NAME, 0x3042, false},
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

    void TearDown() override
    {
        combo->hidePopup();
    }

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
        {0, Qt::Key_Down, 3},  {0, Qt::Key_Right, 3}, {3, Qt::Key_Up, 0},
        {3, Qt::Key_Left, 0},  {4, Qt::Key_Down, 4},  {0, Qt::Key_Up, 0},
        {3, Qt::Key_Down, 4},  {4, Qt::Key_Up, 3},
    };
    for (const Row& row : rows) {
        combo->setCurrentIndex(row.start);
        QTest::keyClick(combo, row.key);
        EXPECT_EQ(combo->currentIndex(), row.expected) << "from " << row.start << " key " << row.key;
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
        {0, "1", 1},  // the first match after the current item
        {1, "1", 2},
        {2, "1", 1},  // wraps; the disabled "10Mbps" is passed over
        {0, "m", 0},  // case-sensitive: "Mbps" starts with "M"
        {0, "M", 4},
        {4, "5", 0},
        {1, "9", 1},  // no match
    };
    for (const Row& row : rows) {
        combo->setCurrentIndex(row.start);
        QTest::keyClicks(combo, row.typed);
        EXPECT_EQ(combo->currentIndex(), row.expected) << "from " << row.start << " typed " << row.typed;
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 1000));
    EXPECT_EQ(combo->currentIndex(), 4);
}

TEST_F(Combo2, WheelChangesTheSelectionOnlyUnderThePointerElseGoesToThePage)
{
    const auto turn = [&](QPoint at, int delta) {
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);  // as the window system delivers it
        qApp->notify(combo, &wheel);  // sendEvent would clear the flag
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
