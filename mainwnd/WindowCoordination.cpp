// The window layer's side of the application's window coordination: the
// popup's showing and hiding, the keyboard focus ring across the two top-page
// dialogs, the setting frame's part in them (through theApp.settingPages,
// which the page layer installs) and the configuration-failed dialog. Without
// setting pages the cursor is always outside the frame, the program is idle
// and there is no frame to repaint.

#include "mainwnd/WindowCoordination.h"

#include "app/App.h"
#include "mainwnd/ConfigErrDlg.h"
#include "platform/UserMessages.h"
#include "mainwnd/L2SwitchDlg.h"
#include "mainwnd/PointerTracker.h"
#include "mainwnd/PopupDlg.h"
#include "app/PopupKinds.h"
#include "mainwnd/ToppageBottomDlg.h"
#include "mainwnd/ToppageTopDlg.h"
#include "platform/PostMessage.h"
#include "switch/L2SwitchNode.h"

#include <QWidget>

void CWindowCoordination::CreateChildWindows()
{
    if (theApp.settingPages && theApp.settingFrameParent)
        theApp.settingPages.load()->CreateFrame(theApp.settingFrameParent);
    if (!theApp.popup && theApp.popupParent)
        theApp.popup = new CPopupDlg(theApp.popupParent);
}

int32_t CWindowCoordination::ShowPopup(int32_t show, int32_t kind, L2SWITCHNODE* node,
                                       int32_t index, const QRect& anchor)
{
    CNorvelApp& app = theApp;
    const bool same = app.popupKind == kind && app.popupNode == node && app.popupIndex == index &&
                      app.popupAnchor == anchor;
    if (show == 1) {
        if (app.popupShown == 1 && same)
            return 1;
        app.popupShown = 1;
        app.popupKind = kind;
        app.popupNode = node;
        app.popupIndex = index;
        app.popupAnchor = anchor;
        if (app.popup) {
            app.popup->raise();
            app.popup->show();
            app.popup->SetContent(kind, node, index);
            // 10 pixels right of and below the anchor's top-right corner, not
            // clamped to the screen or the top dialog.
            const QPoint corner(anchor.x() + anchor.width() + 10, anchor.y() + 10);
            QWidget* parent = app.popup->parentWidget();
            app.popup->move(parent ? parent->mapFromGlobal(corner) : corner);
            app.popup->update();
        }
        return 1;
    }
    if (!same)
        return 1;  // a hide request for another popup than the shown one
    app.popupKind = POPUP_NONE;
    app.popupShown = 0;
    app.popupNode = nullptr;
    app.popupIndex = -1;
    app.popupAnchor = QRect();
    if (app.popup) {
        app.popup->close();
        app.popup->ResetTarget();
    }
    return 1;
}

int32_t CWindowCoordination::IsCursorOutsideSettingFrame()
{
    return theApp.settingPages ? theApp.settingPages.load()->IsCursorOutsideFrame() : 1;
}

void CWindowCoordination::RestoreFocus()
{
    // A page shown in the setting frame takes the focus first.
    if (theApp.settingPages && theApp.settingPages.load()->RestoreFocus())
        return;
    const int32_t position = theApp.focusPosition;
    if (position == CNorvelApp::FOCUS_VIEW_ALL_DETAIL ||
        position == CNorvelApp::FOCUS_VIEW_ALL_ICONS) {
        if (auto* top = dynamic_cast<CToppageTopDlg*>(theApp.topDialog))
            top->RestoreFocus();
    } else if (position == CNorvelApp::FOCUS_RELOAD || position == CNorvelApp::FOCUS_CLOSE) {
        if (auto* bottom = dynamic_cast<CToppageBottomDlg*>(theApp.bottomDialog))
            bottom->RestoreFocus();
    }
}

void CWindowCoordination::RedrawSettingFrame()
{
    if (theApp.settingPages)
        theApp.settingPages.load()->Redraw();
}

namespace {

// UM_FOCUS_BUTTON for a focus position: the dialog that holds the button and
// the button's index in it.
void PostFocusButton(CNorvelApp& app, int32_t position)
{
    switch (position) {
    case CNorvelApp::FOCUS_VIEW_ALL_DETAIL:
    case CNorvelApp::FOCUS_VIEW_ALL_ICONS:
        platform::PostMessage(app.topDialog, UM_FOCUS_BUTTON,
                              static_cast<uintptr_t>(position - CNorvelApp::FOCUS_VIEW_ALL_DETAIL));
        break;
    case CNorvelApp::FOCUS_RELOAD:
    case CNorvelApp::FOCUS_CLOSE:
        platform::PostMessage(app.bottomDialog, UM_FOCUS_BUTTON,
                              static_cast<uintptr_t>(position - CNorvelApp::FOCUS_RELOAD));
        break;
    default:
        break;
    }
}

}  // namespace

void CWindowCoordination::SetFocusPosition(int32_t position)
{
    PostFocusButton(theApp, position);
    theApp.focusPosition = position;
}

void CWindowCoordination::OnRefocusTopPage()
{
    PostFocusButton(theApp, theApp.focusPosition);
}

int32_t CWindowCoordination::OnSwitchEquipmentChanged(L2SWITCHNODE* node)
{
    // This runs on the capture thread: the equipment page and the
    // popup are only posted to; the popup's target is read under the popup's
    // own lock.
    if (theApp.settingPages)
        theApp.settingPages.load()->OnSwitchEquipmentChanged(node);
    if (CPopupDlg* shown = theApp.popup) {
        if (shown->GetKind() == POPUP_SWITCH && shown->GetNode() == node)
            platform::PostMessage(shown, UM_POPUP_REFRESH);
    }
    return 1;
}

int32_t CWindowCoordination::OnSwitchStateChanged(L2SWITCHNODE* node)
{
    if (theApp.settingPages)
        theApp.settingPages.load()->OnSwitchStateChanged(node);
    return 1;
}

int32_t CWindowCoordination::IsSettingFrameIdle() const
{
    return theApp.settingPages ? theApp.settingPages.load()->IsIdle() : 1;
}

void CWindowCoordination::ShowConfigFailedDialog(std::string macText,
                                                 const std::list<std::string>* failedCommands)
{
    CConfigErrDlg dialog(theApp.mainWindow);
    // Re-entered, not waited for, when a second dialog opens from this one's
    // loop: the lock is recursive and only this thread shows the dialog.
    platform::Lock guard(theApp.configErrorDialogLock);
    dialog.macText = std::move(macText);
    dialog.logPath = CNorvelApp::GetErrorLogPath();
    if (failedCommands)
        dialog.failedSettings.assign(failedCommands->begin(), failedCommands->end());
    dialog.exec();
}

void InstallWindowCoordination()
{
    static CWindowCoordination coordination;
    theApp.InstallWindows(&coordination);
    // The hover checks and the setting frame's cursor test read the pointer
    // from the windows' own events.
    CPointerTracker::Track();
}
