// The repeat table of the error log on its own, with the times given: what
// is written for a repeat, when its count is due, and what a new log path
// does.

#include "app/ErrorLogBounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const ERRORLOGENTRY kRefused{"02:4E:00:00:08:01", "system-name x", "Illegal parameter."};
const ERRORLOGENTRY kOther{"02:4E:00:00:24:01", "system-name y", "Illegal parameter."};

// One step: an entry submitted at a time, and what must come out.
struct STEP {
    const ERRORLOGENTRY* entry;  // null: TakeNotes
    std::time_t when;
    std::vector<CErrorLogRepeats::WRITE> written;
};

using W = CErrorLogRepeats::WRITE;

TEST(ErrorLogRepeats, RepeatsAreCountedAndTheirCountWrittenAtMostHourly)
{
    // The interval is an hour: pinned here, not read from the code under test.
    const std::time_t hour = 3600;
    const STEP steps[] = {
        {&kRefused, 1000, {W{kRefused, 0, 1000}}},
        {&kRefused, 1060, {}},
        {&kOther, 1070, {W{kOther, 0, 1070}}},
        {&kRefused, 1120, {}},
        // An hour after it was written: the count so far, this one included.
        {&kRefused, 1000 + hour, {W{kRefused, 3, 1000 + hour}}},
        {&kRefused, 1060 + hour, {}},
        {&kRefused, 999 + 2 * hour, {}},
        // At the end: the counts not yet written, each with its last time.
        {nullptr, 0, {W{kRefused, 2, 999 + 2 * hour}}},
        {nullptr, 0, {}},
        // Its count restarted, the hour counts from the end's last time.
        {&kRefused, 2000 + 2 * hour, {}},
        {&kRefused, 2000 + 3 * hour, {W{kRefused, 2, 2000 + 3 * hour}}},
    };
    CErrorLogRepeats table;
    int index = 0;
    for (const STEP& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        const std::vector<W> got =
            step.entry ? table.Submit("/log", *step.entry, step.when) : table.TakeNotes();
        ASSERT_EQ(got.size(), step.written.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].entry, step.written[i].entry);
            EXPECT_EQ(got[i].repeats, step.written[i].repeats);
            EXPECT_EQ(got[i].when, step.written[i].when);
        }
    }
}

TEST(ErrorLogRepeats, AnotherLogStartsWithAnEmptyTable)
{
    CErrorLogRepeats table;
    ASSERT_EQ(table.Submit("/first/error_log.txt", kRefused, 10).size(), 1u);
    ASSERT_TRUE(table.Submit("/first/error_log.txt", kRefused, 11).empty());
    const std::vector<W> got = table.Submit("/second/error_log.txt", kRefused, 12);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].repeats, 0u);
    EXPECT_TRUE(table.TakeNotes().empty()) << "the first log's count went with its table";
}

}  // namespace
