// The monitoring directions of port mirroring: a port's stored pair of
// mirroring-src-tx / mirroring-src-rx and the list row that shows it, both
// ways, and the row names in both languages.

#include "screens/MirrorDirectionNames.h"

#include <gtest/gtest.h>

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
        {0, 0, 0, "Do not monitor", "監視しない"},
        {1, 0, 1, "Send", "送信"},
        {0, 1, 2, "Receive", "受信"},
        {1, 1, 3, "Sending, receiving", "送信、受信"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MirrorDirectionOf(row.srcTx, row.srcRx), row.direction) << row.english;
        const MIRRORDIRECTION& d = MirrorDirectionNames[static_cast<size_t>(row.direction)];
        EXPECT_EQ(d.srcTx, row.srcTx) << row.english;
        EXPECT_EQ(d.srcRx, row.srcRx) << row.english;
        EXPECT_STREQ(d.names[0], row.english);
        EXPECT_STREQ(d.names[1], row.japanese);
    }
    // A stored value other than 0 counts as set.
    EXPECT_EQ(MirrorDirectionOf(5, -1), 3);
}

}  // namespace
