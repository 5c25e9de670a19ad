/*
 * Runs the pass on each timer tick only once the previous pass has called done, counting the ticks
 * it skips. stop() bumps a generation, so a done from a pass begun before a restart cannot clear
 * the running flag of a newer pass.
 */
#include "runtime/ReconcileTimer.h"

#include <QPointer>
#include <QTimer>

ReconcileTimer::ReconcileTimer(Pass pass, QObject *parent, int intervalMs)
    : QObject(parent), m_pass(std::move(pass)), m_timer(new QTimer(this))
{
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &ReconcileTimer::tick);
}

void ReconcileTimer::start()
{
    stop();
    m_timer->start();
}

void ReconcileTimer::stop()
{
    m_timer->stop();
    m_running = false;
    ++m_generation;
}

bool ReconcileTimer::isActive() const
{
    return m_timer->isActive();
}

void ReconcileTimer::tick()
{
    if (m_running) {
        ++m_skipped;
        return;
    }
    m_running = true;
    QPointer<ReconcileTimer> self(this);
    const quint64 generation = m_generation;
    m_pass([self, generation] {
        if (self && self->m_generation == generation)
            self->m_running = false;
    });
}
