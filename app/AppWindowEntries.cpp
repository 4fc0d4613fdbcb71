// The application's window coordination as the rest of the program calls it:
// the active-node lookup and the posts to the view here, everything that
// touches a window through the installed IAppWindows.

#include "app/App.h"
#include "app/ConfigData.h"
#include "platform/PostMessage.h"
#include "platform/UserMessages.h"
#include "switch/L2SwitchNode.h"
#include "switch/SwitchData.h"

#include <cstring>

// Out-of-range indexes, empty list entries and nodes whose active flag is 0 all give null, so
// callers can walk the list by index with a null test alone.
L2SWITCHNODE* CNorvelApp::GetActiveNode(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(switchNodes.size()))
        return nullptr;
    L2SWITCHNODE* node = switchNodes[static_cast<size_t>(index)];
    return (node && node->active.load() != 0) ? node : nullptr;
}

// Null also comes back for an active node whose iconDlg is not set, so null alone does not mean
// that the node is inactive.
CL2SwitchDlg* CNorvelApp::GetActiveNodeIcon(int32_t index) const
{
    L2SWITCHNODE* node = GetActiveNode(index);
    return node ? node->iconDlg : nullptr;
}

L2SWITCHNODE* CNorvelApp::FindRegisteredNode(const uint8_t* mac)
{
    for (int32_t i = 0; i < static_cast<int32_t>(switchNodes.size()); ++i) {
        L2SWITCHNODE* node = GetActiveNode(i);
        if (!node || !node->data || std::memcmp(node->data->macAddress, mac, MAC_ADDRESS_SIZE) != 0)
            continue;
        const int32_t model = node->data->modelCode;
        // The first active node with this address decides the result: an unsupported model ends
        // the search instead of trying later entries.
        if (model != MODEL_8PORT && model != MODEL_24PORT)
            return nullptr;
        // Until registration binds it, the node works on a record of its
        // own that the binding deletes.
        platform::Lock lock(configLock);
        // Compares pointers, not contents: only a node working on the very record that configData
        // holds counts as registered.
        return configData.FindSwitch(mac) == node->data ? node : nullptr;
    }
    return nullptr;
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
    // Both coordinates travel as pointer-sized message arguments; a negative x becomes a large
    // unsigned value, and narrowing it to int32_t gives the original number back.
    platform::PostMessage(view.load(), UM_SETTING_FRAME_EXTENT, static_cast<uintptr_t>(x),
                          static_cast<intptr_t>(y));
}

void CNorvelApp::CreateChildWindows()
{
    // windows is loaded once into a local, so the null test and the call use the same pointer even
    // if the member changes between them. With none installed the call does nothing.
    if (IAppWindows* w = windows.load())
        w->CreateChildWindows();
}

int32_t CNorvelApp::ShowPopup(int32_t show, int32_t kind, L2SWITCHNODE* node, int32_t index,
                              const QRect& anchor)
{
    IAppWindows* w = windows.load();
    // 1 is the answer when no windows are installed, as in the other forwarding methods here that
    // return a value.
    return w ? w->ShowPopup(show, kind, node, index, anchor) : 1;
}

int32_t CNorvelApp::IsCursorOutsideSettingFrame()
{
    IAppWindows* w = windows.load();
    return w ? w->IsCursorOutsideSettingFrame() : 1;
}

void CNorvelApp::RestoreFocus()
{
    if (IAppWindows* w = windows.load())
        w->RestoreFocus();
}

void CNorvelApp::RedrawSettingFrame()
{
    if (IAppWindows* w = windows.load())
        w->RedrawSettingFrame();
}

void CNorvelApp::SetFocusPosition(int32_t position)
{
    if (IAppWindows* w = windows.load())
        w->SetFocusPosition(position);
    // Recorded even with no windows installed; during the call above the field still holds the
    // previous position.
    focusPosition = position;
}

void CNorvelApp::OnRefocusTopPage()
{
    if (IAppWindows* w = windows.load())
        w->OnRefocusTopPage();
}

int32_t CNorvelApp::OnSwitchEquipmentChanged(L2SWITCHNODE* node)
{
    IAppWindows* w = windows.load();
    return w ? w->OnSwitchEquipmentChanged(node) : 1;
}

int32_t CNorvelApp::OnSwitchStateChanged(L2SWITCHNODE* node)
{
    IAppWindows* w = windows.load();
    return w ? w->OnSwitchStateChanged(node) : 1;
}

int32_t CNorvelApp::IsSettingFrameIdle() const
{
    IAppWindows* w = windows.load();
    return w ? w->IsSettingFrameIdle() : 1;
}

void CNorvelApp::ShowConfigFailedDialog(std::string macText,
                                        const std::list<std::string>* failedCommands)
{
    if (IAppWindows* w = windows.load())
        w->ShowConfigFailedDialog(std::move(macText), failedCommands);
}
