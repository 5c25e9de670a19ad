#include "common/TestMain.h"
#include "runtime/AttachedLogCapture.h"
#include "runtime/JournalLine.h"
#include "runtime/LineBatchQueue.h"
#include "runtime/LineBuffer.h"
#include "runtime/ProcessAttachments.h"
#include "runtime/RuntimeFixtures.h"
#include "runtime/RuntimeTexts.h"
#include "state/DazivState.h"
#include "state/ParsedLogFields.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(LogLevel)
Q_DECLARE_METATYPE(OsLogLevel)

using namespace RuntimeFixtures;

namespace {

void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// A process that keeps `log` open for appending, in `cwd`.
std::unique_ptr<ChildProcess> startWriter(const QString &cwd, const QString &log)
{
    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    // The shell opens descriptor 3 on the log for appending ($1 is the log because "writer" fills
    // $0) and loops so the descriptor stays open; log discovery finds the file through that
    // descriptor.
    options.arguments = {QStringLiteral("-c"), QStringLiteral("exec 3>>\"$1\"; while :; do sleep 0.1; done"),
                         QStringLiteral("writer"), log};
    options.workingDirectory = cwd;
    options.output = ChildProcess::Output::discard;
    child->start(options);
    return child;
}

// Gathers the messages of one service or attachment in log order.
QStringList messagesOf(const DazivState &state, const QUuid &id)
{
    QStringList texts;
    for (const LogEntry &e : state.logs().logEntries())
        if (e.serviceId == id)
            texts.append(e.message);
    return texts;
}

} // namespace

class TestAttachCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void journalRecordsBecomeCompactLines_data();
    void journalRecordsBecomeCompactLines();
    void lineBufferKeepsTheNewest();
    void lineBufferEntries_data();
    void lineBufferEntries();
    void capturePendingBound();
    void fakeJournalIsCapturedUntilStopped();
    void missingJournalIsSaidOnce();
    void logFileDiscoveryOrder();
    void attachFollowsTheFileAndNoticesTheEnd();
    void detachBeforeTheFirstCheck();
};

void TestAttachCapture::journalRecordsBecomeCompactLines_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<OsLogLevel>("type");
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");
    // Rows cover priorities 3, 6, 2, 4 and 7 mapping to error, info, fault, default and debug.
    // Subsystem comes from SUBSYSTEM or GLIB_DOMAIN. A MESSAGE given as a byte array is decoded
    // with the invalid 255 becoming U+FFFD.
    QTest::newRow("error with subsystem")
        << QByteArray(R"({"__REALTIME_TIMESTAMP":"1714557600123456","PRIORITY":"3","_COMM":"node","_PID":"42","SUBSYSTEM":"web","CATEGORY":"http","MESSAGE":"socket hang up"})")
        << OsLogLevel::error << "web" << "http" << "socket hang up";
    QTest::newRow("info, no subsystem")
        << QByteArray(R"({"__REALTIME_TIMESTAMP":"1714557600000000","PRIORITY":"6","SYSLOG_IDENTIFIER":"api","_PID":"7","MESSAGE":"ready"})")
        << OsLogLevel::info << "" << "" << "ready";
    QTest::newRow("critical as bytes")
        << QByteArray(R"({"PRIORITY":"2","_COMM":"x]y","_PID":"7","MESSAGE":[104,105,255]})")
        << OsLogLevel::fault << "" << "" << QStringLiteral("hi\uFFFD");
    QTest::newRow("warning is the default type")
        << QByteArray(R"({"PRIORITY":"4","_COMM":"db","_PID":"9","GLIB_DOMAIN":"Gtk","MESSAGE":"slow"})")
        << OsLogLevel::dfault << "Gtk" << "" << "slow";
    QTest::newRow("debug")
        << QByteArray(R"({"PRIORITY":"7","_COMM":"db","_PID":"9","MESSAGE":"tick"})") << OsLogLevel::debug << "" << "" << "tick";
}

