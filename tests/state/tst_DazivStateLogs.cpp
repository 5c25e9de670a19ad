/*
 * Tests the log store that DazivState exposes through logs(). They feed it LogEntry values from
 * makeEntry and read back the stored list, the analytics snapshot, the signals and the sequence
 * numbers. The behaviours covered are the per-service count bound (2001 lines trim to 1500), the
 * total bound (10001 lines trim to 8001), the per-service byte budget, clearing, filtering, the
 * order of signals on append, and numbering that followers can rely on across trims and nested
 * appends. Each test builds a fresh DazivState, so no state is shared between tests.
 */
#include "common/LogEntries.h"
#include "common/TestMain.h"
#include "state/DazivState.h"
#include "state/LogAnalytics.h"
#include "state/LogEntry.h"

#include <QSignalSpy>
#include <QTest>

// Registering these types lets the data-driven tests below use them as QTest columns and read them
// back with QFETCH.
Q_DECLARE_METATYPE(LogLevel)
Q_DECLARE_METATYPE(OsLogLevel)
using OptionalOsLevel = std::optional<OsLogLevel>;
// The alias gives the optional level a single name to use in addColumn, newRow and QFETCH.
Q_DECLARE_METATYPE(OptionalOsLevel)

namespace {

// Returns count fresh random service ids; tests use them as distinct services whose lines are
// spread by position.
QList<QUuid> newIds(int count)
{
    QList<QUuid> ids;
    for (int i = 0; i < count; ++i)
        ids << QUuid::createUuid();
    return ids;
}

// Appends lines "0", "1", ... taking the services in turn.
void appendNumbered(DazivState &state, const QList<QUuid> &services, int count)
{
    // With 5 services and count 10000, service k gets lines k, k+5, ..., so each ends with exactly
    // 2000 lines and line i belongs to service i % 5.
    for (int i = 0; i < count; ++i)
        state.logs().appendLogEntry(makeEntry(services.at(i % services.size()), QString::number(i)));
}

// Counts the stored lines of one service by scanning the whole list, so it reflects trims and
// clears rather than any internal counter.
qsizetype countOf(const DazivState &state, const QUuid &serviceId)
{
    return std::count_if(state.logs().logEntries().cbegin(), state.logs().logEntries().cend(),
                         [&serviceId](const LogEntry &entry) { return entry.serviceId == serviceId; });
}

} // namespace

class TestDazivStateLogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each _data slot supplies rows to the test slot of the same name, which runs once per row.
    void appendFeedsStatistics_data();
    void appendFeedsStatistics();
    void silencedSubsystemIsCountedNotStored_data();
    void silencedSubsystemIsCountedNotStored();
    void perServiceCap();
    void totalCap();
    void perServiceTrimComesFirst();
    void countsSurviveClearAndTrims();
    void longLinesKeepToAByteBudgetPerService();
    void clearLogs();
    void filteredLogEntries();
    void appendSignals();
    void followerNeverSkipsOrRepeats();
    void observerAppendingWhileNotified();
};

// Rows pair a LogLevel and an optional unified-log level with the level the analytics must count
// the line under.
void TestDazivStateLogs::appendFeedsStatistics_data()
{
    QTest::addColumn<LogLevel>("level");
    QTest::addColumn<OptionalOsLevel>("osLevel");
    QTest::addColumn<OsLogLevel>("countedAs");
    // Without an osLevel, warn maps to dfault, while error and info keep their own levels.
    QTest::newRow("warn counts as default") << LogLevel::warn << OptionalOsLevel() << OsLogLevel::dfault;
    QTest::newRow("error") << LogLevel::error << OptionalOsLevel() << OsLogLevel::error;
    QTest::newRow("info") << LogLevel::info << OptionalOsLevel() << OsLogLevel::info;
    // When osLevel is set it decides the count, even against a differing LogLevel.
    QTest::newRow("unified-log type wins") << LogLevel::error << OptionalOsLevel(OsLogLevel::fault) << OsLogLevel::fault;
    QTest::newRow("debug") << LogLevel::info << OptionalOsLevel(OsLogLevel::debug) << OsLogLevel::debug;
}

