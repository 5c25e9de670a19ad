/*
 * Wraps one Avahi client and its threaded poll. open() creates the poll and then the client;
 * start() runs the poll thread and records whether it did. The destructor stops the thread only if
 * it ran, then frees the client, then the poll.
 */
#include "platform/AvahiConnection.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

AvahiConnection::~AvahiConnection()
{
    if (m_poll && m_started)
        avahi_threaded_poll_stop(m_poll);
    if (m_client)
        avahi_client_free(m_client); // frees its browsers and resolvers too
    if (m_poll)
        avahi_threaded_poll_free(m_poll);
}

void AvahiConnection::clientCallback(AvahiClient *client, int state, void *self)
{
    auto *connection = static_cast<AvahiConnection *>(self);
    // Only the failure state is forwarded, and only when a handler was given.
    if (state != AVAHI_CLIENT_FAILURE || !connection->m_onFailure)
        return;
    connection->m_onFailure(errorText(avahi_client_errno(client)));
}

bool AvahiConnection::open(FailureHandler onFailure, QString *error)
{
    m_onFailure = std::move(onFailure);
    m_poll = avahi_threaded_poll_new();
    if (!m_poll) {
        if (error)
            *error = errorText(AVAHI_ERR_NO_MEMORY);
        return false;
    }
    int code = 0;
    // The state is passed on as an int, so the header can declare clientCallback without Avahi's
    // enum.
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0),
                                [](AvahiClient *c, AvahiClientState s, void *self) { clientCallback(c, int(s), self); },
                                this, &code);
    if (!m_client) {
        if (error)
            *error = errorText(code);
        return false;
    }
    return true;
}

bool AvahiConnection::start()
{
    // This is false as well when open() left no poll.
    m_started = m_poll && avahi_threaded_poll_start(m_poll) == 0;
    return m_started;
}

QString AvahiConnection::errorText(int code)
{
    return QString::fromUtf8(avahi_strerror(code));
}

QString AvahiConnection::lastError() const
{
    return m_client ? errorText(avahi_client_errno(m_client)) : QString();
}
