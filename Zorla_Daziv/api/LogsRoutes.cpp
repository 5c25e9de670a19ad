/*
 * Answers the log API: it finds a service by name in the current configuration, then either
 * returns that service's newest entries as one JSON reply or hands back the service's id so that a
 * Server-Sent Events stream can follow it. entryObject and eventText give the one JSON shape used
 * by both the reply and the stream.
 */
#include "api/LogsRoutes.h"

#include "state/DazivState.h"
#include "state/LogEntry.h"
#include "state/ServiceConfig.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr qint64 defaultLimit = 100;

// An optional sign and digits within 64 bits; anything else gives the default.
qint64 readLimit(const QString &text)
{
    if (text.isEmpty())
        return defaultLimit;
    // With "+12" or "-5" the sign is skipped for the digit check; toLongLong then reads "-5" as
    // -5, which entries clamps to 0. "12a" gives 100.
    qsizetype first = (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) ? 1 : 0;
    if (first == text.size())
        return defaultLimit;
    for (qsizetype i = first; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return defaultLimit;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // All digits but beyond 64 bits, as in "99999999999999999999", fails toLongLong and gives the
    // default.
    return ok ? value : defaultLimit;
}

} // namespace

LogsRoutes::LogsRoutes(const DazivState *state)
    : m_state(state)
{
}

QJsonObject LogsRoutes::entryObject(const LogEntry &entry)
{
    return {
        {QStringLiteral("time"), LogEntry::timeFormatter().string(entry.timestamp)},
        {QStringLiteral("level"), textOf(entry.level).toUpper()},
        {QStringLiteral("message"), entry.message},
    };
}

QByteArray LogsRoutes::eventText(const LogEntry &entry)
{
    // The compact form holds no newline, so each event is one "data:" line.
    return "event: log\ndata: " + QJsonDocument(entryObject(entry)).toJson(QJsonDocument::Compact) + "\n\n";
}

const ServiceConfig *LogsRoutes::service(const QString &name) const
{
    if (!m_state)
        return nullptr;
    // Names may differ only in case ("Web" and "web"): the one written
    // exactly is meant; any case is taken only when none is written so.
    const ServiceConfig *folded = nullptr;
    const QString wanted = name.toLower();
    for (const ServiceConfig &candidate : m_state->config().services()) {
        if (candidate.name == name)
            return &candidate;
        // Only the first case-insensitive match is kept: with "Web" and "WEB" configured, "web"
        // finds "Web".
        if (!folded && candidate.name.toLower() == wanted)
            folded = &candidate;
    }
    return folded;
}

RouteResult LogsRoutes::notFound(const QString &name)
{
    return RouteResult::answer(ApiReply::error(404, QStringLiteral("service not found: %1").arg(name)));
}

RouteResult LogsRoutes::stream(const QString &name) const
{
    const ServiceConfig *found = service(name);
    if (!found)
        return notFound(name);
    // No reply is built here; the kind and the service id tell the caller to open a stream.
    return {RouteResult::Kind::LogStream, {}, found->id};
}

RouteResult LogsRoutes::entries(const QString &name, const QMap<QString, QString> &query) const
{
    const ServiceConfig *found = service(name);
    if (!found)
        return notFound(name);
    // A negative limit returns no entries.
    const qint64 limit = std::max<qint64>(0, readLimit(query.value(QStringLiteral("limit"))));
    QList<const LogEntry *> kept;
    // m_state is non-null here, because service() finds nothing without it.
    for (const LogEntry &entry : m_state->logs().logEntries()) {
        if (entry.serviceId == found->id)
            kept.append(&entry);
    }
    // With 250 matching entries and a limit of 100, the reply starts at index 150, so the newest
    // 100 are kept in their stored order.
    const qsizetype first = kept.size() > limit ? kept.size() - qsizetype(limit) : 0;
    QJsonArray logs;
    for (qsizetype i = first; i < kept.size(); ++i)
        logs.append(entryObject(*kept.at(i)));
    return RouteResult::answer(ApiReply::json(200, QJsonObject{
        {QStringLiteral("service"), found->name},
        {QStringLiteral("count"), logs.size()},
        {QStringLiteral("logs"), logs},
    }));
}
