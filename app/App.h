#pragma once
// The application object: owns everything that lives as long as the program
// (network interface, configuration data, switch nodes, queues, locks) and
// offers the shared helpers. One global instance, theApp.
// Threads: the UI thread, the receive-dispatch thread, the capture thread (via
// its queue), switch and page workers. Each lock below guards what its name
// says; lock order: topologyLock, switchListLock, a node's own locks,
// networkLock, pendingLock (the others are taken alone).

#include "platform/Event.h"
#include "platform/Lock.h"
#include "protocol/ErrorInfo.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

class CNorvelApp {
public:
    CNorvelApp();
    ~CNorvelApp();
    CNorvelApp(const CNorvelApp&) = delete;
    CNorvelApp& operator=(const CNorvelApp&) = delete;

    // ---- Shared helpers: strings, language, conversions ----

    // ---- Error messages and error log ----

    // ---- Configuration data and configuration file ----

    // ---- Request engine and receive dispatch ----

    // ---- Members ----
    ERRORINFO lastError;
    int32_t language = 0;  // 1 Japanese user interface, 0 English
};

extern CNorvelApp theApp;
