#include "mainwnd/ConfigErrDlg.h"

#include "app/App.h"
#include "platform/StringTable.h"
#include "mainwnd/DialogUnits.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

namespace {

constexpr int32_t IDS_CFGERR_CAPTION = 2571;
constexpr int32_t IDS_CFGERR_HEADLINE = 2572;
constexpr int32_t IDS_CFGERR_MAC = 2573;
constexpr int32_t IDS_CFGERR_HINT = 2574;

// The dialog template, in dialog units: the client size, then each control's
// position and size.
constexpr int kDialogSize[] = {328, 185};
constexpr int kOkRect[] = {271, 164, 50, 14};
constexpr int kHeadlineRect[] = {7, 7, 340, 8};
constexpr int kMacRect[] = {7, 25, 350, 8};
constexpr int kListRect[] = {7, 37, 314, 97};
constexpr int kHintRect[] = {7, 137, 350, 8};
constexpr int kLogPathRect[] = {7, 148, 350, 11};

QRect TemplateRect(const int (&r)[4])
{
    return DialogUnitsToRect(r[0], r[1], r[2], r[3]);
}

QLabel* StaticText(QWidget* parent, const int (&r)[4])
{
    auto* label = new QLabel(parent);
    label->setGeometry(TemplateRect(r));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CConfigErrDlg::CConfigErrDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setFont(DialogTemplateFont());
    setFixedSize(DialogUnitsToSize(kDialogSize[0], kDialogSize[1]));
    setModal(true);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(TemplateRect(kOkRect));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    headlineText = StaticText(this, kHeadlineRect);
    macLine = StaticText(this, kMacRect);

    failedList = new QListWidget(this);
    failedList->setObjectName(QStringLiteral("failedList"));
    failedList->setGeometry(TemplateRect(kListRect));
    failedList->setFrameShape(QFrame::Box);
    failedList->setSelectionMode(QAbstractItemView::SingleSelection);
    failedList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    failedList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    failedList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    failedList->setFocusPolicy(Qt::StrongFocus);

    hintText = StaticText(this, kHintRect);
    logPathText = StaticText(this, kLogPathRect);

    // Template order: OK first, then the list.
    setTabOrder(okButton, failedList);
}

CConfigErrDlg::~CConfigErrDlg() = default;

bool CConfigErrDlg::OnInitDialog()
{
    logPathText->setText(QString::fromStdString(logPath));
    setWindowTitle(QString::fromStdString(theApp.LoadLocalizedString(IDS_CFGERR_CAPTION)));
    headlineText->setText(QString::fromStdString(theApp.LoadLocalizedString(IDS_CFGERR_HEADLINE)));
    macLine->setText(QString::fromStdString(
        FormatText("%s%s", {theApp.LoadLocalizedString(IDS_CFGERR_MAC), macText})));
    hintText->setText(QString::fromStdString(theApp.LoadLocalizedString(IDS_CFGERR_HINT)));
    for (const std::string& entry : failedSettings)
        AddSorted(entry);
    okButton->setFocus(Qt::OtherFocusReason);
    return true;
}

void CConfigErrDlg::AddSorted(const std::string& entry)
{
    const QString text = QString::fromStdString(entry);
    int row = failedList->count();
    while (row > 0 &&
           QString::compare(failedList->item(row - 1)->text(), text, Qt::CaseInsensitive) > 0)
        --row;
    failedList->insertItem(row, text);
}

void CConfigErrDlg::showEvent(QShowEvent* event)
{
    if (!initialised) {
        initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}
