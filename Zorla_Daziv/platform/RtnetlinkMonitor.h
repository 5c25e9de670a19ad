#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// Listens on the kernel's routing socket for changes of links, addresses and
// routes and reports a burst of them as one changed(), the coalescing window
// after the burst's first message. Runs on the thread that made it.
class RtnetlinkMonitor : public QObject
{
    Q_OBJECT
public:
    explicit RtnetlinkMonitor(int coalesceMs = 100, QObject *parent = nullptr);
    ~RtnetlinkMonitor() override;

    // Opens the socket; false (and logged) when the kernel refuses it.
    bool start();

Q_SIGNALS:
    void changed();

private:
    void drain();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_coalesce;
};
