#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// How serious a diagnosis is; it only chooses icon and colour, so it has no
// text form.
enum class DiagnosticSeverity { warning, error };

// What happened to the service, which the diagnosis's title says: a finding
// read from its output or its CPU use, or one of the failures the runtime
// sees itself.
enum class DiagnosticEvent { finding, startFailed, endedUnexpectedly, endedWhileClosed, stopFailed };

// The finding of one failure diagnosis of a service. Lives in memory only.
struct DiagnosticResult {
    QUuid id;
    QUuid serviceId;
    QDateTime timestamp;
    // Whole, as the log and a notification tell it: it may name the service.
    QString summary;
    // Where the summary says again what the title names (a service that
    // ended, told on its own card; a start that failed): only what it adds,
    // shown under the title; empty when it adds nothing. None: the summary
    // is shown.
    std::optional<QString> detail;
    std::optional<QString> rootCause;
    std::optional<QString> suggestedFix;
    std::optional<QString> fixCommand;
    QStringList logContext;
    DiagnosticSeverity severity = DiagnosticSeverity::error;
    DiagnosticEvent event = DiagnosticEvent::finding;

    friend bool operator==(const DiagnosticResult &, const DiagnosticResult &) = default;
};
