#pragma once

#include "network/NetworkPathSnapshot.h"
#include "network/PathReader.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class MeteredReader;
class RtnetlinkMonitor;

// Watches this machine's network path from launch to exit and publishes a
// fresh snapshot after the first reading and after every burst of kernel
// changes (links, addresses, routes) or a change of NetworkManager's metered
// flag; every reading is published, also when only the time changed. The
// shell owns the program's one observer and hands it to its readers.
// Main thread.
class NetworkPathObserver : public QObject
{
    Q_OBJECT
public:
    NetworkPathObserver(PathReader::Sources sources, QDBusConnection systemBus, int coalesceMs = 100,
                        QObject *parent = nullptr);
    ~NetworkPathObserver() override;

    // Starts watching and takes the first reading. Once; later calls do nothing.
    void start();

    const NetworkPathSnapshot &snapshot() const { return m_snapshot; }

Q_SIGNALS:
    void snapshotChanged(const NetworkPathSnapshot &snapshot);

private:
    void requestReading();

    NetworkPathSnapshot m_snapshot;
    std::unique_ptr<MeteredReader> m_metered;
    std::unique_ptr<RtnetlinkMonitor> m_monitor;
    PathReader m_reader;
    bool m_started = false;
    bool m_reading = false;
    bool m_again = false;
};
