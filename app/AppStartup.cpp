// Start-up, exit, the network's stop and restart around a power suspend, the
// fatal capture error and the message boxes of the application object.
// Everything here runs on the user-interface thread.

#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "platform/StringTable.h"
#include "app/SingleInstance.h"
#include "app/Topology.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"
#include "switch/L2SwitchNode.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

#ifndef QVR_PRODUCT_VERSION
#define QVR_PRODUCT_VERSION ""
#endif

namespace {

constexpr int32_t kFatalCommErrorText = 2570;

}  // namespace

int CNorvelApp::ShowMessageBox(const std::string& text, const std::string& caption,
                               BoxButtons buttons, BoxIcon icon)
{
    if (messageBoxHook)
        return messageBoxHook(text, caption, buttons, icon);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return buttons == BoxButtons::Ok ? BOX_OK : BOX_CANCEL;
}

void CNorvelApp::ReadProductVersion()
{
    productVersion = QVR_PRODUCT_VERSION;
}

int CNorvelApp::InitInstance()
{
    // Common controls and the framework's base initialisation: nothing to do
    // here. The thread messages need their target from now on.
    if (QCoreApplication::instance() && !messageTargetObject)
        messageTargetObject = std::make_unique<CAppMessageTarget>(*this);
    if (messageTargetObject)
        messageTarget = messageTargetObject.get();

    const std::string title = LoadStringById(STRING_ID_APP_TITLE);

    // Single instance: a later start asks the running one to come to the
    // front and ends without a word.
    if (QCoreApplication::instance()) {
        singleInstance = std::make_unique<CSingleInstance>([this] {
            if (raiseWindowHook)
                raiseWindowHook();
        });
        if (!singleInstance->Acquire(title))
            return 0;
    }

    ReadProductVersion();
    // Sockets: nothing to initialise.

    // The configuration file is rewritten at once when it was read; without
    // one the defaults stand and none is written; one that cannot be read
    // is held and the user told.
    OpenConfigFileAtStart();

    if (!network.SelectAdapter()) {
        if (network.lastError.code != ERR_DEVICE_SELECT_CANCELED)
            ShowMessageBox(GetErrorMessage(network.lastError.code, network.lastError.text), title,
                           BoxButtons::Ok, BoxIcon::Error);
        return 0;
    }

    network.SetMessagePoster([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        platform::PostMessage(messageTarget.load(), message, wParam, lParam);
    });
    if (!network.StartCapture()) {
        ShowMessageBox(GetErrorMessage(network.lastError.code, network.lastError.text), title,
                       BoxButtons::Ok, BoxIcon::Error);
        return 0;
    }

    // Neither result is acted on. The watcher runs already, and the
    // network's lastError is its re-open's.
    StartAdapterWatcher();
    ERRORINFO ignored;
    network.GetMacAddress(pcMacAddress, -1, ignored);

    ResetTopology();

    // OLE: nothing to initialise.
    if (QCoreApplication::instance())
        QCoreApplication::setApplicationName(QString::fromStdString(title));
    // The window layer creates the main frame and the view after this
    // returns.
    return 1;
}

void CNorvelApp::StopSwitchTraffic(bool stopAdapterWatcher)
{
    networkStopping = 1;
    network.SetStopping(true);
    for (L2SWITCHNODE* sw : switchNodes)
        if (sw && sw->active.load() == 1)
            sw->AbortAllRequests();

    // Waited for without a time limit and with no lock held.
    if (switchTileHooks.stopPopupMonitor)
        switchTileHooks.stopPopupMonitor();
    StopReceiveDispatch();
    if (stopAdapterWatcher)
        StopAdapterWatcher();

    // With networkStopping set every switch node goes explicitly: a leave
    // notice each, deepest first.
    ResetTopology();
}

void CNorvelApp::Shutdown()
{
    StopSwitchTraffic(true);
}

int CNorvelApp::ExitInstance()
{
    // A start-up that ended before Shutdown may have left the watcher
    // running: it must not re-open the adapter closed here, nor post to the
    // target deleted below.
    StopAdapterWatcher();
    {
        platform::InterruptibleLockGuard lock(networkLock);
        network.StopCapture();
        network.Close();
    }
    network.SetMessagePoster(nullptr);
    // The pages left (their threads joined) go before the records they copy.
    if (ISettingPages* pages = settingPages)
        pages->DeleteAllPages();
    {
        platform::Lock lock(configLock);
        configData.RemoveAllSwitches();
    }
    // Repeats of an entry that were only counted so far.
    FlushErrorLogRepeats();

    // The Qt objects go while the QApplication still exists. The lock file
    // stays held until the process ends.
    messageTarget = nullptr;
    messageTargetObject.reset();
    if (singleInstance)
        singleInstance->CloseServer();
    return 0;
}

int32_t CNorvelApp::StopNetwork()
{
    // A visible setting frame closes with its page.
    if (ISettingPages* pages = settingPages; pages && networkStopping.load() == 0)
        pages->CloseVisibleFrame();
    // The shown popup goes and forgets its switch: the switch is about to be
    // removed, and after the resume it may not come back.
    if (popupShown == 1)
        ShowPopup(0, popupKind, popupNode, popupIndex, popupAnchor);
    // Polling stops first, so no search goes out while the tree empties.
    platform::SendMessage(view.load(), UM_SET_POLLING, static_cast<uintptr_t>(-1), 0);
    StopSwitchTraffic(false);  // the adapter watcher keeps running

    // The watcher may be re-opening the adapter at this moment.
    platform::InterruptibleLockGuard lock(networkLock);
    if (!network.Close()) {
        lastError = network.lastError;
        return 0;
    }
    return 1;
}

int32_t CNorvelApp::StartNetwork()
{
    networkStopping = 0;
    network.SetStopping(false);
    StartReceiveDispatch();

    {
        platform::InterruptibleLockGuard lock(networkLock);
        if (!network.OpenAdapter() || !network.StartCapture()) {
            lastError = network.lastError;
            return 0;
        }
    }
    platform::PostMessage(view.load(), UM_RELOAD);
    return 1;
}

void CNorvelApp::OnFatalCommError(uintptr_t, intptr_t lParam)
{
    network.PauseCapture();
    const std::string text =
        FormatText(LoadLocalizedString(kFatalCommErrorText), {std::to_string(lParam)});
    ShowMessageBox(text, LoadStringById(STRING_ID_APP_TITLE), BoxButtons::Ok, BoxIcon::Error);
    // The main window decides: it stays open while a page's work runs.
    if (closeMainWindowHook)
        closeMainWindowHook();
}