// Appends two lines with the same levels and then checks totals, the level bucket, fingerprint
// grouping, the revision and storage.
void TestDazivStateLogs::appendFeedsStatistics()
{
    QFETCH(LogLevel, level);
    QFETCH(OptionalOsLevel, osLevel);
    QFETCH(OsLogLevel, countedAs);
    DazivState state;
    const QUuid service = QUuid::createUuid();
    LogEntry entry = makeEntry(service, QStringLiteral("request 12345 from 10.0.0.1:8080 took 3ms"), level);
    entry.osLevel = osLevel;
    state.logs().appendLogEntry(entry);
    // A new id makes the second append a separate entry, not a repeat of the first.
    entry.id = QUuid::createUuid();
    entry.message = QStringLiteral("request 99999 from 10.0.0.2:9090 took 3ms");
    state.logs().appendLogEntry(entry);

    const LogAnalytics::Snapshot snapshot = state.logs().logAnalytics().snapshot(service);
    QCOMPARE(snapshot.totalCount, qint64(2));
    QCOMPARE(snapshot.countByOsLevel.value(countedAs), qint64(2));
    // The two messages differ only in masked parts: one group, first sample.
    QCOMPARE(snapshot.topFingerprints.size(), 1);
    QCOMPARE(snapshot.topFingerprints.first().count, qint64(2));
    QCOMPARE(snapshot.topFingerprints.first().sample, QStringLiteral("request 12345 from 10.0.0.1:8080 took 3ms"));
    // The revision goes up once per append, giving 2 after two lines.
    QCOMPARE(state.logs().analyticsRevision(), quint64(2));
    QCOMPARE(state.logs().logEntries().size(), 2);
}

// Only the exact silenced subsystem is dropped; a different name, an empty string or no subsystem
// at all is stored.
void TestDazivStateLogs::silencedSubsystemIsCountedNotStored_data()
{
    QTest::addColumn<std::optional<QString>>("subsystem");
    QTest::addColumn<bool>("stored");
    QTest::newRow("silenced") << std::optional<QString>(QStringLiteral("com.example.net")) << false;
    QTest::newRow("another subsystem") << std::optional<QString>(QStringLiteral("com.example.ui")) << true;
    QTest::newRow("empty subsystem") << std::optional<QString>(QString()) << true;
    QTest::newRow("no subsystem") << std::optional<QString>() << true;
}

// A silenced line is still counted by the analytics but is never stored, signalled or numbered.
void TestDazivStateLogs::silencedSubsystemIsCountedNotStored()
{
    QFETCH(std::optional<QString>, subsystem);
    QFETCH(bool, stored);
    DazivState state;
    const QUuid service = QUuid::createUuid();
    // Silencing is scoped to this service id.
    state.logs().logAnalytics().toggleSilenced(QStringLiteral("com.example.net"), service);
    state.logs().logAnalytics().toggleSilenced(QString(), service); // an empty name never silences
    LogEntry entry = makeEntry(service, QStringLiteral("connection reset"));
    entry.subsystem = subsystem;
    entry.osLevel = OsLogLevel::dfault;

    QSignalSpy logs(&state.logs(), &LogStore::logEntriesChanged);
    QSignalSpy appended(&state.logs(), &LogStore::logEntryAppended);
    state.logs().appendLogEntry(entry);
    // The revision and total are 1 in every row, so the analytics see the line before the
    // silencing decision.
    QCOMPARE(state.logs().analyticsRevision(), quint64(1));
    QCOMPARE(state.logs().logAnalytics().snapshot(service).totalCount, qint64(1));
    QCOMPARE(state.logs().logEntries().size(), stored ? 1 : 0);
    QCOMPARE(logs.count(), stored ? 1 : 0);
    QCOMPARE(appended.count(), stored ? 1 : 0);
    // The sequence only advances for stored lines: 0 when the line was dropped, 1 when it was
    // kept.
    QCOMPARE(state.logs().lastLogSequence(), quint64(stored ? 1 : 0));
}

