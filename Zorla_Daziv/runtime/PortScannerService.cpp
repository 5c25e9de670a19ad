#include "runtime/PortScannerService.h"

#include "platform/Background.h"
#include "platform/ListeningSockets.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessTable.h"
#include "runtime/ServiceMark.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <vector>

#include <unistd.h>

// Where a listener is looked for first: the program, what it started and
// waits for (a service's shell) with all below it, and the processes found
// listening before (a server a start left in a session of its own, a
// service taken up from a former run, a stranger that stays on a port).
// The rest of its family (everything it launched detached, and their
// orphans it adopted) is not read: only a socket none of them holds costs
// a look through the descriptors of every process. Shared by the pool's
// threads.
class PortScannerService::Candidates
{
public:
    QList<qint32> now() const
    {
        QList<qint32> pids{qint32(::getpid())};
        pids.append(ProcessFamily::claimedAndBelow());
        QMutexLocker locker(&m_lock);
        pids.append(m_found);
        return pids;
    }
    // The latest first; the oldest go beyond a few dozen.
    void remember(QList<qint32> pids)
    {
        QMutexLocker locker(&m_lock);
        for (qint32 pid : std::as_const(m_found))
            if (pids.size() < kept && !pids.contains(pid))
                pids.append(pid);
        m_found = pids.mid(0, kept);
    }

private:
    static constexpr qsizetype kept = 64;
    mutable QMutex m_lock;
    QList<qint32> m_found; // guarded by m_lock
};

// The looks asked of listeners(), gathered into passes: one waits for the
// turn of the loop to end, and while a pass runs, what is asked meanwhile
// waits for the next one (a listener that came since must be seen).
class PortScannerService::Passes
{
public:
    explicit Passes(std::shared_ptr<Candidates> candidates) : m_candidates(std::move(candidates)) {}

    using Done = std::function<void(const QList<qint32> &)>;

    void ask(quint16 port, QObject *context, Done done)
    {
        QMutexLocker locker(&m_lock);
        m_waiting.push_back({port, context, std::move(done)});
        if (!m_due && !m_running) {
            m_due = true;
            QTimer::singleShot(0, &m_home, [this] { begin(); });
        }
    }

private:
    struct Look {
        quint16 port;
        QPointer<QObject> context;
        Done done;
    };
    using Found = QHash<quint16, QList<qint32>>;

    void begin()
    {
        std::vector<Look> looks;
        QSet<quint16> ports;
        {
            QMutexLocker locker(&m_lock);
            m_due = false;
            m_running = true;
            looks = std::exchange(m_waiting, {});
        }
        for (const Look &look : looks)
            ports.insert(look.port);
        // Only a port something listens on costs a walk through the
        // processes' descriptors.
        runInBackground<Found>(
            &m_home,
            [ports, candidates = m_candidates] {
                const Found found = ListeningSockets::listeners(ports, [&candidates] { return candidates->now(); });
                QList<qint32> pids;
                for (const QList<qint32> &listeners : found)
                    pids.append(listeners);
                candidates->remember(pids);
                return found;
            },
            [this, looks = std::move(looks)](const Found &found) {
                for (const Look &look : looks) {
                    if (look.context)
                        QMetaObject::invokeMethod(look.context, [done = look.done, pids = found.value(look.port)] {
                            done(pids);
                        });
                }
                ended();
            });
    }

    void ended()
    {
        QMutexLocker locker(&m_lock);
        m_running = false;
        if (!m_waiting.empty() && !m_due) {
            m_due = true;
            QTimer::singleShot(0, &m_home, [this] { begin(); });
        }
    }

    std::shared_ptr<Candidates> m_candidates;
    // On the thread that made the scanner; nothing is called once it is gone.
    QObject m_home;
    QMutex m_lock;
    std::vector<Look> m_waiting; // guarded by m_lock, and so are the flags
    bool m_due = false;
    bool m_running = false;
};

PortScannerService::PortScannerService()
    : m_candidates(std::make_shared<Candidates>()), m_passes(std::make_unique<Passes>(m_candidates))
{
}

PortScannerService::~PortScannerService() = default;

void PortScannerService::listeners(qint64 port, QObject *context, std::function<void(const QList<qint32> &)> done) const
{
    if (port < 1 || port > 65535) {
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    m_passes->ask(quint16(port), context, std::move(done));
}

void PortScannerService::pidListening(qint64 port, QObject *context, std::function<void(std::optional<qint32>)> done) const
{
    listeners(port, context, [done](const QList<qint32> &pids) {
        done(pids.isEmpty() ? std::nullopt : std::optional<qint32>(pids.first()));
    });
}

void PortScannerService::firstListeners(const QList<qint64> &ports, QObject *context,
                                        std::function<void(const QHash<qint64, Listener> &)> done) const
{
    QSet<quint16> wanted;
    for (qint64 port : ports)
        if (port >= 1 && port <= 65535)
            wanted.insert(quint16(port));
    using Found = QHash<qint64, Listener>;
    // Nothing is called once the context has gone.
    runInBackground<Found>(
        context,
        [wanted, candidates = m_candidates] {
            Found listeners;
            const QHash<quint16, qint32> first =
                ListeningSockets::firstListeners(wanted, [&candidates] { return candidates->now(); });
            candidates->remember(first.values());
            for (auto it = first.cbegin(); it != first.cend(); ++it)
                listeners.insert(it.key(), Listener::of(it.value()));
            return listeners;
        },
        std::move(done));
}

PortScannerService::Listener PortScannerService::Listener::of(qint32 pid, bool withCommand)
{
    // Gone meanwhile, it is nobody's, and no other user's either.
    const bool gone = !ProcessInfo::isAlive(pid);
    Listener listener{pid, ServiceMark::of(pid), !gone && !ProcessInfo::runsAsThisUser(pid),
                      ProcessInfo::processGroup(pid), ProcessInfo::startTime(pid), {}};
    if (withCommand)
        if (const std::optional<ProcessTable::Process> process = ProcessTable::process(pid))
            listener.command = process->command;
    return listener;
}
