// The "configuration failed" dialog: texts in both languages, the template's
// geometry, the failed commands in alphabetical order, the error log's path,
// and the application's modal run under its re-entrant lock.

#include "app/App.h"
#include "mainwnd/ConfigErrDlg.h"
#include "mainwnd/DialogUnits.h"
#include "platform/StringTable.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace {

// The dialog is tested in two ways: built directly, with its public fields filled before show()
// and its widgets read afterwards, and through the application, where a queued timer inspects the
// modal dialog and closes it. The fields keep the commands in the order given, while the list
// widget shows them sorted, and this helper reads that shown order from top to bottom. The
// language and the dialog lock belong to the shared application object, so the tests restore the
// one and check that the other is released.
std::vector<std::string> ListEntries(const CConfigErrDlg& dialog)
{
    std::vector<std::string> entries;
    for (int i = 0; i < dialog.failedList->count(); ++i)
        entries.push_back(dialog.failedList->item(i)->text().toStdString());
    return entries;
}

// TearDown also runs after a failed ASSERT, so a test that stops early does not leave its language
// to the next one.
class ConfigErrDlgTest : public ::testing::Test {
protected:
    void SetUp() override { savedLanguage = theApp.language; }
    void TearDown() override { theApp.language = savedLanguage; }
    int32_t savedLanguage = 0;
};

