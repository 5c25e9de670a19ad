#pragma once

#include <QObject>

#include <functional>

class QTimer;

// Runs a reconcile pass every 30 s (the first one interval after start). A
// tick that comes while the previous pass still runs is skipped, so passes
// never overlap. Main thread.
class ReconcileTimer : public QObject
{
    Q_OBJECT
public:
    // The pass calls `done` when it has finished.
    using Pass = std::function<void(std::function<void()> done)>;

    static constexpr int defaultIntervalMs = 30000;

    explicit ReconcileTimer(Pass pass, QObject *parent = nullptr, int intervalMs = defaultIntervalMs);

    void start();
    void stop();
    bool isActive() const;
    int skippedTicks() const { return m_skipped; }

private:
    void tick();

    Pass m_pass;
    QTimer *m_timer;
    bool m_running = false;
    int m_skipped = 0;
    quint64 m_generation = 0; // a pass of an earlier start does not clear the flag of a later one
};
