/*
 * Follows the end of a process group that was sent SIGTERM. Each GroupEnd is a child of the
 * caller's context and deletes itself when done. Looks repeat on a single-shot poll timer until
 * nothing runs or the grace runs out. After the grace, kill() sends SIGKILL, and judgeSurvivors
 * reads the group again after the settle delay. finish() answers once, then watches any survivors.
 * Member reads run off the main thread. m_seen carries the members found by one look into the next
 * look and into the survivors' start times.
 */
#include "runtime/GroupEnd.h"

#include "platform/Background.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessWatch.h"
#include "runtime/ProcessGroup.h"
#include "runtime/ServiceMark.h"

#include <QTimer>

#include <csignal>

void GroupEnd::follow(const QPointer<GroupLeader> &leader, const QElapsedTimer &asked, const Timings &timings,
                      QObject *context, std::function<void()> killed,
                      std::function<void(const QList<qint32> &)> done, const QList<ProcessInfo::GroupMember> &also)
{
    // The new object is parented to `context`, so it goes with the context if the context goes
    // first. Otherwise it deletes itself in finish() or survivorEnded().
    auto *end = new GroupEnd(leader, asked, timings, context);
    end->m_also = also;
    end->m_onKilled = std::move(killed);
    end->m_done = std::move(done);
    end->look();
}

void GroupEnd::lookAgain(const QPointer<GroupLeader> &leader, QObject *context,
                         std::function<void(const QList<qint32> &)> then)
{
    // A single look never polls or kills, so default timings and an unstarted timer are enough.
    auto *end = new GroupEnd(leader, QElapsedTimer(), Timings(), context);
    end->members(Look::walk, [end, then = std::move(then)](const QList<qint32> &live) {
        // Its end came before its follow saw it.
        if (live.isEmpty() && end->m_leader && !end->m_leader->isGroupFollowed())
            end->m_leader->groupJudged(true);
        // Deletion is deferred, so `then` still runs with the object alive.
        end->deleteLater();
        then(live);
    });
}

GroupEnd::GroupEnd(const QPointer<GroupLeader> &leader, const QElapsedTimer &asked, const Timings &timings,
                   QObject *context)
    : QObject(context), m_leader(leader), m_group(leader ? leader->pid() : 0),
      m_service(leader ? leader->serviceId() : QUuid()),
      m_askedAt(leader ? leader->groupAskedAt() : std::nullopt), m_asked(asked), m_timings(timings),
      m_poll(new QTimer(this))
{
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, &GroupEnd::look);
}

void GroupEnd::members(Look how, std::function<void(const QList<qint32> &)> then)
{
    using Member = ProcessInfo::GroupMember;
    // With the leader gone there is nothing of the service left to name, so the group is answered
    // as ended.
    if (!m_leader)
        return then({});
    if (m_leader->isRunning())
        return then({m_leader->pid()});
    // A number that is no longer the service's may lead a stranger's group
    // by now: only members that carry the service's mark are its own.
    std::optional<QUuid> markedFor;
    // A leader without its number cannot vouch for the group. Without a stop's asked time nothing
    // is read; with one, only marked members are read.
    if (!m_leader->ownsGroupNumber()) {
        if (!m_askedAt)
            return then({});
        markedFor = m_service;
    }
    const qint32 group = m_group;
    // A walk discards the members seen earlier so they are learnt afresh.
    const std::optional<QList<Member>> seen = how == Look::walk ? std::nullopt : m_seen;
    // A group this run made is found among the program's family; one taken
    // up from a former run only by a look through all processes.
    const bool ofThisRun = m_leader->startedHere() && !markedFor;
    const QList<Member> also = m_also;
    runInBackground<QList<Member>>(
        this,
        [group, markedFor, seen, ofThisRun, also] {
            QList<Member> live = ProcessInfo::stillRunning(also);
            // While some seen members remain in the group, the costly full read is skipped. Once
            // all of them are gone, the read falls through to learn the members anew.
            if (seen) {
                const QList<Member> still = ProcessInfo::stillInGroup(group, *seen);
                if (!still.isEmpty())
                    return live + still;
            }
            // If the family cannot be read, the read falls back to a walk through all processes.
            if (ofThisRun)
                if (const std::optional<QList<ProcessFamily::Member>> family = ProcessFamily::groupMembers(group)) {
                    for (const ProcessFamily::Member &member : *family)
                        live.append({member.pid, member.startedAt});
                    return live;
                }
            return live + (markedFor ? ServiceMark::groupMembers(group, *markedFor) : ProcessInfo::groupMembers(group));
        },
        [this, then = std::move(then)](const QList<Member> &live) {
            // Kept for the next look and for the survivors' start times.
            m_seen = live;
            QList<qint32> pids;
            for (const Member &member : live)
                pids.append(member.pid);
            then(pids);
        });
}

