#pragma once

#include "platform/ProcessInfo.h"
#include "runtime/GroupLeader.h"
#include "runtime/ProcessTimings.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QTimer;

// The end of a process group the program made that was asked to end
// (SIGTERM), a service's or a fix command's (see GroupLeader): it
// is looked at every `pollMs` until nothing of it runs; once `graceMs` have
// passed since the ask, the group gets SIGKILL, and `settleMs` later
// whatever of it still runs is told as surviving. Only what is the
// service's own is looked at and signalled: the group by its number while
// its leader keeps that number (it runs, or it ended and is kept
// unreaped), else only the members that carry the service's mark. The
// group counts as running while its leader runs or a member that has not
// ended is in it. While the leader runs, a look reads the leader alone;
// then the members are learnt once: for a group this run made, among the
// program's family, below what started since the leader (what the program
// launched detached before is not read); for one a former run made, or
// where the program adopts no orphans, by a walk through all processes. A
// look then reads only the members seen, and learns them anew when all of
// them have gone, so a member that joined meanwhile is not missed. Answers
// once (and tells the process how the group was judged); what outlived
// SIGKILL (a process held in a tracer's stop, one still tearing down) is
// then followed, each by its pid and start time, until its end is seen,
// and the group is judged ended then. Goes once nothing of it is followed.
// Main thread.
class GroupEnd : public QObject
{
    Q_OBJECT
public:
    struct Timings {
        int graceMs = 10000;
        int settleMs = 1000;
        int pollMs = 100;

        // A stop's: its grace, settling and poll.
        static Timings of(const ProcessTimings &stop) { return {stop.killGraceMs, stop.killSettleMs, stop.endPollMs}; }
    };

    // `leader` has had groupEndAsked(); `asked` runs from the moment SIGTERM
    // was sent. `killed` is told when SIGKILL goes out; `done` gets the pids
    // that outlived it (empty: the group has ended).
    static void follow(const QPointer<GroupLeader> &leader, const QElapsedTimer &asked, const Timings &timings,
                       QObject *context, std::function<void()> killed,
                       std::function<void(const QList<qint32> &survivors)> done,
                       const QList<ProcessInfo::GroupMember> &also = {});
    // What of a group that outlived its stop (`leader` judged it so, and
    // no stop follows it) still runs, read anew: `then` gets those pids;
    // none, and the leader is told the group has ended.
    static void lookAgain(const QPointer<GroupLeader> &leader, QObject *context,
                          std::function<void(const QList<qint32> &live)> then);

private:
    GroupEnd(const QPointer<GroupLeader> &leader, const QElapsedTimer &asked, const Timings &timings,
             QObject *context);
    // `then` gets the live members that are the service's own (the leader
    // alone while it runs); read off the main thread unless the leader runs.
    // `walk`: the members are learnt anew (as on the first look), whatever
    // was seen before.
    enum class Look { seenFirst, walk };
    void members(Look how, std::function<void(const QList<qint32> &)> then);
    void look();
    void lookedAt(const QList<qint32> &members);
    void kill();
    void judgeSurvivors();
    void finish(const QList<qint32> &survivors);
    // Each survivor watched until it ends; the leader is told the group has
    // ended once none runs.
    void followSurvivors(const QList<qint32> &survivors);
    void survivorEnded();

    QPointer<GroupLeader> m_leader;
    qint32 m_group;
    QUuid m_service;
    // The members the last look found; none yet: not looked through.
    std::optional<QList<ProcessInfo::GroupMember>> m_seen;
    // Outside the group, followed and killed with it.
    QList<ProcessInfo::GroupMember> m_also;
    std::optional<quint64> m_askedAt;
    QElapsedTimer m_asked;
    Timings m_timings;
    QTimer *m_poll;
    bool m_killed = false;
    int m_survivorsLeft = 0;
    std::function<void()> m_onKilled;
    std::function<void(const QList<qint32> &)> m_done;
};
