#pragma once

#include "state/ServiceStatus.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// This machine's address on the local network, looked up on a thread of its
// own, never the thread pool's (the host-name question may wait on the
// desktop's mDNS daemon), and kept until the next refresh. Main thread.
class LanAddress : public QObject
{
    Q_OBJECT
public:
    // Answers the host part: an IPv4 address or a ".local" name. Blocking,
    // run on a thread of its own; by default the network helpers' answer.
    using Lookup = std::function<std::optional<QString>()>;

    explicit LanAddress(Lookup lookup = {}, QObject *parent = nullptr);

    void refresh();
    const std::optional<QString> &host() const { return m_host; }

    // The address other devices reach a local service at: none for a remote
    // service, one not found reachable on the network, or with no host known.
    std::optional<QString> urlFor(const ServiceStatus &status) const;

Q_SIGNALS:
    void hostChanged();

private:
    Lookup m_lookup;
    std::optional<QString> m_host;
    bool m_pending = false;
};
