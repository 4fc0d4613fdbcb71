/*
 * Lets the user pick one network adapter from a two-column list and hands back its row number.
 * InstallAdapterChooser registers ChooseAdapter, which queues the rows, runs the dialog and reads
 * selectedIndex once it is accepted. The first show triggers OnInitDialog, which moves the queued
 * texts into the table and preselects the first row. The button, Enter and a double-click end in
 * OnOK, the one place that accepts.
 */
#include "mainwnd/NetSelectDlg.h"

#include "app/App.h"
#include "platform/StringTable.h"
#include "mainwnd/DialogUnits.h"
#include "protocol/NetInterface.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace {

constexpr int32_t kPromptStringId = 2030;

// The dialog template, in dialog units: the dialog's client size, then each
// control's position and size.
constexpr int kDialogSize[] = {300, 140};
constexpr int kPromptRect[] = {7, 7, 204, 8};
constexpr int kListRect[] = {7, 17, 286, 98};
constexpr int kOkRect[] = {243, 119, 50, 14};

QRect TemplateRect(const int (&r)[4])
{
    return DialogUnitsToRect(r[0], r[1], r[2], r[3]);
}

QTableWidgetItem* RowItem(const std::string& text)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}

}  // namespace

CNetSelectDlg::CNetSelectDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    // Set first, since the row height below is measured from font().
    setFont(DialogTemplateFont());
    setWindowTitle(QStringLiteral("QVR_Application"));
    setFixedSize(DialogUnitsToSize(kDialogSize[0], kDialogSize[1]));

    promptText = new QLabel(this);
    promptText->setGeometry(TemplateRect(kPromptRect));
    promptText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    adapterList = new QTableWidget(0, 2, this);
    adapterList->setObjectName(QStringLiteral("adapterList"));
    adapterList->setGeometry(TemplateRect(kListRect));
    adapterList->setFrameShape(QFrame::StyledPanel);
    adapterList->setFrameShadow(QFrame::Sunken);
    // Single selection: a click on the empty part of the list clears it.
    adapterList->setSelectionMode(QAbstractItemView::SingleSelection);
    adapterList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    adapterList->setWordWrap(false);
    adapterList->horizontalHeader()->hide();
    adapterList->verticalHeader()->hide();
    // Lowered first, so that the header's own minimum does not hold rows above the height set
    // next.
    adapterList->verticalHeader()->setMinimumSectionSize(1);
    adapterList->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    adapterList->setFocusPolicy(Qt::StrongFocus);
    connect(adapterList, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex&) { OnDblclkAdapterList(); });

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(TemplateRect(kOkRect));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, [this] { OnOK(); });

    // The list is the first tab stop, then OK.
    setTabOrder(adapterList, okButton);
}

CNetSelectDlg::~CNetSelectDlg() = default;

void CNetSelectDlg::AddItem(const std::string& addressText, const std::string& descriptionText)
{
    // Once the dialog is initialised the arrays are no longer read, so a late row must go straight
    // to the table.
    if (initialised) {
        InsertRow(addressText, descriptionText);
        return;
    }
    addressTexts.push_back(addressText);
    descriptionTexts.push_back(descriptionText);
}

void CNetSelectDlg::InsertRow(const std::string& addressText, const std::string& descriptionText)
{
    const int row = adapterList->rowCount();
    adapterList->insertRow(row);
    adapterList->setItem(row, 0, RowItem(addressText));
    adapterList->setItem(row, 1, RowItem(descriptionText));
}

bool CNetSelectDlg::OnInitDialog()
{
    setWindowTitle(QString::fromStdString(LoadStringById(STRING_ID_APP_TITLE)));

    adapterList->setShowGrid(true);
    // Whole rows must be selected, because OnOK asks for selectedRows, which lists a row only when
    // all its columns are selected.
    adapterList->setSelectionBehavior(QAbstractItemView::SelectRows);

    adapterList->setColumnWidth(0, kFirstColumnWidth);
    // The second column takes what the first leaves: a 400-pixel inner width gives 300 pixels.
    adapterList->setColumnWidth(1, adapterList->contentsRect().width() - kFirstColumnWidth);

    promptText->setText(QString::fromStdString(theApp.LoadLocalizedString(kPromptStringId)));

    // Stops at the shorter array, so every row has both texts: three addresses with two
    // descriptions give two rows.
    for (size_t i = 0; i < addressTexts.size() && i < descriptionTexts.size(); ++i)
        InsertRow(addressTexts[i], descriptionTexts[i]);
    addressTexts.clear();
    descriptionTexts.clear();

    if (adapterList->rowCount() > 0) {
        adapterList->selectRow(0);
        adapterList->setCurrentCell(0, 0);
        selectedIndex = 0;
    }
    adapterList->setFocus(Qt::OtherFocusReason);
    return true;
}

void CNetSelectDlg::OnOK()
{
    // Reads the selection, not the current cell: a click on the empty part clears the selection,
    // and OK must then keep the dialog open.
    const QList<QModelIndex> rows = adapterList->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows) {
        if (first < 0 || index.row() < first)
            first = index.row();
    }
    // Becomes -1 with no selection, overwriting the 0 that OnInitDialog stored.
    selectedIndex = first;
    if (selectedIndex >= 0)
        accept();
}

void CNetSelectDlg::OnDblclkAdapterList()
{
    // Posted, so that the double-click's own handling ends before OK runs.
    QMetaObject::invokeMethod(
        this, [this] { OnOK(); }, Qt::QueuedConnection);
}

void CNetSelectDlg::showEvent(QShowEvent* event)
{
    // The flag is set before OnInitDialog runs and is not reset, so hiding and showing again does
    // not repeat the set-up.
    if (!initialised) {
        initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

int CNetSelectDlg::ChooseAdapter(const std::vector<std::pair<std::string, std::string>>& rows,
                                 int* chosen)
{
    CNetSelectDlg dialog(nullptr);
    // Rows are appended in the given order and the table does not sort, so the chosen row number
    // is also the index into rows. With no rows there is nothing to select, and the dialog can
    // only be cancelled.
    for (const auto& [addressText, descriptionText] : rows)
        dialog.AddItem(addressText, descriptionText);
    // exec shows the dialog, which runs OnInitDialog. On cancel *chosen is left untouched.
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    *chosen = dialog.selectedIndex;
    return 1;
}

void CNetSelectDlg::InstallAdapterChooser()
{
    CNetInterface::adapterChooser = &CNetSelectDlg::ChooseAdapter;
}
