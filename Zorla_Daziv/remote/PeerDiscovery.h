#pragma once

#include "platform/ServiceBrowser.h"
#include "remote/RemotePeer.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>

// Finds the machines on the local network that offer VNC ("_rfb._tcp") and
// turns the browser's reports into appeared, updated and disappeared events.
// The daemon reports a service once per interface and protocol: the first
// report of a name makes it appear, further reports and the loss of some of
// them update it, and the loss of the last one makes it disappear.
// Main thread only.
class PeerDiscovery : public QObject
{
    Q_OBJECT
public:
    using BrowserFactory = std::function<std::unique_ptr<ServiceBrowser>()>;

    // `makeBrowser` gives a fresh browser for each browse (Avahi by default).
    explicit PeerDiscovery(BrowserFactory makeBrowser = {}, QObject *parent = nullptr);
    ~PeerDiscovery() override;

    // Starts a browse; events follow until stop(). Callers start only while
    // no browse runs; a second start ends the first one first.
    void start();
    // Ends the browse: finished() once, and no event after it. Safe when idle.
    void stop();
    bool isBrowsing() const { return m_browser != nullptr; }

    // The stable id of a peer name (or of "direct:<host>:<port>"): the name's
    // UTF-8 bytes XOR-folded into 16 bytes, with the version-4 and variant
    // bits set. Not a hash: different names can share an id.
    static QUuid deviceId(const QString &name);
    // The record of a service found under `name`.
    static RemotePeer peerFor(const QString &name);

Q_SIGNALS:
    void appeared(const RemotePeer &peer);
    void updated(const RemotePeer &peer);
    void disappeared(const QUuid &deviceId);
    // The browse ended through stop().
    void finished();

private:
    void onAdded(const ServiceBrowser::Report &report);
    void onRemoved(const ServiceBrowser::Report &report);

    BrowserFactory m_makeBrowser;
    std::unique_ptr<ServiceBrowser> m_browser;
    // Reports per service name: (interface, protocol) pairs.
    QHash<QString, QSet<QPair<int, int>>> m_reports;
};
