/*
 * Turns a ShownRun into one compact JSON line and reads it back. text writes the pid, the start
 * time as a decimal string, the state by name and, if there is one, a diagnosis object. parse
 * reads the same keys and rejects the whole record when a required part is missing or out of
 * range. Event names go both ways through the one table below, so what is written is what is read.
 */
#include "runtime/ShownRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace {

// These names are the stored text. An event name missing from this table makes diagnosisOf fail,
// and parse then rejects the whole record.
constexpr std::array<std::pair<DiagnosticEvent, QLatin1StringView>, 5> eventNames{{
    {DiagnosticEvent::finding, QLatin1StringView("finding")},
    {DiagnosticEvent::startFailed, QLatin1StringView("startFailed")},
    {DiagnosticEvent::endedUnexpectedly, QLatin1StringView("endedUnexpectedly")},
    {DiagnosticEvent::endedWhileClosed, QLatin1StringView("endedWhileClosed")},
    {DiagnosticEvent::stopFailed, QLatin1StringView("stopFailed")},
}};

// An event absent from the table is written with an empty name, which eventNamed never matches on
// reading.
QString nameOf(DiagnosticEvent event)
{
    for (const auto &[value, name] : eventNames)
        if (value == event)
            return name;
    return {};
}

std::optional<DiagnosticEvent> eventNamed(const QString &text)
{
    for (const auto &[value, name] : eventNames)
        if (text == name)
            return value;
    return std::nullopt;
}

// An absent text leaves the key out rather than writing null, so textAt reads it back as absent.
void putText(QJsonObject &object, QLatin1StringView key, const std::optional<QString> &text)
{
    if (text)
        object.insert(key, *text);
}

// Only a JSON string counts: a missing key, null or a number all give none.
std::optional<QString> textAt(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The timestamp is written in UTC with milliseconds, so it reads back as the same instant in any
// time zone. Severity is written only as "warning" or "error".
QJsonObject diagnosisObject(const DiagnosticResult &diagnosis)
{
    QJsonObject object{{QLatin1StringView("id"), diagnosis.id.toString(QUuid::WithoutBraces)},
                       {QLatin1StringView("timestamp"), diagnosis.timestamp.toUTC().toString(Qt::ISODateWithMs)},
                       {QLatin1StringView("summary"), diagnosis.summary},
                       {QLatin1StringView("logContext"), QJsonArray::fromStringList(diagnosis.logContext)},
                       {QLatin1StringView("severity"), diagnosis.severity == DiagnosticSeverity::warning
                                                             ? QLatin1StringView("warning")
                                                             : QLatin1StringView("error")},
                       {QLatin1StringView("event"), nameOf(diagnosis.event)}};
    putText(object, QLatin1StringView("detail"), diagnosis.detail);
    putText(object, QLatin1StringView("rootCause"), diagnosis.rootCause);
    putText(object, QLatin1StringView("suggestedFix"), diagnosis.suggestedFix);
    putText(object, QLatin1StringView("fixCommand"), diagnosis.fixCommand);
    return object;
}

// Only the summary and a known event are required. The service id is not stored and comes from the
// caller, and every other field falls back rather than failing.
std::optional<DiagnosticResult> diagnosisOf(const QJsonObject &object, const QUuid &serviceId)
{
    const std::optional<QString> summary = textAt(object, QLatin1StringView("summary"));
    const std::optional<DiagnosticEvent> event = eventNamed(object.value(QLatin1StringView("event")).toString());
    if (!summary || !event)
        return std::nullopt;
    DiagnosticResult diagnosis;
    diagnosis.id = QUuid::fromString(object.value(QLatin1StringView("id")).toString());
    // A missing or malformed id gives a null QUuid, which is replaced by a new one.
    if (diagnosis.id.isNull())
        diagnosis.id = QUuid::createUuid();
    diagnosis.serviceId = serviceId;
    diagnosis.timestamp = QDateTime::fromString(object.value(QLatin1StringView("timestamp")).toString(), Qt::ISODateWithMs);
    diagnosis.summary = *summary;
    diagnosis.detail = textAt(object, QLatin1StringView("detail"));
    diagnosis.rootCause = textAt(object, QLatin1StringView("rootCause"));
    diagnosis.suggestedFix = textAt(object, QLatin1StringView("suggestedFix"));
    diagnosis.fixCommand = textAt(object, QLatin1StringView("fixCommand"));
    for (const QJsonValue &line : object.value(QLatin1StringView("logContext")).toArray())
        diagnosis.logContext.append(line.toString());
    // Any text but "warning", including none, reads as error.
    diagnosis.severity = object.value(QLatin1StringView("severity")).toString() == QLatin1StringView("warning")
                             ? DiagnosticSeverity::warning
                             : DiagnosticSeverity::error;
    diagnosis.event = *event;
    return diagnosis;
}

} // namespace

bool ShownRun::isKept(ServiceRunState state)
{
    return state == ServiceRunState::running || state == ServiceRunState::error || state == ServiceRunState::stopped;
}

QByteArray ShownRun::text() const
{
    // JSON numbers are doubles, so a quint64 above 2^53 would lose digits (9007199254740993 would
    // read back as 9007199254740992). The decimal string keeps it exact.
    QJsonObject object{{QLatin1StringView("pid"), pid},
                       {QLatin1StringView("startTime"), QString::number(startTime)},
                       {QLatin1StringView("state"), toString(state)}};
    if (diagnosis)
        object.insert(QLatin1StringView("diagnosis"), diagnosisObject(*diagnosis));
    // The trailing newline ends the record as one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<ShownRun> ShownRun::parse(const QByteArray &text, const QUuid &serviceId)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ShownRun shown;
    bool timeOk = false;
    // toInt gives 0 for a missing or non-numeric pid, which the check below refuses.
    shown.pid = object.value(QLatin1StringView("pid")).toInt();
    shown.startTime = object.value(QLatin1StringView("startTime")).toString().toULongLong(&timeOk);
    const std::optional<ServiceRunState> state = fromString<ServiceRunState>(object.value(QLatin1StringView("state")).toString());
    // Pids below 2, an unparsable start time, and a state isKept refuses (starting, stopping) all
    // reject the record.
    if (shown.pid < 2 || !timeOk || !state || !isKept(*state))
        return std::nullopt;
    shown.state = *state;
    // A diagnosis key that is not an object is ignored. An object that does not parse rejects the
    // whole record rather than dropping only the diagnosis.
    if (const QJsonValue diagnosis = object.value(QLatin1StringView("diagnosis")); diagnosis.isObject()) {
        shown.diagnosis = diagnosisOf(diagnosis.toObject(), serviceId);
        if (!shown.diagnosis)
            return std::nullopt;
    }
    return shown;
}