void TestAttachCapture::journalRecordsBecomeCompactLines()
{
    QFETCH(QByteArray, record);
    QFETCH(OsLogLevel, type);
    QFETCH(QString, subsystem);
    QFETCH(QString, category);
    QFETCH(QString, message);
    const std::optional<QString> line = JournalLine::fromJson(record);
    QVERIFY(line);
    // The record is checked through a round trip: JournalLine renders a text line and
    // ParsedLogFields must parse the same fields back from it.
    const std::optional<ParsedLogFields> fields = ParsedLogFields::parse(*line);
    QVERIFY2(fields, qPrintable(*line));
    QCOMPARE(fields->osLevel, type);
    QCOMPARE(fields->subsystem, subsystem);
    QCOMPARE(fields->category, category);
    QCOMPARE(fields->message, message);
    // Input that is not JSON, or a record with no MESSAGE, yields no line.
    QVERIFY(!JournalLine::fromJson("not json"));
    QVERIFY(!JournalLine::fromJson(R"({"PRIORITY":"3"})"));
}

void TestAttachCapture::lineBufferKeepsTheNewest()
{
    QList<QList<LogEntry>> batches;
    LineBuffer buffer(QUuid::createUuid(), [&](const QList<LogEntry> &b) { batches.append(b); }, nullptr, 3600000);
    buffer.flush();
    QVERIFY(batches.isEmpty()); // never an empty batch
    for (int i = 1; i <= 100; ++i)
        buffer.append(QString::number(i));
    QCOMPARE(buffer.waitingCount(), 100);
    buffer.append(QStringLiteral("101"));
    QCOMPARE(buffer.waitingCount(), 51);
    for (int i = 102; i <= 150; ++i)
        buffer.append(QString::number(i));
    QCOMPARE(buffer.waitingCount(), 100);
    buffer.append(QStringLiteral("151"));
    buffer.flush();
    QCOMPARE(batches.size(), 1);
    QCOMPARE(batches.first().size(), 51);
    QCOMPARE(batches.first().first().message, QStringLiteral("101"));
    QCOMPARE(batches.first().last().message, QStringLiteral("151"));
}

void TestAttachCapture::lineBufferEntries_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<LogLevel>("level");
    QTest::addColumn<bool>("unified");
    const QString stamp = QStringLiteral("2024-05-01 10:00:00.123 ");
    // A compact line's level comes from its level letters, not its words: "Df" followed by "error"
    // stays info.
    QTest::newRow("compact E") << stamp + "E  node[42:7] [web:http] broken" << LogLevel::error << true;
    QTest::newRow("compact Df with error word") << stamp + "Df node[42:7] [web:http] error" << LogLevel::info << true;
    // Plain lines are graded by words, case-insensitively, so "Fault" is an error and "WARNing" a
    // warning.
    QTest::newRow("plain Fault") << "Fault in module" << LogLevel::error << false;
    QTest::newRow("plain Warning") << "a WARNing here" << LogLevel::warn << false;
    QTest::newRow("plain") << "all fine" << LogLevel::info << false;
}

void TestAttachCapture::lineBufferEntries()
{
    QFETCH(QString, line);
    QFETCH(LogLevel, level);
    QFETCH(bool, unified);
    const QUuid id = QUuid::createUuid();
    LineBuffer buffer(id, [](const QList<LogEntry> &) {});
    const LogEntry entry = buffer.makeEntry(line);
    QCOMPARE(entry.level, level);
    QCOMPARE(entry.message, line);
    QCOMPARE(entry.serviceId, id);
    // OS level, subsystem and category are filled only for compact lines.
    QCOMPARE(entry.osLevel.has_value(), unified);
    if (unified) {
        QCOMPARE(entry.subsystem, std::optional<QString>(QStringLiteral("web")));
        QCOMPARE(entry.category, std::optional<QString>(QStringLiteral("http")));
    }
}

void TestAttachCapture::capturePendingBound()
{
    QList<QStringList> batches;
    LineBatchQueue pending(AttachedLogCapture::pendingBounds, 3600000, [&](const QStringList &b) { batches.append(b); });
    for (int i = 1; i <= 200; ++i)
        pending.append(QString::number(i));
    QCOMPARE(pending.waitingCount(), 200);
    for (int i = 201; i <= 250; ++i)
        pending.append(QString::number(i));
    QCOMPARE(pending.waitingCount(), 150);
    pending.flush();
    QCOMPARE(batches.size(), 1);
    QCOMPARE(batches.first().first(), QStringLiteral("101"));
    QCOMPARE(batches.first().last(), QStringLiteral("250"));
}

