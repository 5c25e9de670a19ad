/*
 * Browses for one service type on the Avahi daemon and turns the poll thread's callbacks into
 * added, removed and stateChanged signals on the owner's thread. start() makes a fresh Browse
 * record with a new generation, opens a connection, creates the service browser on it and only
 * then starts the poll thread. Every event, from either thread, goes through postEvent(), which
 * queues it and runs it only while a connection exists and its generation is still current. A
 * stopped or replaced browse's late events are therefore dropped.
 */
#include "platform/AvahiBrowser.h"

#include "platform/AvahiConnection.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

namespace {

QString failed(const QString &reason)
{
    return QStringLiteral("failed(%1)").arg(reason);
}

// Runs on the poll thread with the Browse record that start() passed as userdata, and reads only
// its owner and generation before posting.
void browseCallback(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                    const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *userdata)
{
    const auto *browse = static_cast<const AvahiBrowser::Browse *>(userdata);
    AvahiBrowser *owner = browse->owner;
    if (event == AVAHI_BROWSER_NEW || event == AVAHI_BROWSER_REMOVE) {
        const ServiceBrowser::Report report{int(interface), int(protocol), QString::fromUtf8(name), QString::fromUtf8(type),
                                            QString::fromUtf8(domain)};
        if (event == AVAHI_BROWSER_NEW)
            AvahiBrowser::postEvent(browse, [owner, report] { Q_EMIT owner->added(report); });
        else
            AvahiBrowser::postEvent(browse, [owner, report] { Q_EMIT owner->removed(report); });
    } else if (event == AVAHI_BROWSER_FAILURE) {
        // The error is read here, on the poll thread, so the queued event carries only a copy of
        // the text.
        const QString reason = AvahiConnection::errorText(avahi_client_errno(avahi_service_browser_get_client(browser)));
        AvahiBrowser::postEvent(browse, [owner, reason] { Q_EMIT owner->stateChanged(failed(reason)); });
    }
    // "all for now" and "cache exhausted" carry no change.
}

} // namespace

AvahiBrowser::AvahiBrowser(QObject *parent) : ServiceBrowser(parent) {}

AvahiBrowser::~AvahiBrowser()
{
    // Members are destroyed in reverse order, which would free m_browse first. Resetting here
    // stops the poll thread while the record it reads still exists.
    m_connection.reset();
}

void AvahiBrowser::postEvent(const Browse *browse, std::function<void()> event)
{
    AvahiBrowser *owner = browse->owner;
    const quint64 generation = browse->generation;
    // The lambda copies owner and generation rather than the Browse pointer, because stop() may
    // free the record before the event runs.
    QMetaObject::invokeMethod(
        owner,
        [owner, generation, event = std::move(event)] {
            // For example, an event posted under generation 1 after stop() raised it to 2 is
            // dropped. A failed start keeps m_connection set, so its failure still arrives.
            if (owner->m_connection && owner->m_generation == generation)
                event();
        },
        Qt::QueuedConnection);
}

void AvahiBrowser::start(const QString &type)
{
    stop();
    // Both start() and stop() raise the generation: 0 becomes 1 on start, 2 on stop, and 3 on the
    // next start.
    m_browse = std::make_unique<Browse>(Browse{this, ++m_generation});
    m_connection = std::make_unique<AvahiConnection>();
    const Browse *browse = m_browse.get();
    QString error;
    const bool opened = m_connection->open(
        [browse](const QString &reason) {
            AvahiBrowser *owner = browse->owner;
            postEvent(browse, [owner, reason] { Q_EMIT owner->stateChanged(failed(reason)); });
        },
        &error);
    if (!opened) {
        postEvent(browse, [this, error] { Q_EMIT stateChanged(failed(error)); });
        return;
    }
    // The browser is made before start(), so no lock is needed. It is freed together with the
    // client.
    if (!avahi_service_browser_new(m_connection->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.toUtf8().constData(),
                                   nullptr, AvahiLookupFlags(0), browseCallback, m_browse.get())
        || !m_connection->start()) {
        const QString reason = m_connection->lastError();
        postEvent(browse, [this, reason] { Q_EMIT stateChanged(failed(reason)); });
        return;
    }
    postEvent(browse, [this] { Q_EMIT stateChanged(QStringLiteral("ready")); });
}

void AvahiBrowser::stop()
{
    if (!m_connection)
        return;
    // Joins the poll thread first: no callback runs after this.
    std::unique_ptr<AvahiConnection> connection = std::move(m_connection);
    connection.reset();
    m_browse.reset();
    ++m_generation;
    Q_EMIT stateChanged(QStringLiteral("cancelled"));
}
