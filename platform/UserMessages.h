/*
 * Constants that tell one posted message from another; the number alone sets the event type, so
 * two messages sharing a value could not be told apart by type.
 */
#pragma once
// The application's own window and thread message numbers. Each travels as a
// QEvent of type QEvent::User + number (platform/PostMessage.h).

#include <cstdint>

// QEvent::User is 1000, so 0x501 (1281) travels as event type 2281.
inline constexpr uint32_t UM_FATAL_COMM_ERROR = 0x501;
inline constexpr uint32_t UM_FRAMES_RECEIVED = 0x502;
inline constexpr uint32_t UM_SCREEN_CLOSED = 0x503;
inline constexpr uint32_t UM_REFOCUS_TOP_PAGE = 0x504;
inline constexpr uint32_t UM_RELOAD = 0x505;
inline constexpr uint32_t UM_RELAYOUT = 0x506;
inline constexpr uint32_t UM_FORGET_ROOT_SWITCH = 0x507;
inline constexpr uint32_t UM_SHOW_ALL_ICONS = 0x508;
inline constexpr uint32_t UM_SHOW_ALL_DETAILS = 0x509;
inline constexpr uint32_t UM_SETTING_FRAME_EXTENT = 0x50A;
inline constexpr uint32_t UM_SET_POLLING = 0x50B;
inline constexpr uint32_t UM_POPUP_REFRESH = 0x50C;
inline constexpr uint32_t UM_SEARCH_RESPONSES_QUEUED = 0x50D;
inline constexpr uint32_t UM_FOCUS_BUTTON = 0x50E;
// The numbers are not contiguous: 0x50E is followed by 0x601, so a range test from first to last
// would also admit unassigned values.
inline constexpr uint32_t UM_ADD_SWITCHES = 0x601;
inline constexpr uint32_t UM_REFLECT_BEGIN = 0x602;
inline constexpr uint32_t UM_REFLECT_END = 0x603;
inline constexpr uint32_t UM_CHECK_LOST_SWITCHES = 0x604;
inline constexpr uint32_t UM_ADAPTER_STATUS = 0x605;
inline constexpr uint32_t UM_SETTING_DONE = 0x606;
inline constexpr uint32_t UM_CONFIG_FILE_PROBLEM = 0x610;
inline constexpr uint32_t UM_DEBUG_DATA1 = 0x6FB;
inline constexpr uint32_t UM_DEBUG_DATA2 = 0x6FC;
inline constexpr uint32_t UM_DEBUG_DATA3 = 0x6FD;
inline constexpr uint32_t UM_DEBUG_DATA4 = 0x6FE;
// The highest number here, 1791 in decimal, gives event type 2791, below QEvent::MaxUser (65535).
inline constexpr uint32_t UM_DEBUG_DATA5 = 0x6FF;
