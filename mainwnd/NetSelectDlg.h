#pragma once
// The modal dialog that asks which network adapter to use when the PC has
// several: one row per adapter (IP address text, description), the first
// preselected; OK, Enter or a double-click choose the selected row, Escape
// and the close box cancel. Runs on the user-interface thread only, before
// the main window exists.

#include <QDialog>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QShowEvent;
class QTableWidget;

class CNetSelectDlg : public QDialog {
public:
    // The list's control id in the dialog template, and its first column.
    static constexpr int kAdapterListId = 1008;
    static constexpr int kFirstColumnWidth = 100;  // pixels

    explicit CNetSelectDlg(QWidget* parent = nullptr);
    ~CNetSelectDlg() override;

    // Appends a row: to the list once the dialog is initialised, before that
    // to the two arrays, from which OnInitDialog adds the rows.
    void AddItem(const std::string& addressText, const std::string& descriptionText);

    // The adapter chooser of CNetInterface::SelectAdapter: runs the dialog
    // modally over the rows; 1 with the chosen row in *chosen, 0 when cancelled.
    static int ChooseAdapter(const std::vector<std::pair<std::string, std::string>>& rows,
                             int* chosen);
    // Makes ChooseAdapter the network interface's adapter chooser; called by
    // the program's start before the application's start-up runs.
    static void InstallAdapterChooser();

    QTableWidget* adapterList;              // control 1008
    int32_t selectedIndex = -1;             // the chosen row
    std::vector<std::string> addressTexts;  // rows added before initialisation
    std::vector<std::string> descriptionTexts;

    // Our own additions: the static text and the OK button, for callers and tests.
    QLabel* promptText;
    QPushButton* okButton;

protected:
    // Caption, list styles and columns, the prompt text, the kept rows, and
    // the first row selected. Runs once, when the dialog is first shown.
    virtual bool OnInitDialog();
    // The OK button and Enter (through the default button), and a
    // double-click (posted): ends the dialog with the selected row, or stays
    // open when no row is selected.
    virtual void OnOK();
    void OnDblclkAdapterList();

    void showEvent(QShowEvent* event) override;

private:
    void InsertRow(const std::string& addressText, const std::string& descriptionText);

    bool initialised = false;
};
