#include "mainwnd/ToppageTopDlg.h"

#include "app/App.h"
#include "platform/UserMessages.h"
#include "mainwnd/ArtworkIds.h"
#include "mainwnd/DialogUnits.h"
#include "mainwnd/DrawHelpers.h"
#include "mainwnd/NorvelView.h"
#include "mainwnd/PointerTracker.h"
#include "mainwnd/UiFont.h"
#include "app/PopupKinds.h"
#include "platform/PostMessage.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimerEvent>

#include <string>

namespace {

constexpr int kDescriptionStringId = 102;
constexpr int kViewAllDetailStringId = 2202;
constexpr int kViewAllIconsStringId = 2203;
constexpr QRgb kSeparatorColour = RGB(172, 168, 153);

// Controls of the top dialog (dialog units).
struct CONTROLRECT {
    int x, y, cx, cy;
};
constexpr CONTROLRECT kViewAllDetailRect = {8, 33, 144, 14};
constexpr CONTROLRECT kViewAllIconsRect = {156, 33, 144, 14};
constexpr CONTROLRECT kPcPictureRect = {9, 57, 62, 35};
constexpr CONTROLRECT kSendLogRect = {313, 55, 100, 10};
constexpr CONTROLRECT kRecvLogRect = {430, 55, 100, 10};
constexpr int kDebugDataX = 444;
constexpr int kDebugDataTop = 24;
constexpr int kDebugDataStep = 12;
constexpr int kDebugDataCx = 48;
constexpr int kDebugDataCy = 8;

QRect ToPixels(const CONTROLRECT& r)
{
    return DialogUnitsToRect(r.x, r.y, r.cx, r.cy);
}

QString Localized(int32_t id)
{
    return QString::fromStdString(theApp.LoadLocalizedString(id));
}

// The view a top-page dialog scrolls: the scroll view among its ancestors.
CNorvelView* ViewOf(QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* view = dynamic_cast<CNorvelView*>(w))
            return view;
    }
    return nullptr;
}

}  // namespace

int32_t GetFocusStep(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Tab:
        return (modifiers & Qt::ShiftModifier) ? STEP_BACK : STEP_FORWARD;
    case Qt::Key_Backtab:
        return STEP_BACK;
    case Qt::Key_Left:
    case Qt::Key_Up:
        return STEP_BACK;
    case Qt::Key_Right:
    case Qt::Key_Down:
        return STEP_FORWARD;
    default:
        return STEP_NONE;
    }
}

bool StepFocusBetweenButtons(QPushButton* button, int32_t step, QPushButton* first,
                             QPushButton* second, int32_t positionBeforeFirst,
                             int32_t positionAfterSecond)
{
    if ((button == first && step == STEP_BACK) || (button == second && step == STEP_FORWARD)) {
        theApp.SetFocusPosition(button == first ? positionBeforeFirst : positionAfterSecond);
        button->setDefault(false);
        return true;
    }
    QPushButton* target = nullptr;
    if (button == first && step == STEP_FORWARD)
        target = second;
    else if (button == second && step == STEP_BACK)
        target = first;
    if (!target)
        return false;
    button->setDefault(false);
    target->setDefault(true);
    target->setFocus(Qt::TabFocusReason);
    return true;
}

CToppageTopDlg::CToppageTopDlg(QWidget* parent) : QWidget(parent)
{
    // Hidden until Create makes its controls.
    hide();
}

CToppageTopDlg::~CToppageTopDlg()
{
    hoverTimer.stop();
}