// Checks that a service exceeding 2000 lines loses its oldest lines down to 1500 while other
// services are left as they were.
void TestDazivStateLogs::perServiceCap()
{
    DazivState state;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    for (int i = 0; i < 2000; ++i) {
        state.logs().appendLogEntry(makeEntry(a, QStringLiteral("a %1").arg(i)));
        // b gets a line when i % 4 == 0, so 500 lines for i = 0..1996.
        if (i % 4 == 0)
            state.logs().appendLogEntry(makeEntry(b, QStringLiteral("b %1").arg(i)));
    }
    QCOMPARE(countOf(state, a), 2000);
    QCOMPARE(countOf(state, b), 500);

    // Another service's line leaves a service at exactly 2000 alone.
    state.logs().appendLogEntry(makeEntry(b, QStringLiteral("b last")));
    // The per-service trim runs only for the service that was just appended.
    QCOMPARE(countOf(state, a), 2000);

    // Keeps b's lines as they were before a's trim, so the test can check that b's content and
    // order are unchanged.
    const QList<LogEntry> bBefore = [&] {
        QList<LogEntry> list;
        for (const LogEntry &entry : state.logs().logEntries())
            if (entry.serviceId == b)
                list << entry;
        return list;
    }();
    state.logs().appendLogEntry(makeEntry(a, QStringLiteral("a new")));
    // a reaches 2001 and drops its 501 oldest lines (a 0 to a 500), leaving a 501..a 1999 plus a
    // new, which is 1500.
    QCOMPARE(countOf(state, a), 1500);
    QCOMPARE(state.logs().logEntries().size(), 1500 + 501);
    // The 501 oldest of a went; the newest is kept; b kept its lines and order.
    QStringList expectedA;
    for (int i = 501; i < 2000; ++i)
        expectedA << QStringLiteral("a %1").arg(i);
    expectedA << QStringLiteral("a new");
    QStringList actualA, actualB;
    for (const LogEntry &entry : state.logs().logEntries())
        (entry.serviceId == a ? actualA : actualB) << entry.message;
    QCOMPARE(actualA, expectedA);
    QCOMPARE(actualB, messagesOf(bBefore));
    QCOMPARE(state.logs().logEntries().last().message, QStringLiteral("a new"));
}

// Checks that going past 10000 stored lines drops the 2000 oldest across all services, leaving
// 8001.
void TestDazivStateLogs::totalCap()
{
    DazivState state;
    const QList<QUuid> services = newIds(6);
    // 10000 lines spread so that no service reaches its own cap.
    appendNumbered(state, services.first(5), 10000);
    QCOMPARE(state.logs().logEntries().size(), 10000);

    QSignalSpy logs(&state.logs(), &LogStore::logEntriesChanged);
    state.logs().appendLogEntry(makeEntry(services.at(5), QStringLiteral("10000")));
    QCOMPARE(state.logs().logEntries().size(), 8001);
    // logEntriesChanged fires once for the append and once more for the trim.
    QCOMPARE(logs.count(), 2); // the append and the trim
    QCOMPARE(state.logs().logEntries().first().message, QStringLiteral("2000"));
    QCOMPARE(state.logs().logEntries().last().message, QStringLiteral("10000"));
    for (int s = 0; s < 5; ++s)
        QCOMPARE(countOf(state, services.at(s)), 1600);

    // The next total trim is 2000 appends away.
    for (int i = 0; i < 1999; ++i)
        state.logs().appendLogEntry(makeEntry(services.at(5), QStringLiteral("x")));
    // 8001 + 1999 = 10000 is still within the bound, so no second trim happens.
    QCOMPARE(state.logs().logEntries().size(), 10000);
}

// When one append breaks both bounds, the per-service trim runs first and can make the total trim
// unnecessary.
void TestDazivStateLogs::perServiceTrimComesFirst()
{
    DazivState state;
    const QList<QUuid> services = newIds(5);
    appendNumbered(state, services, 10000);

    // Service 0 goes to 2001: its own trim leaves 9500 lines, so the total
    // trim does not run.
    QSignalSpy logs(&state.logs(), &LogStore::logEntriesChanged);
    // Service 0 reaches 2001 lines and the total reaches 10001. Dropping service 0's 501 oldest
    // lines brings the total to 9500, under 10000.
    state.logs().appendLogEntry(makeEntry(services.at(0), QStringLiteral("new")));
    QCOMPARE(logs.count(), 2);
    QCOMPARE(state.logs().logEntries().size(), 9500);
    QCOMPARE(countOf(state, services.at(0)), 1500);
    // Line "0" belonged to service 0 and was trimmed, so the oldest remaining line is service 1's
    // "1".
    QCOMPARE(state.logs().logEntries().first().message, QStringLiteral("1"));
}

