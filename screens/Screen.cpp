/*
 * Runs the life of a page: controls are built from the rows of Controls(), input is routed to the
 * page's virtual methods, and a setting is carried out on a worker thread. OK passes through
 * Validate to ApplyChange, which stores the control values in a snapshot and starts RunSetting on
 * the worker. The result returns as a posted UM_SETTING_DONE and reaches OnSettingDone on the
 * user-interface thread. The frame's idle flag is 0 while the worker runs, and cancelled asks it
 * to stop between steps. Closing the page joins the worker before the owner is told.
 */
#include "screens/Screen.h"

#include "app/App.h"
#include "platform/UserMessages.h"
#include "mainwnd/DrawHelpers.h"
#include "mainwnd/UiFont.h"
#include "platform/PostMessage.h"
#include "screens/ComboBox2.h"
#include "screens/Edit2.h"
#include "screens/InlineFrame.h"
#include "switch/L2SwitchNode.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <system_error>

// A missing frame counts as idle, so callers need no null check.
int32_t SettingFrameIdle(const CInlineFrame* frame)
{
    return frame ? frame->idle.load() : 1;
}

CScreen::CScreen() : pageFont(UiFont(10)), defaultFont(DialogFontForLanguage(theApp.GetLanguage()))
{
    setFocusPolicy(Qt::ClickFocus);
    setFont(defaultFont);
    hide();
}

CScreen::~CScreen()
{
    StopWorker();
    // Also when the frame's destruction deletes the page as its child.
    theApp.screens.remove(this);
}

// The flag is set before the join so that a worker testing it between steps ends early; the caller
// still waits for the step in progress. Once joined, the thread is no longer joinable, so the
// destructor may repeat the call after OnClose.
void CScreen::StopWorker()
{
    cancelled = true;
    if (workerThread.joinable())
        workerThread.join();
}

std::string CScreen::Str(int32_t id)
{
    return theApp.LoadLocalizedString(id);
}

bool CScreen::CreateScreen(CInlineFrame* parent)
{
    frame = parent;
    if (parent)
        setParent(parent->BodyWidget());
    hide();
    PrepareLayout();
    // OnInitDialog runs only when all controls exist, so it may look them up by id. A failure of
    // either call leaves created unset.
    if (!CreateControls() || !OnInitDialog())
        return false;
    setGeometry(QRect(QPoint(0, 0), PageSize()));
    created = true;
    return true;
}

bool CScreen::CreateControls()
{
    QButtonGroup* radioGroup = nullptr;
    for (const ScreenControl& row : Controls()) {
        QWidget* widget = nullptr;
        const QString text = QString::fromStdString(Str(row.textId));
        switch (row.kind) {
        case Ctl::Push: {
            auto* button = new QPushButton(text, this);
            button->setAutoDefault(true);  // Enter on a focused button clicks it
            // The handler keeps the id and not the row, a reference that ends with the loop step.
            // It reads the copy put into rows below, which is there before a click can be
            // delivered.
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, id = row.id] { OnButtonClicked(rows.at(id)); });
            widget = button;
            break;
        }
        case Ctl::Edit2: {
            auto* edit = new CEdit2(this);
            edit->inputMode = row.editMode;
            if (row.maxChars > 0)
                edit->SetTypingLimit(row.maxChars);
            widget = edit;
            break;
        }
        case Ctl::Combo2:
            widget = new CComboBox2(this);
            break;
        case Ctl::Check:
            widget = new QCheckBox(text, this);
            break;
        case Ctl::Radio: {
            auto* radio = new QRadioButton(text, this);
            // A row marked group starts a new exclusive set, and later radio rows join it until
            // the next mark: marks 1, 0, 1, 0 give two pairs. The first radio button opens a set
            // even without a mark.
            if (row.group || !radioGroup)
                radioGroup = new QButtonGroup(this);
            radioGroup->addButton(radio);
            widget = radio;
            break;
        }
        }
        if (!widget)
            return false;
        widget->setObjectName(QStringLiteral("ctl%1").arg(row.id));
        // The place holds edges, not a size: left 195, top 175, right 375 and bottom 195 make a
        // control 180 wide and 20 high.
        widget->setGeometry(row.place.left, row.place.top, row.place.right - row.place.left,
                            row.place.bottom - row.place.top);
        widget->setFont(row.font == FontKind::Page ? pageFont : defaultFont);
        widget->setFocusPolicy(row.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        // The filter is how the page learns that a control took the focus; without it focusControl
        // would never be set.
        widget->installEventFilter(this);
        widget->show();
        controls[row.id] = widget;
        rows[row.id] = row;
        // The order of the rows in Controls() becomes the Tab order.
        tabOrder.push_back(row.id);
    }
    return true;
}

