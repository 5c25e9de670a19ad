#pragma once

#include "rules/ConsoleText.h"
#include "rules/RuleClock.h"
#include "rules/SplitTemplate.h"
#include "rules/StreamRuleActivity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

// The engine's published list of its last 200 steps, oldest first. Every
// append also prints the entry's console line. Main thread only.
class StreamRuleActivityLog : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype capacity = 200;
    // The ring keeps more entries than are listed: a log line causes the
    // same steps, in the same order, as the line before, and with a ring a
    // multiple of that count a slot meets the same step every time and
    // keeps its texts as they are. 2520 is a multiple of every count up to
    // ten.
    static constexpr qsizetype ringSlots = 2520;
    // Console lines gathered in a batch are written out at the latest when
    // they reach this size: room for what one read block of short lines
    // makes (a thousand lines' steps), so a turn of the loop costs one write.
    static constexpr qsizetype maxPendingConsoleBytes = 1024 * 1024;

    explicit StreamRuleActivityLog(RuleClock clock, QObject *parent = nullptr);
    ~StreamRuleActivityLog() override;

    // Made from the ring when asked for after a change; an entry gets its
    // id, and a kept detail its text, the first time it is listed (most are
    // pushed out unseen).
    const QList<StreamRuleActivity> &entries() const;

    void append(StreamRuleActivity::Kind kind, const std::optional<QString> &ruleName,
                const std::optional<QString> &serviceName, const QString &detail);
    // The same, with texts whose console form is already made (null: no
    // name). For the engine's steps that repeat on every line.
    void append(StreamRuleActivity::Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                const ConsoleText &detail);
    // ... at a time the caller read once for all steps of one event.
    void append(StreamRuleActivity::Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                const ConsoleText &detail, const QDateTime &at);
    // ... with a detail that is `detail` filled with the first `length`
    // code units of `value`, kept as these and filled only when the entry is
    // listed: most entries of a busy log are pushed out unread. The console
    // line is written now, the same as for the filled text.
    void append(StreamRuleActivity::Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                const std::shared_ptr<const SplitTemplate> &detail, const QString &value, qsizetype length,
                const QDateTime &at);
    // The sandbox's clear control.
    void clear();

    // For a caller that buffers the console lines of many entries itself
    // (lineBytes, bufferLines): the entry as append() makes it, its line left
    // unwritten.
    void record(StreamRuleActivity::Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                const ConsoleText &detail, const QDateTime &at);
    void record(StreamRuleActivity::Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
                const std::shared_ptr<const SplitTemplate> &detail, const QString &value, qsizetype length,
                const QDateTime &at);
    // Entries made and pushed out before anybody could list them: they only
    // take their places in the ring. At least `capacity` entries must be
    // appended or recorded after them before the list is read again.
    void passOver(qsizetype count);
    // The console line append() writes for these texts; `detail` null: only
    // up to " :: ", for a template's filled text and "\n" to follow.
    static QByteArray lineBytes(StreamRuleActivity::Kind kind, const ConsoleText *ruleName,
                                const ConsoleText *serviceName, const ConsoleText *detail);
    // The line console(text) writes.
    static QByteArray consoleLine(const ConsoleText &text);
    // Whole console lines made by the caller, buffered and written as those of
    // append() and console() are.
    void bufferLines(QByteArrayView lines)
    {
        buffer(lines);
        lineBuffered();
    }
    // Whether anybody hears of each entry as it comes.
    bool isObserved() const;

    // "[StreamRules] <text>" on standard output.
    void console(const QString &text);
    void console(const ConsoleText &text);

    // While one lives, console lines are collected and written together when
    // the outermost one ends: one event's many lines cost one write.
    class Batch
    {
    public:
        explicit Batch(StreamRuleActivityLog &log) : m_log(log) { ++m_log.m_batchDepth; }
        ~Batch() { m_log.endBatch(); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        StreamRuleActivityLog &m_log;
    };

    // Console lines are collected from now until control returns to the
    // event loop: a burst of log lines costs one write per turn of the loop
    // (or per maxPendingConsoleBytes), and a reader of the output still sees
    // them within milliseconds. A console line written outside any batch
    // (a start or stop note) still goes out at once, after what was buffered.
    void bufferConsoleForThisTurn();
    // Writes what is buffered now, for a reader that cannot wait for the turn
    // to end; later lines of the turn are buffered again.
    void flushConsole() { writePending(); }

Q_SIGNALS:
    void activityChanged();

private:
    // The console line a slot wrote for its last entry, with the console
    // texts it was made from. A slot meets the same step of line after line,
    // and then writes the line again as it is instead of joining it anew.
    // The texts are kept, not only compared by address: while they are held
    // no other text can take their place in memory.
    struct MadeLine {
        StreamRuleActivity::Kind kind = StreamRuleActivity::Kind::info;
        bool made = false;
        bool hasRule = false;
        bool hasService = false;
        // Only "... :: ": the detail is a template filled per entry.
        bool startOnly = false;
        QByteArray rule, service, detail;
        QByteArray bytes;
    };
    struct Slot {
        StreamRuleActivity entry;
        // When set, entry.detail is still to be made from these.
        std::shared_ptr<const SplitTemplate> detailText;
        QString detailValue;
        qsizetype detailLength = 0;
        MadeLine line;
    };
    // Console lines gathered to be written at once. Each step adds a line:
    // the room is kept between writes, and adding is a copy.
    class PendingBytes
    {
    public:
        void append(QByteArrayView bytes)
        {
            if (m_capacity - m_size < bytes.size())
                grow(bytes.size());
            if (!bytes.isEmpty())
                std::memcpy(m_bytes.get() + m_size, bytes.data(), size_t(bytes.size()));
            m_size += bytes.size();
        }
        QByteArrayView view() const { return QByteArrayView(m_bytes.get(), m_size); }
        qsizetype size() const { return m_size; }
        void clear() { m_size = 0; }

    private:
        void grow(qsizetype more);

        std::unique_ptr<char[]> m_bytes;
        qsizetype m_size = 0;
        qsizetype m_capacity = 0;
    };

    // The slot the next entry takes: a new one, or the oldest's.
    Slot &nextSlot()
    {
        if (qsizetype(m_ring.size()) < ringSlots)
            return newSlot();
        Slot &slot = m_ring[size_t(m_oldest)];
        if (++m_oldest == ringSlots)
            m_oldest = 0;
        return slot;
    }
    Slot &newSlot();
    // Whether the slot's line was made from these very texts, and its entry
    // holds them.
    static bool sameStep(const Slot &slot, StreamRuleActivity::Kind kind, const ConsoleText *ruleName,
                         const ConsoleText *serviceName, const ConsoleText *detail);
    // Makes the slot's line and entry texts from these; `detail` null: the
    // line's start only, and no detail.
    void remake(Slot &slot, StreamRuleActivity::Kind kind, const ConsoleText *ruleName,
                const ConsoleText *serviceName, const ConsoleText *detail);
    // Makes `bytes` lineBytes(...).
    static void writeLine(QByteArray &bytes, StreamRuleActivity::Kind kind, const ConsoleText *ruleName,
                          const ConsoleText *serviceName, const ConsoleText *detail);
    // The next slot with this entry, its line made.
    Slot &put(StreamRuleActivity::Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
              const ConsoleText &detail, const QDateTime &at);
    Slot &put(StreamRuleActivity::Kind kind, const ConsoleText *ruleName, const ConsoleText *serviceName,
              const std::shared_ptr<const SplitTemplate> &detail, const QString &value, qsizetype length,
              const QDateTime &at);
    // The entry is in the ring: tell observers.
    void listed();
    // The entry is in the ring: tell observers, write its line unless buffered.
    void appended();
    // A line was added to m_pending: written now unless a batch buffers it.
    void lineBuffered();
    void buffer(QByteArrayView bytes) { m_pending.append(bytes); }
    void endBatch();
    void writePending();

    RuleClock m_clock;
    // The last `ringSlots` entries, of which the last `capacity` are
    // listed; once full, m_oldest is where the next one goes. Kept in place:
    // a list would move every entry on each append.
    mutable std::vector<Slot> m_ring;
    qsizetype m_oldest = 0;
    mutable QList<StreamRuleActivity> m_listed;
    mutable bool m_listedStale = false;
    int m_batchDepth = 0; // open Batch objects
    bool m_bufferingForTurn = false;
    PendingBytes m_pending; // whole console lines, in their written form
    QByteArray m_filled; // a template's console bytes, made for one entry
    // The last line console(ConsoleText) wrote, and the text it was made of.
    QByteArray m_consoleText;
    QByteArray m_consoleLine;
    // Whether anybody has listened to activityChanged: most of the time
    // nobody does, and each entry then skips the signal's call. It stays set
    // once a receiver came (disconnectNotify runs under Qt's own lock, where
    // asking who is still connected could deadlock); that costs only the call.
    std::atomic<bool> m_observed = false;

protected:
    void connectNotify(const QMetaMethod &signal) override;
};
