#include "runtime/ServiceOutputStore.h"

#include "runtime/ServiceLog.h"
#include "state/DazivState.h"
#include "l10n/TextLookup.h"

#include <QPointer>

ServiceOutputStore::ServiceOutputStore(DazivState *state, std::function<QDateTime()> now, Diagnose diagnose,
                                       QObject *parent)
    : QObject(parent), m_state(state), m_now(std::move(now)), m_diagnose(std::move(diagnose))
{
}

OutputLines ServiceOutputStore::linesHandler(const QUuid &id)
{
    QPointer<ServiceOutputStore> self(this);
    auto take = [self, id](const QStringList &lines, PreparedLines *made) {
        // A deleted service's lines still on their way go nowhere: nobody
        // sees its log any more, and no rule acts for it.
        if (!self || !self->m_state->runs().find(id))
            return;
        if (made)
            self->storeOutputLines(made->entries, id);
        else
            self->handleOutputLines(lines, id);
        static const PreparedRuleLines nothing;
        if (self)
            Q_EMIT self->stored(lines, id, made ? made->forRules : nothing);
    };
    // On the capture thread: the entries all but their time, counted in
    // the statistics, and what the rules make of the lines, so this thread
    // only stores and acts.
    return OutputLines(OutputLines::forStore(id, m_state->logs().sharedLogAnalytics(), m_prepareForRules),
                       std::move(take));
}

ServiceOutput::DropHandler ServiceOutputStore::dropHandler(const QUuid &id)
{
    QPointer<ServiceOutputStore> self(this);
    return [self, id](qint64 bytes) {
        if (!self || !self->m_state->runs().find(id))
            return;
        ServiceLog::append(&self->m_state->logs(), id, LogLevel::warn,
                           bytes < 0 ? localized(QStringLiteral("serviceManager.outputDroppedUncounted"))
                                     : localized(QStringLiteral("serviceManager.outputDropped"),
                                                 {QVariant::fromValue(bytes)}),
                           self->m_now());
    };
}

void ServiceOutputStore::handleOutputLines(const QStringList &lines, const QUuid &serviceId)
{
    LogStore &logs = m_state->logs();
    const QDateTime now = m_now();
    // Taken out while in use: a listener of the store may hand this object
    // more lines meanwhile.
    QList<LogEntry> entries = std::exchange(m_batch, {});
    for (const QString &line : lines) {
        const LogLevel level = LogEntry::levelByWords(line);
        entries.append(ServiceLog::entry(serviceId, level, line, now));
        if (level != LogLevel::error)
            continue;
        // The diagnosis reads the log up to this line.
        logs.appendLogEntries(entries);
        entries.clear();
        m_diagnose(line, serviceId);
    }
    logs.appendLogEntries(entries);
    entries.clear(); // keeps its room unless a listener kept the entries
    m_batch = std::move(entries);
}

void ServiceOutputStore::storeOutputLines(QList<LogEntry> &entries, const QUuid &serviceId)
{
    LogStore &logs = m_state->logs();
    const QDateTime now = m_now();
    qsizetype from = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i].timestamp = now;
        if (entries.at(i).level != LogLevel::error)
            continue;
        // The diagnosis reads the log up to this line.
        logs.appendCountedLogEntries(from == 0 && i + 1 == entries.size() ? entries
                                                                         : entries.mid(from, i + 1 - from));
        from = i + 1;
        m_diagnose(entries.at(i).message, serviceId);
    }
    if (from < entries.size())
        logs.appendCountedLogEntries(from == 0 ? entries : entries.mid(from));
}
