#include "mainwnd/ToppageBottomDlg.h"

#include "app/App.h"
#include "platform/UserMessages.h"
#include "mainwnd/ArtworkIds.h"
#include "mainwnd/DialogUnits.h"
#include "mainwnd/DrawHelpers.h"
#include "mainwnd/NorvelView.h"
#include "mainwnd/UiFont.h"
#include "mainwnd/ToppageTopDlg.h"
#include "platform/PostMessage.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kLegendTitleStringId = 2210;
constexpr int kReloadStringId = 2212;
constexpr int kCloseStringId = 2213;
constexpr QRgb kSeparatorColour = RGB(172, 168, 153);

// The legend: its static (template position, dialog units), the bitmap it
// shows and the link status it names, in drawing order.
struct LEGENDROW {
    int controlId;
    int x, y, cx, cy;
    int bitmapId;
    int32_t linkStatus;
};
constexpr LEGENDROW kLegendRows[] = {
    {CToppageBottomDlg::IDC_BOTTOM_LEGEND_1000, 6, 32, 15, 13, IDB_LED_UPPER_1000, 6},
    {CToppageBottomDlg::IDC_BOTTOM_LEGEND_100, 160, 32, 15, 13, IDB_LED_UPPER_100, 5},
    {CToppageBottomDlg::IDC_BOTTOM_LEGEND_10, 311, 32, 15, 13, IDB_LED_UPPER_10, 3},
    {CToppageBottomDlg::IDC_BOTTOM_LEGEND_DOWN, 453, 32, 15, 13, IDB_LED_UPPER_DOWN, 0},
};
// legendBitmaps holds bitmaps 160 to 163 in id order.
constexpr int kFirstLegendBitmap = IDB_LED_UPPER_DOWN;

QString Localized(int32_t id)
{
    return QString::fromStdString(theApp.LoadLocalizedString(id));
}

}  // namespace

CToppageBottomDlg::CToppageBottomDlg(QWidget* parent) : QWidget(parent)
{
    hide();
}

CToppageBottomDlg::~CToppageBottomDlg() = default;

bool CToppageBottomDlg::Create(QWidget* parent)
{
    setParent(parent);
    setFont(DialogFontForLanguage(theApp.GetLanguage()));
    SetWhiteDialogBackground(this);
    resize(DialogUnitsToSize(kTemplateWidth, kTemplateHeight));

    QLabel** statics[] = {&legend1000, &legend100, &legend10, &legendDown};
    for (size_t k = 0; k < std::size(kLegendRows); ++k) {
        const LEGENDROW& row = kLegendRows[k];
        *statics[k] = new QLabel(this);
        (*statics[k])->setGeometry(DialogUnitsToRect(row.x, row.y, row.cx, row.cy));
    }

    reloadButton = new QPushButton(this);
    reloadButton->setGeometry(DialogUnitsToRect(250, 56, 40, 14));
    closeButton = new QPushButton(this);
    closeButton->setGeometry(DialogUnitsToRect(294, 56, 29, 14));
    for (QPushButton* button : {reloadButton, closeButton}) {
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(this);
    }
    QObject::connect(reloadButton, &QPushButton::clicked, this, [this] { OnClickedReload(); });
    QObject::connect(closeButton, &QPushButton::clicked, this, [this] { OnClickedClose(); });

    // The bottom dialog is visible from its template.
    show();
    return OnInitDialog();
}

bool CToppageBottomDlg::OnInitDialog()
{
    language = theApp.GetLanguage();
    for (size_t k = 0; k < legendBitmaps.size(); ++k)
        legendBitmaps[k] = QPixmap(ArtworkPath(kFirstLegendBitmap + static_cast<int>(k)));
    QLabel* statics[] = {legend1000, legend100, legend10, legendDown};
    for (size_t k = 0; k < std::size(kLegendRows); ++k) {
        const QPixmap& bitmap =
            legendBitmaps[static_cast<size_t>(kLegendRows[k].bitmapId - kFirstLegendBitmap)];
        if (bitmap.isNull())
            continue;
        // A bitmap static takes the size of its bitmap.
        statics[k]->setPixmap(bitmap);
        statics[k]->resize(bitmap.size());
    }
    // Reload is a plain push button: it must not look like the default one.
    reloadButton->setDefault(false);
    reloadButton->setAutoDefault(false);
    return true;
}