// Checks that the store's per-service counts stay correct after clears and total trims, so a
// per-service trim happens exactly at 2001.
void TestDazivStateLogs::countsSurviveClearAndTrims()
{
    // The store keeps its own per-service counts; they must follow clears
    // and total trims so that the per-service trim comes exactly at 2001.
    DazivState state;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    for (int i = 0; i < 1800; ++i)
        state.logs().appendLogEntry(makeEntry(a, QStringLiteral("old")));
    // After this clear, a's earlier 1800 lines must no longer count toward a's bound.
    state.logs().clearLogs(a);
    for (int i = 0; i < 9000; ++i)
        state.logs().appendLogEntry(makeEntry(b, QStringLiteral("b"))); // b trims itself many times
    // b trims to 1500 at its 2001st line and again every 501 lines after that. (9000 - 2001) % 501
    // = 486, so b ends with 1986 lines.
    QCOMPARE(countOf(state, b), qsizetype(1500 + (9000 - 2001) % 501));
    for (int i = 0; i < 2000; ++i)
        state.logs().appendLogEntry(makeEntry(a, QString::number(i)));
    QCOMPARE(countOf(state, a), 2000);
    state.logs().appendLogEntry(makeEntry(a, QStringLiteral("2000")));
    // Trimming at exactly the 2001st line shows the 1800 cleared lines were not counted.
    QCOMPARE(countOf(state, a), 1500);
    QCOMPARE(state.logs().logEntries().last().message, QStringLiteral("2000"));

    // Filling past the total bound drops a's oldest lines; the next
    // per-service trim still waits for a real 2001.
    DazivState total;
    const QList<QUuid> services = newIds(6);
    appendNumbered(total, services, 10001);
    QCOMPARE(total.logs().logEntries().size(), 8001);
    const QUuid first = services.at(0);
    const qsizetype left = countOf(total, first);
    // Tops service 0 up from its post-trim count to exactly 2000; the total stays far below 10000.
    for (qsizetype i = left; i < 2000; ++i)
        total.logs().appendLogEntry(makeEntry(first, QStringLiteral("more")));
    QCOMPARE(countOf(total, first), 2000);
    total.logs().appendLogEntry(makeEntry(first, QStringLiteral("more")));
    QCOMPARE(countOf(total, first), 1500);
}

// Checks the per-service byte budget: line size counted as UTF-16 bytes keeps a loud service under
// 8 MiB even while its line count stays small.
void TestDazivStateLogs::longLinesKeepToAByteBudgetPerService()
{
    // 1000 lines of 16384 characters (32 MB as text) for one service, far
    // below the count bound; short lines of another service beside them.
    DazivState state;
    const QUuid loud = QUuid::createUuid();
    const QUuid quiet = QUuid::createUuid();
    // Counts each message as size() * 2 bytes (UTF-16), the unit the budget assertions use.
    const auto bytesOf = [&](const QUuid &id) {
        qint64 bytes = 0;
        for (const LogEntry &entry : state.logs().logEntries())
            bytes += entry.serviceId == id ? entry.message.size() * 2 : 0;
        return bytes;
    };
    for (int i = 0; i < 1000; ++i) {
        // Each line is the number padded with 'x' to 16384 characters, which is 32768 bytes, so 8
        // MiB holds 256 of them.
        state.logs().appendLogEntry(makeEntry(loud, QString::number(i).leftJustified(16384, QLatin1Char('x'))));
        state.logs().appendLogEntry(makeEntry(quiet, QString::number(i)));
        // The bound must hold after every append, not only at the end.
        QVERIFY(bytesOf(loud) <= 8 * 1024 * 1024);
    }
    // Trimming stops near 6 MiB, with a slack of two lines for rounding to whole lines.
    QVERIFY(bytesOf(loud) >= 6 * 1024 * 1024 - 2 * 16384); // trimmed to a level, not emptied
    // The other service's short lines are never touched by the loud service's budget.
    QCOMPARE(countOf(state, quiet), 1000);
    // The newest stay.
    QCOMPARE(state.logs().logEntries().last().message, QStringLiteral("999"));
    const QList<LogEntry> kept = state.logs().logEntriesOf(loud);
    // "999" padded with 'x' starts with "999x", which shows the loud service's newest line
    // survived.
    QVERIFY(kept.last().message.startsWith(QStringLiteral("999x")));
    // After a clear the budget counts from nothing again.
    state.logs().clearLogs(loud);
    state.logs().appendLogEntry(makeEntry(loud, QStringLiteral("again")));
    QCOMPARE(countOf(state, loud), 1);
}

