#include "runtime/PortScannerService.h"

#include "platform/Background.h"
#include "platform/ListeningSockets.h"
#include "platform/ProcessInfo.h"
#include "platform/ToolProcess.h"
#include "runtime/ServiceMark.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <memory>

PortScannerService::PortScannerService(QString lsofProgram) : m_lsof(std::move(lsofProgram)) {}

void PortScannerService::listeners(qint64 port, QObject *context, std::function<void(const QList<qint32> &)> done) const
{
    if (port < 1 || port > 65535) {
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    // -n and -P spare name look-ups; the state filter keeps only listeners.
    const QStringList arguments = {QStringLiteral("-nP"), QStringLiteral("-t"),
                                   QStringLiteral("-iTCP:%1").arg(port), QStringLiteral("-sTCP:LISTEN")};
    ToolProcess::run(m_lsof, arguments, context, [done](const ToolProcess::Result &result) {
        done(parsePids(result.standardOutput));
    });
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
    // The walk through every process's descriptors takes a good part of a
    // core for a moment: at the lowest priority, so an API answer never
    // waits for it. Nothing is called once the context has gone.
    runInBackgroundGently<Found>(
        context,
        [wanted] {
            Found listeners;
            const QHash<quint16, qint32> first = ListeningSockets::firstListeners(wanted);
            for (auto it = first.cbegin(); it != first.cend(); ++it)
                listeners.insert(it.key(), Listener::of(it.value()));
            return listeners;
        },
        std::move(done));
}

PortScannerService::Listener PortScannerService::Listener::of(qint32 pid)
{
    // Gone meanwhile, it is nobody's, and no other user's either.
    const bool gone = !ProcessInfo::isAlive(pid);
    return {pid, ServiceMark::of(pid), !gone && !ProcessInfo::runsAsThisUser(pid), ProcessInfo::processGroup(pid),
            ProcessInfo::startTime(pid)};
}

QList<qint32> PortScannerService::parsePids(const QByteArray &output)
{
    QList<qint32> pids;
    for (const QByteArray &line : output.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty())
            continue;
        // toInt accepts only an optional sign and digits within range.
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (ok && !pids.contains(value))
            pids.append(value);
    }
    return pids;
}