TEST_F(ConfigErrDlgTest, TextsInBothLanguages)
{
    struct ROW {
        const char* name;
        int32_t language;
        const char* caption;
        const char* headline;
        const char* macLine;
        const char* hint;
    };
    const ROW rows[] = {
        {"English", 0, "Configuration failed", "Failed to configure below.",
         "MAC Address of QVR: 02:4E:00:00:08:01",
         "Refer to the file below to confirm why configuration failed."},
        {"Japanese", 1, "設定失敗", "以下の設定に失敗しました。",
         "QVR の MAC アドレス: 02:4E:00:00:08:01",
         "設定に失敗した理由は以下のファイルで確認してください。"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // The language is set before the dialog is built and the fields before it is shown, so the
        // texts read below reflect both.
        theApp.language = row.language;
        CConfigErrDlg dialog;
        dialog.macText = "02:4E:00:00:08:01";
        dialog.logPath = "/var/data/Vantor/QVR_Application/error_log.txt";
        dialog.show();
        EXPECT_EQ(dialog.windowTitle().toStdString(), row.caption);
        EXPECT_EQ(dialog.headlineText->text().toStdString(), row.headline);
        EXPECT_EQ(dialog.macLine->text().toStdString(), row.macLine);
        EXPECT_EQ(dialog.hintText->text().toStdString(), row.hint);
        EXPECT_EQ(dialog.logPathText->text().toStdString(), dialog.logPath);
        EXPECT_EQ(dialog.okButton->text(), QStringLiteral("OK"));
        dialog.accept();
    }
}

TEST_F(ConfigErrDlgTest, TemplateGeometry)
{
    // The dialog is never shown here, so size, positions, default button and modality must already
    // be set by the constructor.
    CConfigErrDlg dialog;
    // The expected values are dialog units put through the conversion functions, so no pixel
    // numbers are fixed here. In units the list ends at 37 + 97 = 134, just above the hint at 137.
    EXPECT_EQ(dialog.size(), DialogUnitsToSize(328, 185));
    EXPECT_EQ(dialog.okButton->geometry(), DialogUnitsToRect(271, 164, 50, 14));
    EXPECT_EQ(dialog.headlineText->geometry(), DialogUnitsToRect(7, 7, 340, 8));
    EXPECT_EQ(dialog.macLine->geometry(), DialogUnitsToRect(7, 25, 350, 8));
    EXPECT_EQ(dialog.failedList->geometry(), DialogUnitsToRect(7, 37, 314, 97));
    EXPECT_EQ(dialog.hintText->geometry(), DialogUnitsToRect(7, 137, 350, 8));
    EXPECT_EQ(dialog.logPathText->geometry(), DialogUnitsToRect(7, 148, 350, 11));
    EXPECT_TRUE(dialog.okButton->isDefault());
    EXPECT_TRUE(dialog.isModal());
}

TEST_F(ConfigErrDlgTest, ListsTheCommandsInAlphabeticalOrder)
{
    struct ROW {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> shown;
    };
    // Lines that differ only in case compare as equal and keep their given order: "Port-use 1 off"
    // comes first because it was given first, and "LOOPDETECT-COUNT 2" stays second for the same
    // reason.
    const ROW rows[] = {
        {"reflection order is not kept",
         {"vlan-access 3 10", "port-speed 2 100-fdx", "energy-saving on", "mirroring-dest 9"},
         {"energy-saving on", "mirroring-dest 9", "port-speed 2 100-fdx", "vlan-access 3 10"}},
        {"case does not decide, equal lines all stay",
         {"Port-use 1 off", "loopdetect-count 2", "port-use 1 off", "LOOPDETECT-COUNT 2"},
         {"loopdetect-count 2", "LOOPDETECT-COUNT 2", "Port-use 1 off", "port-use 1 off"}},
        {"an empty list still opens", {}, {}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        CConfigErrDlg dialog;
        dialog.failedSettings = row.given;
        dialog.show();
        EXPECT_EQ(ListEntries(dialog), row.shown);
        dialog.accept();
    }
}

TEST_F(ConfigErrDlgTest, ALongListIsSortedOnceAndFilledInOneStep)
{
    // Refused lines as a damaged file gives them: many repeats, in any case,
    // in no order. Each exact text is given once, so its given position
    // tells whether equal entries kept their order.
    constexpr int kLines = 10000;
    // Four forms with 40 numbers give only 160 lines apart from case, so 10000 entries form large
    // groups of equals, which an unstable sort would be likely to mix up.
    const char* const forms[] = {"port-use %d off", "loopdetect-count %d", "vlan-access %d 10",
                                 "port-speed %d 100-fdx"};
    std::vector<std::string> given;
    std::map<std::string, int> givenAt;
    // A fixed start value and unsigned arithmetic that wraps produce the same list on every run.
    uint32_t seed = 12345;
    while (static_cast<int>(given.size()) < kLines) {
        seed = seed * 1103515245u + 12345u;
        std::string line = FormatText(forms[(seed >> 8) % 4], {std::to_string((seed >> 12) % 40)});
        // Bits 16 to 31 choose which characters become upper case, so characters 0 and 16 share a
        // bit. Digits and hyphens stay as they are.
        for (size_t i = 0; i < line.size(); ++i)
            if ((seed >> (16 + i % 16)) & 1)
                line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        // emplace() refuses a text that is already known, so the loop goes on until there are
        // 10000 different ones.
        if (givenAt.emplace(line, static_cast<int>(given.size())).second)
            given.push_back(line);
    }

    // Case folding beyond ASCII, and one entry far wider than the list.
    const std::string wide = "switch-name " + std::string(300, 'W');
    // Each line goes into the current middle. The first lands at 5000 and so does the second,
    // which pushes the first to 5001, so the lower-case umlaut stands before its capital.
    for (const char* line :
         {"switch-name \xC3\x84rger", "switch-name \xC3\xA4rger", "switch-name \xCE\xA3\xCE\xB9",
          "switch-name \xCF\x83\xCE\xB9", "switch-name \xF0\x90\x90\x80",
          "switch-name \xF0\x90\x90\xA8", "switch-name Z", wide.c_str()})
        given.insert(given.begin() + static_cast<long>(given.size() / 2), line);
    // The insertions moved everything behind them, so the positions are taken anew from the final
    // order.
    givenAt.clear();
    for (size_t i = 0; i < given.size(); ++i)
        givenAt.emplace(given[i], static_cast<int>(i));

    CConfigErrDlg dialog;
    dialog.failedSettings = given;
    int insertions = 0;
    // The model signals once per inserted block, not per row. The counter is connected before
    // show() because that is when the list is filled.
    QObject::connect(dialog.failedList->model(), &QAbstractItemModel::rowsInserted,
                     [&] { ++insertions; });
    dialog.show();
    EXPECT_EQ(insertions, 1) << "the list is filled row by row";

    const std::vector<std::string> shown = ListEntries(dialog);
    ASSERT_EQ(shown.size(), given.size());
    // Comparing neighbours is enough to prove the whole order. A text shown twice would meet
    // itself at the same position and fail the strict comparison, so with equal sizes each given
    // entry appears exactly once.
    for (size_t i = 1; i < shown.size(); ++i) {
        const int order = QString::compare(QString::fromStdString(shown[i - 1]),
                                           QString::fromStdString(shown[i]), Qt::CaseInsensitive);
        ASSERT_LE(order, 0) << shown[i - 1] << " before " << shown[i];
        if (order == 0) {
            ASSERT_LT(givenAt.at(shown[i - 1]), givenAt.at(shown[i]))
                << "equal entries out of their given order: " << shown[i - 1] << ", " << shown[i];
        }
    }
    // Every row is as wide as the widest: once laid out, the list scrolls to
    // its end.
    QCoreApplication::processEvents();
    QListWidget& list = *dialog.failedList;
    // The furthest scroll position plus the visible width is the width that can be reached, which
    // must cover the long line's text.
    EXPECT_GE(list.horizontalScrollBar()->maximum() + list.viewport()->width(),
              list.fontMetrics().horizontalAdvance(QString::fromStdString(wide)));
    dialog.accept();
}

// Runs check on the dialog the application shows, then closes it; returns
// whether a dialog came up at all.
bool RunShownDialog(const std::string& mac, const std::list<std::string>* lines,
                    std::function<void(CConfigErrDlg&)> check)
{
    bool seen = false;
    // This must be queued before the call below, which returns only when the dialog has closed.
    // The timer then fires inside the dialog's own loop.
    QTimer::singleShot(0, [&] {
        // The active modal widget is the innermost one, so a nested call finds its own dialog and
        // not the one beneath it.
        auto* dialog = dynamic_cast<CConfigErrDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        check(*dialog);
        dialog->accept();
    });
    theApp.ShowConfigFailedDialog(mac, lines);
    return seen;
}

TEST_F(ConfigErrDlgTest, ApplicationShowsTheSwitchsCommandsAndTheLogPath)
{
    // mkdtemp() writes the final name over the X characters, so the path has to be a writable
    // array.
    char folder[] = "/tmp/qvr-cfgerr-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The data folder is redirected before the dialog is shown, so the log path it displays must
    // lie in the temporary folder.
    setenv("QVR_DATA_DIR", folder, 1);
    theApp.language = 0;
    const std::list<std::string> lines{"port-speed 5 10-hdx", "energy-saving on"};

    const bool seen = RunShownDialog("02:4E:00:00:24:01", &lines, [&](CConfigErrDlg& dialog) {
        EXPECT_EQ(dialog.macText, "02:4E:00:00:24:01");
        EXPECT_EQ(dialog.macLine->text().toStdString(), "MAC Address of QVR: 02:4E:00:00:24:01");
        EXPECT_EQ(dialog.logPath, CNorvelApp::GetErrorLogPath());
        EXPECT_EQ(dialog.logPathText->text().toStdString(), CNorvelApp::GetErrorLogPath());
        EXPECT_NE(dialog.logPath.find(folder), std::string::npos);
        EXPECT_NE(dialog.logPath.find("error_log.txt"), std::string::npos);
        // The field keeps the caller's order, only the list widget is sorted.
        EXPECT_EQ(dialog.failedSettings,
                  (std::vector<std::string>{"port-speed 5 10-hdx", "energy-saving on"}));
        EXPECT_EQ(ListEntries(dialog),
                  (std::vector<std::string>{"energy-saving on", "port-speed 5 10-hdx"}));
        EXPECT_EQ(dialog.parentWidget(), theApp.mainWindow);
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(lines.size(), 2u) << "the caller keeps its list";
    unsetenv("QVR_DATA_DIR");
    rmdir(folder);
}

TEST_F(ConfigErrDlgTest, LockIsHeldWhileShownAndReenteredByASecondDialog)
{
    theApp.language = 0;
    const std::list<std::string> first{"a-first 1"};
    const std::list<std::string> second{"b-second 2"};
    bool innerSeen = false;
    bool otherThreadBlocked = false;

    const bool outerSeen = RunShownDialog("02:00:00:00:00:01", &first, [&](CConfigErrDlg& outer) {
        // Another thread cannot take the lock while the dialog is up.
        otherThreadBlocked = std::async(std::launch::async, [] {
                                 // The lock is re-entrant, so only a different thread can tell
                                 // that it is held. try_lock() lets that thread report back
                                 // instead of waiting for a dialog that is itself waiting for this
                                 // check.
                                 const bool got = theApp.configErrorDialogLock.try_lock();
                                 // A lock that was obtained must be given back by the same thread
                                 // that took it.
                                 if (got)
                                     theApp.configErrorDialogLock.unlock();
                                 return !got;
                             }).get();
        // A second tile's dialog from within this one's loop does not wait.
        innerSeen = RunShownDialog("02:00:00:00:00:02", &second, [&](CConfigErrDlg& inner) {
            EXPECT_NE(&inner, &outer);
            EXPECT_EQ(ListEntries(inner), std::vector<std::string>{"b-second 2"});
        });
        // Closing the inner dialog leaves the outer one open with its own entries.
        EXPECT_EQ(ListEntries(outer), std::vector<std::string>{"a-first 1"});
    });
    EXPECT_TRUE(outerSeen);
    EXPECT_TRUE(innerSeen);
    EXPECT_TRUE(otherThreadBlocked);

    // Released afterwards.
    EXPECT_TRUE(std::async(std::launch::async, [] {
                    // Again a separate thread, since this one could take the re-entrant lock even
                    // if it still held it.
                    const bool got = theApp.configErrorDialogLock.try_lock();
                    if (got)
                        theApp.configErrorDialogLock.unlock();
                    return got;
                }).get());
}

TEST_F(ConfigErrDlgTest, EscapeEndsTheDialog)
{
    CConfigErrDlg dialog;
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());
    // The key is delivered directly, so no modal loop is needed and the dialog is already hidden
    // when the call returns.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