void CScreen::OnButtonClicked(const ScreenControl& row)
{
    switch (row.role) {
    case Role::Ok:
        if (!Validate())
            return;
        // Disabled before the setting starts, so that a second click on OK cannot come in while
        // the worker runs.
        EnableOkCancel(false);
        ApplyChange();
        return;
    case Role::Cancel:
        OnCancel();
        return;
    case Role::None:
        OnClicked(row.id);
        return;
    }
}

QWidget* CScreen::Control(int32_t id) const
{
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

// Null for an unknown id and also for a control of another kind; Edit and Combo behave alike.
QPushButton* CScreen::Button(int32_t id) const
{
    return qobject_cast<QPushButton*>(Control(id));
}

CEdit2* CScreen::Edit(int32_t id) const
{
    return dynamic_cast<CEdit2*>(Control(id));
}

CComboBox2* CScreen::Combo(int32_t id) const
{
    return dynamic_cast<CComboBox2*>(Control(id));
}

QAbstractButton* CScreen::CheckButton(int32_t id) const
{
    QWidget* widget = Control(id);
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
        return static_cast<QAbstractButton*>(widget);
    return nullptr;
}

// Reads the widgets, so it belongs on the user-interface thread; the worker then uses the stored
// values. Push buttons get no entry.
ScreenSnapshot CScreen::TakeSnapshot() const
{
    ScreenSnapshot values;
    for (const auto& [id, widget] : controls) {
        ScreenSnapshot::Value value;
        if (auto* edit = dynamic_cast<CEdit2*>(widget)) {
            value.text = edit->text().toStdString();
        } else if (auto* combo = dynamic_cast<CComboBox2*>(widget)) {
            value.selection = combo->currentIndex();
            value.text = combo->currentText().toStdString();
        } else if (QAbstractButton* check = CheckButton(id)) {
            value.checked = check->isChecked() ? 1 : 0;
        } else {
            continue;
        }
        values.Set(id, std::move(value));
    }
    return values;
}

void CScreen::EnableOkCancel(bool enable)
{
    // CreateControls fills rows and controls together, so each id in rows is also found by at().
    for (const auto& [id, row] : rows)
        if (row.role == Role::Ok || row.role == Role::Cancel)
            controls.at(id)->setEnabled(enable);
}

void CScreen::EnableAllButtons(bool enable)
{
    for (const auto& [id, row] : rows)
        if (row.kind == Ctl::Push)
            controls.at(id)->setEnabled(enable);
}

void CScreen::RestoreFocus()
{
    // As a dialog does: the focus control, else the first control in Tab
    // order; the page itself only when it has none. Either gets the focus as
    // Tab gives it, so that an edit's whole text is selected and typing
    // replaces it.
    QWidget* target = focusControl;
    if (!target) {
        const std::vector<QWidget*> stops = TabStops();
        if (stops.empty()) {
            setFocus(Qt::OtherFocusReason);
            return;
        }
        target = stops.front();
    }
    target->setFocus(Qt::TabFocusReason);
}

std::vector<QWidget*> CScreen::TabStops() const
{
    std::vector<QWidget*> stops;
    for (const int32_t id : tabOrder)
        if (IsTabStop(id))
            stops.push_back(controls.at(id));
    return stops;
}

bool CScreen::IsTabStop(int32_t id) const
{
    const QWidget* widget = controls.at(id);
    // isVisibleTo ignores that the page itself may still be hidden, so tab stops can be found
    // before it is shown.
    return rows.at(id).tabStop && widget->isVisibleTo(this) && widget->isEnabled();
}

void CScreen::OnControlSetFocus(int32_t id)
{
    QWidget* child = Control(id);
    // Focus returning to the same control does not scroll the frame again. focusControl is kept
    // when the focus leaves, which lets RestoreFocus go back to it.
    if (!child || child == focusControl)
        return;
    if (frame)
        frame->EnsureVisible(child->geometry());
    focusControl = child;
}

bool CScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (const auto& [id, widget] : controls) {
            if (widget == watched) {
                OnControlSetFocus(id);
                break;
            }
        }
    }
    // The event is only observed and passed on, so the control still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

