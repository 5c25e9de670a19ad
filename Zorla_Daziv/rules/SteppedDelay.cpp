/*
 * Waits a number of whole seconds as a chain of precise single-shot timers, each no longer than
 * timing.longestStep. The callback of each timer schedules the remaining seconds and calls done
 * once none are left.
 */
#include "rules/SteppedDelay.h"

#include <QTimer>

#include <algorithm>

namespace SteppedDelay {

void wait(QObject *context, qint64 seconds, DelayTiming timing, std::function<void()> done)
{
    const qint64 secondMs = std::max<qint64>(1, timing.second.count());
    // Both values are clamped to at least 1. With the defaults, 2147483647 ms / 1000 gives 2147483
    // s per step, so a 5000000 s wait takes three timers.
    const qint64 stepSeconds = std::max<qint64>(1, timing.longestStep.count() / secondMs);
    // Zero seconds still runs through one 0 ms timer, so done comes from the event loop and never
    // runs inline.
    const qint64 step = std::min(seconds, stepSeconds);
    const qint64 rest = seconds - step;
    // Precise: a coarse timer (Qt's choice from 2 s on) may end up to 5 % early.
    QTimer::singleShot(std::chrono::milliseconds(step * secondMs), Qt::PreciseTimer, context,
                       [context, rest, timing, done = std::move(done)]() mutable {
                           if (rest > 0)
                               wait(context, rest, timing, std::move(done));
                           else
                               done();
                       });
}

} // namespace SteppedDelay
