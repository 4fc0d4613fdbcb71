// Posted messages: numbers and parameters arrive intact, on the target's
// thread, in the order each thread posted them; posts nobody could deliver
// are dropped.

#include "platform/PostMessage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <thread>
#include <vector>

namespace {

// Holds copies of the event's fields because Qt deletes a posted event once it has been delivered.
struct RECEIVED {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    QEvent::Type type;
    QThread* thread;
};

// Stores each posted message in order of delivery. The vector needs no lock: event() runs on the
// thread the target lives in, which is also the one that reads it.
class Recorder : public QObject {
public:
    std::vector<RECEIVED> received;

protected:
    bool event(QEvent* e) override
    {
        // Recognised by class, not by type number; other events go on to QObject.
        if (auto* m = dynamic_cast<platform::MessageEvent*>(e)) {
            received.push_back(
                {m->message, m->wParam, m->lParam, e->type(), QThread::currentThread()});
            return true;
        }
        return QObject::event(e);
    }
};

TEST(PostMessage, DropsWhatCannotBeDelivered)
{
    Recorder target;
    // No application object yet: no event loop could ever deliver it.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // The other test posts this same number successfully, so here only the absent application can
    // be the reason for the refusal.
    EXPECT_EQ(platform::PostMessage(&target, 0x501), 0);

    // QCoreApplication keeps references to argc and argv, so both are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "test_platform";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    struct Case {
        const char* name;
        QObject* target;
        uint32_t message;
    };
    // The last row is too large for Qt, whose event types end at 65535, while a message's type is
    // QEvent::User plus its number.
    const Case cases[] = {
        {"null target", nullptr, 0x50D},
        {"message 0", &target, 0},
        {"beyond the user range", &target, 70000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PostMessage(c.target, c.message), 0) << c.name;
    // Shows that a post reported as dropped was not queued all the same.
    QCoreApplication::processEvents();
    EXPECT_TRUE(target.received.empty());
}

TEST(PostMessage, KeepsEachThreadsOrderAndParameters)
{
    int argc = 1;
    char name[] = "test_platform";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Recorder target;

    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    const uint32_t messages[kThreads] = {0x501, 0x50D, 0x604, 0x6FF};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                EXPECT_EQ(platform::PostMessage(&target, messages[t], static_cast<uintptr_t>(t),
                                                -static_cast<intptr_t>(i)),
                          1);
        });
    }
    // Joining first means all 1000 posts are queued before the single processEvents call that
    // delivers them.
    for (std::thread& p : posters)
        p.join();
    QCoreApplication::processEvents();

    ASSERT_EQ(target.received.size(), static_cast<size_t>(kThreads * kPerThread));
    // For each thread, the i expected next. Thread t posts 0, -1, -2 and so on as lParam; after -4
    // arrives, next[t] is 5 and -5 must follow.
    intptr_t next[kThreads] = {};
    for (const RECEIVED& r : target.received) {
        // Fatal because wParam indexes messages and next below.
        ASSERT_LT(r.wParam, static_cast<uintptr_t>(kThreads));
        const int t = static_cast<int>(r.wParam);
        EXPECT_EQ(r.message, messages[t]);
        EXPECT_EQ(r.type, platform::MessageEventType(messages[t]));
        EXPECT_EQ(platform::MessageOfEventType(r.type), messages[t]);
        EXPECT_EQ(r.lParam, -next[t]) << "thread " << t << " out of order";
        EXPECT_EQ(r.thread, app.thread());
        // Set from the value received, so one gap is reported once and not for every later
        // message.
        next[t] = -r.lParam + 1;
    }
    EXPECT_EQ(platform::MessageEventType(0x501), static_cast<QEvent::Type>(QEvent::User + 0x501));
    // Qt's own event types give 0, which the test above shows is not a message that can be posted.
    EXPECT_EQ(platform::MessageOfEventType(QEvent::MouseButtonPress), 0u);
}

}  // namespace
