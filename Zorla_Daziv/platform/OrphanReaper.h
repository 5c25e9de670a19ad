#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// The program's adoption of its descendants' orphans: while it lives, the
// program is their subreaper (ProcessFamily::adoptOrphans), so a server a
// service's shell left behind stays below the program, and this reaps each
// orphan once it ends, as nobody else waits for it. Made once, where the
// program is made: SIGCHLD and the subreaper setting are the process's, so
// only one reaper acts at a time, and one made while another lives does
// nothing. Where the kernel does not list children, orphans are not adopted
// (they go to init): the program could not tell them from its own children.
//
// Told of ends by SIGCHLD (through a pipe, the handler only writes to it),
// it asks the kernel which children have ended and reaps only those nobody
// claimed (ProcessFamily::Spawning), never one a ChildProcess waits for.
// Main thread.
class OrphanReaper : public QObject
{
    Q_OBJECT
public:
    explicit OrphanReaper(QObject *parent = nullptr);
    ~OrphanReaper() override;
    OrphanReaper(const OrphanReaper &) = delete;
    OrphanReaper &operator=(const OrphanReaper &) = delete;

    // Whether this one watches the ends of the program's children.
    bool isActive() const { return m_notifier != nullptr; }
    // Whether the program adopts orphans through it.
    bool adopts() const { return m_adopts; }

    // Reaps every ended child nobody claimed, off the main thread. Called
    // on each SIGCHLD.
    void sweep();

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
    // A spawn under way held the sweep back: it looks again shortly.
    QTimer *m_retry = nullptr;
    bool m_adopts = false;
    bool m_sweeping = false;
    bool m_again = false;
};
