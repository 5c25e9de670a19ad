#pragma once

#include "runtime/OutputLines.h"
#include "runtime/ServiceOutput.h"
#include "state/LogEntry.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <functional>

class DazivState;

// Stores what a started (or taken-up) local service prints: the lines of
// each read become log entries of the service, levelled by their words and
// stamped at one reading of the clock (made on the reading thread, all but
// their time, when the reader prepares them); each error line is offered
// for diagnosis once the log holds it; the stored lines are handed on
// (stored) for the rules. Output lost before it could be read becomes one
// warning entry. What a deleted service still had on its way goes nowhere.
// Main thread.
class ServiceOutputStore : public QObject
{
    Q_OBJECT
public:
    using Diagnose = std::function<void(const QString &line, const QUuid &serviceId)>;

    ServiceOutputStore(DazivState *state, std::function<QDateTime()> now, Diagnose diagnose,
                       QObject *parent = nullptr);

    // What the lines' next taker (the rule engine) works out of a read's
    // lines ahead, on the thread that read them: handed on with them
    // (stored). For the readers made from now on.
    void setLinePreparation(RuleLinePreparation prepare) { m_prepareForRules = std::move(prepare); }

    // The reader's ends for the service's output.
    OutputLines linesHandler(const QUuid &id);
    ServiceOutput::DropHandler dropHandler(const QUuid &id);

    // The lines of one read: stored together, at one reading of the clock.
    void handleOutputLines(const QStringList &lines, const QUuid &serviceId);

Q_SIGNALS:
    // The lines of one read, once stored, with what the preparation made of
    // them (empty without one).
    void stored(const QStringList &lines, const QUuid &serviceId, const PreparedRuleLines &prepared);

private:
    // The lines of one read as the entries made of them on the reading
    // thread (all but their time), one per line, which counted them in the
    // statistics.
    void storeOutputLines(QList<LogEntry> &entries, const QUuid &serviceId);

    DazivState *m_state;
    std::function<QDateTime()> m_now;
    Diagnose m_diagnose;
    // The entries of one read, kept between reads: a fresh list of
    // thousands of entries costs its pages again each time.
    QList<LogEntry> m_batch;
    RuleLinePreparation m_prepareForRules;
};
