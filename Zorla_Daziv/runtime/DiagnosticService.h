#pragma once

#include "state/DiagnosticResult.h"
#include "state/ServiceConfig.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Keyword heuristics for common failures of development servers, and the
// fixes that go with them. Pure: no state, no processes.
//
// Fix commands never hold values as shell text: they refer to "$PORT",
// "$SERVICE" and "$DIR" (the service's folder), which the fix runner passes
// to the shell as environment variables. Freeing the port is done by the
// program itself (listeners only, never this program), under the command
// text freePortFixCommand().
class DiagnosticService
{
public:
    static constexpr int recentLineWindow = 20;
    static constexpr int contextLines = 5;
    static constexpr double hungCpuThreshold = 80.0;

    static bool isSignificantLogLine(const QString &line);

    static DiagnosticResult diagnose(const QUuid &serviceId, const ServiceConfig &config, const QStringList &recentLines,
                                     const std::optional<QString> &triggerLine,
                                     const QDateTime &now = QDateTime::currentDateTimeUtc());

    // The finding of the first heuristic that knows the cause in the lines;
    // nothing when none does.
    static std::optional<DiagnosticResult> recognise(const QUuid &serviceId, const ServiceConfig &config,
                                                     const QStringList &recentLines,
                                                     const QDateTime &now = QDateTime::currentDateTimeUtc());

    // A process above the threshold: the hung-process finding.
    static DiagnosticResult hungProcess(const QUuid &serviceId, qint32 pid, double cpu,
                                        const QDateTime &now = QDateTime::currentDateTimeUtc());
    // "diagnosticHeuristic.hungProcess.logDetected" with the pid and the CPU.
    static QString hungProcessLogLine(qint32 pid, double cpu);

    static QString freePortFixCommand();
    static QString killProcessFixCommand(qint32 pid);
    // What a fix command offered here does, in the user's words ("Install
    // the packages (npm install)"); none for another command.
    static std::optional<QString> fixName(const QString &command);
};
