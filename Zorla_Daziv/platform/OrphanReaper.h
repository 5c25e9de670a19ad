#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// Reaps the orphans the program adopted (ProcessFamily::adoptOrphans) once
// they end: a server a service's shell left behind is the program's child
// from then on, and nobody else waits for it. Told of ends by SIGCHLD
// (through a pipe, the handler only writes to it), it reaps only the
// children nobody claimed (ProcessFamily::Spawning), never one a
// ChildProcess waits for. Several may live (each runtime makes one); one of
// them at a time reads the signal's pipe. Main thread.
class OrphanReaper : public QObject
{
    Q_OBJECT
public:
    explicit OrphanReaper(QObject *parent = nullptr);
    ~OrphanReaper() override;

    // Reaps every ended child nobody claimed, on a worker. Called on each
    // SIGCHLD.
    void sweep();

private:
    void takeCharge();
    void drain();

    QSocketNotifier *m_notifier = nullptr;
    // A spawn under way held the sweep back: it looks again shortly.
    QTimer *m_retry = nullptr;
    bool m_sweeping = false;
    bool m_again = false;
};