// Checks that clearing removes lines for one service or for all, without touching analytics or
// numbering.
void TestDazivStateLogs::clearLogs()
{
    DazivState state;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    state.logs().appendLogEntry(makeEntry(a, QStringLiteral("a1")));
    state.logs().appendLogEntry(makeEntry(b, QStringLiteral("b1")));
    state.logs().appendLogEntry(makeEntry(a, QStringLiteral("a2")));
    state.logs().appendLogEntry(makeEntry(b, QStringLiteral("b2")));
    const quint64 revision = state.logs().analyticsRevision();

    QSignalSpy logs(&state.logs(), &LogStore::logEntriesChanged);
    QSignalSpy revisions(&state.logs(), &LogStore::analyticsRevisionChanged);
    state.logs().clearLogs(a);
    QCOMPARE(messagesOf(state.logs().logEntries()), (QStringList{"b1", "b2"}));
    QCOMPARE(logs.count(), 1);
    // Clearing a service with no lines stored emits no change signal.
    state.logs().clearLogs(a); // nothing left to remove
    QCOMPARE(logs.count(), 1);
    // std::nullopt clears every service.
    state.logs().clearLogs(std::nullopt);
    QVERIFY(state.logs().logEntries().isEmpty());
    QCOMPARE(logs.count(), 2);
    // Clears neither bump the analytics revision nor remove counts; a's total stays 2.
    QCOMPARE(revisions.count(), 0);
    QCOMPARE(state.logs().analyticsRevision(), revision);
    QCOMPARE(state.logs().logAnalytics().snapshot(a).totalCount, qint64(2));
    // Numbers go on after a clear.
    QCOMPARE(state.logs().lastLogSequence(), quint64(4));
    state.logs().appendLogEntry(makeEntry(a, QStringLiteral("a3")));
    // The four appends used sequences 1..4, so the first line after the clear gets 5, not 1.
    QCOMPARE(state.logs().logSequenceAt(0), quint64(5));
}

// logEntriesOf(std::nullopt) returns every line in append order; a service id keeps only its own
// lines; an unknown id gives an empty list.
void TestDazivStateLogs::filteredLogEntries()
{
    DazivState state;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    state.logs().appendLogEntry(makeEntry(a, QStringLiteral("a1")));
    state.logs().appendLogEntry(makeEntry(b, QStringLiteral("b1")));
    state.logs().appendLogEntry(makeEntry(a, QStringLiteral("a2")));
    QCOMPARE(messagesOf(state.logs().logEntriesOf(std::nullopt)), (QStringList{"a1", "b1", "a2"}));
    QCOMPARE(messagesOf(state.logs().logEntriesOf(a)), (QStringList{"a1", "a2"}));
    QVERIFY(state.logs().logEntriesOf(QUuid::createUuid()).isEmpty());
}

// Checks the signal order for one stored append: the revision first, then the entries change, then
// logEntryAppended with the new line's sequence.
void TestDazivStateLogs::appendSignals()
{
    DazivState state;
    const QUuid a = QUuid::createUuid();
    QList<QString> order;
    connect(&state.logs(), &LogStore::analyticsRevisionChanged, this, [&] { order << QStringLiteral("revision"); });
    connect(&state.logs(), &LogStore::logEntriesChanged, this, [&] { order << QStringLiteral("entries"); });
    connect(&state.logs(), &LogStore::logEntryAppended, this, [&](const LogEntry &entry, quint64 sequence) {
        // The appended entry is already readable through the getter.
        QCOMPARE(state.logs().logEntries().constLast(), entry);
        QCOMPARE(state.logs().lastLogSequence(), sequence);
        order << QStringLiteral("appended %1").arg(sequence);
    });
    state.logs().appendLogEntry(makeEntry(a, QStringLiteral("one")));
    QCOMPARE(order, (QStringList{"revision", "entries", "appended 1"}));
}

