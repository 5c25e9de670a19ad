#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class ServiceProcess;

// The end of a service's process group that was asked to end (SIGTERM): it
// is looked at every `pollMs` until nothing of it runs; once `graceMs` have
// passed since the ask, the whole group gets SIGKILL, and `settleMs` later
// whatever of it still runs is told as surviving. The group counts as
// running while the process that leads it runs or any process is in it
// (after the SIGKILL, zombies nobody reaped yet are not counted). Answers
// once, then goes. Main thread.
class GroupEnd : public QObject
{
    Q_OBJECT
public:
    struct Timings {
        int graceMs = 10000;
        int settleMs = 1000;
        int pollMs = 100;
    };

    // `asked` runs from the moment SIGTERM was sent. `killed` is told when
    // SIGKILL goes out; `done` gets the pids that outlived it (empty: the
    // group has ended).
    static void follow(const QPointer<ServiceProcess> &leader, qint32 group, const QElapsedTimer &asked,
                       const Timings &timings, QObject *context, std::function<void()> killed,
                       std::function<void(const QList<qint32> &survivors)> done);

private:
    GroupEnd(const QPointer<ServiceProcess> &leader, qint32 group, const QElapsedTimer &asked, const Timings &timings,
             QObject *context);
    bool isRunning() const;
    void look();
    void judgeSurvivors();
    void finish(const QList<qint32> &survivors);

    QPointer<ServiceProcess> m_leader;
    qint32 m_group;
    QElapsedTimer m_asked;
    Timings m_timings;
    QTimer *m_poll;
    bool m_killed = false;
    std::function<void()> m_onKilled;
    std::function<void(const QList<qint32> &)> m_done;
};
