/*
 * Checks, reads and stores the two monitoring values. ApplyMonitoringValues does not test the
 * range itself, so CheckMonitoringValues has to come first.
 */
#include "app/MonitoringSettings.h"

#include "app/App.h"
#include "app/DecimalText.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"

namespace {

bool InRange(int32_t value)
{
    return value >= WATCH_VALUE_MIN && value <= WATCH_VALUE_MAX;
}

}  // namespace

int32_t CheckMonitoringValues(std::string_view intervalText, std::string_view countText,
                              int32_t& interval, int32_t& downCount)
{
    // Both texts are read before either is judged, so both outputs are set even on a refusal.
    interval = ReadDecimal(intervalText);
    downCount = ReadDecimal(countText);
    if (!InRange(interval))
        return WATCH_INTERVAL_OUT_OF_RANGE_TEXT;
    if (!InRange(downCount))
        return WATCH_COUNT_OUT_OF_RANGE_TEXT;
    return 0;
}

void ReadMonitoringValues(CNorvelApp& app, int32_t& interval, int32_t& downCount)
{
    platform::Lock lock(app.configLock);
    interval = app.configData.watchInterval;
    downCount = app.configData.watchDownCount;
}

int32_t ApplyMonitoringValues(CNorvelApp& app, int32_t interval, int32_t downCount,
                              ERRORINFO& error)
{
    int32_t saved = 0;
    {
        // The block ends the lock before SendMessage, which returns only after delivery: a handler
        // on another thread that needs configLock would otherwise wait for this one.
        platform::Lock lock(app.configLock);
        app.configData.watchInterval = interval;
        app.configData.watchDownCount = downCount;
        saved = app.SaveConfigFile(error);
    }
    if (!saved)
        return 0;
    platform::SendMessage(app.view.load(), UM_SET_POLLING, 0, 0);
    return 1;
}
