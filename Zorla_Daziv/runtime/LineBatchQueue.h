#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

// Lines that wait to be handed on together, every interval, in arrival order.
// The wait is bounded: a line that arrives when `maxWaiting` or more wait
// first drops the `dropOnOverflow` oldest, so a burst keeps its newest lines.
// append() may be called from any thread; the hand-on runs on this object's.
class LineBatchQueue : public QObject
{
    Q_OBJECT
public:
    struct Bounds {
        qsizetype maxWaiting;
        qsizetype dropOnOverflow;
    };
    using Deliver = std::function<void(const QStringList &lines)>;

    LineBatchQueue(Bounds bounds, int intervalMs, Deliver deliver, QObject *parent = nullptr);

    void append(const QString &line);
    // Hands on what waits; nothing when nothing waits.
    void flush();
    // No more timed hand-ons; what waits stays until flush().
    void stop();
    qsizetype waitingCount() const;

private:
    Bounds m_bounds;
    Deliver m_deliver;
    mutable QMutex m_lock;
    QStringList m_lines; // guarded by m_lock
    QTimer *m_timer;
};
