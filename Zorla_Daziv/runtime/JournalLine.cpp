/*
 * Builds one compact log line from a journal JSON record: textOf reads each field whether stored
 * as a string or as a byte array, and the helpers turn the timestamp, priority and process name
 * into the columns fromJson joins in order. A record that is not a JSON object or has no MESSAGE
 * yields nothing; any other missing field falls back to a default rather than failing.
 */
#include "runtime/JournalLine.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace JournalLine {

namespace {

// Strings as they are; the journal writes non-UTF-8 values as byte arrays.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        QByteArray bytes;
        for (const QJsonValue &b : value.toArray())
            bytes.append(char(b.toInt()));
        return QString::fromUtf8(bytes);
    }
    // A value that is neither string nor array reads as empty, so a numeric PRIORITY takes the
    // info code.
    return {};
}

QString typeCode(const QJsonValue &priority)
{
    bool ok = false;
    const int level = textOf(priority).toInt(&ok);
    // A missing or unparsable PRIORITY counts as info; any level at or below 2, negatives
    // included, is a fault.
    if (!ok)
        return QStringLiteral("I ");
    if (level <= 2)
        return QStringLiteral("F ");
    if (level == 3)
        return QStringLiteral("E ");
    if (level <= 5)
        return QStringLiteral("Df ");
    if (level == 6)
        return QStringLiteral("I ");
    return QStringLiteral("Db ");
}

QString timeOf(const QJsonValue &microseconds)
{
    bool ok = false;
    const qint64 us = textOf(microseconds).toLongLong(&ok);
    // The journal counts microseconds, so "1700000000123456" becomes 1700000000123 ms; an
    // unreadable value stamps the current time instead.
    const QDateTime at = ok ? QDateTime::fromMSecsSinceEpoch(us / 1000) : QDateTime::currentDateTime();
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "));
}

// The parser ends the process column at the first "]".
QString processColumn(QString name)
{
    // "a[1]" becomes "a(1)", so the process column ends at the "[" before the pid.
    name.replace(QLatin1Char(']'), QLatin1Char(')'));
    name.replace(QLatin1Char('['), QLatin1Char('('));
    return name;
}

} // namespace

std::optional<QString> fromJson(const QByteArray &record)
{
    const QJsonDocument document = QJsonDocument::fromJson(record);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    if (!o.contains(QLatin1String("MESSAGE")))
        return std::nullopt;

    QString process = textOf(o.value(QLatin1String("_COMM")));
    if (process.isEmpty())
        process = textOf(o.value(QLatin1String("SYSLOG_IDENTIFIER")));
    if (process.isEmpty())
        process = QStringLiteral("unknown");
    QString subsystem = textOf(o.value(QLatin1String("SUBSYSTEM")));
    if (subsystem.isEmpty())
        subsystem = textOf(o.value(QLatin1String("GLIB_DOMAIN")));
    const QString category = textOf(o.value(QLatin1String("CATEGORY")));

    QString line = timeOf(o.value(QLatin1String("__REALTIME_TIMESTAMP")));
    line += typeCode(o.value(QLatin1String("PRIORITY")));
    line += processColumn(process) + QLatin1Char('[') + textOf(o.value(QLatin1String("_PID"))) + QStringLiteral("] ");
    // Either name alone still opens the column: subsystem "net" without a category gives "[net:]
    // ".
    if (!subsystem.isEmpty() || !category.isEmpty())
        line += QLatin1Char('[') + subsystem + QLatin1Char(':') + category + QStringLiteral("] ");
    line += textOf(o.value(QLatin1String("MESSAGE")));
    return line;
}

} // namespace JournalLine
