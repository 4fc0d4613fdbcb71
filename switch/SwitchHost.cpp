/*
 * Keeps one process-wide host pointer in an atomic. The release store that installs it pairs with
 * the acquire load in SwitchHost(), so a thread that gets the pointer also sees what was written
 * before the install.
 */
#include "switch/SwitchHost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<ISwitchHost*> installedHost{nullptr};

}  // namespace

void InstallSwitchHost(ISwitchHost* host)
{
    installedHost.store(host, std::memory_order_release);
}

void UninstallSwitchHost(ISwitchHost* host)
{
    // A mismatch changes only the local parameter.
    installedHost.compare_exchange_strong(host, nullptr, std::memory_order_acq_rel);
}

ISwitchHost& SwitchHost()
{
    ISwitchHost* host = installedHost.load(std::memory_order_acquire);
    if (!host) {
        // A node working without a program around it is a wiring fault.
        std::fputs("switch layer used before a host was installed\n", stderr);
        std::abort();
    }
    return *host;
}

CRecordReadersLock::CRecordReadersLock() : host(SwitchHost())
{
    host.LockRecordReaders();
}

CRecordReadersLock::~CRecordReadersLock()
{
    host.UnlockRecordReaders();
}