bool CToppageTopDlg::Create(QWidget* parent)
{
    setParent(parent);
    setFont(DialogFontForLanguage(theApp.GetLanguage()));
    SetWhiteDialogBackground(this);
    resize(DialogUnitsToSize(kTemplateWidth, kTemplateHeight));

    viewAllDetailButton = new QPushButton(this);
    viewAllDetailButton->setGeometry(ToPixels(kViewAllDetailRect));
    viewAllIconsButton = new QPushButton(this);
    viewAllIconsButton->setGeometry(ToPixels(kViewAllIconsRect));
    for (QPushButton* button : {viewAllDetailButton, viewAllIconsButton}) {
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(this);
    }
    QObject::connect(viewAllDetailButton, &QPushButton::clicked, this,
                     [this] { OnClickedViewAllDetail(); });
    QObject::connect(viewAllIconsButton, &QPushButton::clicked, this,
                     [this] { OnClickedViewAllIcons(); });

    pcPicture = new QLabel(this);
    pcPicture->setGeometry(ToPixels(kPcPictureRect));
    const QPixmap pc(ArtworkPath(IDB_PC));
    if (!pc.isNull()) {
        // A bitmap static takes the size of its bitmap.
        pcPicture->setPixmap(pc);
        pcPicture->resize(pc.size());
    }
    pcPicture->installEventFilter(this);

    sendLogCheck = new QCheckBox(QStringLiteral("Save send log"), this);
    sendLogCheck->setGeometry(ToPixels(kSendLogRect));
    recvLogCheck = new QCheckBox(QStringLiteral("Save receive log"), this);
    recvLogCheck->setGeometry(ToPixels(kRecvLogRect));
    QObject::connect(sendLogCheck, &QCheckBox::clicked, this, [this](bool checked) {
        sendLogChecked = checked ? 1 : 0;
        theApp.network.sendLogEnabled.store(sendLogChecked);
    });
    QObject::connect(recvLogCheck, &QCheckBox::clicked, this, [this](bool checked) {
        recvLogChecked = checked ? 1 : 0;
        theApp.network.receiveLogEnabled.store(recvLogChecked);
    });

    for (int k = 0; k < 5; ++k) {
        debugData[k] = new QLabel(this);
        debugData[k]->setGeometry(DialogUnitsToRect(kDebugDataX, kDebugDataTop + k * kDebugDataStep,
                                                    kDebugDataCx, kDebugDataCy));
        debugData[k]->hide();
    }
    return OnInitDialog();
}

bool CToppageTopDlg::OnInitDialog()
{
    show();
    pcPictureRect = pcPicture->geometry();
    focusButton = viewAllDetailButton;
    hoverTimer.start(kHoverIntervalMs, this);

    sendLogChecked = theApp.network.sendLogEnabled.load();
    recvLogChecked = theApp.network.receiveLogEnabled.load();
    sendLogCheck->setChecked(sendLogChecked != 0);
    recvLogCheck->setChecked(recvLogChecked != 0);
    sendLogCheck->hide();
    recvLogCheck->hide();

    viewAllDetailButton->setText(Localized(kViewAllDetailStringId));
    viewAllIconsButton->setText(Localized(kViewAllIconsStringId));
    return true;
}

void CToppageTopDlg::OnPaint()
{
    QPainter painter(this);
    DrawLine(painter, QPoint(5, 157), QPoint(805, 157), 2, QColor(kSeparatorColour));

    const QString text = Localized(kDescriptionStringId);
    const QFont normal = NormalFont(font());
    const QColor colour = palette().color(QPalette::WindowText);
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
    if (lineBreak < 0) {
        DrawTextAt(painter, text, 5, 5, normal, colour);
        return;
    }
    // The first line in bold; the rest begins with the line break itself,
    // which puts it on the second line.
    DrawTextAt(painter, text.left(lineBreak), 5, 5, BoldFont(font()), colour);
    DrawTextAt(painter, text.mid(lineBreak), 5, 5, normal, colour);
}

void CToppageTopDlg::OnTimer(int timerId)
{
    if (timerId != TIMER_HOVER)
        return;
    const QRect picture(pcPicture->mapToGlobal(QPoint(0, 0)), pcPicture->size());
    if (theApp.IsCursorOutsideSettingFrame() == 1) {
        QPoint cursor;
        if (CPointerTracker::Position(&cursor) && picture.contains(cursor)) {
            theApp.ShowPopup(1, POPUP_APPLICATION, nullptr, -1, picture);
            pcPopupShown = 1;
        } else if (pcPopupShown == 1) {
            theApp.ShowPopup(0, POPUP_APPLICATION, nullptr, -1, picture);
            pcPopupShown = 0;
        }
    } else if (pcPopupShown == 1) {
        theApp.ShowPopup(0, POPUP_APPLICATION, nullptr, -1, picture);
        pcPopupShown = 0;
    }
}

void CToppageTopDlg::OnLButtonDblClk(const QPoint& point)
{
    if (pcPictureRect.contains(point))
        theApp.OpenAdminScreen();
}

void CToppageTopDlg::OnDblClkPcPicture()
{
    theApp.OpenAdminScreen();
}

void CToppageTopDlg::OnClickedViewAllDetail()
{
    theApp.PostShowAllDetails();
    theApp.RestoreFocus();
}

void CToppageTopDlg::OnClickedViewAllIcons()
{
    theApp.PostShowAllIcons();
    theApp.RestoreFocus();
}

void CToppageTopDlg::OnSetFocusViewAllDetail()
{
    if (focusButton == viewAllDetailButton)
        return;
    ScrollIntoView(viewAllDetailButton->geometry());
    focusButton = viewAllDetailButton;
}

