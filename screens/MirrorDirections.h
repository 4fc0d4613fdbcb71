#pragma once
// The monitoring directions of port mirroring: what a port copies to the
// sniffer port, as the mirroring page's lists show it and as the pair of
// settings mirroring-src-tx / mirroring-src-rx stores it. Built into the
// program in both languages (0 English, 1 Japanese).

#include <cstdint>

enum MirrorDirection : int32_t {
    MIRROR_NONE = 0,     // "Do not monitor"
    MIRROR_SEND = 1,     // "Send": transmitted frames
    MIRROR_RECEIVE = 2,  // "Receive": received frames
    MIRROR_BOTH = 3,     // "Sending, receiving"
};

inline constexpr int32_t MIRROR_DIRECTION_COUNT = 4;

// MirrorDirectionNames[direction][language], UTF-8.
extern const char* const MirrorDirectionNames[MIRROR_DIRECTION_COUNT][2];

// The name of a direction in a language; "" outside the table.
const char* MirrorDirectionName(int32_t direction, int32_t language);

// The direction of a port's stored pair (any value other than 0 counts as set).
int32_t MirrorDirectionOf(int32_t srcTx, int32_t srcRx);

// The pair a direction stands for; an unknown direction (no selection) is
// MIRROR_NONE.
struct MIRRORSOURCES {
    int32_t srcTx;
    int32_t srcRx;
};
MIRRORSOURCES MirrorSourcesOf(int32_t direction);