// Counts the tab stops ahead of a control, or gives -1 for a widget that is not on the page. With
// stops A and C and a radio button between them the count is 1: Tab takes index 1 % 2 = 1, C, and
// Backtab (1 + 2 - 1) % 2 = 0, A.
int CScreen::StopsBefore(const QWidget* widget) const
{
    int stops = 0;
    for (const int32_t id : tabOrder) {
        QWidget* control = controls.at(id);
        if (control == widget)
            return stops;
        if (IsTabStop(id))
            ++stops;
    }
    return -1;
}

bool CScreen::focusNextPrevChild(bool next)
{
    const std::vector<QWidget*> stops = TabStops();
    if (stops.empty())
        return false;
    QWidget* focused = QApplication::focusWidget();
    const auto current = std::find(stops.begin(), stops.end(), focused);
    const int n = static_cast<int>(stops.size());
    int index = 0;
    if (current != stops.end()) {
        const int at = static_cast<int>(current - stops.begin());
        // Adding n - 1 steps back without going negative: of three stops, Backtab from 0 gives 2
        // and Tab from 2 gives 0.
        index = (at + (next ? 1 : n - 1)) % n;
    } else if (const int after = StopsBefore(focused); after >= 0) {
        // A control without a tab stop (a radio button) has the focus: on
        // from its place in the order, as the dialog manager goes.
        index = next ? after % n : (after + n - 1) % n;
    } else if (!next) {
        // The focus is outside the page's controls: Backtab enters at the last stop, while Tab
        // keeps index 0.
        index = n - 1;
    }
    stops[static_cast<size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

int32_t CScreen::StartWorker()
{
    // A page starts one worker; a further call reports success without starting another or
    // renewing the snapshot.
    if (workerStarted)
        return 1;
    cancelled = false;
    snapshot = TakeSnapshot();
    // Busy from here on, so that nothing opens before the thread runs. The
    // worker only sets it back to 1 as its last act.
    if (frame)
        frame->idle = 0;
    try {
        workerThread = std::thread(&CScreen::WorkerThreadProc, this);
    } catch (const std::system_error&) {
        // No worker exists to set the flag back, so it must be done here or the frame would stay
        // busy.
        if (frame)
            frame->idle = 1;
        errorCode = ERR_REFLECT_THREAD_FAILED;
        errorText.clear();
        return 0;
    }
    workerStarted = true;
    return 1;
}

void CScreen::WorkerThreadProc()
{
    // idle is 0 already (StartWorker): a store here could land after a
    // removal has made the frame idle to close it.
    if (workerStartHook)
        workerStartHook();
    const int32_t result = RunSetting(snapshot);
    // The error is stored before the message is posted, so the handler on the user-interface
    // thread finds it complete.
    if (result != 1 && switchNode)
        workerError = switchNode->GetLastError();
    if (workerEndHook)
        workerEndHook();
    // Set before the post, so that whatever the handler opens finds the frame idle.
    if (frame)
        frame->idle = 1;
    platform::PostMessage(this, UM_SETTING_DONE, static_cast<uintptr_t>(result));
}

void CScreen::ApplyChange()
{
    if (StartWorker() != 1) {
        // The worker could not start: its failure goes to the message page.
        workerError = ERRORINFO{errorCode, errorText};
        // Called directly, since no worker will post UM_SETTING_DONE.
        OnSettingDone(0);
    }
}

int32_t CScreen::RunSteps(std::initializer_list<std::function<int()>> steps) const
{
    return RunSteps(std::span<const std::function<int()>>(steps.begin(), steps.size()));
}

// Runs the steps in order and stops at the first that does not return 1; steps already done are
// not undone. Cancellation is tested before each step and once after the last, so a cancel during
// the final step gives 0 although that step succeeded. An empty list gives 1 unless cancelled.
int32_t CScreen::RunSteps(std::span<const std::function<int()>> steps) const
{
    for (const std::function<int()>& step : steps) {
        if (IsCancelled() || step() != 1)
            return 0;
    }
    return IsCancelled() ? 0 : 1;
}

// Compares the pointer without following it, so the test also works for a node that has already
// been removed.
bool CScreen::IsSwitchActive() const
{
    if (!switchNode)
        return false;
    for (int32_t i = 0; i < static_cast<int32_t>(theApp.switchNodes.size()); ++i)
        if (theApp.GetActiveNode(i) == switchNode)
            return true;
    return false;
}

void CScreen::HandleSettingDone(int32_t result)
{
    // A message posted just before the page closed can still arrive afterwards; it must not open a
    // result page then.
    if (IsCancelled())
        return;
    if (switchNode && !IsSwitchActive())
        return;  // the switch was lost; its removal has closed the page
    OnSettingDone(result);
}

void CScreen::OnSettingDone(int32_t result)
{
    // A page whose Result() is null shows nothing here.
    if (const SCREENRESULT* row = Result())
        ShowResult(*row, result);
}

void CScreen::ShowResult(const SCREENRESULT& row, int32_t result)
{
    if (result == 1) {
        theApp.OpenSwitch3SecondWaitScreen(Str(row.titleId), Str(row.successTextId), "", "",
                                           switchNode, port, row.successScreen);
        return;
    }
    theApp.OpenSwitchMessageScreen(Str(row.titleId), Str(row.failureTextId),
                                   theApp.GetErrorMessage(workerError.code, workerError.text), "",
                                   "", switchNode, port, row.failureScreen);
}

void CScreen::GoToEquipPage()
{
    theApp.OpenSwitchEquipScreen(switchNode);
}

void CScreen::GoToEconomyPage()
{
    theApp.OpenSwitchEconomyScreen(switchNode);
}

void CScreen::StartFocusTab(int32_t id)
{
    // The timer belongs to the page and is dropped with it. The control is looked up only when the
    // timer fires, and the posted event is owned and deleted by Qt's queue.
    QTimer::singleShot(100, this, [this, id] {
        if (QWidget* control = Control(id))
            QCoreApplication::postEvent(
                control, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    });
}

void CScreen::PostCloseFrame()
{
    if (frame)
        frame->PostClose();
}

void CScreen::OnCancel()
{
    PostCloseFrame();
}

void CScreen::OnClose()
{
    OnClosing();
    // The worker is joined before the message below hands out the page's pointer, so it no longer
    // uses the page when the receiver gets it.
    StopWorker();
    hide();
    // OnClose may run more than once; the owner must still hear of the page only once.
    if (closePosted)
        return;
    closePosted = true;
    QObject* target = ownerWnd ? ownerWnd : theApp.messageTarget.load();
    platform::PostMessage(target, UM_SCREEN_CLOSED, reinterpret_cast<uintptr_t>(this));
}

bool CScreen::event(QEvent* event)
{
    if (platform::MessageOfEventType(event->type()) == UM_SETTING_DONE) {
        if (const auto* posted = dynamic_cast<const platform::MessageEvent*>(event))
            HandleSettingDone(static_cast<int32_t>(posted->wParam));
        return true;
    }
    return QWidget::event(event);
}

void CScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255));
    Paint(painter);
}

