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
    return ok && code >= 200 && code <= 299;
}

} // namespace

HealthCheckService::HealthCheckService(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_nextSends(new QTimer(this))
{
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setCookieJar(new NoCookieJar(m_network));
    m_nextSends->setSingleShot(true);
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
    auto *timer = new QTimer(this);
    timer->setInterval(effectiveInterval(intervalSeconds));
    // The timer belongs to this object, so a tick never outlives it.
    connect(timer, &QTimer::timeout, this, [this, serviceId, url, completion] { tick(serviceId, url, completion); });
    timer->start();
    m_timers.insert(serviceId, timer);
    check(serviceId, url, std::move(completion));
}

void HealthCheckService::check(const QUuid &serviceId, const QString &url, Completion completion)
{
    if (m_paused.contains(serviceId))
        return;
    const QUrl target = probeUrl(url);
    if (!target.isValid()) {
        completion(false, 0);
        return;
    }
    m_line.push_back(Waiting{serviceId, target, std::move(completion)});
    ++m_waitingPerService[serviceId];
    if (!m_nextSends->isActive())
        m_nextSends->start();
}

void HealthCheckService::tick(const QUuid &serviceId, const QString &url, const Completion &completion)
{
    // Still in line from the tick before (a slow round): that probe is this one.
    if (!m_waitingPerService.contains(serviceId))
        check(serviceId, url, completion);
}

void HealthCheckService::sendWaiting()
{
    int sent = 0;
    while (!m_line.empty() && sent < probesPerTurn && m_inFlight < maxInFlight) {
        Waiting probe = std::move(m_line.front());
        m_line.pop_front();
        const auto waiting = m_waitingPerService.find(probe.serviceId);
        if (--*waiting == 0)
            m_waitingPerService.erase(waiting);
        if (m_paused.contains(probe.serviceId))
            continue;
        send(probe.target, std::move(probe.completion));
        ++sent;
    }
    // The rest on a later turn; at the limit, a probe that ends sends on.
    if (!m_line.empty() && m_inFlight < maxInFlight)
        m_nextSends->start();
}

void HealthCheckService::send(const QUrl &target, Completion completion)
{
    QNetworkRequest request(target);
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
        if (!m_line.empty() && !m_nextSends->isActive())
            m_nextSends->start();
        completion(healthy, latency);
    });
}

void HealthCheckService::stopMonitoring(const QUuid &serviceId)
{
    // Later, not now: this may run inside the timer's own tick.
    if (QTimer *timer = m_timers.take(serviceId)) {
        timer->stop();
        timer->deleteLater();
    }
}

void HealthCheckService::stopAll()
{
    for (QTimer *timer : std::as_const(m_timers)) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.clear();
    m_paused.clear();
    m_line.clear();
    m_waitingPerService.clear();
}

void HealthCheckService::setPaused(const QUuid &serviceId, bool paused)
{
    if (paused)
        m_paused.insert(serviceId);
    else
        m_paused.remove(serviceId);
}

bool HealthCheckService::isPaused(const QUuid &serviceId) const
{
    return m_paused.contains(serviceId);
}

bool HealthCheckService::isMonitoring(const QUuid &serviceId) const
{
    return m_timers.contains(serviceId);
}

std::chrono::milliseconds HealthCheckService::interval(const QUuid &serviceId) const
{
    const QTimer *timer = m_timers.value(serviceId);
    return timer ? timer->intervalAsDuration() : std::chrono::milliseconds(0);
}

QList<QUuid> HealthCheckService::monitoredServices() const
{
    return m_timers.keys();
}
