#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <limits>

// Waits a number of whole seconds on the event loop, in steps no longer than
// a QTimer can hold, so any delay a rule stores can be waited out. Tests
// shorten the second.
struct DelayTiming {
    std::chrono::milliseconds second{1000};
    std::chrono::milliseconds longestStep{std::numeric_limits<int>::max()};
};

namespace SteppedDelay {

// Calls `done` on `context`'s thread once the seconds have passed; nothing is
// called when `context` is destroyed first.
void wait(QObject *context, qint64 seconds, DelayTiming timing, std::function<void()> done);

} // namespace SteppedDelay
