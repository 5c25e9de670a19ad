#include "runtime/GroupEnd.h"

#include "platform/Background.h"
#include "platform/ProcessInfo.h"
#include "runtime/ServiceProcess.h"

#include <QTimer>

#include <csignal>

void GroupEnd::follow(const QPointer<ServiceProcess> &leader, qint32 group, const QElapsedTimer &asked,
                      const Timings &timings, QObject *context, std::function<void()> killed,
                      std::function<void(const QList<qint32> &)> done)
{
    auto *end = new GroupEnd(leader, group, asked, timings, context);
    end->m_onKilled = std::move(killed);
    end->m_done = std::move(done);
    end->look();
}

GroupEnd::GroupEnd(const QPointer<ServiceProcess> &leader, qint32 group, const QElapsedTimer &asked,
                   const Timings &timings, QObject *context)
    : QObject(context), m_leader(leader), m_group(group), m_asked(asked), m_timings(timings), m_poll(new QTimer(this))
{
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, &GroupEnd::look);
}

bool GroupEnd::isRunning() const
{
    return (m_leader && m_leader->isRunning()) || ProcessInfo::isGroupAlive(m_group);
}

void GroupEnd::look()
{
    if (!isRunning())
        return finish({});
    if (m_killed)
        return;
    const qint64 left = m_timings.graceMs - m_asked.elapsed();
    if (left > 0) {
        m_poll->start(int(qMin<qint64>(left, m_timings.pollMs)));
        return;
    }
    // As the kill-port script does with a listener that ignored SIGTERM.
    m_killed = true;
    if (!(m_leader && m_leader->signalGroup(SIGKILL)))
        ProcessInfo::signalGroup(m_group, SIGKILL);
    if (m_onKilled)
        m_onKilled();
    QTimer::singleShot(m_timings.settleMs, this, &GroupEnd::judgeSurvivors);
}

void GroupEnd::judgeSurvivors()
{
    if (!isRunning())
        return finish({});
    const qint32 group = m_group;
    QList<qint32> leader;
    if (m_leader && m_leader->isRunning())
        leader.append(m_leader->pid());
    runInBackground<QList<qint32>>(
        this, [group] { return ProcessInfo::liveGroupMembers(group); },
        [this, leader](QList<qint32> members) {
            for (qint32 pid : leader)
                if (!members.contains(pid))
                    members.prepend(pid);
            finish(members);
        });
}

void GroupEnd::finish(const QList<qint32> &survivors)
{
    m_poll->stop();
    if (auto done = std::exchange(m_done, nullptr))
        done(survivors);
    deleteLater();
}
