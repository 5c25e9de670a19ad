/*
 * Wires the kernel change monitor and the metered-flag reader to one PathReader and republishes
 * each reading as a snapshot; start() begins monitoring, and readings are then serialized through
 * m_reading and m_again.
 */
#include "network/NetworkPathObserver.h"

#include "platform/MeteredReader.h"
#include "platform/RtnetlinkMonitor.h"

// m_reader receives m_metered.get(), which works because m_metered is declared, so built, before
// m_reader and destroyed after it.
NetworkPathObserver::NetworkPathObserver(PathReader::Sources sources, QDBusConnection systemBus, int coalesceMs,
                                         QObject *parent)
    : QObject(parent)
    , m_snapshot(NetworkPathSnapshot::initial(QDateTime::currentDateTimeUtc()))
    , m_metered(std::make_unique<MeteredReader>(std::move(systemBus)))
    , m_monitor(std::make_unique<RtnetlinkMonitor>(coalesceMs))
    , m_reader(std::move(sources), m_metered.get())
{
    connect(m_monitor.get(), &RtnetlinkMonitor::changed, this, &NetworkPathObserver::requestReading);
    connect(m_metered.get(), &MeteredReader::changed, this, &NetworkPathObserver::requestReading);
}

NetworkPathObserver::~NetworkPathObserver() = default;

void NetworkPathObserver::start()
{
    if (m_started)
        return;
    m_started = true;
    m_monitor->start();
    requestReading();
}

void NetworkPathObserver::requestReading()
{
    // One reading at a time, so snapshots are published in order; a change
    // during a reading asks for one more afterwards.
    if (m_reading) {
        m_again = true;
        return;
    }
    m_reading = true;
    m_reader.read(this, [this](const NetworkPathState &state) {
        m_snapshot = state.snapshot(QDateTime::currentDateTimeUtc());
        // Cleared before the re-request below, else that call would only set m_again again and no
        // further reading would follow.
        m_reading = false;
        Q_EMIT snapshotChanged(m_snapshot);
        if (m_again) {
            m_again = false;
            requestReading();
        }
    });
}
