/*
 * Frees a port by signalling whoever listens on it, in up to three looks. The first sends SIGTERM
 * to each listener found. After termGraceMs, any listener still bound gets SIGKILL. After
 * killGraceMs, a last look only logs the result. Each run is a KillPortJob parented to the
 * caller's context, and it deletes itself once it hands its Outcome to `done`. Every look asks the
 * scanner anew and leaves out this process and any listener the Spared predicate spares.
 */
#include "runtime/PortKiller.h"

#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/ProcessInfo.h"
#include "runtime/PortScannerService.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <csignal>

namespace {

void log(const QString &message)
{
    Diagnostics::log(u"PortKiller", message);
}

// Drops this process's own PIDs, so this program is never signalled by PID.
QList<qint32> withoutOwnProcess(QList<qint32> pids)
{
    pids.removeIf([](qint32 pid) { return ProcessInfo::isOwnProcess(pid); });
    return pids;
}

// Its group when it leads one, else the process alone: a group it only
// belongs to holds others that have nothing to do with the port (the
// shell that started it, a bystander started beside it).
ProcessInfo::SignalOutcome signalListener(qint32 pid, int signalNumber, std::optional<qint32> *groupUsed)
{
    const std::optional<qint32> group = ProcessInfo::processGroup(pid);
    // The group is signalled only when the listener leads it and it is not this program's own
    // group. `groupUsed` tells the caller which way went, for the log.
    if (group && *group == pid && !ProcessInfo::isOwnGroup(*group)) {
        *groupUsed = group;
        return ProcessInfo::signalGroup(*group, signalNumber);
    }
    *groupUsed = std::nullopt;
    return ProcessInfo::signalProcess(pid, signalNumber);
}

// One run of the sequence; lives under the caller's context object.
class KillPortJob : public QObject
{
public:
    KillPortJob(const PortScannerService *scanner, PortKiller::Timings timings, qint64 port, QObject *context,
                std::function<void(PortKiller::Outcome)> done, PortKiller::Spared spared)
        : QObject(context), m_scanner(scanner), m_timings(timings), m_port(port), m_done(std::move(done)),
          m_spared(std::move(spared))
    {
    }

    // With no listeners it ends at once, logging why, unless a spared holder was logged already.
    // Otherwise every listener gets SIGTERM, and a second look follows after termGraceMs.
    void begin()
    {
        log(QStringLiteral("port=%1 start").arg(m_port));
        lookUp([this](const QList<qint32> &found, Unsignalled unsignalled) {
            if (found.isEmpty()) {
                // A holder left alone was told as such when it was found.
                if (unsignalled.byThisProgram)
                    log(QStringLiteral("port %1 is held by this program; not signalled").arg(m_port));
                else if (!unsignalled.byOneSpared)
                    log(QStringLiteral("port %1 already free").arg(m_port));
                return finish();
            }
            log(QStringLiteral("listener PIDs: %1").arg(ProcessInfo::listed(found)));
            for (qint32 pid : found)
                terminate(pid);
            QTimer::singleShot(m_timings.termGraceMs, this, [this] { secondLook(); });
        });
    }

private:
    // Who of the port's listeners is not signalled.
    struct Unsignalled {
        bool byThisProgram = false;
        bool byOneSpared = false;
    };

