#pragma once
// The monitoring directions of port mirroring in both languages, indexed by
// direction (0 none, 1 sent frames, 2 received frames, 3 both) and language
// (0 English, 1 Japanese), with the source flags each direction sets. The
// mirroring page lists all four; the equipment page shows rows 1 to 3.
// Constant data.

#include <array>
#include <cstdint>

struct MIRRORDIRECTION {
    std::array<const char*, 2> names;  // English, Japanese
    int32_t srcTx;
    int32_t srcRx;
};

inline constexpr std::array<MIRRORDIRECTION, 4> MirrorDirectionNames = {{
    {{"Do not monitor", "監視しない"}, 0, 0},
    {{"Send", "送信"}, 1, 0},
    {{"Receive", "受信"}, 0, 1},
    {{"Sending, receiving", "送信、受信"}, 1, 1},
}};

// The direction of a port's two source flags (0 to 3).
constexpr int32_t MirrorDirectionOf(int32_t srcTx, int32_t srcRx)
{
    return (srcTx != 0 ? 1 : 0) + (srcRx != 0 ? 2 : 0);
}