void CToppageBottomDlg::OnPaint()
{
    QPainter painter(this);
    const QFont normal = NormalFont(font());
    const QFont bold = BoldFont(font());
    DrawTextAt(painter, Localized(kLegendTitleStringId), 10, 10, bold, Qt::black);

    reloadButton->setText(Localized(kReloadStringId));
    closeButton->setText(Localized(kCloseStringId));

    const QLabel* statics[] = {legend1000, legend100, legend10, legendDown};
    for (size_t k = 0; k < std::size(kLegendRows); ++k) {
        const QRect r = statics[k]->geometry();
        const QString name = QStringLiteral(":") +
                             QString::fromUtf8(LinkStatusName(kLegendRows[k].linkStatus, language));
        DrawTextAt(painter, name, r.x() + r.width() + 5, r.y() + 2, normal, Qt::black);
    }
    const int y = legendDown->geometry().top() + 30;
    DrawLine(painter, QPoint(5, y), QPoint(width() - 5, y), 2, QColor(kSeparatorColour));
}

void CToppageBottomDlg::OnClickedReload()
{
    theApp.PostReload();
    if (auto* target = dynamic_cast<CNorvelView*>(view))
        target->OnRelayout();
    theApp.RestoreFocus();
}

void CToppageBottomDlg::OnClickedClose()
{
    // Posted: the frame decides whether it may close (only while idle).
    if (QWidget* frame = window(); frame && frame != this) {
        QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
    }
}

void CToppageBottomDlg::OnSetFocusReload()
{
    focusButton = nullptr;
    if (auto* scrollView = dynamic_cast<CNorvelView*>(view)) {
        const QPoint at = reloadButton->mapTo(scrollView->viewport(), QPoint(0, 0));
        ScrollIntoView(QRect(at, reloadButton->size()));
    }
    focusButton = reloadButton;
}

void CToppageBottomDlg::OnSetFocusClose()
{
    focusButton = nullptr;
    if (auto* scrollView = dynamic_cast<CNorvelView*>(view)) {
        const QPoint at = closeButton->mapTo(scrollView->viewport(), QPoint(0, 0));
        ScrollIntoView(QRect(at, closeButton->size()));
    }
    focusButton = closeButton;
}

void CToppageBottomDlg::OnFocusButton(uintptr_t wParam)
{
    QPushButton* button = wParam == 0 ? reloadButton : wParam == 1 ? closeButton : nullptr;
    if (!button)
        return;
    button->setFocus(Qt::OtherFocusReason);
    button->setDefault(true);
}

void CToppageBottomDlg::RestoreFocus()
{
    if (focusButton) {
        for (QPushButton* button : {reloadButton, closeButton})
            button->setDefault(button == focusButton);
        focusButton->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

bool CToppageBottomDlg::PreTranslateKey(QPushButton* button, int key,
                                        Qt::KeyboardModifiers modifiers)
{
    return StepFocusBetweenButtons(button, GetFocusStep(key, modifiers), reloadButton, closeButton,
                                   CNorvelApp::FOCUS_VIEW_ALL_ICONS,
                                   CNorvelApp::FOCUS_VIEW_ALL_DETAIL);
}

void CToppageBottomDlg::ScrollIntoView(const QRect& rect)
{
    auto* scrollView = dynamic_cast<CNorvelView*>(view);
    if (!scrollView)
        return;
    const QPoint scroll = scrollView->GetScrollPosition();
    const QSize client = scrollView->ClientRect().size();
    const int px = scroll.x();
    const int py = scroll.y();
    // View client coordinates to content coordinates.
    const QRect r = rect.translated(px, py);
    const int right = r.x() + r.width();
    const int bottom = r.y() + r.height();
    int dx = 0;
    if (r.left() < px)
        dx = r.left() - px - CNorvelView::kScrollMargin;
    else if (right > px + client.width())
        dx = right - (px + client.width()) + CNorvelView::kScrollMargin;
    int dy = 0;
    if (r.top() < py)
        dy = r.top() - py - CNorvelView::kScrollMargin;
    else if (bottom > py + client.height())
        dy = bottom - (py + client.height()) + CNorvelView::kScrollMargin;
    if (dx != 0 || dy != 0)
        scrollView->ScrollToPosition(QPoint(px + dx, py + dy));
}

bool CToppageBottomDlg::event(QEvent* event)
{
    if (platform::MessageOfEventType(event->type()) == UM_FOCUS_BUTTON) {
        OnFocusButton(static_cast<const platform::MessageEvent*>(event)->wParam);
        return true;
    }
    return QWidget::event(event);
}

bool CToppageBottomDlg::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = (watched == reloadButton || watched == closeButton)
                       ? static_cast<QPushButton*>(watched)
                       : nullptr;
    if (!button)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        if (button == reloadButton)
            OnSetFocusReload();
        else
            OnSetFocusClose();
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (PreTranslateKey(button, key->key(), key->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CToppageBottomDlg::paintEvent(QPaintEvent*)
{
    OnPaint();
}