    // Filters the scanner's listeners: it drops this process and then, with a Spared predicate,
    // builds each remaining listener's details in the background and keeps only those not spared.
    // `next` gets the PIDs to signal and which holders were left out.
    void lookUp(std::function<void(const QList<qint32> &, Unsignalled)> next)
    {
        m_scanner->listeners(m_port, this, [this, next](const QList<qint32> &pids) {
            const QList<qint32> others = withoutOwnProcess(pids);
            // Own PIDs were present exactly when filtering shrank the list, e.g. 3 PIDs in and 2
            // out.
            const bool anyOwn = others.size() != pids.size();
            if (!m_spared || others.isEmpty())
                return next(others, {anyOwn, false});
            using Found = QList<PortScannerService::Listener>;
            runInBackground<Found>(
                this,
                [others] {
                    Found found;
                    for (qint32 pid : others)
                        found.append(PortScannerService::Listener::of(pid));
                    return found;
                },
                [this, next, anyOwn](const Found &found) {
                    QList<qint32> signalled;
                    for (const PortScannerService::Listener &listener : found)
                        if (!m_spared(listener))
                            signalled.append(listener.pid);
                    const bool spared = signalled.size() != found.size();
                    // Sticky across looks: once any look spares a holder, the outcome keeps it.
                    m_outcome.listenerSpared = m_outcome.listenerSpared || spared;
                    if (spared)
                        log(QStringLiteral("port %1 is held by a process left alone (another service's or another user's); not signalled").arg(m_port));
                    next(signalled, {anyOwn, spared});
                });
        });
    }

    // A failed send is only logged; the later looks still catch a listener that stays.
    void terminate(qint32 pid)
    {
        std::optional<qint32> group;
        const bool ok = signalListener(pid, SIGTERM, &group) == ProcessInfo::SignalOutcome::sent;
        const QString verdict = ok ? QStringLiteral("ok") : QStringLiteral("failed");
        if (group)
            log(QStringLiteral("SIGTERM group %1 (listener %2) %3").arg(*group).arg(pid).arg(verdict));
        else
            log(ok ? QStringLiteral("SIGTERM pid %1 ok (no PGID)").arg(pid) : QStringLiteral("SIGTERM pid %1 failed").arg(pid));
    }

    // Any listener still found gets SIGKILL, whose result goes unlogged, and a final look follows
    // after killGraceMs.
    void secondLook()
    {
        lookUp([this](const QList<qint32> &found, Unsignalled) {
            if (found.isEmpty()) {
                log(QStringLiteral("port %1 freed after SIGTERM").arg(m_port));
                return finish();
            }
            log(QStringLiteral("still bound by: %1 — sending SIGKILL").arg(ProcessInfo::listed(found)));
            for (qint32 pid : found) {
                std::optional<qint32> group;
                signalListener(pid, SIGKILL, &group);
            }
            QTimer::singleShot(m_timings.killGraceMs, this, [this] { finalLook(); });
        });
    }

    // Signals nothing; it logs freed or giving up, and finishes either way.
    void finalLook()
    {
        lookUp([this](const QList<qint32> &found, Unsignalled) {
            if (found.isEmpty())
                log(QStringLiteral("port %1 freed after SIGKILL").arg(m_port));
            else
                log(QStringLiteral("GIVING UP — port %1 still bound by: %2").arg(m_port).arg(ProcessInfo::listed(found)));
            finish();
        });
    }

    void finish()
    {
        // `m_done` is moved out first, so a second finish() calls nothing. deleteLater() takes
        // effect only back in the event loop, so m_outcome can still be read.
        const auto done = std::move(m_done);
        deleteLater();
        if (done)
            done(m_outcome);
    }

    const PortScannerService *m_scanner;
    PortKiller::Timings m_timings;
    qint64 m_port;
    std::function<void(PortKiller::Outcome)> m_done;
    PortKiller::Spared m_spared;
    PortKiller::Outcome m_outcome;
};

} // namespace

PortKiller::PortKiller(const PortScannerService *scanner) : PortKiller(scanner, Timings()) {}

PortKiller::PortKiller(const PortScannerService *scanner, Timings timings) : m_scanner(scanner), m_timings(timings) {}

void PortKiller::killPort(qint64 port, QObject *context, std::function<void()> done, Spared spared) const
{
    // The wrapper drops the Outcome and calls `done` only when it is set.
    killPort(port, context, std::function<void(Outcome)>([done = std::move(done)](Outcome) {
                 if (done)
                     done();
             }),
             std::move(spared));
}

void PortKiller::killPort(qint64 port, QObject *context, std::function<void(Outcome)> done, Spared spared) const
{
    (new KillPortJob(m_scanner, m_timings, port, context, std::move(done), std::move(spared)))->begin();
}
