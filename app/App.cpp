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
    StartReceiveThread();
    // Start-up: the three auto-reset events (receiveStopEvent,
    // framesReceivedEvent, adapterWatchStopEvent), the locks and the language
    // are members, made before this body runs. Nothing here needs a
    // QCoreApplication: the message target and the single-instance objects
    // are made by InitInstance.
}

CNorvelApp::~CNorvelApp()
{
    // Request engine: a still-running receive-dispatch thread is stopped
    // before the members it uses go away.
    StopReceiveThread();
    // Adapter watcher: likewise, when start-up ended after starting it.
    StopAdapterWatcher();
    InstallSwitchHost(nullptr);
}
