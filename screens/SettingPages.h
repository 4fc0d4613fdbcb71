#pragma once
// The page layer's side of the application: the setting frame and the
// opening, showing, closing and deleting of pages, installed into
// theApp.settingPages by InstallSettingPages. User-interface thread, except
// IsIdle and OnSwitchEquipmentChanged.

#include "app/SettingPages.h"

#include <atomic>

class CInlineFrame;
class CNorvelApp;

class CSettingPages : public ISettingPages {
public:
    explicit CSettingPages(CNorvelApp& app);
    ~CSettingPages() override;

    int32_t Open(const SCREENREQUEST& request) override;
    int32_t OpenScreen(CScreen* page) override;
    void OnScreenClosed(CScreen* page) override;
    int32_t ClosePageOf(L2SWITCHNODE* node, int32_t explicitRemoval) override;
    void CreateFrame(QWidget* parent) override;
    int32_t IsIdle() const override;
    int32_t IsCursorOutsideFrame() const override;
    bool RestoreFocus() override;
    void Redraw() override;
    void OnSwitchStateChanged(L2SWITCHNODE* node) override;
    void OnSwitchEquipmentChanged(L2SWITCHNODE* node) override;
    void CloseVisibleFrame() override;
    void DeleteAllPages() override;

    // The frame (null before CreateFrame); it is a child of its parent and
    // goes with it.
    CInlineFrame* Frame() const { return frame; }
    // The frame's page, null when none is hosted.
    CScreen* ShownPage() const;

private:
    CNorvelApp& app;
    CInlineFrame* frame = nullptr;
    // The frame as other threads may post to it.
    std::atomic<CInlineFrame*> postTarget{nullptr};
};

// Makes the application's setting pages (once) and installs them.
void InstallSettingPages(CNorvelApp& app);
// The installed pages' object, null before InstallSettingPages.
CSettingPages* SettingPages();
