/*
 * Resolves an advertised service through Avahi and proves it with a TCP connect, and also times
 * plain TCP connects. Each resolution is a self-deleting ResolveAttempt whose single-shot timer
 * races the resolver and the connect; the first of failure, time-out or connect outcome wins and
 * later ones are ignored. resolveEndpoint chains two attempts, IPv4 first, then any family.
 */
#include "network/ResolveConnect.h"

#include "network/TcpConnectAttempt.h"
#include "platform/AvahiResolver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ResolveConnect {

namespace {

// One resolution with its connect, racing its time-out; deletes itself
// after its single answer.
class ResolveAttempt : public QObject
{
public:
    // The timer starts here, so one deadline covers resolving and connecting together.
    ResolveAttempt(double timeoutSeconds, QObject *context, ResolveHandler done)
        : m_timeoutSeconds(timeoutSeconds), m_context(context), m_done(std::move(done))
    {
        // NaN or infinite gives 0 ms, negatives clamp to 0 and the top to one day, so the int cast
        // cannot overflow; 2.5 s becomes 2500 ms.
        const double ms = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds * 1000.0, 0.0, 86400000.0) : 0.0;
        m_clock.start();
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(std::nullopt); });
        m_timer.start(int(ms));
    }

    void start(const ServiceEndpoint &endpoint, IpVersion version)
    {
        connect(&m_resolver, &AvahiResolver::failed, this, [this] { finish(std::nullopt); });
        connect(&m_resolver, &AvahiResolver::resolved, this, &ResolveAttempt::connectTo);
        m_resolver.start(endpoint.name, endpoint.type, endpoint.domain,
                         version == IpVersion::v4 ? AvahiResolver::Family::ipv4 : AvahiResolver::Family::any);
    }

private:
    void connectTo(const AvahiResolver::Result &found)
    {
        // The connect gets only what the deadline leaves: a 3 s budget resolved after 1200 ms
        // leaves 1.8 s.
        const double left = std::max(0.0, m_timeoutSeconds - double(m_clock.elapsed()) / 1000.0);
        // The timer may finish and delete the attempt before the connect answers, so the callback
        // checks this pointer first.
        QPointer<ResolveAttempt> self(this);
        TcpConnectAttempt::start(found.address, found.port, left, [self, found](const TcpConnectAttempt::Outcome &outcome) {
            if (!self)
                return;
            self->finish(outcome.connected ? std::optional(Resolved{found.hostText, found.port}) : std::nullopt);
        });
    }

    void finish(std::optional<Resolved> result)
    {
        // Whichever of timer, resolver failure or connect comes second is dropped here.
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        // Deletion waits for the event loop, so the object is still alive while done runs below.
        deleteLater();
        if (m_context && m_done)
            m_done(result);
    }

    double m_timeoutSeconds;
    QPointer<QObject> m_context;
    ResolveHandler m_done;
    AvahiResolver m_resolver;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_finished = false;
};

} // namespace

void singleResolveOnce(const ServiceEndpoint &endpoint, IpVersion version, double timeoutSeconds, QObject *context,
                       ResolveHandler done)
{
    // No parent: the attempt owns itself and is freed by its own finish.
    auto *attempt = new ResolveAttempt(timeoutSeconds, context, std::move(done));
    attempt->start(endpoint, version);
}

void resolveEndpoint(const ServiceEndpoint &endpoint, double timeoutSeconds, QObject *context, ResolveHandler done)
{
    QPointer<QObject> guard(context);
    singleResolveOnce(endpoint, IpVersion::v4, timeoutSeconds, context,
                      [=](std::optional<Resolved> first) {
                          if (first || !guard) {
                              if (guard && done)
                                  done(first);
                              return;
                          }
                          // The second attempt gets the full timeout again, so a miss can take up
                          // to twice timeoutSeconds.
                          singleResolveOnce(endpoint, IpVersion::any, timeoutSeconds, guard.data(), done);
                      });
}

void tcpConnectTime(const QString &host, int port, double timeoutSeconds, QObject *context,
                    std::function<void(std::optional<qint64>)> done)
{
    QPointer<QObject> guard(context);
    const quint16 wirePort = (port >= 1 && port <= 65535) ? quint16(port) : 0;
    TcpConnectAttempt::start(host, wirePort, timeoutSeconds,
                             [guard, done = std::move(done)](const TcpConnectAttempt::Outcome &outcome) {
                                 if (guard && done)
                                     done(outcome.connected ? std::optional(outcome.elapsedMs) : std::nullopt);
                             });
}

} // namespace ResolveConnect
