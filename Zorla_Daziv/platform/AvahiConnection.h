#pragma once

#include <QString>

#include <functional>

struct AvahiClient;
struct AvahiThreadedPoll;

// One connection to the Avahi daemon with its own poll thread. Avahi calls
// back on that thread; users post what they learn to their own thread. The
// thread is stopped (and joined) before anything is freed, so no callback
// runs after the destructor.
class AvahiConnection
{
public:
    // Called on the poll thread when the daemon goes away later, with Avahi's
    // description of the error.
    using FailureHandler = std::function<void(const QString &error)>;

    AvahiConnection() = default;
    ~AvahiConnection();
    AvahiConnection(const AvahiConnection &) = delete;
    AvahiConnection &operator=(const AvahiConnection &) = delete;

    // Connects; false with Avahi's error text when no daemon answers.
    // Objects made on client() before start() need no lock.
    bool open(FailureHandler onFailure, QString *error);
    bool start();
    AvahiClient *client() const { return m_client; }

    static QString errorText(int code);
    // The last error of this connection's client.
    QString lastError() const;

private:
    static void clientCallback(AvahiClient *client, int state, void *self);

    AvahiThreadedPoll *m_poll = nullptr;
    AvahiClient *m_client = nullptr;
    FailureHandler m_onFailure;
    bool m_started = false;
};
