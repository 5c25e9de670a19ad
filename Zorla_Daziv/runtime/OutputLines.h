#pragma once

#include "state/LogEntry.h"
#include "state/PreparedRuleLines.h"

#include <QList>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class LogAnalytics;

// What the thread that read a service's lines made of them for the thread
// that takes them.
struct PreparedLines {
    // The store's entries, one per line, all but their time: counted in the
    // statistics already (LogStore::appendCountedLogEntries).
    QList<LogEntry> entries;
    PreparedRuleLines forRules; // empty when the rules asked for nothing
};

// Who takes the lines of each read of a service's output or followed log
// file, and what may be worked out of them before, on the way from the
// thread that read them (see ProcessOutput, LogStreamService): the taker gets the lines with
// what prepare() made of them, so the thread that answers does only what
// needs its state. A plain handler of lines alone converts to one without a
// preparation.
class OutputLines
{
public:
    // Runs on the preparing thread (HandoffPreparer), one read at a time and
    // in order: it may use nothing that thread does not own.
    using Prepare = std::function<PreparedLines(const QStringList &lines)>;
    // `prepared`: what prepare() made of the lines; null without one.
    using Take = std::function<void(const QStringList &lines, PreparedLines *prepared)>;

    OutputLines() = default;
    OutputLines(Prepare prepare, Take take) : m_prepare(std::move(prepare)), m_take(std::move(take)) {}
    template <typename Handler,
              typename = std::enable_if_t<std::is_invocable_v<Handler &, const QStringList &>
                                          && !std::is_invocable_v<Handler &, const QStringList &, PreparedLines *>>>
    OutputLines(Handler handler)
    {
        if constexpr (std::is_same_v<Handler, std::function<void(const QStringList &)>>) {
            if (!handler)
                return;
        }
        m_take = [handler = std::move(handler)](const QStringList &lines, PreparedLines *) mutable { handler(lines); };
    }

    // The preparation of a service's lines for the store and the rules: the
    // entries, counted in `statistics` (which guards itself), and what
    // `forRules` (when set) works out of them.
    static Prepare forStore(const QUuid &serviceId, std::shared_ptr<LogAnalytics> statistics,
                            RuleLinePreparation forRules);

    const Prepare &prepare() const { return m_prepare; }
    const Take &take() const { return m_take; }

private:
    Prepare m_prepare;
    Take m_take;
};
