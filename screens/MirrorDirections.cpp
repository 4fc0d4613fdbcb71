/*
 * Converts a port's two stored source flags into one direction number and back, and names that
 * number in either language.
 */
#include "screens/MirrorDirections.h"

const char* const MirrorDirectionNames[MIRROR_DIRECTION_COUNT][2] = {
    {"Do not monitor", "監視しない"},
    {"Send", "送信"},
    {"Receive", "受信"},
    {"Sending, receiving", "送信、受信"},
};

const char* MirrorDirectionName(int32_t direction, int32_t language)
{
    if (direction < 0 || direction >= MIRROR_DIRECTION_COUNT)
        return "";
    return MirrorDirectionNames[direction][language == 1 ? 1 : 0];
}

int32_t MirrorDirectionOf(int32_t srcTx, int32_t srcRx)
{
    // The flags act as two bits: srcTx 5 with srcRx 1 gives 1 | 2 = 3, the "Sending, receiving"
    // row.
    return (srcTx != 0 ? MIRROR_SEND : MIRROR_NONE) | (srcRx != 0 ? MIRROR_RECEIVE : MIRROR_NONE);
}

MIRRORSOURCES MirrorSourcesOf(int32_t direction)
{
    if (direction < 0 || direction >= MIRROR_DIRECTION_COUNT)
        direction = MIRROR_NONE;
    return {(direction & MIRROR_SEND) != 0 ? 1 : 0, (direction & MIRROR_RECEIVE) != 0 ? 1 : 0};
}
