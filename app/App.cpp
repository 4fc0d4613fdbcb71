#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "app/SingleInstance.h"

CNorvelApp theApp;

CNorvelApp::CNorvelApp()
{
    // The switch nodes reach the request engine, the configuration file and
    // the texts through this object.
    InstallSwitchHost(this);
    // Request engine: room for the waiting requests; each frame is routed by
    // the capture thread that read it, from the start.
    pendingRequests.reserve(32);
    network.SetFrameHandler([this] { ProcessReceivedFrames(); });
    // What the helper's failures advise is said in the user's language.
    network.SetTextLanguage(language);
    StartReceiveDispatch();
    // Start-up: the auto-reset event adapterWatchStopEvent, the locks and the
    // language are members, made before this body runs. Nothing here needs a
    // QCoreApplication: the message target and the single-instance objects
    // are made by InitInstance.
}

CNorvelApp::~CNorvelApp()
{
    // Request engine: a capture thread still routing frames is stopped
    // before the members it uses go away.
    network.StopCapture();
    // Adapter watcher: likewise, when start-up ended after starting it.
    StopAdapterWatcher();
    // A host installed after this one stays installed.
    UninstallSwitchHost(this);
}
