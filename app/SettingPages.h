#pragma once
// The application's view of the setting frame and its pages. The pages are
// windows and live above the application core: the page layer implements
// this interface and installs it in CNorvelApp::settingPages at start-up, so
// that the openers, the removal of a switch and the window coordination reach
// the pages without the core knowing a page class. Every call is made on the
// user-interface thread unless it says otherwise.

#include <array>
#include <cstdint>
#include <string>

class CScreen;
class L2SWITCHNODE;
class QWidget;

// Next-screen codes: the page a result page's button reopens. Any value
// outside 0 to 16 acts as SCREEN_NONE (the button closes the setting frame).
enum : int32_t {
    SCREEN_NONE = -1,
    SCREEN_ADMIN = 0,
    SCREEN_ADMIN_CONTROL = 1,
    SCREEN_ADMIN_SAVE_CONFIG = 2,
    SCREEN_ADMIN_LOAD_CONFIG = 3,
    SCREEN_EQUIP = 4,
    SCREEN_NAME = 5,
    SCREEN_FIRM_UPDATE = 6,
    SCREEN_ECONOMY = 7,
    SCREEN_COMMON = 8,
    SCREEN_MIRROR = 9,
    SCREEN_VLAN_ID = 10,
    SCREEN_PORT = 11,
    SCREEN_BASE = 12,
    SCREEN_QOS = 13,
    SCREEN_VLAN = 14,
    SCREEN_MULTI_VLAN = 15,
    SCREEN_FRAME_COUNTER = 16,
};

// Pages without a next-screen code of their own (reached only from other
// pages with an argument, or the result pages).
enum : int32_t {
    PAGE_FIRM_UPDATING = 17,
    PAGE_ECONOMY_CHANGE = 18,
    PAGE_3SECOND_WAIT = 19,
    PAGE_MESSAGE = 20,
    PAGE_REBOOT = 21,
    PAGE_KIND_COUNT = 22,
};

// What an opener asks for: the page (a next-screen code 0 to 16 or one of the
// PAGE_ kinds) and the arguments the page stores.
struct SCREENREQUEST {
    int32_t page = SCREEN_NONE;
    L2SWITCHNODE* node = nullptr;  // null: a page without a switch
    int32_t port = -1;             // 0-based port of a per-port page, else -1
    int32_t nextScreen = SCREEN_NONE;
    std::string title;
    std::array<std::string, 4> lines;  // result pages' texts (reboot: lines[0])
    std::string path;                  // firmware file of the transfer page
    int32_t mode = 0;                  // power mode of the confirmation page
};

class ISettingPages {
public:
    virtual ~ISettingPages() = default;
    // One opener: nothing while the frame is busy (returns 1), the frame
    // closed for a switch that is no longer active (returns 0), else the
    // page made and shown. 0 leaves the failure in theApp.lastError.
    virtual int32_t Open(const SCREENREQUEST& request) = 0;
    // Shows a page made by an opener in the setting frame.
    virtual int32_t OpenScreen(CScreen* page) = 0;
    // UM_SCREEN_CLOSED: deletes a closed page (closing the frame when it
    // hosted it); a page that is not in theApp.screens is ignored.
    virtual void OnScreenClosed(CScreen* page) = 0;
    // A switch is being removed: closes the page working on it ("Lost switch
    // hub." unless explicit), joining its threads. 1 when such a page was
    // shown in a visible frame.
    virtual int32_t ClosePageOf(L2SWITCHNODE* node, int32_t explicitRemoval) = 0;
    // Creates the (hidden) setting frame as a child of parent, once.
    virtual void CreateFrame(QWidget* parent) = 0;
    // 0 while a page's worker or a firmware update runs. Any thread.
    virtual int32_t IsIdle() const = 0;
    virtual int32_t IsCursorOutsideFrame() const = 0;
    // Gives the keyboard focus to the shown page: false when no page shows.
    virtual bool RestoreFocus() = 0;
    virtual void Redraw() = 0;
    // The start (null) or end (node) of a reflection.
    virtual void OnSwitchStateChanged(L2SWITCHNODE* node) = 0;
    // A fan notification: any thread, only posts.
    virtual void OnSwitchEquipmentChanged(L2SWITCHNODE* node) = 0;
    // The network is stopping: a visible frame is closed.
    virtual void CloseVisibleFrame() = 0;
    // Program end: every page left in theApp.screens is deleted.
    virtual void DeleteAllPages() = 0;
};
