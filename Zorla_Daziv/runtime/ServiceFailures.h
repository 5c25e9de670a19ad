#pragma once

#include "state/DiagnosticResult.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class DazivState;
class ServiceLedger;

// The failures of a service the runtime sees itself (a start that failed, a
// crash, a stop that left processes, an end nobody saw), recorded for the
// user: the service goes to error, the summary to its log, and a diagnosis
// the user sees until a start, retry or dismiss. Where the service's own
// lines since its run began show the cause, that finding (with its fix) is
// told rather than the general summary. Main thread.
class ServiceFailures
{
public:
    // The summary whole, as the log tells it, and what it adds to the
    // event's title (DiagnosticResult::detail).
    struct Failure {
        DiagnosticEvent event = DiagnosticEvent::startFailed;
        QString summary;
        std::optional<QString> detail = std::nullopt;
        QString suggestedFix;
        // It holds only while what outlived a stop of the service runs.
        bool whileOutlivedRuns = false;
    };

    ServiceFailures(DazivState *state, std::function<QDateTime()> now, std::shared_ptr<const ServiceLedger> ledger);

    void record(const QUuid &id, const Failure &failure);
    // Whether `shown`, the service's diagnosis, is of a failure recorded
    // to hold only while what outlived its stop runs.
    bool whileOutlivedRuns(const QUuid &id, const DiagnosticResult &shown) const;
    // The kept output's last lines were read back: a diagnosis of the
    // service's end told before them is told again with them.
    void retellEndOnceReadBack(const QUuid &id);

private:
    // The diagnosis of a failure with the log as it is now.
    DiagnosticResult diagnosis(const QUuid &id, const Failure &failure) const;
    // What the service printed since its current run began, its last lines.
    QStringList runOutput(const QUuid &id) const;

    DazivState *m_state;
    std::function<QDateTime()> m_now;
    std::shared_ptr<const ServiceLedger> m_ledger;
    // The diagnosis, by service, of its last such failure.
    QHash<QUuid, QUuid> m_whileOutlivedRuns;
};
