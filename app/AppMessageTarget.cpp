/*
 * Turns posted platform messages back into calls on the application: the event type yields a
 * message number, a constant table yields its handler, and the handler runs synchronously with the
 * posted parameters. HandlesMessage searches the same table, so its answer cannot drift from what
 * event() dispatches.
 */
#include "app/AppMessageTarget.h"

#include "app/App.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"

#include <QEvent>

namespace {

// The application's message map: one row per thread message.
struct MESSAGEROW {
    uint32_t message;
    void (*handler)(CNorvelApp& app, uintptr_t wParam, intptr_t lParam);
};

// The lambdas drop parameters their handlers do not take; only UM_SCREEN_CLOSED turns wParam back
// into a pointer. A message number without a row here falls through to QObject.
constexpr MESSAGEROW kMessageMap[] = {
    {UM_FATAL_COMM_ERROR, [](CNorvelApp& app, uintptr_t wParam,
                             intptr_t lParam) { app.OnFatalCommError(wParam, lParam); }},
    {UM_FRAMES_RECEIVED, [](CNorvelApp& app, uintptr_t, intptr_t) { app.OnFramesReceived(); }},
    {UM_ADD_SWITCHES, [](CNorvelApp& app, uintptr_t, intptr_t) { app.OnAddSwitches(); }},
    {UM_FORGET_ROOT_SWITCH,
     [](CNorvelApp& app, uintptr_t wParam, intptr_t) { app.OnForgetRootSwitchById(wParam); }},
    {UM_CHECK_LOST_SWITCHES,
     [](CNorvelApp& app, uintptr_t, intptr_t) { app.OnCheckLostSwitches(); }},
    {UM_ADAPTER_STATUS,
     [](CNorvelApp& app, uintptr_t wParam, intptr_t) { app.OnAdapterStatus(wParam); }},
    {UM_SCREEN_CLOSED, [](CNorvelApp& app, uintptr_t wParam,
                          intptr_t) { app.OnScreenClosed(reinterpret_cast<CScreen*>(wParam)); }},
    {UM_REFOCUS_TOP_PAGE, [](CNorvelApp& app, uintptr_t, intptr_t) { app.OnRefocusTopPage(); }},
    {UM_CONFIG_FILE_PROBLEM,
     [](CNorvelApp& app, uintptr_t, intptr_t) { app.OnConfigFileProblem(); }},
};

// Linear search, so the first of two rows with one number would win; the returned pointer stays
// valid because the table is static.
const MESSAGEROW* FindRow(uint32_t message)
{
    for (const MESSAGEROW& row : kMessageMap)
        if (row.message == message)
            return &row;
    return nullptr;
}

}  // namespace

CAppMessageTarget::CAppMessageTarget(CNorvelApp& owner) : app(owner) {}

CAppMessageTarget::~CAppMessageTarget() = default;

int CAppMessageTarget::HandlesMessage(uint32_t message)
{
    return FindRow(message) ? 1 : 0;
}

bool CAppMessageTarget::event(QEvent* event)
{
    // A message number of 0 skips the search and leaves row null.
    const uint32_t message = platform::MessageOfEventType(event->type());
    const MESSAGEROW* row = message ? FindRow(message) : nullptr;
    // Only our own message events carry wParam and lParam.
    if (const auto* posted = row ? dynamic_cast<const platform::MessageEvent*>(event) : nullptr) {
        // row cannot be null here: posted is set only after a row was found.
        row->handler(app, posted->wParam, posted->lParam);
        return true;
    }
    return QObject::event(event);
}
