// The adapter watcher: a thread that checks the PC's adapters once a second,
// re-opens the chosen adapter when the list changed and reports the chosen
// adapter's operational status to the user-interface thread.

#include "app/App.h"
#include "platform/UserMessages.h"
#include "platform/NetAdapters.h"
#include "platform/NetlinkWatch.h"
#include "platform/PostMessage.h"
#include "platform/ThreadName.h"

#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr uint32_t kCheckIntervalMs = 1000;

}  // namespace

int CNorvelApp::StartAdapterWatcher()
{
    if (adapterWatchThread.joinable())
        return 1;
    adapterWatchStopEvent.Reset();
    try {
        adapterWatchThread = std::thread(&CNorvelApp::AdapterWatchThreadProc, this);
    } catch (const std::system_error&) {
        lastError.Set(ERR_RECEIVE_THREAD_FAILED);
        return 0;
    }
    return 1;
}

void CNorvelApp::StopAdapterWatcher()
{
    if (!adapterWatchThread.joinable())
        return;
    adapterWatchStopEvent.Set();
    adapterWatchThread.join();
}

unsigned CNorvelApp::AdapterWatchThreadProc(CNorvelApp* app)
{
    platform::NameThisThread("qvr-watcher");
    app->WatchAdapter();
    return 0;
}

void CNorvelApp::ReopenAdapter()
{
    platform::InterruptibleLockGuard lock(networkLock);
    // A stopped network (power suspend, shutdown) keeps its adapter closed;
    // StartNetwork opens it again in any case.
    if (networkStopping.load() == 1)
        return;
    network.Close();
    network.OpenAdapter();
    network.StartCapture();
    ++adapterReopenCount;
}

void CNorvelApp::WatchAdapter()
{
    platform::NetlinkWatch changes;
    uint8_t mac[6];
    ERRORINFO ignored;
    const bool haveMac = network.GetMacAddress(mac, -1, ignored) == 1;

    // The adapter list as it was at the last check; none before the first,
    // so the first check never re-opens.
    std::string lastSignature;
    bool checkedBefore = false;
    platform::Event* stop[] = {&adapterWatchStopEvent};

    for (;;) {
        const int woken = changes.IsValid()
                              ? platform::WaitForEventsOrFd(stop, changes.Fd(), kCheckIntervalMs)
                              : platform::WaitForEvents(stop, kCheckIntervalMs);
        if (woken == 0)
            return;
        if (woken == platform::kWaitFailed) {
            if (!changes.IsValid())
                return;  // not even the stop event can be waited on
            changes.Close();
            continue;
        }
        if (woken == 1) {
            // A change: only the wait starts again. A subscription that fails
            // leaves the stop event alone to wait on until the next check.
            changes.Drain();
            continue;
        }

        // A quiet second: one check.
        if (!changes.IsValid())
            changes.Open();
        std::vector<platform::NETADAPTER> adapters;
        int errorNumber = 0;
        if (!platform::ListNetAdapters(adapters, errorNumber) || adapters.empty())
            continue;
        std::string signature = platform::AdapterListSignature(adapters);
        if (!checkedBefore || signature != lastSignature) {
            if (checkedBefore)
                ReopenAdapter();
            lastSignature = std::move(signature);
            checkedBefore = true;
        }
        if (!haveMac)
            continue;
        if (const platform::NETADAPTER* chosen = platform::FindAdapterByMac(adapters, mac))
            platform::PostMessage(messageTarget.load(), UM_ADAPTER_STATUS,
                                  static_cast<uintptr_t>(chosen->operStatus), 0);
    }
}
