#pragma once
// CScreen: the base of every setting page. A page is a child widget of the
// setting frame, made by an opener (screens/PageTable.cpp), sized by
// PageSize, filled from its control table (Controls) and its private copy of
// the switch's record (switchData), and painted by Paint. A page that changes
// settings runs RunSetting once on a worker thread: OK takes a snapshot of
// the controls on the user-interface thread, hands it to the worker, and the
// worker's end (UM_SETTING_DONE) opens the result page of the page's
// SCREENRESULT row. Closing a page sets its cancel state and joins the
// worker, which never waits for the user-interface thread.
// Everything but RunSetting runs on the user-interface thread.

#include "protocol/ErrorInfo.h"
#include "screens/ScreenControls.h"
#include "switch/SwitchData.h"

#include <QFont>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

class CComboBox2;
class CEdit2;
class CInlineFrame;
class L2SWITCHNODE;
class QAbstractButton;
class QPainter;
class QPushButton;
struct SCREENREQUEST;

// Where a page's worker leads: the result page's title and texts (string
// ids) and the next-screen codes of the success and message pages.
struct SCREENRESULT {
    int32_t titleId = 0;
    int32_t successTextId = 0;
    int32_t failureTextId = 0;
    int32_t successScreen = -1;  // SCREEN_ADMIN, SCREEN_EQUIP or SCREEN_PORT
    int32_t failureScreen = -1;  // normally the page's own code
};

class CScreen : public QWidget {
public:
    CScreen();
    ~CScreen() override;
    CScreen(const CScreen&) = delete;
    CScreen& operator=(const CScreen&) = delete;

    // ---- What a page declares ----
    // Before the controls are made: a page whose layout depends on its data
    // computes it here (switchData and the arguments are set).
    virtual void PrepareLayout() {}
    // The page's size in pixels (called once the arguments are stored).
    virtual QSize PageSize() const = 0;
    // The controls, in creation and Tab order.
    virtual std::span<const ScreenControl> Controls() const { return {}; }
    // The row of the default UM_SETTING_DONE handling; null for pages
    // without a worker.
    virtual const SCREENRESULT* Result() const { return nullptr; }
    // The opener's further arguments (texts, path, mode), stored by pages
    // that take any; switchNode, port and switchData are set already.
    virtual void TakeArguments(const SCREENREQUEST&) {}
    // After the controls are made: fill them from switchData. false fails
    // the creation.
    virtual bool OnInitDialog() { return true; }
    // The page's drawing over the white background.
    virtual void Paint(QPainter&) {}
    // A click on a push button whose role is None.
    virtual void OnClicked(int32_t) {}
    // OK: false keeps the page as it is (the page has said why).
    virtual bool Validate() { return true; }
    // The page's requests, on the worker thread: from the snapshot and
    // switchData only. 1 when all succeeded and the page was not closed.
    virtual int32_t RunSetting(const ScreenSnapshot&) { return 0; }
    // UM_SETTING_DONE once the cancel state is clear and the switch still
    // active: by default the success or message page of Result().
    virtual void OnSettingDone(int32_t result);
    // Esc and the Cancel buttons: by default closes the setting frame.
    virtual void OnCancel();
    // Enter on the page (not on a button) does nothing.
    virtual void OnOK() {}
    // The page's switch is being removed (its requests are aborted already).
    virtual void OnSwitchLost() {}
    // First thing of OnClose (a page with a thread of its own joins it).
    virtual void OnClosing() {}
    // Another switch was removed while this page shows (the administrator
    // page repaints its table).
    virtual void OnSwitchListChanged() {}
    // A reflection began (null) or ended (node) while this page shows: true
    // when the page dealt with it, false to have the frame repainted.
    virtual bool OnSwitchStateChanged(L2SWITCHNODE*) { return false; }
    // A fan notification of the page's switch reached the user-interface
    // thread.
    virtual void OnEquipmentChanged() {}

