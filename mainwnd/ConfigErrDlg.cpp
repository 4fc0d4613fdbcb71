#include "mainwnd/ConfigErrDlg.h"

#include "app/App.h"
#include "platform/StringTable.h"
#include "mainwnd/DialogUnits.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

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

// What QString::compare(a, b, Qt::CaseInsensitive) compares, unit by
// unit: each UTF-16 unit case-folded, a surrogate pair folded as its code
// point. Plain comparison of two keys gives that order, without folding
// again at every comparison of a sort.
QString CaseFoldedKey(const QString& text)
{
    QString key(text.size(), Qt::Uninitialized);
    const QChar* in = text.constData();
    QChar* out = key.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (in[i].isHighSurrogate() && i + 1 < size && in[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(in[i], in[i + 1]));
            out[i] = QChar(QChar::highSurrogate(folded));
            out[i + 1] = QChar(QChar::lowSurrogate(folded));
            ++i;
        } else {
            out[i] = in[i].toCaseFolded();
        }
    }
    return key;
}

// Text widths as the sum of the characters' advances, each character
// measured once: measuring a million entries whole takes seconds. Equal to
// the measured width where the font neither kerns nor shapes, and within a
// few pixels where it does; text with surrogates or combining marks is
// measured whole.
class CTextWidths {
public:
    explicit CTextWidths(const QFont& font) : metrics(font) {}

    int Of(const QString& text)
    {
        qreal width = 0;
        for (const QChar c : text) {
            if (c.isSurrogate() || c.isMark())
                return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
            width += Advance(c);
        }
        return static_cast<int>(std::ceil(width));
    }

private:
    qreal Advance(QChar c)
    {
        if (c.unicode() < latin1.size()) {
            qreal& advance = latin1[c.unicode()];
            if (advance < 0)
                advance = metrics.horizontalAdvance(c);
            return advance;
        }
        auto [at, added] = others.try_emplace(c.unicode(), 0);
        if (added)
            at->second = metrics.horizontalAdvance(c);
        return at->second;
    }

    QFontMetricsF metrics;
    std::vector<qreal> latin1 = std::vector<qreal>(256, -1);  // -1: not measured yet
    std::unordered_map<char16_t, qreal> others;
};

}  // namespace

// Every row as wide as the widest entry: the list then lays its rows out
// without measuring each one (uniform sizes) and still scrolls to the end
// of the longest entry.
class CConfigErrDlg::CRowWidths : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int textWidth = option.fontMetrics.horizontalAdvance(index.data().toString());
        size.setWidth(std::max(size.width(), size.width() - textWidth + widestText));
        return size;
    }
    int widestText = 0;
};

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
    rowWidths = new CRowWidths(failedList);
    failedList->setItemDelegate(rowWidths);
    failedList->setUniformItemSizes(true);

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
    AddSorted(failedSettings);
    okButton->setFocus(Qt::OtherFocusReason);
    return true;
}

void CConfigErrDlg::AddSorted(const std::vector<std::string>& entries)
{
    // Each entry decoded once; its position sorted once by its key, equal
    // keys staying in the order they were given in.
    std::vector<QString> texts;
    std::vector<QString> keys;
    texts.reserve(entries.size());
    keys.reserve(entries.size());
    for (const std::string& entry : entries) {
        texts.push_back(QString::fromStdString(entry));
        keys.push_back(CaseFoldedKey(texts.back()));
    }
    std::vector<uint32_t> order(entries.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](uint32_t a, uint32_t b) {
        return QString::compare(keys[a], keys[b], Qt::CaseSensitive) < 0;
    });
    std::vector<QString>().swap(keys);

    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(order.size()));
    CTextWidths widths(failedList->font());
    int widest = 0;
    for (const uint32_t at : order) {
        sorted.append(std::move(texts[at]));
        widest = std::max(widest, widths.Of(sorted.back()));
    }
    rowWidths->widestText = widest;
    failedList->addItems(sorted);
}

void CConfigErrDlg::showEvent(QShowEvent* event)
{
    if (!initialised) {
        initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}
