#pragma once

#include "platform/ServiceBrowser.h"

#include <functional>
#include <memory>

class AvahiConnection;

// The service browser on the Avahi daemon. Without a daemon it reports
// "failed(…)" and stays so; it does not retry.
class AvahiBrowser : public ServiceBrowser
{
    Q_OBJECT
public:
    explicit AvahiBrowser(QObject *parent = nullptr);
    ~AvahiBrowser() override;

    void start(const QString &type) override;
    void stop() override;

    // What the poll thread may read: set before the thread starts, never
    // changed while it runs.
    struct Browse {
        AvahiBrowser *owner;
        quint64 generation;
    };

    // Hands an event to the owner's thread, where it counts only while the
    // browse that made it is current. Callable from the poll thread.
    static void postEvent(const Browse *browse, std::function<void()> event);

private:
    std::unique_ptr<AvahiConnection> m_connection;
    std::unique_ptr<Browse> m_browse; // outlives m_connection's thread
    quint64 m_generation = 0;
};
