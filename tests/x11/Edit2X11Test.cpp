// CEdit2 under a real X server, driven by real input (xdotool through the
// XTEST extension): the middle button pastes the X11 primary selection,
// which passes the edit's filter like every other route, and the Delete key,
// which X11 delivers with the text "\x7f", deletes in every mode.

#include "screens/Edit2.h"
#include "tests/x11/XDoTool.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using x11test::XDoTool;

// A window holding one edit, shown and active, the edit focused.
class EditWindow : public ::testing::Test {
protected:
    void Show(int32_t mode, const QString& text)
    {
        keys.texts.clear();
        keys.middleReleases = 0;
        window = std::make_unique<QWidget>();
        window->resize(300, 80);
        window->move(100, 100);
        edit = new CEdit2(window.get());
        edit->inputMode = mode;
        edit->SetTypingLimit(32);
        edit->setGeometry(20, 20, 260, 30);
        edit->setText(text);
        edit->installEventFilter(&keys);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, testsupport::kMustComeMs));
    }

    // Clicks a pointer button at the right end of the edit.
    void ClickButton(int button)
    {
        const QPoint at = edit->mapToGlobal(QPoint(edit->width() - 6, edit->height() / 2));
        // The server takes XTEST's motion before the click; no --sync, which
        // waits long when the pointer stands there already.
        ASSERT_TRUE(XDoTool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                             QString::number(button)}));
    }

    // Records the text of every key press that reaches the edit, and counts
    // the middle button's releases (the edit pastes while it handles one).
    struct KeyTexts : QObject {
        std::vector<QString> texts;
        int middleReleases = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress)
                texts.push_back(static_cast<QKeyEvent*>(event)->text());
            if (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)
                ++middleReleases;
            return false;
        }
    } keys;
    std::unique_ptr<QWidget> window;
    CEdit2* edit = nullptr;
};

TEST_F(EditWindow, MiddleButtonPastesThePrimarySelectionOnlyWhenTheModeAllowsIt)
{
    const struct {
        const char* name;
        int32_t mode;
        const char* selection;
        const char* expected;  // from "Abc"
    } rows[] = {
        {"a name into a name edit", EDIT_MODE_NAME, "Xy-_1", "AbcXy-_1"},
        {"a name with a blank, a semicolon and a control character", EDIT_MODE_NAME,
         "Bad name;\x01x", "Abc"},
        {"a name with a dot", EDIT_MODE_NAME, "a.b", "Abc"},
        {"a path into a free edit", EDIT_MODE_ANY, "/tmp/a b", "Abc/tmp/a b"},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Show(row.mode, "Abc");
        const QString selection = QString::fromUtf8(row.selection);
        clipboard->setText(selection, QClipboard::Selection);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return clipboard->text(QClipboard::Selection) == selection; },
                            testsupport::kMustComeMs));
        ClickButton(2);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return keys.middleReleases == 1; }, testsupport::kMustComeMs))
            << "the click never reached the edit";
        EXPECT_EQ(edit->text().toStdString(), row.expected);
    }
}

TEST_F(EditWindow, DeleteKeyDeletesInEveryMode)
{
    for (const int32_t mode : {EDIT_MODE_ANY, EDIT_MODE_DIGITS, EDIT_MODE_NAME}) {
        SCOPED_TRACE(mode);
        Show(mode, "1234");
        edit->home(false);
        ASSERT_TRUE(XDoTool({"key", "Delete"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !keys.texts.empty(); }, testsupport::kMustComeMs))
            << "no key arrived";
        QTest::qWait(50);
        EXPECT_EQ(keys.texts.front().toStdString(), "\x7f") << "the text X11 gives the Delete key";
        EXPECT_EQ(edit->text().toStdString(), "234");
        // Typed characters are still filtered.
        keys.texts.clear();
        ASSERT_TRUE(XDoTool({"type", "--delay", "20", "x."}));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return keys.texts.size() >= 2; }, testsupport::kMustComeMs));
        QTest::qWait(50);
        EXPECT_EQ(edit->text().toStdString(), mode == EDIT_MODE_ANY    ? "x.234"
                                              : mode == EDIT_MODE_NAME ? "x234"
                                                                       : "234");
    }
}

}  // namespace
