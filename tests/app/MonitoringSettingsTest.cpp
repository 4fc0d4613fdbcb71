// The monitoring values as the user enters them: the range check with the
// interval judged first, and their application: stored, saved, and polling
// restarted only when the file was written.

#include "AppTestSupport.h"

#include "app/App.h"
#include "app/MonitoringSettings.h"
#include "platform/UserMessages.h"
#include "platform/PostMessage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(MonitoringValues, RangeCheckJudgesTheIntervalFirst)
{
    const struct {
        const char* interval;
        const char* count;
        int32_t refusal;
        int32_t readInterval;
        int32_t readCount;
    } cases[] = {
        {"2", "2", 0, 2, 2},
        {"10", "10", 0, 10, 10},
        {"3", "7", 0, 3, 7},
        {"1", "5", WATCH_INTERVAL_OUT_OF_RANGE_TEXT, 1, 5},
        {"11", "5", WATCH_INTERVAL_OUT_OF_RANGE_TEXT, 11, 5},
        {"5", "1", WATCH_COUNT_OUT_OF_RANGE_TEXT, 5, 1},
        {"5", "11", WATCH_COUNT_OUT_OF_RANGE_TEXT, 5, 11},
        // Both out of range: only the interval is reported.
        {"1", "11", WATCH_INTERVAL_OUT_OF_RANGE_TEXT, 1, 11},
        {"0", "0", WATCH_INTERVAL_OUT_OF_RANGE_TEXT, 0, 0},
        // An empty edit reads as 0.
        {"", "4", WATCH_INTERVAL_OUT_OF_RANGE_TEXT, 0, 4},
        {"4", "", WATCH_COUNT_OUT_OF_RANGE_TEXT, 4, 0},
        // The C runtime's reading: leading blanks, digits up to the first other character.
        {" 7", "3x", 0, 7, 3},
        {"-5", "5", WATCH_INTERVAL_OUT_OF_RANGE_TEXT, -5, 5},
        {"99999999999", "5", WATCH_INTERVAL_OUT_OF_RANGE_TEXT, 2147483647, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.interval + "' '" + c.count + "'");
        int32_t interval = -1;
        int32_t count = -1;
        EXPECT_EQ(CheckMonitoringValues(c.interval, c.count, interval, count), c.refusal);
        EXPECT_EQ(interval, c.readInterval);
        EXPECT_EQ(count, c.readCount);
    }
}

// Stands in for the view: records each message with its wParam and the
// interval stored at the moment it arrives.
class ViewProbe : public QObject {
public:
    struct Delivery {
        uint32_t message;
        uintptr_t wParam;
        int32_t storedInterval;
    };
    std::vector<Delivery> deliveries;

protected:
    bool event(QEvent* e) override
    {
        if (platform::MessageOfEventType(e->type()) != 0) {
            const auto* m = static_cast<const platform::MessageEvent*>(e);
            deliveries.push_back({m->message, m->wParam, theApp.configData.watchInterval});
            return true;
        }
        return QObject::event(e);
    }
};

class MonitoringApply : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        qapp = std::make_unique<QCoreApplication>(argc, argv);
        theApp.view = &view;
    }
    void TearDown() override
    {
        theApp.view = nullptr;
        qapp.reset();
        AppDataTest::TearDown();
    }

    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> qapp;
    ViewProbe view;
};

TEST_F(MonitoringApply, SavedValuesRestartPollingBeforeTheCallReturns)
{
    ERRORINFO error;
    ASSERT_EQ(ApplyMonitoringValues(theApp, 7, 9, error), 1);
    // Delivered synchronously (nothing was processed from the event queue),
    // once, with polling on and the new interval already stored.
    ASSERT_EQ(view.deliveries.size(), 1u);
    EXPECT_EQ(view.deliveries[0].message, UM_SET_POLLING);
    EXPECT_EQ(view.deliveries[0].wParam, 0u);
    EXPECT_EQ(view.deliveries[0].storedInterval, 7);
    EXPECT_EQ(theApp.configData.watchInterval, 7);
    EXPECT_EQ(theApp.configData.watchDownCount, 9);
    EXPECT_EQ(ReadFile(dataDir + "/config_qvr.txt").substr(0, 35),
              "switch control watch interval 7 9\r\n");

    // The same values again still rewrite the file and restart polling.
    std::filesystem::remove(dataDir + "/config_qvr.txt");
    ASSERT_EQ(ApplyMonitoringValues(theApp, 7, 9, error), 1);
    EXPECT_EQ(view.deliveries.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(dataDir + "/config_qvr.txt"));
}

TEST_F(MonitoringApply, UnwritableFileKeepsTheValuesInMemoryAndPollingAsItIs)
{
    // The data folder lies below a plain file, so it cannot be made (root
    // would pass any permission bits).
    const std::string blocker = root + "/plain-file";
    WriteFile(blocker, "x");
    setenv("QVR_DATA_DIR", (blocker + "/data").c_str(), 1);
    ERRORINFO error;
    EXPECT_EQ(ApplyMonitoringValues(theApp, 4, 6, error), 0);
    EXPECT_EQ(error.code, ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(error.text, blocker + "/data/config_qvr.txt");
    EXPECT_TRUE(view.deliveries.empty());
    EXPECT_EQ(theApp.configData.watchInterval, 4);
    EXPECT_EQ(theApp.configData.watchDownCount, 6);
}

}  // namespace
