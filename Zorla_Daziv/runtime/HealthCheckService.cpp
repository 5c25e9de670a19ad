/*
 * Keeps each service's monitoring in a hash and their due times in one multimap, woken by a single
 * precise timer that armSchedule points at the earliest entry. runDueTicks puts each due service
 * back on its phase and passes a tick to enqueue, which checks the address and adds a probe to the
 * line. A zero-interval timer drains that line through sendWaiting, a few probes per turn, into
 * send. The reply's handler frees a slot, restarts draining and calls the completion. Pausing
 * removes a service from the schedule and drops its waiting probes when they reach the front.
 */
#include "runtime/HealthCheckService.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

// A probe neither keeps nor sends cookies.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Returns nothing for every address and refuses every cookie, so no probe carries or keeps a
    // session.
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isHealthy(const QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool ok = false;
    const int code = status.toInt(&ok);
    // A reply with no readable HTTP status is unhealthy even without a network error.
    return ok && code >= 200 && code <= 299;
}

} // namespace

HealthCheckService::HealthCheckService(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_dueTicks(new QTimer(this)),
      m_nextSends(new QTimer(this))
{
    m_clock.start();
    m_dueTicks->setSingleShot(true);
    m_dueTicks->setTimerType(Qt::PreciseTimer);
    connect(m_dueTicks, &QTimer::timeout, this, &HealthCheckService::runDueTicks);
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setCookieJar(new NoCookieJar(m_network));
    m_nextSends->setSingleShot(true);
    // Interval 0: the next batch of sends runs on a later turn, with other events served in
    // between.
    m_nextSends->setInterval(0);
    connect(m_nextSends, &QTimer::timeout, this, &HealthCheckService::sendWaiting);
}

HealthCheckService::~HealthCheckService() = default;

std::chrono::milliseconds HealthCheckService::effectiveInterval(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return defaultInterval;
    // QTimer counts in int milliseconds.
    const double ms = std::min(seconds * 1000.0, double(std::numeric_limits<int>::max()));
    return std::max(minimumInterval, std::chrono::milliseconds(qint64(ms)));
}

QUrl HealthCheckService::probeUrl(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web addresses are probed: a configured file: or other address
    // must not make the program read local files or talk other protocols.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url;
}

void HealthCheckService::startMonitoring(const QUuid &serviceId, const QString &url, double intervalSeconds,
                                         Completion completion)
{
    stopMonitoring(serviceId);
    const std::chrono::milliseconds every = effectiveInterval(intervalSeconds);
    const auto shared = std::make_shared<const Completion>(std::move(completion));
    // The first tick one interval after this; each later one an interval on.
    Monitoring monitoring{url, shared, every, m_clock.elapsed() + every.count(), m_schedule.end()};
    // A paused service has no place in the schedule: it wakes nothing.
    if (!m_paused.contains(serviceId))
        monitoring.next = m_schedule.emplace(monitoring.phase, serviceId);
    m_monitoring.insert(serviceId, monitoring);
    armSchedule();
    enqueue(serviceId, url, shared);
}

void HealthCheckService::runDueTicks()
{
    const qint64 now = m_clock.elapsed();
    int handled = 0;
    // Entries due within dueTogether of now are taken early, so phases a few ms apart fire in one
    // turn; past ticksPerTurn, armSchedule's zero wait brings the rest next turn.
    while (!m_schedule.empty() && m_schedule.begin()->first <= now + dueTogether.count()
           && handled < ticksPerTurn) {
        const auto first = m_schedule.begin();
        const qint64 due = first->first;
        const QUuid serviceId = first->second;
        m_schedule.erase(first);
        const auto found = m_monitoring.find(serviceId);
        if (found == m_monitoring.end())
            continue;
        Monitoring &monitoring = *found;
        // Placed back before the tick runs, so next points at a live entry whatever the completion
        // does. max(due, now) skips beats missed while the loop was busy: phase 15000, every 5000,
        // due 15000 handled at now 21000 gives 25000.
        monitoring.next = m_schedule.emplace(nextTick(monitoring, std::max(due, now)), serviceId);
        // Held here: the completion may stop or replace this very monitoring.
        const QString url = monitoring.url;
        const SharedCompletion completion = monitoring.completion;
        tick(serviceId, url, completion);
        ++handled;
    }
    armSchedule();
}

qint64 HealthCheckService::nextTick(const Monitoring &monitoring, qint64 after)
{
    // The first moment of the service's phase later than `after`.
    const qint64 every = monitoring.interval.count();
    if (after < monitoring.phase)
        return monitoring.phase;
    // A moment exactly on a beat moves to the next one: phase 1000, every 500, after 2000 gives
    // 1000 + 3·500 = 2500. every is at least minimumInterval, so it is never zero.
    return monitoring.phase + ((after - monitoring.phase) / every + 1) * every;
}

void HealthCheckService::armSchedule()
{
    if (m_schedule.empty()) {
        m_dueTicks->stop();
        return;
    }
    const qint64 wait = std::max<qint64>(0, m_schedule.begin()->first - m_clock.elapsed());
    // Already armed for the same moment: nothing to move.
    if (m_dueTicks->isActive() && std::abs(m_dueTicks->remainingTime() - wait) < 2)
        return;
    // Clamped to int for QTimer; a wake-up that comes too early finds nothing due and re-arms.
    m_dueTicks->start(std::chrono::milliseconds(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void HealthCheckService::check(const QUuid &serviceId, const QString &url, Completion completion)
{
    enqueue(serviceId, url, std::make_shared<const Completion>(std::move(completion)));
}

void HealthCheckService::enqueue(const QUuid &serviceId, const QString &url, const SharedCompletion &completion)
{
    if (m_paused.contains(serviceId))
        return;
    const QUrl target = probeUrl(url);
    if (!target.isValid()) {
        (*completion)(false, 0);
        return;
    }
    m_line.push_back(Waiting{serviceId, target, completion});
    // Counts a service's probes still in line; tick reads it so that a slow round never queues a
    // second probe for the same service.
    ++m_waitingPerService[serviceId];
    // Only started when idle, so many enqueues in one turn share one drain.
    if (!m_nextSends->isActive())
        m_nextSends->start();
}

void HealthCheckService::tick(const QUuid &serviceId, const QString &url, const SharedCompletion &completion)
{
    // Still in line from the tick before (a slow round): that probe is this one.
    if (!m_waitingPerService.contains(serviceId))
        enqueue(serviceId, url, completion);
}

void HealthCheckService::sendWaiting()
{
    int sent = 0;
    while (!m_line.empty() && sent < probesPerTurn && m_inFlight < maxInFlight) {
        Waiting probe = std::move(m_line.front());
        m_line.pop_front();
        const auto waiting = m_waitingPerService.find(probe.serviceId);
        // Each entry in the line was counted in enqueue and the two are only cleared together, so
        // the find succeeds; the count goes at zero so that contains() means still waiting.
        if (--*waiting == 0)
            m_waitingPerService.erase(waiting);
        // Paused after it was queued: dropped, and its completion is not called.
        if (m_paused.contains(probe.serviceId))
            continue;
        send(probe.target, std::move(probe.completion));
        ++sent;
    }
    // The rest on a later turn; at the limit, a probe that ends sends on.
    if (!m_line.empty() && m_inFlight < maxInFlight)
        m_nextSends->start();
}

void HealthCheckService::send(const QUrl &target, SharedCompletion completion)
{
    QNetworkRequest request(target);
    // Neither stored nor read from cache, so each probe reaches the service.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QElapsedTimer started;
    started.start();
    QNetworkReply *reply = m_network->get(request);
    ++m_inFlight;
    // One deadline for the whole probe, connect and body included.
    QTimer::singleShot(requestTimeout, Qt::PreciseTimer, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, started, completion = std::move(completion)] {
        const qint64 latency = started.elapsed();
        const bool healthy = isHealthy(reply);
        reply->deleteLater();
        --m_inFlight;
        // A freed slot restarts draining when sendWaiting stopped at maxInFlight.
        if (!m_line.empty() && !m_nextSends->isActive())
            m_nextSends->start();
        (*completion)(healthy, latency);
    });
}

void HealthCheckService::stopMonitoring(const QUuid &serviceId)
{
    const auto it = m_monitoring.find(serviceId);
    if (it == m_monitoring.end())
        return;
    // A paused service has no entry to erase.
    if (it->next != m_schedule.end())
        m_schedule.erase(it->next);
    m_monitoring.erase(it);
    // The timer stays armed for what was first: it finds the next one then.
}

void HealthCheckService::stopAll()
{
    m_monitoring.clear();
    m_schedule.clear();
    m_dueTicks->stop();
    m_paused.clear();
    m_line.clear();
    m_waitingPerService.clear();
}

void HealthCheckService::setPaused(const QUuid &serviceId, bool paused)
{
    // Recorded even for an unmonitored service, so check() and probes already waiting respect it
    // too.
    if (paused)
        m_paused.insert(serviceId);
    else
        m_paused.remove(serviceId);
    const auto it = m_monitoring.find(serviceId);
    if (it == m_monitoring.end())
        return;
    // Acts only on a change: pausing twice or resuming an unpaused service leaves the schedule as
    // it is.
    if (paused && it->next != m_schedule.end()) {
        m_schedule.erase(it->next);
        it->next = m_schedule.end();
    } else if (!paused && it->next == m_schedule.end()) {
        // Back in its phase: the next tick where it would have been.
        it->next = m_schedule.emplace(nextTick(*it, m_clock.elapsed()), serviceId);
        armSchedule();
    }
}

bool HealthCheckService::isPaused(const QUuid &serviceId) const
{
    return m_paused.contains(serviceId);
}

bool HealthCheckService::isMonitoring(const QUuid &serviceId) const
{
    return m_monitoring.contains(serviceId);
}

std::chrono::milliseconds HealthCheckService::interval(const QUuid &serviceId) const
{
    const auto it = m_monitoring.constFind(serviceId);
    return it == m_monitoring.cend() ? std::chrono::milliseconds(0) : it->interval;
}

QList<QUuid> HealthCheckService::monitoredServices() const
{
    return m_monitoring.keys();
}
