#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "rules/RuleLinePreparer.h"
#include "runtime/ManagerFixture.h"
#include "runtime/OutputLines.h"
#include "runtime/ServiceOutput.h"
#include "state/LogAnalytics.h"

#include <QSignalSpy>
#include <QTest>

using Reads = QList<QStringList>;
Q_DECLARE_METATYPE(Reads)

// A service's output goes into the store a read at a time: the lines of one
// read together, in order, with the automatic responses right after the line
// that asked, and the diagnosis of an error line seeing the log up to it.
class TestOutputBatches : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linesOfOneReadTogether_data();
    void linesOfOneReadTogether();
    void errorLineSplitsTheBatch();
    void preparedEntriesHaveTheLevelsOfTheirWords_data();
    void preparedEntriesHaveTheLevelsOfTheirWords();
};

void TestOutputBatches::linesOfOneReadTogether_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<Reads>("handed");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("three lines, one read") << QList<QByteArray>{"a\nb\r\nc\n"} << Reads{{"a", "b", "c"}} << QByteArray();
    QTest::newRow("a line across reads") << QList<QByteArray>{"a\nb", "c\nd\n"} << Reads{{"a"}, {"bc", "d"}}
                                         << QByteArray();
    QTest::newRow("a read without a line end") << QList<QByteArray>{"par", "tial"} << Reads{} << QByteArray();
    QTest::newRow("answered in place") << QList<QByteArray>{"one\nContinue? [y/N]\nthree\nCONTINUE?\n"}
                                       << Reads{{"one", "Continue? [y/N]", "[auto-response] sent: y", "three",
                                                 "CONTINUE?", "[auto-response] sent: y"}}
                                       << QByteArray("y\ny\n");
}

void TestOutputBatches::linesOfOneReadTogether()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(Reads, handed);
    QFETCH(QByteArray, input);
    Reads got;
    QByteArray written;
    const AutoResponse answer{QUuid::createUuid(), QStringLiteral("continue?"), QStringLiteral("y"), true};
    // Long enough that no pause counts as the end of a prompt meanwhile.
    ServiceOutput output([&](const QStringList &lines) { got << lines; }, {answer}, 600000,
                         [&](const QByteArray &bytes) { written += bytes; });
    for (const QByteArray &read : std::as_const(reads))
        output.take(read);
    QCOMPARE(got, handed);
    QCOMPARE(written, input);
}

void TestOutputBatches::errorLineSplitsTheBatch()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api", {"hold"});
    int batches = 0;
    QStringList stored;
    connect(&f.state.logs(), &LogStore::logEntriesAppended, this, [&](const QList<LogEntry> &entries, quint64) {
        ++batches;
        for (const LogEntry &entry : entries)
            stored << entry.message;
    });
    const QStringList read{"starting", "listening", "Error: listen EADDRINUSE: address already in use :::3000",
                           "retrying", "gave up"};
    f.manager->output()->handleOutputLines(read, api.id);
    QCOMPARE(stored, read);
    QCOMPARE(batches, 2); // up to the error line, and the rest
    QCOMPARE(f.entry(api.id, read.at(2))->level, LogLevel::error);
    QCOMPARE(f.entry(api.id, read.at(3))->level, LogLevel::info);
    QTRY_VERIFY_WITH_TIMEOUT(f.state.runs().diagnosis(api.id).has_value(), 30000);
    // The diagnosis saw the log as it was when its line came.
    QCOMPARE(f.state.runs().diagnosis(api.id)->logContext, read.first(3));
}

// The entries made on the way from the reading thread get their level from
// the store's words ("error", else "warn", in any case), also where the
// rules' look at the line found it, whose own words ("[err]", "fatal") are
// more.
void TestOutputBatches::preparedEntriesHaveTheLevelsOfTheirWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<LogLevel>("level");
    QTest::newRow("plain") << QStringLiteral("GET /api 200 in 3ms") << LogLevel::info;
    QTest::newRow("error in capitals") << QStringLiteral("ERROR: listen") << LogLevel::error;
    QTest::newRow("a rule's error word only") << QStringLiteral("fatal: disk full") << LogLevel::info;
    QTest::newRow("a rule's bracketed error only") << QStringLiteral("[ERR] refused") << LogLevel::info;
    QTest::newRow("a rule's error word, then warn") << QStringLiteral("Fatal? no, a WARNING") << LogLevel::warn;
    QTest::newRow("a rule's error word, then error") << QStringLiteral("fatal [err] then eRRor") << LogLevel::error;
    QTest::newRow("error after warn") << QStringLiteral("warn: then error") << LogLevel::error;
    QTest::newRow("beyond ASCII, lower-cased longer") << QStringLiteral(u"\u0130STANBUL WARN") << LogLevel::warn;
    QTest::newRow("Kelvin sign") << QStringLiteral(u"\u212a error") << LogLevel::error;
    QTest::newRow("fullwidth letters") << QStringLiteral(u"\uff45\uff52\uff52\uff4f\uff52") << LogLevel::info;
}

void TestOutputBatches::preparedEntriesHaveTheLevelsOfTheirWords()
{
    QFETCH(QString, line);
    QFETCH(LogLevel, level);
    const QUuid id = QUuid::createUuid();
    RuleLinePreparer rules;
    rules.publish(StreamRule::defaultRules(), 1);
    const QStringList read{QStringLiteral("before"), line, QStringLiteral("after")};
    const PreparedLines withRules =
        OutputLines::forStore(id, std::make_shared<LogAnalytics>(),
                              [&rules](const QStringList &lines) { return rules.prepare(lines); })(read);
    QVERIFY(withRules.forRules.isMadeOf(read.size()));
    const PreparedLines withoutRules = OutputLines::forStore(id, std::make_shared<LogAnalytics>(), {})(read);
    for (const PreparedLines &made : {withRules, withoutRules}) {
        QCOMPARE(made.entries.size(), read.size());
        QCOMPARE(made.entries.at(1).message, line);
        QCOMPARE(made.entries.at(1).level, level);
        QCOMPARE(made.entries.at(0).level, LogLevel::info);
    }
    QCOMPARE(LogEntry::levelByWords(line), level);
}

ZORLA_TEST(TestOutputBatches)
#include "tst_OutputBatches.moc"