void CToppageTopDlg::OnSetFocusViewAllIcons()
{
    focusButton = nullptr;
    ScrollIntoView(viewAllIconsButton->geometry());
    focusButton = viewAllIconsButton;
}

void CToppageTopDlg::OnFocusButton(uintptr_t wParam)
{
    QPushButton* button = wParam == 0   ? viewAllDetailButton
                          : wParam == 1 ? viewAllIconsButton
                                        : nullptr;
    if (!button)
        return;
    button->setFocus(Qt::OtherFocusReason);
    button->setDefault(true);
    ScrollIntoView(button->geometry());
    focusButton = button;
}

void CToppageTopDlg::RestoreFocus()
{
    if (focusButton) {
        // As dialog navigation does: the focused push button looks default.
        for (QPushButton* button : {viewAllDetailButton, viewAllIconsButton})
            button->setDefault(button == focusButton);
        focusButton->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

bool CToppageTopDlg::PreTranslateKey(QPushButton* button, int key, Qt::KeyboardModifiers modifiers)
{
    return StepFocusBetweenButtons(button, GetFocusStep(key, modifiers), viewAllDetailButton,
                                   viewAllIconsButton, CNorvelApp::FOCUS_CLOSE,
                                   CNorvelApp::FOCUS_RELOAD);
}

void CToppageTopDlg::ScrollIntoView(const QRect& rect)
{
    CNorvelView* view = ViewOf(this);
    if (!view)
        return;
    const QPoint scroll = view->GetScrollPosition();
    const QSize client = view->ClientRect().size();
    const int px = scroll.x();
    const int py = scroll.y();
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    int dx = 0;
    if (rect.left() < px)
        dx = rect.left() - px - CNorvelView::kScrollMargin;
    else if (right > px + client.width())
        dx = right - (px + client.width()) + CNorvelView::kScrollMargin;
    int dy = 0;
    if (rect.top() < py)
        dy = rect.top() - py - CNorvelView::kScrollMargin;
    else if (bottom > py + client.height())
        dy = bottom - (py + client.height()) + CNorvelView::kScrollMargin;
    if (dx != 0 || dy != 0)
        view->ScrollToPosition(QPoint(px + dx, py + dy));
}

intptr_t CToppageTopDlg::OnDebugData(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == UM_DEBUG_DATA1) {
        QLabel* label = debugData[0];
        if (wParam == 0) {
            static constexpr const char* kModels[] = {"UNKNOWN", "8G", "24G"};
            label->setText(
                QString::fromLatin1(lParam >= 0 && lParam <= 2 ? kModels[lParam] : "NONE"));
            label->show();
        } else if (wParam == 1) {
            label->setText(QString::number(static_cast<int32_t>(lParam)));
            label->show();
        } else {
            label->hide();
        }
        return 0;
    }
    if (message >= UM_DEBUG_DATA2 && message <= UM_DEBUG_DATA5) {
        QLabel* label = debugData[message - UM_DEBUG_DATA1];
        label->setText(QString::number(static_cast<int32_t>(lParam)));
        label->show();
    }
    return 0;
}

bool CToppageTopDlg::event(QEvent* event)
{
    const uint32_t message = platform::MessageOfEventType(event->type());
    if (message == UM_FOCUS_BUTTON) {
        OnFocusButton(static_cast<const platform::MessageEvent*>(event)->wParam);
        return true;
    }
    if (message >= UM_DEBUG_DATA1 && message <= UM_DEBUG_DATA5) {
        const auto* m = static_cast<const platform::MessageEvent*>(event);
        OnDebugData(message, m->wParam, m->lParam);
        return true;
    }
    return QWidget::event(event);
}

bool CToppageTopDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pcPicture && event->type() == QEvent::MouseButtonDblClick) {
        OnDblClkPcPicture();
        return true;
    }
    auto* button = (watched == viewAllDetailButton || watched == viewAllIconsButton)
                       ? static_cast<QPushButton*>(watched)
                       : nullptr;
    if (!button)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        if (button == viewAllDetailButton)
            OnSetFocusViewAllDetail();
        else
            OnSetFocusViewAllIcons();
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (PreTranslateKey(button, key->key(), key->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CToppageTopDlg::paintEvent(QPaintEvent*)
{
    OnPaint();
}

void CToppageTopDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == hoverTimer.timerId()) {
        OnTimer(TIMER_HOVER);
        return;
    }
    QWidget::timerEvent(event);
}

void CToppageTopDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (pcPictureRect.contains(point)) {
        OnLButtonDblClk(point);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