// Checks that a signal listener and a poller using firstLogIndexAfter both see 25000 lines in
// order, each once, while trims run.
void TestDazivStateLogs::followerNeverSkipsOrRepeats()
{
    // A follower that polls by sequence number, and one that listens to the
    // append signal, both see every stored line exactly once across trims.
    DazivState state;
    const QList<QUuid> services = newIds(4);

    QStringList bySignal;
    quint64 lastSignalled = 0;
    connect(&state.logs(), &LogStore::logEntryAppended, this, [&](const LogEntry &entry, quint64 sequence) {
        // Each signalled sequence must be exactly one more than the last, so no number is skipped
        // or repeated.
        QCOMPARE(sequence, lastSignalled + 1);
        lastSignalled = sequence;
        bySignal << entry.message;
    });

    QStringList byPolling;
    quint64 cursor = state.logs().lastLogSequence();
    QStringList appended;
    int trimsSeen = 0;
    // logEntriesChanged fires on every stored append plus every trim, so a count above 25000 shows
    // that trims happened.
    connect(&state.logs(), &LogStore::logEntriesChanged, this, [&] { ++trimsSeen; });
    for (int i = 0; i < 25000; ++i) {
        // Mostly one busy service so both kinds of trim happen.
        const QUuid &service = services.at(i % 7 == 0 ? 1 + (i % 3) : 0);
        const QString message = QString::number(i);
        state.logs().appendLogEntry(makeEntry(service, message));
        appended << message;
        // Polling every 97 lines means a line is read long before a trim could remove it.
        if (i % 97 == 0 || i == 24999) { // poll now and then, like a timer
            // firstLogIndexAfter(cursor) gives the index of the first stored line whose sequence
            // is above cursor.
            const qsizetype from = state.logs().firstLogIndexAfter(cursor);
            for (qsizetype k = from; k < state.logs().logEntries().size(); ++k)
                byPolling << state.logs().logEntries().at(k).message;
            const QList<LogEntry> since = state.logs().logEntriesSince(cursor);
            // logEntriesSince(cursor) must return the same lines as the index range from that
            // point.
            QCOMPARE(since.size(), state.logs().logEntries().size() - from);
            // Moving the cursor to the newest sequence makes the next poll start right after what
            // was just read.
            cursor = state.logs().lastLogSequence();
        }
    }
    QVERIFY(trimsSeen > 25000); // trims did happen
    QCOMPARE(bySignal, appended);
    QCOMPARE(lastSignalled, quint64(25000));
    // Polls come far more often than lines age out, so polling sees every
    // line exactly once as well.
    QCOMPARE(byPolling, appended);
    // Sequence numbers along the stored list only ever grow.
    for (qsizetype k = 1; k < state.logs().logEntries().size(); ++k)
        QVERIFY(state.logs().logSequenceAt(k) > state.logs().logSequenceAt(k - 1));
    QCOMPARE(state.logs().logSequenceAt(state.logs().logEntries().size() - 1), quint64(25000));
    // With no line numbered above 25000, the index is one past the end; with cursor 0 it is the
    // first line.
    QCOMPARE(state.logs().firstLogIndexAfter(25000), state.logs().logEntries().size());
    QCOMPARE(state.logs().firstLogIndexAfter(0), qsizetype(0));
}

// A listener that appends from inside logEntryAppended must not break the bounds or the ordering.
void TestDazivStateLogs::observerAppendingWhileNotified()
{
    // A follower may log about what it saw (the rule engine does); the
    // nested append must leave the bounds and the numbering intact.
    DazivState state;
    const QUuid busy = QUuid::createUuid();
    const QUuid echo = QUuid::createUuid();
    connect(&state.logs(), &LogStore::logEntryAppended, this, [&](const LogEntry &entry, quint64) {
        // Busy lines ending in '0' (i % 10 == 0) each trigger one echo, giving 3000 echoes.
        if (entry.serviceId == busy && entry.message.endsWith(QLatin1Char('0')))
            state.logs().appendLogEntry(makeEntry(echo, QStringLiteral("echo of ") + entry.message));
    });
    for (int i = 0; i < 30000; ++i)
        state.logs().appendLogEntry(makeEntry(busy, QString::number(i)));
    QVERIFY(state.logs().logEntries().size() <= 10000);
    QVERIFY(countOf(state, busy) <= 2000);
    // 30000 busy lines plus 3000 echoes use sequences 1..33000.
    QCOMPARE(state.logs().lastLogSequence(), quint64(33000));
    for (qsizetype k = 1; k < state.logs().logEntries().size(); ++k)
        QVERIFY(state.logs().logSequenceAt(k) > state.logs().logSequenceAt(k - 1));
    // 29999 does not end in '0', so the last line is not followed by an echo.
    QCOMPARE(state.logs().logEntries().last().message, QStringLiteral("29999"));
}

ZORLA_TEST(TestDazivStateLogs)
#include "tst_DazivStateLogs.moc"
