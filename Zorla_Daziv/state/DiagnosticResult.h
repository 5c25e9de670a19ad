#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// How serious a diagnosis is; it only chooses icon and colour, so it has no
// text form.
enum class DiagnosticSeverity { warning, error };

// The finding of one failure diagnosis of a service. Lives in memory only.
struct DiagnosticResult {
    QUuid id;
    QUuid serviceId;
    QDateTime timestamp;
    QString summary;
    std::optional<QString> rootCause;
    std::optional<QString> suggestedFix;
    std::optional<QString> fixCommand;
    QStringList logContext;
    DiagnosticSeverity severity = DiagnosticSeverity::error;

    friend bool operator==(const DiagnosticResult &, const DiagnosticResult &) = default;
};