void TestAttachCapture::fakeJournalIsCapturedUntilStopped()
{
    QTemporaryDir dir;
    const QString fake = dir.filePath("journalctl");
    // Prints its arguments' pid in two records, then follows forever.
    writeFile(fake,
              "#!/bin/sh\n"
              "pid=${4#_PID=}\n"
              "[ \"$1 $2 $3\" = \"--follow --lines=0 --output=json\" ] || exit 3\n"
              "echo 'not a record'\n"
              "printf '{\"PRIORITY\":\"3\",\"_COMM\":\"svc\",\"_PID\":\"%s\",\"MESSAGE\":\"first\"}\\n' \"$pid\"\n"
              "printf '{\"PRIORITY\":\"6\",\"_COMM\":\"svc\",\"_PID\":\"%s\",' \"$pid\"; sleep 0.2; echo '\"MESSAGE\":\"second\"}'\n"
              "exec sleep 60\n",
              QFile::ReadOwner | QFile::ExeOwner);
    // An empty file at the socket path is enough here for a journal to count as present; without
    // it the capture reports "no system journal", as missingJournalIsSaidOnce shows.
    writeFile(dir.filePath("socket"), "");
    AttachedLogCapture capture({fake, dir.filePath("socket"), 50});
    const QUuid id = QUuid::createUuid();
    QStringList lines, notices;
    capture.start(id, 4242, [&](const QString &l) { lines.append(l); }, [&](const QString &n) { notices.append(n); });
    QVERIFY(capture.isCapturing(id));
    // Exactly two lines arrive: the non-JSON line is dropped, and the second record, written in
    // two parts 0.2 s apart, is joined into one line.
    QVERIFY(QTest::qWaitFor([&] { return lines.size() == 2; }, 5000));
    // Priority 3 renders as E and 6 as I, with the command and the _PID value the script was
    // given.
    QVERIFY(lines.at(0).endsWith(QLatin1String("E svc[4242] first")));
    QVERIFY(lines.at(1).endsWith(QLatin1String("I svc[4242] second")));
    capture.stop(id);
    QVERIFY(!capture.isCapturing(id));
    QTest::qWait(200);
    QVERIFY(notices.isEmpty());
}

void TestAttachCapture::missingJournalIsSaidOnce()
{
    QTemporaryDir dir;
    QStringList notices;
    const auto note = [&](const QString &n) { notices.append(n); };
    AttachedLogCapture noJournal({QStringLiteral("journalctl"), dir.filePath("no-socket"), 50});
    noJournal.start(QUuid::createUuid(), 42, [](const QString &) {}, note);
    writeFile(dir.filePath("socket"), "");
    AttachedLogCapture noProgram({dir.filePath("no-journalctl"), dir.filePath("socket"), 50});
    noProgram.start(QUuid::createUuid(), 42, [](const QString &) {}, note);
    // Each failure gives exactly one notice, already there when start returns. A missing socket
    // gives "no system journal" even with a real program name; a present socket with a missing
    // program gives "could not be started".
    QCOMPARE(notices.size(), 2);
    QVERIFY(notices.at(0).contains(QLatin1String("no system journal")));
    QVERIFY(notices.at(1).contains(QLatin1String("could not be started")));
}

void TestAttachCapture::logFileDiscoveryOrder()
{
    QTemporaryDir dir;
    const QString proc = dir.filePath("proc");
    const QString home = dir.filePath("home");
    const QString cwd = dir.filePath("work");
    QDir().mkpath(proc + "/7/fd");
    writeFile(cwd + "/log/development.log", "");
    writeFile(cwd + "/logs/server.log", "");
    QFile::link(cwd, proc + "/7/cwd");
    // With only the working folder to go on, log/development.log wins over logs/server.log.
    QCOMPARE(AttachedLogCapture::discoverLogFile(7, "node", proc, home), std::optional<QString>(cwd + "/log/development.log"));

    writeFile(home + "/.cache/Google/AndroidStudio2024.1/log/idea.log", "");
    // For a java command, the IDE log under the home cache wins over the working folder's logs.
    QCOMPARE(AttachedLogCapture::discoverLogFile(7, "/opt/IDEA/bin/java", proc, home),
             std::optional<QString>(home + "/.cache/Google/AndroidStudio2024.1/log/idea.log"));

    QFile::link("/var/tmp/run.out", proc + "/7/fd/12");
    QFile::link("/var/tmp/app.log", proc + "/7/fd/3");
    QFile::link("/dev/null", proc + "/7/fd/1");
    // An open descriptor on a .log file wins over the working folder; the .out file and /dev/null
    // are passed over.
    QCOMPARE(AttachedLogCapture::discoverLogFile(7, "node", proc, home), std::optional<QString>("/var/tmp/app.log"));
    // A process with no entry under the proc folder gives no file.
    QVERIFY(!AttachedLogCapture::discoverLogFile(8, "node", proc, home));
}

