#include "mainwnd/SwitchTileHooks.h"

#include "app/App.h"
#include "mainwnd/L2SwitchDlg.h"
#include "mainwnd/PopupDlg.h"
#include "switch/L2SwitchNode.h"

#include <new>

namespace {

QObject* MakeTile(L2SWITCHNODE* node)
{
    auto* tile = new (std::nothrow) CL2SwitchDlg(theApp.topDialog);
    if (!tile)
        return nullptr;
    tile->node = node;
    tile->view = theApp.view.load();
    node->iconDlg = tile;
    return tile;
}

void CreateTileWindow(L2SWITCHNODE* node)
{
    if (node->iconDlg)
        node->iconDlg->Create(theApp.topDialog);
}

void DestroyTile(L2SWITCHNODE* node)
{
    CL2SwitchDlg* tile = node->iconDlg;
    node->iconDlg = nullptr;
    if (!tile)
        return;
    // The node is deleted next; the tile may be running one of its own
    // handlers (a modal dialog's loop), so it goes when control is back in
    // the event loop, without its node.
    tile->Detach();
    tile->deleteLater();
}

void HidePopupOf(L2SWITCHNODE* node)
{
    CPopupDlg* popup = theApp.popup;
    if (!popup)
        return;
    if (popup->isVisible() && theApp.popupNode == node) {
        popup->SuspendMonitor(false);
        node->SignalAllWaiters();  // the monitor's request ends
        theApp.ShowPopup(0, theApp.popupKind, theApp.popupNode, theApp.popupIndex,
                         theApp.popupAnchor);
    }
    // The monitor can still be inside a request on this node after the popup
    // moved on to another switch; the node is deleted next, so wait until the
    // monitor has let go of it.
    popup->ReleaseNode(node);
}

// The page working on the switch is closed by the setting pages.
int32_t ClosePageOf(L2SWITCHNODE* node, int32_t explicitRemoval)
{
    return theApp.settingPages ? theApp.settingPages.load()->ClosePageOf(node, explicitRemoval) : 0;
}

}  // namespace

void InstallSwitchTileHooks()
{
    theApp.switchTileHooks.make = MakeTile;
    theApp.switchTileHooks.create = CreateTileWindow;
    theApp.switchTileHooks.destroy = DestroyTile;
    theApp.switchTileHooks.hidePopupOf = HidePopupOf;
    theApp.switchTileHooks.closePageOf = ClosePageOf;
    theApp.switchTileHooks.stopPopupMonitor = [] {
        if (theApp.popup)
            theApp.popup->StopMonitor();
    };
}
