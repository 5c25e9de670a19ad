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
    qsizetype first = (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) ? 1 : 0;
    if (first == text.size())
        return defaultLimit;
    for (qsizetype i = first; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return defaultLimit;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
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
    return "event: log\ndata: " + QJsonDocument(entryObject(entry)).toJson(QJsonDocument::Compact) + "\n\n";
}

RouteResult LogsRoutes::handle(const HTTPRequest &request) const
{
    const DazivState *state = m_state;
    const QStringList pieces = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 3)
        return RouteResult::answer(ApiReply::error(400, QStringLiteral("missing service name")));
    // The intake decoded the path once; a name may carry a second encoding.
    const QString name = HTTPRequest::percentDecoded(pieces.at(2)).value_or(pieces.at(2));
    const bool stream = pieces.size() > 3 && pieces.at(3) == QLatin1String("stream");

    const ServiceConfig *service = nullptr;
    if (state) {
        const QString wanted = name.toLower();
        for (const ServiceConfig &candidate : state->config().services()) {
            if (candidate.name.toLower() == wanted) {
                service = &candidate;
                break;
            }
        }
    }
    if (!service)
        return RouteResult::answer(ApiReply::error(404, QStringLiteral("service not found: %1").arg(name)));
    if (stream)
        return {RouteResult::Kind::LogStream, {}, service->id};

    // A negative limit returns no entries.
    const qint64 limit = std::max<qint64>(0, readLimit(request.query.value(QStringLiteral("limit"))));
    QList<const LogEntry *> entries;
    for (const LogEntry &entry : state->logs().logEntries()) {
        if (entry.serviceId == service->id)
            entries.append(&entry);
    }
    const qsizetype first = entries.size() > limit ? entries.size() - qsizetype(limit) : 0;
    QJsonArray logs;
    for (qsizetype i = first; i < entries.size(); ++i)
        logs.append(entryObject(*entries.at(i)));
    return RouteResult::answer(ApiReply::json(200, QJsonObject{
        {QStringLiteral("service"), service->name},
        {QStringLiteral("count"), logs.size()},
        {QStringLiteral("logs"), logs},
    }));
}
