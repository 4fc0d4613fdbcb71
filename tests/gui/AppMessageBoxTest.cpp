// The window layer's message box for the application: modal, without owner,
// with the caption, text, icon and buttons asked for, answering the button
// pressed.

#include "mainwnd/AppMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A box is run through a callable, inspected from inside its own event loop and answered by a
// simulated press, and what was seen is handed back by value in this record. The parameterised
// cases call the window layer's function directly, while the last test goes through the
// application's hook. The defaults stand for a box that never ran, so a test must check the found
// flag before it trusts the rest.
struct SEENBOX {
    bool found = false;
    bool modal = false;
    bool owned = true;
    std::string caption;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Looks at the box once it runs and presses the given button (or closes it
// with Escape when there is none of that kind).
SEENBOX RunBox(const std::function<int()>& show, QMessageBox::StandardButton press, int* answer)
{
    SEENBOX seen;
    // The timer has to be queued before show() is called, because show() blocks until the box is
    // answered. The box's own event loop then fires it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // All properties are read before the press, since the press ends the box.
        seen.found = true;
        seen.modal = box->isModal();
        seen.owned = box->parentWidget() != nullptr;
        seen.caption = box->windowTitle().toStdString();
        seen.text = box->text().toStdString();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        // button() gives null when the box has no such button, which is also how a case with
        // NoButton reaches reject().
        if (QAbstractButton* button = box->button(press))
            button->click();
        else
            box->reject();
    });
    *answer = show();
    return seen;
}

// The first fields are what is asked for, press is the simulated user, and the rest is what must
// be seen and returned.
struct BoxCase {
    const char* name;
    CNorvelApp::BoxButtons buttons;
    CNorvelApp::BoxIcon icon;
    QMessageBox::StandardButton press;
    QMessageBox::Icon shownIcon;
    QMessageBox::StandardButtons shownButtons;
    int answer;
};

class AppMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(AppMessageBox, ShowsWhatIsAskedAndAnswersThePressedButton)
{
    const BoxCase& c = GetParam();
    int answer = 0;
    const SEENBOX seen = RunBox(
        [&] {
            return ShowAppMessageBox("Cannot connect to network.", "QVR Configuration Tool",
                                     c.buttons, c.icon);
        },
        c.press, &answer);
    // Without a box the other fields hold only their defaults, so the test stops here.
    ASSERT_TRUE(seen.found) << "no modal box ran";
    EXPECT_TRUE(seen.modal);
    EXPECT_FALSE(seen.owned);
    EXPECT_EQ(seen.caption, "QVR Configuration Tool");
    EXPECT_EQ(seen.text, "Cannot connect to network.");
    EXPECT_EQ(seen.icon, c.shownIcon);
    EXPECT_EQ(seen.buttons, c.shownButtons);
    EXPECT_EQ(answer, c.answer);
}

// The name of each case becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Boxes, AppMessageBox,
    ::testing::Values(BoxCase{"ErrorOk", CNorvelApp::BoxButtons::Ok, CNorvelApp::BoxIcon::Error,
                              QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok,
                              CNorvelApp::BOX_OK},
                      BoxCase{"QuestionOk", CNorvelApp::BoxButtons::OkCancel,
                              CNorvelApp::BoxIcon::Question, QMessageBox::Ok, QMessageBox::Question,
                              QMessageBox::Ok | QMessageBox::Cancel, CNorvelApp::BOX_OK},
                      BoxCase{"QuestionCancelled", CNorvelApp::BoxButtons::OkCancel,
                              CNorvelApp::BoxIcon::Warning, QMessageBox::Cancel,
                              QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                              CNorvelApp::BOX_CANCEL},
                      // Escape on a box with OK alone still counts as OK.
                      BoxCase{"OkBoxEscaped", CNorvelApp::BoxButtons::Ok,
                              CNorvelApp::BoxIcon::Information, QMessageBox::NoButton,
                              QMessageBox::Information, QMessageBox::Ok, CNorvelApp::BOX_OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppMessageBoxHook, InstalledAsTheApplicationsBox)
{
    CNorvelApp::MessageBoxHook saved = theApp.messageBoxHook;
    // Clearing the hook first proves that the box comes from the install call and not from a hook
    // set earlier.
    theApp.messageBoxHook = nullptr;
    InstallAppMessageBox(theApp);
    int answer = 0;
    const SEENBOX seen = RunBox(
        [&] {
            return theApp.ShowMessageBox("Fatal communication error (-1).",
                                         "QVR Configuration Tool", CNorvelApp::BoxButtons::OkCancel,
                                         CNorvelApp::BoxIcon::Error);
        },
        QMessageBox::Cancel, &answer);
    // The hook belongs to the shared application object and is put back before the assertions, as
    // a failing ASSERT leaves the test at once.
    theApp.messageBoxHook = saved;
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, "Fatal communication error (-1).");
    EXPECT_EQ(answer, CNorvelApp::BOX_CANCEL);
}

}  // namespace
