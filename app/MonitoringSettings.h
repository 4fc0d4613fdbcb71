#pragma once
// The two monitoring settings as the user enters them: the interval between
// monitoring cycles (seconds) and the count of unanswered cycles after which a
// switch counts as lost. User-interface thread.

#include "protocol/ErrorInfo.h"

#include <cstdint>
#include <string_view>

class CNorvelApp;

constexpr int32_t WATCH_VALUE_MIN = 2;
constexpr int32_t WATCH_VALUE_MAX = 10;

// String ids of the refusals.
constexpr int32_t WATCH_INTERVAL_OUT_OF_RANGE_TEXT = 2261;
constexpr int32_t WATCH_COUNT_OUT_OF_RANGE_TEXT = 2262;

// Reads both texts as decimal numbers (an empty text gives 0) into interval
// and downCount. 0 when both lie in 2 to 10; otherwise the string id of the
// refusal, the interval's when the interval is out of range (whatever the
// count), else the count's.
int32_t CheckMonitoringValues(std::string_view intervalText, std::string_view countText,
                              int32_t& interval, int32_t& downCount);

// The stored values as they are now (read under the configuration lock).
void ReadMonitoringValues(CNorvelApp& app, int32_t& interval, int32_t& downCount);

// Stores both values in the application's configuration data and saves the
// configuration file. Saved: UM_SET_POLLING (0) is delivered to the view
// before this returns, so a monitoring cycle starts at once with the new
// interval; 1. Not saved: the values stay in memory, polling is left as it
// is; 0 with the writer's failure in error.
int32_t ApplyMonitoringValues(CNorvelApp& app, int32_t interval, int32_t downCount,
                              ERRORINFO& error);
