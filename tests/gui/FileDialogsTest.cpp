// The pages' file dialog itself (no hook): it opens in the user's home
// folder, then in the folder of the last file of its kind chosen in this
// run while that folder exists, and in Japanese its buttons are Qt's
// Japanese ones.

#include "mainwnd/QtTranslations.h"
#include "screens/FileDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

class FileDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/qvr-dialogs-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        home = name;
        if (const char* saved = std::getenv("HOME"))
            savedHome = saved;
        setenv("HOME", home.c_str(), 1);
        ForgetFileFolders();
    }

    void TearDown() override
    {
        ForgetFileFolders();
        if (savedHome)
            setenv("HOME", savedHome->c_str(), 1);
        std::filesystem::remove_all(home);
    }

    // A file made at home/relative.
    std::string MakeFile(const std::string& relative) const
    {
        const std::filesystem::path path = std::filesystem::path(home) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }

    // Shows the dialog for kind; once it runs, look sees it and then it takes
    // choose (or is cancelled when choose is empty).
    std::optional<std::string> Ask(FileKind kind, const std::function<void(QFileDialog&)>& look,
                                   const std::string& choose)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            look(*dialog);
            if (choose.empty()) {
                dialog->reject();
            } else {
                dialog->selectFile(QString::fromStdString(choose));
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept
            }
        });
        FILEDIALOGREQUEST request;
        request.kind = kind;
        request.filters = {{"All Files", "*"}};
        std::optional<std::string> chosen = ChooseFile(nullptr, request);
        EXPECT_TRUE(seen) << "no dialog ran";
        return chosen;
    }

    static std::string FolderOf(QFileDialog& dialog)
    {
        return dialog.directory().absolutePath().toStdString();
    }

    std::string home;
    std::optional<std::string> savedHome;
};

TEST_F(FileDialog, OpensAtHomeThenWhereTheLastFileOfItsKindWasChosen)
{
    ASSERT_NE(QDir::currentPath().toStdString(), home) << "the working folder would hide the fault";
    const std::string image = MakeFile("images/fw.bin");
    std::vector<std::string> folders;
    const auto note = [&](QFileDialog& dialog) { folders.push_back(FolderOf(dialog)); };
    EXPECT_EQ(Ask(FileKind::Firmware, note, image), image);
    EXPECT_EQ(Ask(FileKind::Firmware, note, ""), std::nullopt);
    EXPECT_EQ(Ask(FileKind::Configuration, note, ""), std::nullopt);
    EXPECT_EQ(folders, (std::vector<std::string>{home, home + "/images", home}));
    // The folder has gone since: home again.
    std::filesystem::remove_all(home + "/images");
    EXPECT_EQ(Ask(FileKind::Firmware, note, ""), std::nullopt);
    EXPECT_EQ(folders.back(), home);
}

TEST_F(FileDialog, SpeaksJapaneseWithQtsTranslation)
{
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations(1);
    ASSERT_NE(qtTexts, nullptr) << "Qt's Japanese translation did not load";
    std::string cancel;
    Ask(
        FileKind::Configuration,
        [&](QFileDialog& dialog) {
            if (auto* box = dialog.findChild<QDialogButtonBox*>())
                if (QAbstractButton* button = box->button(QDialogButtonBox::Cancel))
                    cancel = button->text().toStdString();
        },
        "");
    EXPECT_EQ(cancel, "キャンセル");
}

}  // namespace
