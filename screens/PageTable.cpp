/*
 * Holds two constant tables, each searched from the top by its key. One pairs a page kind with a
 * factory that constructs the page and hands its ownership to the caller; the other pairs a
 * next-screen code with the application's opener, which receives the switch and port. A key
 * without a row yields null or false and has no other effect. The PAGE_ kinds have a factory but
 * no opener row, so a next-screen code cannot lead to them.
 */
#include "screens/PageTable.h"

#include "app/App.h"
#include "screens/ResultPages.h"
#include "screens/ScreenAdmin.h"
#include "screens/ScreenAdminControl.h"
#include "screens/ScreenAdminLoadConfig.h"
#include "screens/ScreenAdminSaveConfig.h"
#include "screens/ScreenSwitchBase.h"
#include "screens/ScreenSwitchCommon.h"
#include "screens/ScreenSwitchEconomy.h"
#include "screens/ScreenSwitchEconomyChange.h"
#include "screens/ScreenSwitchEquip.h"
#include "screens/ScreenSwitchFirmUpdate.h"
#include "screens/ScreenSwitchFirmUpdating.h"
#include "screens/ScreenSwitchFrameCounter.h"
#include "screens/ScreenSwitchMirror.h"
#include "screens/ScreenSwitchMultiVlan.h"
#include "screens/ScreenSwitchName.h"
#include "screens/ScreenSwitchPort.h"
#include "screens/ScreenSwitchQoS.h"
#include "screens/ScreenSwitchVlan.h"
#include "screens/ScreenSwitchVlanID.h"

