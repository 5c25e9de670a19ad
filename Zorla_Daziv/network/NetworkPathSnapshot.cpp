/*
 * Builds the first snapshot and codes snapshots to and from JSON objects, reading each key through
 * JsonCodec::Reader and letting it decide the final result.
 */
#include "network/NetworkPathSnapshot.h"

#include "state/JsonCodec.h"

#include <QJsonArray>

QString isoDateText(const QDateTime &time)
{
    // Qt::ISODate writes no milliseconds, so a snapshot whose observedAt has them decodes unequal
    // under operator==.
    return time.toUTC().toString(Qt::ISODate);
}

NetworkPathSnapshot NetworkPathSnapshot::initial(const QDateTime &now)
{
    // Every other field keeps its default from the struct: unsatisfied, all flags false, no
    // interface names.
    NetworkPathSnapshot s;
    s.observedAt = now;
    return s;
}

QJsonObject NetworkPathSnapshot::toJson() const
{
    return {
        {QStringLiteral("status"), toString(status)},
        {QStringLiteral("isExpensive"), isExpensive},
        {QStringLiteral("isConstrained"), isConstrained},
        {QStringLiteral("supportsIPv4"), supportsIPv4},
        {QStringLiteral("supportsIPv6"), supportsIPv6},
        {QStringLiteral("supportsDNS"), supportsDNS},
        {QStringLiteral("usesWiFi"), usesWiFi},
        {QStringLiteral("usesWired"), usesWired},
        {QStringLiteral("usesCellular"), usesCellular},
        {QStringLiteral("interfaceNames"), QJsonArray::fromStringList(interfaceNames)},
        {QStringLiteral("observedAt"), isoDateText(observedAt)},
    };
}

std::optional<NetworkPathSnapshot> NetworkPathSnapshot::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader r(object);
    NetworkPathSnapshot s;
    s.status = r.enumeration<Status>(QStringLiteral("status"));
    s.isExpensive = r.boolean(QStringLiteral("isExpensive"));
    s.isConstrained = r.boolean(QStringLiteral("isConstrained"));
    s.supportsIPv4 = r.boolean(QStringLiteral("supportsIPv4"));
    s.supportsIPv6 = r.boolean(QStringLiteral("supportsIPv6"));
    s.supportsDNS = r.boolean(QStringLiteral("supportsDNS"));
    s.usesWiFi = r.boolean(QStringLiteral("usesWiFi"));
    s.usesWired = r.boolean(QStringLiteral("usesWired"));
    s.usesCellular = r.boolean(QStringLiteral("usesCellular"));
    s.interfaceNames = r.stringList(QStringLiteral("interfaceNames"));
    // An empty or malformed string parses to an invalid QDateTime, which is caught below.
    const QString observed = r.string(QStringLiteral("observedAt"));
    s.observedAt = QDateTime::fromString(observed, Qt::ISODate);
    // Tested only while r.ok() holds, so a date failure is recorded only when every earlier read
    // passed.
    if (r.ok() && !s.observedAt.isValid())
        r.fail(QStringLiteral("observedAt"), QStringLiteral("not an ISO 8601 date"));
    // r.result decides between the filled snapshot and none, passing error along.
    return r.result(std::move(s), error);
}
