#pragma once
// Qt objects that stand in for a window in tests without windows: they
// record what the program posts to them. User-interface thread (the thread
// that delivers their events).

#include "platform/PostMessage.h"
#include "platform/Repaint.h"

#include <QEvent>
#include <QObject>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace testsupport {

// Records the message numbers posted to it (a view's, tile's or the
// application's message target's stand-in).
class MessageRecorder : public QObject {
public:
    std::vector<uint32_t> messages;
    size_t Count(uint32_t message) const
    {
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }

protected:
    bool event(QEvent* e) override
    {
        if (const uint32_t message = platform::MessageOfEventType(e->type())) {
            messages.push_back(message);
            return true;
        }
        return QObject::event(e);
    }
};

// Stands in for a switch tile: counts the repaint requests its node sends
// and records the message numbers posted to it.
class TileProbe : public MessageRecorder {
public:
    int repaints = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == platform::RepaintEventType()) {
            ++repaints;
            return true;
        }
        return MessageRecorder::event(e);
    }
};

// Counts the timer events of each object it is installed on as an event
// filter: the ticks of the program's own timers.
class TimerTicks : public QObject {
public:
    std::map<QObject*, int> ticks;
    int Of(QObject* watched) const
    {
        const auto found = ticks.find(watched);
        return found == ticks.end() ? 0 : found->second;
    }
    // The fewest ticks of the objects counted (entered at 0 to count from
    // the start).
    int Fewest() const
    {
        int fewest = ticks.empty() ? 0 : ticks.begin()->second;
        for (const auto& [watched, count] : ticks)
            fewest = std::min(fewest, count);
        return fewest;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++ticks[watched];
        return false;
    }
};

}  // namespace testsupport