namespace {

// One row per page class, by kind.
constexpr PAGEROW kPages[] = {
    {SCREEN_ADMIN, &MakePage<CScreenAdmin>},
    {SCREEN_ADMIN_CONTROL, &MakePage<CScreenAdminControl>},
    {SCREEN_ADMIN_SAVE_CONFIG, &MakePage<CScreenAdminSaveConfig>},
    {SCREEN_ADMIN_LOAD_CONFIG, &MakePage<CScreenAdminLoadConfig>},
    {SCREEN_EQUIP, &MakePage<CScreenSwitchEquip>},
    {SCREEN_NAME, &MakePage<CScreenSwitchName>},
    {SCREEN_FIRM_UPDATE, &MakePage<CScreenSwitchFirmUpdate>},
    {PAGE_FIRM_UPDATING, &MakePage<CScreenSwitchFirmUpdating>},
    {SCREEN_ECONOMY, &MakePage<CScreenSwitchEconomy>},
    {PAGE_ECONOMY_CHANGE, &MakePage<CScreenSwitchEconomyChange>},
    {SCREEN_COMMON, &MakePage<CScreenSwitchCommon>},
    {SCREEN_MIRROR, &MakePage<CScreenSwitchMirror>},
    {SCREEN_VLAN_ID, &MakePage<CScreenSwitchVlanID>},
    {SCREEN_PORT, &MakePage<CScreenSwitchPort>},
    {SCREEN_BASE, &MakePage<CScreenSwitchBase>},
    {SCREEN_QOS, &MakePage<CScreenSwitchQoS>},
    {SCREEN_VLAN, &MakePage<CScreenSwitchVlan>},
    {SCREEN_MULTI_VLAN, &MakePage<CScreenSwitchMultiVlan>},
    {SCREEN_FRAME_COUNTER, &MakePage<CScreenSwitchFrameCounter>},
    {PAGE_3SECOND_WAIT, &MakePage<CScreenSwitch3SecondWait>},
    {PAGE_MESSAGE, &MakePage<CScreenSwitchMessage>},
    {PAGE_REBOOT, &MakePage<CScreenSwitchReboot>},
};

// The opener of each next-screen code.
struct NEXTSCREENROW {
    // Matched by equality, not used as an index, so the rows may stand in any order; of two rows
    // with the same code only the first would be reached.
    int32_t code;
    // One signature for every row lets captureless lambdas be stored as plain function pointers; a
    // row leaves the parameters its opener does not take unnamed.
    int32_t (*open)(L2SWITCHNODE* node, int32_t port);
};

// The first two openers take neither argument, those up to SCREEN_VLAN_ID take the switch, and
// those from SCREEN_PORT on take the port as well.
constexpr NEXTSCREENROW kNextScreens[] = {
    {SCREEN_ADMIN, [](L2SWITCHNODE*, int32_t) { return theApp.OpenAdminScreen(); }},
    {SCREEN_ADMIN_CONTROL, [](L2SWITCHNODE*, int32_t) { return theApp.OpenAdminControlScreen(); }},
    {SCREEN_ADMIN_SAVE_CONFIG,
     [](L2SWITCHNODE* node, int32_t) { return theApp.OpenAdminSaveConfigScreen(node); }},
    {SCREEN_ADMIN_LOAD_CONFIG,
     [](L2SWITCHNODE* node, int32_t) { return theApp.OpenAdminLoadConfigScreen(node); }},
    {SCREEN_EQUIP, [](L2SWITCHNODE* node, int32_t) { return theApp.OpenSwitchEquipScreen(node); }},
    {SCREEN_NAME, [](L2SWITCHNODE* node, int32_t) { return theApp.OpenSwitchNameScreen(node); }},
    {SCREEN_FIRM_UPDATE,
     [](L2SWITCHNODE* node, int32_t) { return theApp.OpenSwitchFirmUpdateScreen(node); }},
    {SCREEN_ECONOMY,
     [](L2SWITCHNODE* node, int32_t) { return theApp.OpenSwitchEconomyScreen(node); }},
    {SCREEN_COMMON,
     [](L2SWITCHNODE* node, int32_t) { return theApp.OpenSwitchCommonScreen(node); }},
    {SCREEN_MIRROR,
     [](L2SWITCHNODE* node, int32_t) { return theApp.OpenSwitchMirrorScreen(node); }},
    {SCREEN_VLAN_ID,
     [](L2SWITCHNODE* node, int32_t) { return theApp.OpenSwitchVlanIDScreen(node); }},
    {SCREEN_PORT,
     [](L2SWITCHNODE* node, int32_t port) { return theApp.OpenSwitchPortScreen(node, port); }},
    {SCREEN_BASE,
     [](L2SWITCHNODE* node, int32_t port) { return theApp.OpenSwitchBaseScreen(node, port); }},
    {SCREEN_QOS,
     [](L2SWITCHNODE* node, int32_t port) { return theApp.OpenSwitchQoSScreen(node, port); }},
    {SCREEN_VLAN,
     [](L2SWITCHNODE* node, int32_t port) { return theApp.OpenSwitchVlanScreen(node, port); }},
    {SCREEN_MULTI_VLAN,
     [](L2SWITCHNODE* node, int32_t port) { return theApp.OpenSwitchMultiVlanScreen(node, port); }},
    {SCREEN_FRAME_COUNTER,
     [](L2SWITCHNODE* node, int32_t port) {
         return theApp.OpenSwitchFrameCounterScreen(node, port);
     }},
};

}  // namespace

std::span<const PAGEROW> PageTable()
{
    // The span views the static array without copying it, so it stays valid for as long as the
    // program runs.
    return kPages;
}

const PAGEROW* FindPage(int32_t page)
{
    for (const PAGEROW& row : kPages)
        if (row.page == page)
            return &row;
    // Callers must test for this before they call the row's make.
    return nullptr;
}

bool OpenNextScreen(int32_t code, L2SWITCHNODE* node, int32_t port)
{
    for (const NEXTSCREENROW& row : kNextScreens) {
        if (row.code == code) {
            // The opener's own result is dropped, so true means that the code had a row, not that
            // the screen opened. The switch and port are passed on unchecked.
            row.open(node, port);
            return true;
        }
    }
    return false;
}
