#pragma once
// The window layer's side of the application's window coordination: the
// popup, the setting frame's part, the top page's focus ring and the
// configuration-failed dialog, over theApp's window members.
// User-interface thread, except OnSwitchEquipmentChanged (receive-dispatch
// thread, only posts).

#include "app/WindowHooks.h"

class CWindowCoordination final : public IAppWindows {
public:
    void CreateChildWindows() override;
    int32_t ShowPopup(int32_t show, int32_t kind, L2SWITCHNODE* node, int32_t index,
                      const QRect& anchor) override;
    int32_t IsCursorOutsideSettingFrame() override;
    void RestoreFocus() override;
    void RedrawSettingFrame() override;
    void SetFocusPosition(int32_t position) override;
    void OnRefocusTopPage() override;
    int32_t OnSwitchEquipmentChanged(L2SWITCHNODE* node) override;
    int32_t OnSwitchStateChanged(L2SWITCHNODE* node) override;
    int32_t IsSettingFrameIdle() const override;
    void ShowConfigFailedDialog(std::string macText,
                                const std::list<std::string>* failedCommands) override;
};

// Installs the one coordination object in theApp; the program's start calls
// it before the application's start-up runs (and window tests do).
void InstallWindowCoordination();
