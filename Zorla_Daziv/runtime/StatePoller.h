#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// Waits for a condition by looking every `intervalMs`, at most `maxPolls`
// times; `done` learns whether it came true. Stops with `context`.
namespace StatePoller {

inline void waitFor(QObject *context, int intervalMs, int maxPolls, std::function<bool()> settled,
                    std::function<void(bool settled)> done)
{
    auto *timer = new QTimer(context);
    timer->setInterval(intervalMs);
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, context, [timer, polls, maxPolls, settled, done] {
        const bool ok = settled();
        if (!ok && ++*polls < maxPolls)
            return;
        timer->deleteLater();
        timer->stop();
        done(ok);
    });
    timer->start();
}

} // namespace StatePoller
