#pragma once
// The modal "configuration failed" dialog: names the switch by its MAC
// address, lists the setting commands it rejected (in the list's alphabetical
// order) and shows where the error log with the reasons lies. The caller fills
// macText, logPath and failedSettings, then runs it; OK and Esc end it.
// User-interface thread only.

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QShowEvent;

class CConfigErrDlg : public QDialog {
public:
    // Control ids of the dialog's template.
    static constexpr int IDC_CFGERR_LIST = 1023;
    static constexpr int IDC_CFGERR_LOG_PATH = 1024;
    static constexpr int IDC_CFGERR_HEADLINE = 1026;
    static constexpr int IDC_CFGERR_MAC = 1027;
    static constexpr int IDC_CFGERR_HINT = 1028;

    explicit CConfigErrDlg(QWidget* parent = nullptr);
    ~CConfigErrDlg() override;

    std::string macText;                      // "%02X:...:%02X" of the switch
    std::string logPath;                      // full path of the error log
    std::vector<std::string> failedSettings;  // the rejected command lines

    // The controls, for callers and tests.
    QListWidget* failedList;  // 1023
    QLabel* logPathText;      // 1024
    QLabel* headlineText;     // 1026
    QLabel* macLine;          // 1027
    QLabel* hintText;         // 1028
    QPushButton* okButton;    // 1

protected:
    // Caption and texts in the user-interface language, the log path, and
    // the failed commands added to the sorted list. Runs once, when the
    // dialog is first shown.
    virtual bool OnInitDialog();
    void showEvent(QShowEvent* event) override;

private:
    // Fills the empty list in one step, in the order a sorted list box
    // gives entries added one by one: case-insensitive, an entry after those
    // equal to it. Sorted once, so a long list opens at once.
    void AddSorted(const std::vector<std::string>& entries);

    class CRowWidths;
    CRowWidths* rowWidths;  // the list's delegate, owned by the list
    bool initialised = false;
};