void TestAttachCapture::attachFollowsTheFileAndNoticesTheEnd()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("writer.log");
    writeFile(log, "earlier line\n");
    auto writer = startWriter(dir.path(), log);
    QVERIFY(writer->isRunning());
    // The shell opens descriptor 3 a moment after it starts, so discovery in the real /proc is
    // polled until it finds the log.
    QVERIFY(QTest::qWaitFor([&] { return AttachedLogCapture::discoverLogFile(writer->pid(), "sh") == std::optional<QString>(log); }, 5000));

    DazivState state;
    AttachedLogCapture capture({QStringLiteral("journalctl"), dir.filePath("no-socket"), 50});
    ProcessAttachments attachments(&state, &capture, nullptr, 200);
    AttachedProcess process{QUuid::createUuid(), writer->pid(), "writer", "sh -c writer", std::nullopt,
                            ProcessCategory::other, QDateTime::currentDateTimeUtc()};
    attachments.attachProcess(process);
    QCOMPARE(state.runs().attachedProcesses().size(), 1);
    QCOMPARE(messagesOf(state, process.id).first(), RuntimeTexts::attachedToProcess("writer", writer->pid()));

    QFile file(log);
    QVERIFY(file.open(QIODevice::Append));
    file.write("ERROR appended\n");
    file.close();
    // Appended text reaches the state as its own entry, and the file's earlier content is read as
    // well.
    QVERIFY(QTest::qWaitFor([&] { return messagesOf(state, process.id).contains("ERROR appended"); }, 5000));
    const QStringList messages = messagesOf(state, process.id);
    QVERIFY(messages.contains("earlier line"));
    // The missing journal socket is reported once as a message under the attached process.
    QVERIFY(messages.contains(RuntimeTexts::journalUnavailable("no system journal runs on this machine")));

    endChild(writer.get());
    // When the writer ends, the attachment is removed and its last message says the process
    // terminated.
    QVERIFY(QTest::qWaitFor([&] { return state.runs().attachedProcesses().isEmpty(); }, 5000));
    QCOMPARE(messagesOf(state, process.id).last(), RuntimeTexts::processTerminated("writer", process.pid));

    // Ending also stops the watch and the journal capture, so neither holds on to the gone
    // process.
    QVERIFY(!attachments.isWatching(process.id));
    QVERIFY(!capture.isCapturing(process.id));
}

void TestAttachCapture::detachBeforeTheFirstCheck()
{
    QTemporaryDir dir;
    auto writer = startWriter(dir.path(), dir.filePath("w.log"));
    DazivState state;
    AttachedLogCapture capture({QStringLiteral("journalctl"), dir.filePath("no-socket"), 50});
    ProcessAttachments attachments(&state, &capture, nullptr, 200);
    AttachedProcess process{QUuid::createUuid(), writer->pid(), "writer", "sh", std::nullopt, ProcessCategory::other,
                            QDateTime::currentDateTimeUtc()};
    attachments.attachProcess(process);
    // Detaching right after attaching removes the entry at once, before any check of the process
    // has run.
    attachments.detachProcess(process.id);
    QVERIFY(state.runs().attachedProcesses().isEmpty());
    endChild(writer.get());
    // The wait leaves the checks room to run had detaching not stopped them; no termination
    // message may appear.
    QTest::qWait(600);
    QVERIFY(!messagesOf(state, process.id).contains(RuntimeTexts::processTerminated("writer", process.pid)));
}

ZORLA_TEST(TestAttachCapture)
#include "tst_AttachCapture.moc"
