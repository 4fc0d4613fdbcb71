#pragma once
// What the hover popup shows: the popup's own kind and the popup state of the
// application and the tiles. No window code here, so the application object
// and the tiles can use the kinds without the popup's header.

#include <cstdint>

inline constexpr int32_t POPUP_EMPTY = 0;         // no lines (after ResetTarget)
inline constexpr int32_t POPUP_APPLICATION = 1;   // the tool: title, version, switch count
inline constexpr int32_t POPUP_SWITCH = 2;        // an identified switch
inline constexpr int32_t POPUP_PORT = 3;          // one port with its frame counters
inline constexpr int32_t POPUP_UNIDENTIFIED = 4;  // a switch whose model is not identified
inline constexpr int32_t POPUP_NONE = 5;          // no popup (state value, never shown)
