#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QNetworkAccessManager;
class QTimer;

// Probes services' health addresses over HTTP: once at once, then every
// interval per service. Each probe hands (healthy, latency in ms) to the
// caller's completion and decides nothing else.
//
// A probe is one GET, at most 5 s in all, with no proxy, no cookies, no
// cache and no credentials; healthy means an HTTP status of 200–299. It is
// never retried: the next tick is the next attempt. Text that is not an
// http or https address fails at once with latency 0, without a request.
//
// Probes wait in line and go out a few per turn of the event loop, with at
// most maxInFlight under way, so that a round of a thousand services never
// holds the loop up: the API and the windows are
// served between the sends and between the results. A tick whose service
// still has a probe waiting adds none. The latency counts from the send.
//
// The services' intervals are one schedule behind one timer, not a timer
// each: the loop's timer list stays short with a thousand services (every
// timer the program starts is sorted into it), and ticks that fall due
// together are handled a bounded number per turn. A paused service is out
// of the schedule and wakes nothing; once resumed it ticks on its old beat.
//
// Main thread only. Completions run on the main thread, at most once per
// probe, and synchronously from the call only for an unusable address.
class HealthCheckService : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool healthy, qint64 latencyMs)>;

    static constexpr std::chrono::milliseconds requestTimeout{5000};
    static constexpr std::chrono::milliseconds defaultInterval{30000};
    static constexpr std::chrono::milliseconds minimumInterval{1000};
    static constexpr int probesPerTurn = 8;
    static constexpr int maxInFlight = 64;
    // Ticks handled in one turn of the loop; the rest on the next turns.
    static constexpr int ticksPerTurn = 64;
    // Ticks due this close to the one that woke the schedule are handled
    // with it, so services monitored together keep ticking together.
    static constexpr std::chrono::milliseconds dueTogether{100};

    explicit HealthCheckService(QObject *parent = nullptr);
    ~HealthCheckService() override;

    // Replaces any monitoring of the service by a tick every `intervalSeconds`
    // (see effectiveInterval) and makes one check at once; the first tick
    // comes one interval later.
    void startMonitoring(const QUuid &serviceId, const QString &url, double intervalSeconds, Completion completion);
    // One probe now, unless the service is paused (then nothing at all).
    void check(const QUuid &serviceId, const QString &url, Completion completion);
    // Ends the service's ticks; probes already asked for still complete.
    void stopMonitoring(const QUuid &serviceId);
    // Ends every service's ticks, drops the probes still waiting and
    // forgets every pause; probes already sent still complete.
    void stopAll();

    // A paused service keeps its ticks but sends nothing, not even a probe
    // that waited from before.
    void setPaused(const QUuid &serviceId, bool paused);
    bool isPaused(const QUuid &serviceId) const;

    bool isMonitoring(const QUuid &serviceId) const;
    // The monitored services' intervals.
    std::chrono::milliseconds interval(const QUuid &serviceId) const;
    QList<QUuid> monitoredServices() const;

    // Not finite or not positive → 30 s; otherwise at least 1 s.
    static std::chrono::milliseconds effectiveInterval(double seconds);
    // The address as a request target, or an invalid QUrl when it is none.
    static QUrl probeUrl(const QString &text);

private:
    // Shared: a tick and the line hold it without copying what the caller
    // bound to it (the monitor binds a whole service status).
    using SharedCompletion = std::shared_ptr<const Completion>;

    struct Waiting {
        QUuid serviceId;
        QUrl target;
        SharedCompletion completion;
    };

    // Services by the time their next tick is due, on m_clock.
    using Schedule = std::multimap<qint64, QUuid>;

    struct Monitoring {
        QString url;
        SharedCompletion completion;
        std::chrono::milliseconds interval{0};
        qint64 phase = 0; // its first tick, on m_clock; the others every interval after
        Schedule::iterator next; // end() while paused
    };

    static qint64 nextTick(const Monitoring &monitoring, qint64 after);

    void tick(const QUuid &serviceId, const QString &url, const SharedCompletion &completion);
    void enqueue(const QUuid &serviceId, const QString &url, const SharedCompletion &completion);
    void runDueTicks();
    void armSchedule();
    void sendWaiting();
    void send(const QUrl &target, SharedCompletion completion);

    QNetworkAccessManager *m_network;
    QElapsedTimer m_clock;
    QHash<QUuid, Monitoring> m_monitoring;
    Schedule m_schedule;
    QTimer *m_dueTicks;
    QSet<QUuid> m_paused;
    std::deque<Waiting> m_line;
    QHash<QUuid, int> m_waitingPerService;
    QTimer *m_nextSends;
    int m_inFlight = 0;
};
