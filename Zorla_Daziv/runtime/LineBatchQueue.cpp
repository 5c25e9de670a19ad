/*
 * Lines from any thread gather under one mutex; a repeating timer owned by the object hands the
 * whole list to the deliver function on the object's thread.
 */
#include "runtime/LineBatchQueue.h"

#include <QMutexLocker>
#include <QTimer>

LineBatchQueue::LineBatchQueue(Bounds bounds, int intervalMs, Deliver deliver, QObject *parent)
    : QObject(parent), m_bounds(bounds), m_deliver(std::move(deliver)), m_timer(new QTimer(this))
{
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &LineBatchQueue::flush);
    m_timer->start();
}

void LineBatchQueue::append(const QString &line)
{
    QMutexLocker locker(&m_lock);
    const qsizetype before = m_lines.size();
    m_lines.append(line);
    // Compared before the new line counts: with 100 and 50, the 101st line leaves 51 waiting.
    if (before >= m_bounds.maxWaiting)
        m_lines.remove(0, std::min(m_bounds.dropOnOverflow, m_lines.size()));
}

void LineBatchQueue::flush()
{
    QStringList lines;
    {
        QMutexLocker locker(&m_lock);
        if (m_lines.isEmpty())
            return;
        // Delivered after the lock is released, so a deliver that appends again does not block on
        // it.
        lines.swap(m_lines);
    }
    m_deliver(lines);
}

void LineBatchQueue::stop()
{
    m_timer->stop();
}

qsizetype LineBatchQueue::waitingCount() const
{
    QMutexLocker locker(&m_lock);
    return m_lines.size();
}