// Qt brings a key here only when the focused control has not accepted it.
void CScreen::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        OnCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CScreen::wheelEvent(QWheelEvent* event)
{
    // Qt passes an ignored wheel event to the parent widget; accepting it would stop it here.
    event->ignore();  // the setting frame scrolls
}

void CScreen::DrawTitle(QPainter& painter, const std::string& title, int x, int y, int clientWidth)
{
    const QFont bold = BoldFont(UiFont(16));
    DrawTextAt(painter, title, x, y, bold, QColor(0, 0, 0));
    // x is the margin on both sides: at x 25 and width 585 the rule runs from 25 to 560.
    DrawLine(painter, QPoint(x, y + 24), QPoint(clientWidth - x, y + 24), 1, QColor(0, 0, 0));
}

void CScreen::DrawTitle(QPainter& painter, const std::string& title, int x, int y) const
{
    DrawTitle(painter, title, x, y, width());
}

// Draws backgrounds only, column by column, with one pixel left free between columns and below the
// header. At y 40 the header covers 25 pixels and the rows start at 66, 88 and 110; after a column
// 100 wide at x 25 the next starts at 126.
void CScreen::DrawTableGrid(QPainter& painter, int x, int y, int rowCount,
                            std::span<const uint16_t> widths, int headerMode)
{
    const QColor header(RGB(148, 161, 224));
    const QColor even(RGB(226, 228, 227));
    const QColor odd(RGB(240, 243, 242));
    bool first = true;
    for (const uint16_t w : widths) {
        // Only a table without rows in header mode 1 gets this: its first cell keeps the header
        // colour and the others turn grey.
        const bool greyHeader = rowCount == 0 && headerMode == 1 && !first;
        painter.fillRect(QRect(x, y, w, 25), greyHeader ? even : header);
        for (int j = 0; j < rowCount; ++j)
            painter.fillRect(QRect(x, y + 26 + 22 * j, w, 22), (j % 2 == 0) ? even : odd);
        x += w + 1;
        first = false;
    }
}
