// The application's window coordination on the top page: the active-node
// lookup, the posts to the view, the popup's showing and hiding, the keyboard
// focus ring across the two top-page dialogs, and the setting frame's part in
// them. User-interface thread, except OnSwitchEquipmentChanged.
//
// The setting frame is not built yet: until it is, there is no frame window,
// so the cursor is always outside it, the idle flag is the application's
// stand-in (settingFrameIdle) and the frame's refreshes have nothing to
// repaint.

#include "app/App.h"
#include "app/UserMessages.h"
#include "mainwnd/L2SwitchDlg.h"
#include "mainwnd/PopupDlg.h"
#include "mainwnd/PopupKinds.h"
#include "mainwnd/ToppageBottomDlg.h"
#include "mainwnd/ToppageTopDlg.h"
#include "platform/PostMessage.h"
#include "switch/L2SwitchNode.h"

#include <QWidget>

void CNorvelApp::CreateChildWindows()
{
    if (!popup && popupParent)
        popup = new CPopupDlg(popupParent);
}

L2SWITCHNODE* CNorvelApp::GetActiveNode(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(switchNodes.size()))
        return nullptr;
    L2SWITCHNODE* node = switchNodes[static_cast<size_t>(index)];
    return (node && node->active.load() != 0) ? node : nullptr;
}

CL2SwitchDlg* CNorvelApp::GetActiveNodeIcon(int32_t index) const
{
    L2SWITCHNODE* node = GetActiveNode(index);
    return node ? node->iconDlg : nullptr;
}

void CNorvelApp::PostReload()
{
    platform::PostMessage(view.load(), UM_RELOAD);
}

void CNorvelApp::PostShowAllIcons()
{
    platform::PostMessage(view.load(), UM_SHOW_ALL_ICONS);
}

void CNorvelApp::PostShowAllDetails()
{
    platform::PostMessage(view.load(), UM_SHOW_ALL_DETAILS);
}

void CNorvelApp::PostSettingFrameExtent(int32_t x, int32_t y)
{
    platform::PostMessage(view.load(), UM_SETTING_FRAME_EXTENT, static_cast<uintptr_t>(x),
                          static_cast<intptr_t>(y));
}

int32_t CNorvelApp::ShowPopup(int32_t show, int32_t kind, L2SWITCHNODE* node, int32_t index,
                              const QRect& anchor)
{
    const bool same = popupKind == kind && popupNode == node && popupIndex == index &&
                      popupAnchor == anchor;
    if (show == 1) {
        if (popupShown == 1 && same)
            return 1;
        popupShown = 1;
        popupKind = kind;
        popupNode = node;
        popupIndex = index;
        popupAnchor = anchor;
        if (popup) {
            popup->raise();
            popup->show();
            popup->SetContent(kind, node, index);
            // 10 pixels right of and below the anchor's top-right corner, not
            // clamped to the screen or the top dialog.
            const QPoint corner(anchor.x() + anchor.width() + 10, anchor.y() + 10);
            QWidget* parent = popup->parentWidget();
            popup->move(parent ? parent->mapFromGlobal(corner) : corner);
            popup->update();
        }
        return 1;
    }
    if (!same)
        return 1;  // a hide request for another popup than the shown one
    popupKind = POPUP_NONE;
    popupShown = 0;
    popupNode = nullptr;
    popupIndex = -1;
    popupAnchor = QRect();
    if (popup) {
        popup->close();
        popup->ResetTarget();
    }
    return 1;
}

int32_t CNorvelApp::IsCursorOutsideSettingFrame()
{
    // No setting frame window: the cursor is outside it.
    return 1;
}

void CNorvelApp::RestoreFocus()
{
    // A shown setting page would take the focus first; there is none yet.
    if (focusPosition == FOCUS_VIEW_ALL_DETAIL || focusPosition == FOCUS_VIEW_ALL_ICONS) {
        if (auto* top = dynamic_cast<CToppageTopDlg*>(topDialog))
            top->RestoreFocus();
    } else if (focusPosition == FOCUS_RELOAD || focusPosition == FOCUS_CLOSE) {
        if (auto* bottom = dynamic_cast<CToppageBottomDlg*>(bottomDialog))
            bottom->RestoreFocus();
    }
}

void CNorvelApp::RedrawSettingFrame()
{
    // Nothing to repaint without a setting frame window.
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

void CNorvelApp::SetFocusPosition(int32_t position)
{
    PostFocusButton(*this, position);
    focusPosition = position;
}

void CNorvelApp::OnRefocusTopPage()
{
    PostFocusButton(*this, focusPosition);
}

int32_t CNorvelApp::OnSwitchEquipmentChanged(L2SWITCHNODE* node)
{
    // The equipment page's repaint belongs to the setting frame (not built).
    // This runs on the receive-dispatch thread: the popup's target is read
    // under the popup's own lock, and the popup is only posted to.
    if (CPopupDlg* shown = popup) {
        if (shown->GetKind() == POPUP_SWITCH && shown->GetNode() == node)
            platform::PostMessage(shown, UM_POPUP_REFRESH);
    }
    return 1;
}

int32_t CNorvelApp::OnSwitchStateChanged(L2SWITCHNODE*)
{
    // Only a shown setting page is refreshed here; there is none yet.
    return 1;
}

int32_t CNorvelApp::IsSettingFrameIdle() const
{
    return settingFrameIdle.load();
}
