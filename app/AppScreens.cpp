// The page openers: one-line entry points that hand a request to the setting
// pages installed in settingPages. User-interface thread.

#include "app/App.h"

namespace {

// Result and error contract of the openers built on this: with no setting pages installed it
// returns 0 and leaves ERR_SCREEN_CREATE_FAILED in lastError, otherwise it returns whatever Open
// returns. The request is a temporary or a local of the opener, so it is gone once the opener
// returns; what a page needs later has to be taken from it during Open.
int32_t OpenPage(CNorvelApp& app, SCREENREQUEST&& request)
{
    if (!app.settingPages) {
        app.lastError = ERRORINFO{ERR_SCREEN_CREATE_FAILED, ""};
        return 0;
    }
    return app.settingPages.load()->Open(request);
}

// Builds the part of a request that the openers share. Left-out arguments mean no switch (null)
// and no port (-1). It returns by value so that an opener can add a path, mode or texts before
// handing the request on.
SCREENREQUEST Page(int32_t page, L2SWITCHNODE* sw = nullptr, int32_t port = -1)
{
    SCREENREQUEST request;
    request.page = page;
    request.node = sw;
    request.port = port;
    return request;
}

}  // namespace

// Not tied to a switch: the request goes out with a null node and port -1.
int32_t CNorvelApp::OpenAdminScreen()
{
    return OpenPage(*this, Page(SCREEN_ADMIN));
}
int32_t CNorvelApp::OpenAdminControlScreen()
{
    return OpenPage(*this, Page(SCREEN_ADMIN_CONTROL));
}
int32_t CNorvelApp::OpenAdminSaveConfigScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_ADMIN_SAVE_CONFIG, sw));
}
int32_t CNorvelApp::OpenAdminLoadConfigScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_ADMIN_LOAD_CONFIG, sw));
}
int32_t CNorvelApp::OpenSwitchEquipScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_EQUIP, sw));
}
int32_t CNorvelApp::OpenSwitchNameScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_NAME, sw));
}
int32_t CNorvelApp::OpenSwitchFirmUpdateScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_FIRM_UPDATE, sw));
}
int32_t CNorvelApp::OpenSwitchFirmUpdatingScreen(L2SWITCHNODE* sw, const std::string& firmwarePath)
{
    SCREENREQUEST request = Page(PAGE_FIRM_UPDATING, sw);
    request.path = firmwarePath;
    // std::move only lets the named local bind to OpenPage's rvalue parameter; it moves no content
    // itself, so the path set above reaches Open intact.
    return OpenPage(*this, std::move(request));
}
int32_t CNorvelApp::OpenSwitchEconomyScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_ECONOMY, sw));
}
int32_t CNorvelApp::OpenSwitchEconomyChangeScreen(L2SWITCHNODE* sw, int32_t mode)
{
    SCREENREQUEST request = Page(PAGE_ECONOMY_CHANGE, sw);
    // The mode is passed on as given, without a range check here.
    request.mode = mode;
    return OpenPage(*this, std::move(request));
}
int32_t CNorvelApp::OpenSwitchCommonScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_COMMON, sw));
}
int32_t CNorvelApp::OpenSwitchMirrorScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_MIRROR, sw));
}
int32_t CNorvelApp::OpenSwitchVlanIDScreen(L2SWITCHNODE* sw)
{
    return OpenPage(*this, Page(SCREEN_VLAN_ID, sw));
}
// Neither sw nor port is checked on the way: a null switch or an out-of-range port reaches Open
// unchanged.
int32_t CNorvelApp::OpenSwitchPortScreen(L2SWITCHNODE* sw, int32_t port)
{
    return OpenPage(*this, Page(SCREEN_PORT, sw, port));
}
int32_t CNorvelApp::OpenSwitchBaseScreen(L2SWITCHNODE* sw, int32_t port)
{
    return OpenPage(*this, Page(SCREEN_BASE, sw, port));
}
int32_t CNorvelApp::OpenSwitchQoSScreen(L2SWITCHNODE* sw, int32_t port)
{
    return OpenPage(*this, Page(SCREEN_QOS, sw, port));
}
int32_t CNorvelApp::OpenSwitchVlanScreen(L2SWITCHNODE* sw, int32_t port)
{
    return OpenPage(*this, Page(SCREEN_VLAN, sw, port));
}
int32_t CNorvelApp::OpenSwitchMultiVlanScreen(L2SWITCHNODE* sw, int32_t port)
{
    return OpenPage(*this, Page(SCREEN_MULTI_VLAN, sw, port));
}
int32_t CNorvelApp::OpenSwitchFrameCounterScreen(L2SWITCHNODE* sw, int32_t port)
{
    return OpenPage(*this, Page(SCREEN_FRAME_COUNTER, sw, port));
}

int32_t CNorvelApp::OpenSwitch3SecondWaitScreen(const std::string& title, const std::string& line1,
                                                const std::string& line2, const std::string& line3,
                                                L2SWITCHNODE* sw, int32_t port, int32_t nextScreen)
{
    SCREENREQUEST request = Page(PAGE_3SECOND_WAIT, sw, port);
    request.title = title;
    // This page takes three texts from the caller, so the fourth entry of lines is filled with an
    // empty one.
    request.lines = {line1, line2, line3, ""};
    request.nextScreen = nextScreen;
    return OpenPage(*this, std::move(request));
}

int32_t CNorvelApp::OpenSwitchMessageScreen(const std::string& title, const std::string& line1,
                                            const std::string& line2, const std::string& line3,
                                            const std::string& line4, L2SWITCHNODE* sw,
                                            int32_t port, int32_t nextScreen)
{
    SCREENREQUEST request = Page(PAGE_MESSAGE, sw, port);
    request.title = title;
    // Here the caller supplies all four entries, in display order line1 to line4.
    request.lines = {line1, line2, line3, line4};
    request.nextScreen = nextScreen;
    return OpenPage(*this, std::move(request));
}

int32_t CNorvelApp::OpenSwitchRebootScreen(const std::string& title, const std::string& text,
                                           L2SWITCHNODE* sw, int32_t port, int32_t nextScreen)
{
    SCREENREQUEST request = Page(PAGE_REBOOT, sw, port);
    request.title = title;
    // The single text becomes the first entry and the other three are set empty.
    request.lines = {text, "", "", ""};
    request.nextScreen = nextScreen;
    return OpenPage(*this, std::move(request));
}

// Takes a page object that already exists instead of a request. When no setting pages are
// installed it returns 0 without having touched page, which therefore stays as the caller left it.
int32_t CNorvelApp::OpenScreen(CScreen* page)
{
    if (!settingPages) {
        lastError = ERRORINFO{ERR_SCREEN_CREATE_FAILED, ""};
        return 0;
    }
    return settingPages.load()->OpenScreen(page);
}

void CNorvelApp::OnScreenClosed(CScreen* page)
{
    // Without installed pages the notification is dropped silently; unlike the openers, this
    // leaves lastError alone.
    if (settingPages)
        settingPages.load()->OnScreenClosed(page);
}