void GroupEnd::look()
{
    members(Look::seenFirst, [this](const QList<qint32> &live) { lookedAt(live); });
}

void GroupEnd::lookedAt(const QList<qint32> &live)
{
    if (live.isEmpty())
        return finish({});
    // After SIGKILL, pending looks no longer decide anything; judgeSurvivors does.
    if (m_killed)
        return;
    // With a grace of 10000 and 9950 ms elapsed, left is 50, so the next look comes in min(50,
    // pollMs 100) = 50 ms. At 10020 ms left is negative, so SIGKILL goes out.
    const qint64 left = m_timings.graceMs - m_asked.elapsed();
    if (left > 0) {
        m_poll->start(int(qMin<qint64>(left, m_timings.pollMs)));
        return;
    }
    kill();
}

void GroupEnd::kill()
{
    // As the kill-port script does with a listener that ignored SIGTERM.
    m_killed = true;
    // Each extra process is signalled only if its start time still matches, so a reused pid is not
    // hit.
    if (!m_also.isEmpty())
        runInBackground<bool>(
            this,
            [also = m_also] {
                for (const ProcessInfo::GroupMember &process : also)
                    ProcessInfo::signalProcessStartedAt(process.pid, process.startedAt, SIGKILL);
                return true;
            },
            [](bool) {});
    if (m_leader) {
        // An owned number lets the whole group be signalled at once. Otherwise only the marked
        // members are signalled, off the main thread.
        if (m_leader->ownsGroupNumber()) {
            m_leader->signalOwnGroup(SIGKILL);
        } else if (m_askedAt) {
            const qint32 group = m_group;
            const QUuid service = m_service;
            runInBackground<bool>(
                this,
                [group, service] {
                    ProcessGroup::signalMarkedMembers(group, service, SIGKILL);
                    return true;
                },
                [](bool) {});
        }
    }
    if (m_onKilled)
        m_onKilled();
    // The settle delay gives killed processes time to be gone before the final read.
    QTimer::singleShot(m_timings.settleMs, this, &GroupEnd::judgeSurvivors);
}

void GroupEnd::judgeSurvivors()
{
    members(Look::walk, [this](const QList<qint32> &survivors) { finish(survivors); });
}

void GroupEnd::finish(const QList<qint32> &survivors)
{
    // Stopping the poll keeps a pending look from running after the answer.
    m_poll->stop();
    if (m_leader)
        m_leader->groupJudged(survivors.isEmpty());
    // std::exchange clears `m_done`, so the answer is given at most once.
    if (auto done = std::exchange(m_done, nullptr))
        done(survivors);
    if (survivors.isEmpty() || !m_leader)
        return deleteLater();
    followSurvivors(survivors);
}

void GroupEnd::followSurvivors(const QList<qint32> &survivors)
{
    for (const qint32 pid : survivors) {
        // The start time comes from the last look. The leader, answered without a read, has none
        // there.
        std::optional<quint64> startedAt;
        for (const ProcessInfo::GroupMember &member : m_seen.value_or(QList<ProcessInfo::GroupMember>()))
            if (member.pid == pid)
                startedAt = member.startedAt;
        // The running leader was not read: its start time is read now.
        if (!startedAt)
            startedAt = ProcessInfo::startTime(pid);
        // Null once it has ended (or its number is another process's).
        if (ProcessWatch *watch = startedAt ? ProcessWatch::open(pid, startedAt, this) : nullptr) {
            ++m_survivorsLeft;
            connect(watch, &ProcessWatch::finished, this, &GroupEnd::survivorEnded);
        }
    }
    // When no survivor could be watched because all ended meanwhile, the count is raised to one
    // and survivorEnded runs on a later turn. Its decrement then reaches zero, and the usual end
    // path is taken.
    if (m_survivorsLeft == 0)
        QTimer::singleShot(0, this, [this] {
            ++m_survivorsLeft;
            survivorEnded();
        });
}

void GroupEnd::survivorEnded()
{
    // Returns until the last watched survivor has ended.
    if (--m_survivorsLeft > 0)
        return;
    // Its end seen at last: the group no longer lives, and the service no
    // longer counts it as running. A stop that follows it again by now
    // judges it itself.
    if (m_leader && !m_leader->isGroupFollowed())
        m_leader->groupJudged(true);
    deleteLater();
}
