#include "app/App.h"
#include "app/AppMessageTarget.h"
#include "app/SingleInstance.h"

CNorvelApp theApp;

CNorvelApp::CNorvelApp()
{
    // The switch nodes reach the request engine, the configuration file and
    // the texts through this object.
    InstallSwitchHost(this);
    // Request engine: room for the waiting requests, then the receive-dispatch
    // thread, which only waits until capture runs (a failure leaves
    // ERR_RECEIVE_THREAD_FAILED in lastError).
    pendingRequests.reserve(32);
    // Each frame is routed by the capture thread that read it.
    network.SetFrameHandler([this] { ProcessReceivedFrames(); });
    StartReceiveThread();
    // Start-up: the three auto-reset events (receiveStopEvent,
    // framesReceivedEvent, adapterWatchStopEvent), the locks and the language
    // are members, made before this body runs. Nothing here needs a
    // QCoreApplication: the message target and the single-instance objects
    // are made by InitInstance.
}

CNorvelApp::~CNorvelApp()
{
    // Request engine: a capture thread still routing frames and a
    // still-running receive-dispatch thread are stopped before the members
    // they use go away.
    network.StopCapture();
    StopReceiveThread();
    // Adapter watcher: likewise, when start-up ended after starting it.
    StopAdapterWatcher();
    InstallSwitchHost(nullptr);
}
