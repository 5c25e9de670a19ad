#pragma once

#include "state/ServiceConfig.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The values an action's text may name: $PORT, $SERVICE, $DIR, $LOG_LINE,
// $PID (only when there is a process id) and $1…$9 (as many as captures).
struct TemplateValues {
    qint64 port = 0;
    QString service;
    QString directory; // as stored, "~" not expanded
    QString logLine;   // the trigger text, empty when absent
    std::optional<qint32> pid;
    QStringList captures;

    static TemplateValues of(const ServiceConfig &config, const std::optional<QString> &logLine,
                             const QStringList &captures, std::optional<qint32> pid);
};

// Expansion is one pass, left to right: a value that itself holds "$1" or
// "$PORT" is inserted as it is. A "$" followed by more digits than one names
// the single-digit capture, so "$10" is the first capture and "0".
namespace TemplateExpansion {

// Values inserted as they are (notification, clipboard and activity texts).
std::optional<QString> expand(const std::optional<QString> &text, const TemplateValues &values);

// Values percent-encoded, so they never add a scheme, host or path of their own.
std::optional<QString> expandForUrl(const std::optional<QString> &text, const TemplateValues &values);

// The shell text never holds a value: each name becomes a quoted reference
// to an environment variable ("${ZD_LOG_LINE}") that the child is given.
// The quoting follows the shell context the name stands in, so it works
// inside double and single quotes as well. A "$" escaped with a backslash
// stays literal, as the shell would read it.
struct ShellCommand {
    QString text;
    QHash<QString, QString> environment;
};
ShellCommand expandForShell(const QString &text, const TemplateValues &values);

} // namespace TemplateExpansion
