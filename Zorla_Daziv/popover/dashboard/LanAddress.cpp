/*
 * Keeps this machine's host for links from other devices: refresh hands the lookup to
 * runWhileWaiting, and the answer is stored and hostChanged emitted only when it differs; urlFor
 * joins that host to a service's port.
 */
#include "popover/dashboard/LanAddress.h"

#include "network/NetworkHelpers.h"
#include "platform/Background.h"

LanAddress::LanAddress(Lookup lookup, QObject *parent)
    : QObject(parent)
    , m_lookup(std::move(lookup))
{
    if (!m_lookup) {
        m_lookup = []() -> std::optional<QString> {
            if (std::optional<QString> address = NetworkHelpers::primaryIPv4Address())
                return address;
            return NetworkHelpers::localHostName();
        };
    }
}

void LanAddress::refresh()
{
    // A refresh asked while one runs is dropped, not queued: the running one's answer stands.
    if (m_pending)
        return;
    m_pending = true;
    // The look-up waits on the system bus: on the pool kept for waits.
    runWhileWaiting<std::optional<QString>>(this, m_lookup, [this](const std::optional<QString> &host) {
        m_pending = false;
        // An unchanged answer, nullopt included, emits nothing.
        if (host == m_host)
            return;
        m_host = host;
        Q_EMIT hostChanged();
    });
}

std::optional<QString> LanAddress::urlFor(const ServiceStatus &status) const
{
    if (status.config.type == ServiceType::remote || status.lanReachable != true || !m_host || m_host->isEmpty())
        return std::nullopt;
    return QStringLiteral("http://%1:%2").arg(*m_host).arg(status.config.port);
}
