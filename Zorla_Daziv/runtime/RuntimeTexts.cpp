/*
 * Builds the runtime's user-visible messages by passing a fixed lookup key and its arguments to
 * localized(). The arguments are given in the order each key expects.
 */
#include "runtime/RuntimeTexts.h"

#include "l10n/TextLookup.h"

#include <QVariant>

namespace RuntimeTexts {

namespace {

QVariant integer(qint64 value)
{
    // Numbers such as PIDs and counts go into the argument lists as 64-bit integer variants.
    return QVariant::fromValue<qint64>(value);
}

} // namespace

QString logStreamSpawnFailed(const QString &error)
{
    return localized(QStringLiteral("logStream.spawnFailed"), {error});
}

QString logStreamReconnecting(qint64 pauseSeconds, qint64 attempt)
{
    // The pause comes first and the attempt number second in the argument list.
    return localized(QStringLiteral("logStream.reconnecting"), {integer(pauseSeconds), integer(attempt)});
}

QString logStreamReconnected()
{
    return localized(QStringLiteral("logStream.reconnected"));
}

QString journalUnavailable(const QString &reason)
{
    return localized(QStringLiteral("logStream.journalUnavailable"), {reason});
}

QString attachedToProcess(const QString &name, qint64 pid)
{
    // The process name comes first and its PID second.
    return localized(QStringLiteral("serviceManager.attachedToProcess"), {name, integer(pid)});
}

QString processTerminated(const QString &name, qint64 pid)
{
    return localized(QStringLiteral("serviceManager.processTerminated"), {name, integer(pid)});
}

QString terminalOpenFailed(const QString &error)
{
    return localized(QStringLiteral("serviceManager.terminalOpenFailed"), {error});
}

QString browserOpenFailed(const QString &error)
{
    return localized(QStringLiteral("serviceManager.browserOpenFailed"), {error});
}

QString editorOpenFailed(const QString &error)
{
    return localized(QStringLiteral("serviceManager.editorOpenFailed"), {error});
}

} // namespace RuntimeTexts
