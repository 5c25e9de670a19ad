/*
 * Tests LogEntry's level helpers. levelByWords and unifiedLogLevelByWords look for error and warn
 * anywhere in a line, and the unified form also looks for fault. They are checked against fixed
 * rows and against a plain lower-cased search over 40000 random lines. The file also checks the
 * text forms of both level enumerations in both directions, the maps between LogLevel and
 * OsLogLevel, and the shared time formatter.
 */
#include "common/TestMain.h"
#include "state/LogEntry.h"

#include <QRandomGenerator>
#include <QTest>

// Readable failures for the level enumerations.
static char *toString(const LogLevel &level) { return qstrdup(textOf(level).toUtf8().constData()); }
// QTest prints these when a QCOMPARE on a level fails and frees the result with delete[], which is
// why the text is copied with qstrdup.
static char *toString(const OsLogLevel &level) { return qstrdup(textOf(level).toUtf8().constData()); }

class TestLogEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void levelByWords_data();
    void levelByWords();
    void levelByWordsAgreesWithSearchingTheLowerCasedLine();
    void enumerationsRoundTrip();
    void levelMappings();
    void timeFormatter();
};

void TestLogEntry::levelByWords_data()
{
    // A word matches as letters in a row in any case, even inside a longer word. Error outranks
    // warn, and fault counts as an error only in the unified form.
    QTest::addColumn<QString>("line");
    QTest::addColumn<LogLevel>("plain");
    QTest::addColumn<LogLevel>("unifiedLog");

    QTest::newRow("empty") << QString() << LogLevel::info << LogLevel::info;
    QTest::newRow("plain") << QStringLiteral("Listening on :3000") << LogLevel::info << LogLevel::info;
    QTest::newRow("error lower") << QStringLiteral("an error occurred") << LogLevel::error << LogLevel::error;
    QTest::newRow("error upper") << QStringLiteral("[ERROR] boom") << LogLevel::error << LogLevel::error;
    QTest::newRow("error mixed inside word") << QStringLiteral("TypeErRoRs: 3") << LogLevel::error << LogLevel::error;
    QTest::newRow("warn") << QStringLiteral("WARNING: deprecated") << LogLevel::warn << LogLevel::warn;
    QTest::newRow("error beats warn") << QStringLiteral("warn then error") << LogLevel::error << LogLevel::error;
    QTest::newRow("fault only counts for unified log") << QStringLiteral("Segmentation FAULT") << LogLevel::info
                                                       << LogLevel::error;
    QTest::newRow("fault and warn") << QStringLiteral("warn: fault") << LogLevel::warn << LogLevel::error;
    QTest::newRow("split word") << QStringLiteral("err or wa rn") << LogLevel::info << LogLevel::info;
    QTest::newRow("at the very end") << QStringLiteral("xwarn") << LogLevel::warn << LogLevel::warn;
    QTest::newRow("truncated at end") << QStringLiteral("erro") << LogLevel::info << LogLevel::info;
    QTest::newRow("non-ASCII around") << QStringLiteral("🔥Error🔥 é") << LogLevel::error << LogLevel::error;
    // Letters that only look alike are not the word.
    QTest::newRow("fullwidth") << QStringLiteral("ｅｒｒｏｒ") << LogLevel::info << LogLevel::info;
}

void TestLogEntry::levelByWords()
{
    QFETCH(QString, line);
    QFETCH(LogLevel, plain);
    QFETCH(LogLevel, unifiedLog);
    QCOMPARE(LogEntry::levelByWords(line), plain);
    QCOMPARE(LogEntry::unifiedLogLevelByWords(line), unifiedLog);
    // The same as lower-casing the line and searching it.
    const QString lower = line.toLower();
    // The reference gives error if the lower-cased line contains it, else warn, else info; fault
    // has no part in the plain form.
    const LogLevel expected = lower.contains(u"error") ? LogLevel::error
        : lower.contains(u"warn")                      ? LogLevel::warn
                                                       : LogLevel::info;
    QCOMPARE(LogEntry::levelByWords(line), expected);
}