    // ---- The base's operations ----
    // Creates the page as a child of the frame: controls, OnInitDialog, size.
    bool CreateScreen(CInlineFrame* parent);
    bool IsCreated() const { return created; }
    // OnClose has run (the page waits to be deleted).
    bool IsClosed() const { return closePosted; }
    // Focus to focusControl, else to the first control in Tab order, else
    // to the page; an edit's whole text is selected.
    void RestoreFocus();
    // A control got the focus: the frame scrolls it into view.
    void OnControlSetFocus(int32_t id);
    // Starts the worker once (1; also when it ran already); 0 with
    // ERR_REFLECT_THREAD_FAILED in errorCode when it cannot start.
    int32_t StartWorker();
    // WM_CLOSE: cancel and join the worker, hide, post UM_SCREEN_CLOSED.
    void OnClose();
    // Sets the cancel state and waits for the worker (nothing when none
    // runs). A page is deleted only after this: its RunSetting must not
    // outlive the page's own part.
    void StopWorker();
    bool IsCancelled() const { return cancelled.load(); }
    // Runs the steps in order while the page is not closing and each one
    // succeeds: 1 when all ran and succeeded and the page is not closing.
    int32_t RunSteps(std::initializer_list<std::function<int()>> steps) const;
    int32_t RunSteps(std::span<const std::function<int()>> steps) const;
    // Starts the worker as OK does once the buttons are handled: a worker
    // that cannot start goes to the message page with its failure.
    void ApplyChange();
    // The page's switch is among the application's active nodes.
    bool IsSwitchActive() const;
    // The success page (result 1) or the message page for the row.
    void ShowResult(const SCREENRESULT& row, int32_t result);
    // Back to the equipment page of the page's switch (Cancel, Esc of the
    // switch-wide pages).
    void GoToEquipPage();
    // The power conservation page of the page's switch.
    void GoToEconomyPage();
    // 100 ms after the page opens, a Tab as if pressed on control id: the
    // focus moves on from where it is to the next tab stop.
    void StartFocusTab(int32_t id);
    // Posts WM_CLOSE to the setting frame.
    void PostCloseFrame();
    // The values of every control of the table.
    ScreenSnapshot TakeSnapshot() const;
    // Enables or disables the Ok and Cancel buttons of the table.
    void EnableOkCancel(bool enable);
    void EnableAllButtons(bool enable);

    // A control of the table by id (null when it does not exist or is of
    // another kind).
    QWidget* Control(int32_t id) const;
    QPushButton* Button(int32_t id) const;
    CEdit2* Edit(int32_t id) const;
    CComboBox2* Combo(int32_t id) const;
    QAbstractButton* CheckButton(int32_t id) const;

    // The text of a string id in the user-interface language.
    static std::string Str(int32_t id);
    // A page heading: bold 16-point title at (x, y), a black line below it
    // from x to clientWidth - x.
    static void DrawTitle(QPainter& painter, const std::string& title, int x, int y,
                          int clientWidth);
    void DrawTitle(QPainter& painter, const std::string& title, int x, int y) const;
    // Table background: a 25-pixel header row and rowCount 22-pixel rows.
    static void DrawTableGrid(QPainter& painter, int x, int y, int rowCount,
                              std::span<const uint16_t> widths, int headerMode);

    // Tests only: called first on every page's worker thread (a pause there
    // widens the time between StartWorker and the worker's first step).
    inline static void (*workerStartHook)() = nullptr;
    // Tests only: called on the worker thread once RunSetting has returned,
    // right before the frame becomes idle again (the moment the work ends).
    inline static void (*workerEndHook)() = nullptr;

    // ---- Fields ----
    int32_t errorCode = 0;
    std::string errorText;
    L2SWITCHNODE* switchNode = nullptr;  // not owned
    int32_t port = -1;
    QObject* ownerWnd = nullptr;  // receives UM_SCREEN_CLOSED
    SWITCHDATA switchData;        // the copy taken when the page opened
    QWidget* focusControl = nullptr;
    CInlineFrame* frame = nullptr;  // the setting frame hosting the page
    // The worker's failure: the switch node's error as the worker saw it.
    ERRORINFO workerError;
    // The page font (10-point "MS UI Gothic") and the window's default font.
    QFont pageFont;
    QFont defaultFont;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab cycle through the page's tab-stop controls in table
    // order, as in a dialog.
    bool focusNextPrevChild(bool next) override;
    // The tab stops before a control in the order; -1 for no control.
    int StopsBefore(const QWidget* widget) const;
    // The controls that take the focus by Tab (tab stop, shown, enabled), in
    // table order.
    std::vector<QWidget*> TabStops() const;
    bool IsTabStop(int32_t id) const;

private:
    void WorkerThreadProc();
    void HandleSettingDone(int32_t result);
    bool CreateControls();
    void OnButtonClicked(const ScreenControl& row);

    std::map<int32_t, QWidget*> controls;
    std::map<int32_t, ScreenControl> rows;
    std::vector<int32_t> tabOrder;  // ids of the table, in order
    std::thread workerThread;
    bool workerStarted = false;
    bool created = false;
    bool closePosted = false;  // UM_SCREEN_CLOSED goes once
    std::atomic<bool> cancelled{false};
    ScreenSnapshot snapshot;
};

// The frame's idle flag as the pages see it (1 when there is no frame).
int32_t SettingFrameIdle(const CInlineFrame* frame);
