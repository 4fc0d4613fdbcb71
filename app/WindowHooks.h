#pragma once
// What the application object asks of its windows: the popup, the setting
// frame, the top page's keyboard focus and the configuration-failed dialog.
// The window layer implements it (mainwnd/WindowCoordination.h) and installs
// it with CNorvelApp::InstallWindows; the application's members of the same
// names forward to it. User-interface thread, except OnSwitchEquipmentChanged
// (receive-dispatch thread, only posts).

#include <QRect>

#include <cstdint>
#include <list>
#include <string>

class L2SWITCHNODE;

class IAppWindows {
public:
    virtual void CreateChildWindows() = 0;
    virtual int32_t ShowPopup(int32_t show, int32_t kind, L2SWITCHNODE* node, int32_t index,
                              const QRect& anchor) = 0;
    virtual int32_t IsCursorOutsideSettingFrame() = 0;
    virtual void RestoreFocus() = 0;
    virtual void RedrawSettingFrame() = 0;
    virtual void SetFocusPosition(int32_t position) = 0;
    virtual void OnRefocusTopPage() = 0;
    virtual int32_t OnSwitchEquipmentChanged(L2SWITCHNODE* node) = 0;
    virtual int32_t OnSwitchStateChanged(L2SWITCHNODE* node) = 0;
    virtual int32_t IsSettingFrameIdle() const = 0;
    virtual void ShowConfigFailedDialog(std::string macText,
                                        const std::list<std::string>* failedCommands) = 0;

protected:
    ~IAppWindows() = default;
};
