// The monitoring directions of port mirroring: a port's stored pair of
// mirroring-src-tx / mirroring-src-rx and the list row that shows it, both
// ways, and the row names in both languages.

#include "screens/MirrorDirections.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MirrorDirections, StoredPairsAndListRows)
{
    struct Row {
        int32_t srcTx, srcRx;
        int32_t direction;
        const char* english;
        const char* japanese;
    };
    const Row rows[] = {
        {0, 0, MIRROR_NONE, "Do not monitor", "監視しない"},
        {1, 0, MIRROR_SEND, "Send", "送信"},
        {0, 1, MIRROR_RECEIVE, "Receive", "受信"},
        {1, 1, MIRROR_BOTH, "Sending, receiving", "送信、受信"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MirrorDirectionOf(row.srcTx, row.srcRx), row.direction) << row.english;
        const MIRRORSOURCES sources = MirrorSourcesOf(row.direction);
        EXPECT_EQ(sources.srcTx, row.srcTx) << row.english;
        EXPECT_EQ(sources.srcRx, row.srcRx) << row.english;
        EXPECT_STREQ(MirrorDirectionName(row.direction, 0), row.english);
        EXPECT_STREQ(MirrorDirectionName(row.direction, 1), row.japanese);
    }
    // A stored value other than 0 counts as set; no selection sends neither.
    EXPECT_EQ(MirrorDirectionOf(5, -1), MIRROR_BOTH);
    EXPECT_EQ(MirrorSourcesOf(-1).srcTx + MirrorSourcesOf(-1).srcRx, 0);
    EXPECT_EQ(MirrorSourcesOf(4).srcTx + MirrorSourcesOf(4).srcRx, 0);
    EXPECT_STREQ(MirrorDirectionName(4, 0), "");
}

}  // namespace