// Random lines made of the words' letters in both cases, near misses and
// characters beyond ASCII, compared with the plain search of the lower-cased
// line: the search looks only at some places and must never miss one.
void TestLogEntry::levelByWordsAgreesWithSearchingTheLowerCasedLine()
{
    // Near misses such as erro and rror test partial matches. The characters beyond ASCII, one of
    // them two UTF-16 units long, check that the search neither matches them as the words' letters
    // nor skips past a real match beside them.
    const QStringList pieces = {"e", "r", "o", "w", "a", "n", "E", "R", "O", "W", "A", "N", "error", "ERROR", "eRrOr",
                                "warn", "WARN", "wArN", "erro", "rror", "err", "war", "arn", "rn", "wa", "ee", "rr",
                                "ww", "x", " ", ":", "0", "é", "ｅ", "\u0301", QStringLiteral("😀"), "\u212a"};
    // A fixed seed builds the same lines on every run, so a failure can be reproduced.
    QRandomGenerator random(1313);
    int found[3] = {};
    for (int round = 0; round < 40000; ++round) {
        QString line;
        const int count = random.bounded(12);
        for (int i = 0; i < count; ++i)
            line += pieces.at(random.bounded(int(pieces.size())));
        const QString lower = line.toLower();
        const LogLevel expected = lower.contains(u"error") ? LogLevel::error
            : lower.contains(u"warn")                      ? LogLevel::warn
                                                           : LogLevel::info;
        // Comparing first and repeating the comparison inside QCOMPARE logs only the lines that
        // disagree, not all 40000.
        if (LogEntry::levelByWords(line) != expected) {
            qWarning() << "line" << line;
            QCOMPARE(LogEntry::levelByWords(line), expected);
        }
        // Indexing by the enum's value relies on the three levels converting to 0, 1 and 2.
        ++found[int(expected)];
    }
    // Every level is well covered.
    for (int count : found)
        QVERIFY2(count > 4000, qPrintable(QString::number(count)));
}

void TestLogEntry::enumerationsRoundTrip()
{
    QStringList texts;
    for (LogLevel level : allLogLevels()) {
        texts << textOf(level);
        QVERIFY(logLevelFromText(textOf(level)) == level);
    }
    QCOMPARE(texts, QStringList({"info", "warn", "error"}));
    texts.clear();
    for (OsLogLevel level : allOsLogLevels()) {
        texts << textOf(level);
        QVERIFY(osLogLevelFromText(textOf(level)) == level);
    }
    QCOMPARE(texts, QStringList({"Db", "Df", "I", "E", "F"}));

    // Parsing is exact: other cases, surrounding spaces and other spellings give no value.
    for (const char *bad : {"", "Info", "INFO", "warning", " error", "default"})
        QVERIFY(!logLevelFromText(QString::fromLatin1(bad)));
    for (const char *bad : {"", "db", "D", "e", "Fault", "dfault", "E "})
        QVERIFY(!osLogLevelFromText(QString::fromLatin1(bad)));
}

void TestLogEntry::levelMappings()
{
    QCOMPARE(LogEntry::levelFor(OsLogLevel::debug), LogLevel::info);
    QCOMPARE(LogEntry::levelFor(OsLogLevel::dfault), LogLevel::info);
    QCOMPARE(LogEntry::levelFor(OsLogLevel::info), LogLevel::info);
    QCOMPARE(LogEntry::levelFor(OsLogLevel::error), LogLevel::error);
    QCOMPARE(LogEntry::levelFor(OsLogLevel::fault), LogLevel::error);

    QCOMPARE(LogEntry::osLevelFor(LogLevel::error), OsLogLevel::error);
    // warn maps to the default OS level, which maps back to info, so going from LogLevel to
    // OsLogLevel and back does not keep warn.
    QCOMPARE(LogEntry::osLevelFor(LogLevel::warn), OsLogLevel::dfault);
    QCOMPARE(LogEntry::osLevelFor(LogLevel::info), OsLogLevel::info);
}

void TestLogEntry::timeFormatter()
{
    const LogEntry::TimeFormatter &f = LogEntry::timeFormatter();
    // The formatter is one shared instance, returned by reference on each call.
    QCOMPARE(&f, &LogEntry::timeFormatter());
    QCOMPARE(f.string(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 3), Qt::LocalTime)), QStringLiteral("09:05:03"));
    // Milliseconds are dropped, not rounded: 21:05:03.999 shows as 21:05:03.
    QCOMPARE(f.string(QDateTime(QDate(2026, 3, 1), QTime(21, 5, 3, 999), Qt::LocalTime)), QStringLiteral("21:05:03"));
    QCOMPARE(f.string(QDateTime(QDate(2026, 3, 1), QTime(0, 0, 0), Qt::LocalTime)), QStringLiteral("00:00:00"));
    // A UTC time is shown in local time.
    const QDateTime utc(QDate(2026, 7, 1), QTime(12, 34, 56), Qt::UTC);
    QCOMPARE(f.string(utc), utc.toLocalTime().toString(u"HH:mm:ss"));
    // An invalid time gives an empty string.
    QCOMPARE(f.string(QDateTime()), QString());
}

ZORLA_TEST(TestLogEntry)
#include "tst_LogEntry.moc"
