#include "runtime/PortScannerService.h"

#include "platform/ToolProcess.h"

#include <QTimer>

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
