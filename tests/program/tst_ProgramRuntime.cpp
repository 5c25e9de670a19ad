#include "common/FakeNotificationServer.h"
#include "common/FreePort.h"
#include "common/SignalDisposition.h"
#include "common/PrivateSessionBus.h"
#include "common/StopMarkAsk.h"
#include "common/TestMain.h"
#include "platform/AutostartEntry.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessInfo.h"
#include "program/ProgramUnderTest.h"
#include "runtime/HttpTestServer.h"
#include "runtime/ServiceMark.h"
#include "state/JsonCodec.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace ApiTest;

namespace {

using TestPorts::freePort;

ServiceConfig localService(const QString &name, qint64 port, const QString &folder)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.startCommand = QStringLiteral("true");
    config.workingDirectory = folder;
    config.port = port;
    config.url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    config.healthCheckInterval = 30;
    config.healthCheckFailThreshold = 3;
    return config;
}

// A rule that appends what it was given to a file in the service's folder,
// so a firing leaves a trace that only a real action run can leave.
StreamRule recordingRule(const QString &name, StreamTrigger::TriggerType type, const QString &pattern,
                         const QString &command)
{
    StreamRule rule;
    rule.id = QUuid::createUuid();
    rule.name = name;
    rule.trigger = StreamTrigger{type, pattern};
    StreamAction run;
    run.id = QUuid::createUuid();
    run.type = StreamAction::ActionType::runCommand;
    run.config.command = command;
    rule.actions = {run};
    rule.maxExecutionsPerHour = 100;
    rule.cooldownSeconds = 0;
    return rule;
}

// A rule that acts on the service whose line it finds: at most once an hour,
// so a line written again until the program reads it acts once.
StreamRule actingRule(const QString &name, const QString &pattern, StreamAction::ActionType type)
{
    StreamRule rule;
    rule.id = QUuid::createUuid();
    rule.name = name;
    rule.trigger = StreamTrigger{StreamTrigger::TriggerType::logContains, pattern};
    StreamAction action;
    action.id = QUuid::createUuid();
    action.type = type;
    rule.actions = {action};
    rule.maxExecutionsPerHour = 1;
    return rule;
}

template <typename T>
bool writeRecords(const QString &path, const QList<T> &records)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(JsonCodec::recordArray(records)).toJson()) > 0;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One live log stream, decoded as its events arrive.
class LogStream
{
public:
    LogStream(quint16 port, const QByteArray &service, const QElapsedTimer &clock) : m_clock(clock)
    {
        QObject::connect(&m_socket, &QTcpSocket::connected, [this, service] {
            m_socket.write("GET /v1/logs/" + service + "/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    QStringList messages;
    qint64 maxLagMs = 0;    // from writing a "live" line to its event
    qint64 totalLagMs = 0;
    qint64 liveCount = 0;
    bool badEvent = false;

private:
    void read()
    {
        m_buffer += m_socket.readAll();
        if (!m_headSeen) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            badEvent = badEvent || !m_buffer.startsWith("HTTP/1.1 200");
            m_buffer.remove(0, end + 4);
            m_headSeen = true;
        }
        qsizetype end;
        while ((end = m_buffer.indexOf("\n\n")) >= 0) {
            const QByteArray event = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            if (!event.startsWith("event: log\ndata: ")) {
                badEvent = true;
                continue;
            }
            const QString message = QJsonDocument::fromJson(event.mid(17)).object().value("message").toString();
            messages.append(message);
            // "live <n> at <ms>": the writing time on the shared clock.
            const qsizetype at = message.lastIndexOf(QStringLiteral(" at "));
            if (message.startsWith(QStringLiteral("live ")) && at > 0) {
                const qint64 lag = m_clock.elapsed() - message.mid(at + 4).toLongLong();
                maxLagMs = qMax(maxLagMs, lag);
                totalLagMs += lag;
                ++liveCount;
            }
        }
    }

    const QElapsedTimer &m_clock;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_headSeen = false;
};

// The sizes of the output files in the folder.
qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.log*")}, QDir::Files | QDir::Hidden))
        bytes += file.size();
    return bytes;
}

// The kernel's start time of a process, as the service record holds it.
QByteArray processStartTime(qint64 pid)
{
    const QByteArray stat = readText(QStringLiteral("/proc/%1/stat").arg(pid)).toUtf8();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19);
}

// The program's folder of service output and records, private as the
// program makes it; empty when it cannot be made.
QString servicesFolder(const ProgramUnderTest &program)
{
    const QString folder = program.homePath() + QStringLiteral("/state/ZorlaDaziv/services");
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const bool made = QDir().mkpath(folder) && QFile::setPermissions(folder, owner)
        && QFile::setPermissions(QFileInfo(folder).path(), owner);
    return made ? folder : QString();
}

// One service and one rule (the only one), and the private folder where the
// runs of the program keep the services' records and output; empty when
// something could not be written.
QString keptServiceSetUp(ProgramUnderTest &program, const ServiceConfig &service, const StreamRule &rule)
{
    if (!writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{service})
        || !writeRecords(program.configDirectory() + "/stream-rules.json", QList<StreamRule>{rule}))
        return {};
    program.setSetting(Preferences::defaultStreamRulesSeeded, true);
    return servicesFolder(program);
}

// The path of the service's record, or of its output with suffix ".log".
QString keptFile(const QString &folder, const ServiceConfig &service, const QString &suffix = QStringLiteral(".pid"))
{
    return folder + QLatin1Char('/') + service.id.toString(QUuid::WithoutBraces).toUpper() + suffix;
}

// The record a run of the program leaves of a service's process while it
// runs: its path, empty when it could not be written.
QString writeProcessRecord(const QString &folder, const ServiceConfig &service, qint64 pid, const QByteArray &startTime)
{
    const QString path = keptFile(folder, service);
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(pid) + ' ' + startTime + '\n') > 0;
    file.close();
    return written && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ? path : QString();
}

// The only rule: "please stop" in a service's output stops it.
StreamRule stopOnRequestRule()
{
    StreamRule rule;
    rule.id = QUuid::createUuid();
    rule.name = QStringLiteral("Stop on request");
    rule.trigger = StreamTrigger{StreamTrigger::TriggerType::logContains, QStringLiteral("please stop")};
    StreamAction stop;
    stop.id = QUuid::createUuid();
    stop.type = StreamAction::ActionType::stopService;
    rule.actions = {stop};
    rule.maxExecutionsPerHour = 100;
    return rule;
}

// Writes "please stop" into the service's kept output until the program
// logs `sent`: only a program that follows that output (it holds the
// service's process) reads it.
bool askedToStopThroughItsOutput(ProgramUnderTest &program, const QString &folder, const ServiceConfig &service,
                                 const QString &sent)
{
    QFile output(keptFile(folder, service, QStringLiteral(".log")));
    return Client::waitUntil([&] {
        if (output.open(QIODevice::WriteOnly | QIODevice::Append)) {
            output.write("please stop\n");
            output.close();
        }
        return program.waitForLine(sent, 1000);
    }, 60000);
}

// This environment with the mark a service's start command runs with in
// the program under test (its configuration's).
QProcessEnvironment markedEnvironment(const QUuid &serviceId, const ProgramUnderTest &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : ServiceMark::environment(serviceId, ServiceMark::homeOf(program.configDirectory())))
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    return environment;
}

// A process in a session of its own, as a service's shell or what it left
// is, with the service's mark when `mark` is given; ended with the test.
struct LeftProcess {
    // With a port: it listens there, as a server does.
    explicit LeftProcess(const std::optional<QUuid> &mark, const ProgramUnderTest &program, quint16 port = 0)
        : m_port(port)
    {
        if (mark)
            process.setProcessEnvironment(markedEnvironment(*mark, program));
        process.setChildProcessModifier([] { ::setsid(); });
        if (port == 0)
            process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 300")});
        else
            process.start(QStringLiteral("sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("exec perl -MIO::Socket::INET -e '$| = 1; my $server = IO::Socket::INET->new(LocalAddr => "
                                          "\"127.0.0.1\", LocalPort => %1, Listen => 5, ReuseAddr => 1) or die; "
                                          "print \"listening\\n\"; sleep 300'")
                               .arg(port)});
    }
    ~LeftProcess()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    // Once it runs sleep (its record's start time is that of sleep's).
    bool ready()
    {
        if (!process.waitForStarted())
            return false;
        if (m_port != 0)
            return Client::waitUntil([this] { return process.readAllStandardOutput().contains("listening"); }, 30000);
        return Client::waitUntil([this] {
            return readText(QStringLiteral("/proc/%1/cmdline").arg(process.processId())).startsWith(QStringLiteral("sleep"));
        }, 10000);
    }
    QProcess process;

private:
    quint16 m_port;
};

} // namespace

// The whole program with real services: detection of a listener at launch,
// health checks against a real server reaching the rule engine, and a
// growing log file followed into the store, the HTTP API and the rules.
class TestProgramRuntime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void runningListenerIsDetectedAndItsHealthFailuresFireRules();
    void growingLogFileReachesStreamsAndRules();
    void floodingServiceStaysBoundedAndTheApiAnswers();
    void keptServiceThatEndedWhileClosedIsTold();
    void stopUnderWayIsFinishedWhenTheProgramEnds_data();
    void stopUnderWayIsFinishedWhenTheProgramEnds();
    void stopWhoseLeaderEndedIsFinishedAfterAKill_data();
    void stopWhoseLeaderEndedIsFinishedAfterAKill();
    void whatAnUnaskedEndLeftIsStoppedAfterAQuit_data();
    void whatAnUnaskedEndLeftIsStoppedAfterAQuit();
    void aStartCutShortLeavesNothingUnrecorded();
    void aWriteCutShortLeavesNoTemporaryPastTheLaunch();
    void notificationServerIsAskedOnce_data();
    void notificationServerIsAskedOnce();
    void deletedRunningServiceIsStopped();
    void aProcessWithTheServicesMarkIsTakenUp_data();
    void aProcessWithTheServicesMarkIsTakenUp();
    void aRecordIsNotBelievedWithoutTheMark();
    void aFifoHoldsNeitherTheApiNorTheQuit_data();
    void aFifoHoldsNeitherTheApiNorTheQuit();
    void childrenGetTheEnvironmentTheProgramWasGiven_data();
    void childrenGetTheEnvironmentTheProgramWasGiven();
    void whatStaysIsWhatTheReadmeSaysAndRemoves();
};

void TestProgramRuntime::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("ZORLA_BINARY"))
        QSKIP("ZORLA_BINARY is not set");
    const QString why = enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestProgramRuntime::runningListenerIsDetectedAndItsHealthFailuresFireRules()
{
    // Already running before the launch: a listener that answers every
    // health probe with 500.
    HttpTestServer listener(500);
    QVERIFY(listener.isListening());
    ProgramUnderTest program;
    const QString folder = program.homePath();
    ServiceConfig web = localService(QStringLiteral("web"), listener.port(), folder);
    web.healthCheckEnabled = true;
    web.healthCheckURL = listener.url();
    web.healthCheckInterval = 1;
    web.healthCheckFailThreshold = 2;
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{web}));
    QVERIFY(writeRecords(program.configDirectory() + "/stream-rules.json",
                         QList<StreamRule>{recordingRule("Health probe", StreamTrigger::TriggerType::healthCheckFailed,
                                                         "2", "echo $SERVICE >> health-fired.txt")}));
    program.setSetting(Preferences::defaultStreamRulesSeeded, true); // only the rule above
    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    QVERIFY(program.waitForOutput(QStringLiteral("[StreamRules] Absence monitoring started")));

    // The engine looks at health failures only of services it knows to run:
    // its rules are checked, so the launch's port probe found the listener.
    QVERIFY2(program.waitForOutput(QStringLiteral("[StreamRules] evaluateHealthCheckFailure: 1 healthCheckFailed rule(s) to check"), 60000),
             qPrintable(program.standardOutput()));
    QVERIFY(!listener.requests().isEmpty());
    QVERIFY(listener.requests().first().startsWith("GET /health HTTP/1.1"));
    // The second failure in a row reaches the threshold and runs the action.
    const QString fired = folder + "/health-fired.txt";
    QVERIFY2(Client::waitUntil([&] { return readText(fired).startsWith(QStringLiteral("web\n")); }, 60000),
             qPrintable(program.standardOutput()));
    QCOMPARE(program.stop(), 0);
    QVERIFY2(program.standardOutput().contains(QStringLiteral("[StreamRules] Absence monitoring stopped")),
             qPrintable(program.standardOutput()));
}

void TestProgramRuntime::growingLogFileReachesStreamsAndRules()
{
    static constexpr int linesPerSecond = 1000;
    static constexpr int seconds = 3;
    static constexpr int total = linesPerSecond * seconds;
    static constexpr int streamCount = 10;

    ProgramUnderTest program;
    const QString folder = program.homePath();
    const QString logPath = folder + "/tailed.log";
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Append));
    for (int i = 1; i <= 50; ++i)
        log.write(QByteArray("before ") + QByteArray::number(i) + (i == 45 ? " DEPLOY-MARK" : "") + "\n");
    log.flush();

    ServiceConfig tailed = localService(QStringLiteral("tailed"), freePort(), folder);
    tailed.logFilePath = logPath;
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{tailed}));
    QVERIFY(writeRecords(program.configDirectory() + "/stream-rules.json",
                         QList<StreamRule>{recordingRule("Deploy mark", StreamTrigger::TriggerType::logContains,
                                                         "DEPLOY-MARK", "printf '%s\\n' $LOG_LINE >> marks.txt")}));
    const quint16 port = freePort();
    program.configureApi(port, false, true, false);
    program.setSetting(Preferences::defaultStreamRulesSeeded, true); // only the rule above
    QVERIFY(program.start());

    // The last 30 lines were read back at launch.
    const HttpResponse backfill = exchange(port, request("GET", "/v1/logs/tailed?limit=100"));
    QCOMPARE(backfill.status, 200);
    const QJsonArray stored = backfill.json().value("logs").toArray();
    QCOMPARE(stored.size(), 30);
    QCOMPARE(stored.first().toObject().value("message").toString(), QStringLiteral("before 21"));
    QCOMPARE(stored.last().toObject().value("message").toString(), QStringLiteral("before 50"));

    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<LogStream>> streams;
    for (int i = 0; i < streamCount; ++i)
        streams.push_back(std::make_unique<LogStream>(port, "tailed", clock));
    // Each opens with the newest twenty stored entries.
    QVERIFY(Client::waitUntil([&] {
        return std::all_of(streams.cbegin(), streams.cend(), [](const auto &s) { return s->messages.size() >= 20; });
    }, 10000));

    // 1,000 lines a second, written as they fall due.
    int written = 0;
    const qint64 begin = clock.elapsed();
    QTimer writer;
    writer.setInterval(5);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        const int due = int(qMin<qint64>(total, (clock.elapsed() - begin) * linesPerSecond / 1000));
        QByteArray batch;
        for (; written < due; ++written)
            batch += "live " + QByteArray::number(written) + (written == total / 2 ? " DEPLOY-MARK" : "") + " at "
                + QByteArray::number(clock.elapsed()) + "\n";
        log.write(batch);
        log.flush();
        if (written == total)
            writer.stop();
    });
    writer.start();
    const bool complete = Client::waitUntil([&] {
        return written == total && std::all_of(streams.cbegin(), streams.cend(), [](const auto &s) {
                   return s->messages.size() >= 20 + total;
               });
    }, (seconds + 20) * 1000);
    const qint64 writingMs = clock.elapsed() - begin;

    QStringList expected;
    for (int i = 0; i < total; ++i)
        expected.append(QStringLiteral("live %1%2").arg(i).arg(i == total / 2 ? QStringLiteral(" DEPLOY-MARK") : QString()));
    qint64 maxLag = 0;
    qint64 lagSum = 0;
    qint64 lagCount = 0;
    for (const auto &stream : streams) {
        QVERIFY(!stream->badEvent);
        QStringList live = stream->messages.mid(20);
        QVERIFY2(complete, qPrintable(QStringLiteral("a stream has %1 of %2 lines").arg(live.size()).arg(total)));
        QCOMPARE(live.size(), total);
        for (QString &line : live)
            line.truncate(line.lastIndexOf(QStringLiteral(" at ")));
        QCOMPARE(live, expected); // none lost, none repeated, in order
        maxLag = qMax(maxLag, stream->maxLagMs);
        lagSum += stream->totalLagMs;
        lagCount += stream->liveCount;
    }
    qInfo("%d streams, %d lines written at %d lines/s over %lld ms: every line once; lag mean %.1f ms, max %lld ms",
          streamCount, total, linesPerSecond, writingMs, double(lagSum) / double(qMax<qint64>(1, lagCount)), maxLag);

    // The store answers the newest lines too.
    const HttpResponse latest = exchange(port, request("GET", "/v1/logs/tailed?limit=1"));
    QCOMPARE(latest.json().value("logs").toArray().first().toObject().value("message").toString().section(" at ", 0, 0),
             QStringLiteral("live %1").arg(total - 1));

    // Only the live marker fired the rule; the read-back one did not.
    const QString marks = folder + "/marks.txt";
    QVERIFY(Client::waitUntil([&] { return !readText(marks).isEmpty(); }, 10000));
    QTest::qWait(300);
    const QStringList fired = readText(marks).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(fired.size(), 1);
    QVERIFY2(fired.first().startsWith(QStringLiteral("live %1 DEPLOY-MARK at ").arg(total / 2)), qPrintable(fired.first()));
    QCOMPARE(program.stop(), 0);
}

// A service that floods its output (here one a former run started, which the
// program takes up): its kept output stays within two files whatever the
// program reads, the program says once in a while how much it dropped, and
// the API answers all along.
void TestProgramRuntime::floodingServiceStaysBoundedAndTheApiAnswers()
{
    ProgramUnderTest program;
    ServiceConfig flood = localService(QStringLiteral("flood"), freePort(), program.homePath());
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{flood}));
    const QString folder = servicesFolder(program);
    QVERIFY(!folder.isEmpty());
    const QString base = folder + QLatin1Char('/') + flood.id.toString(QUuid::WithoutBraces).toUpper();
    constexpr qint64 bytesPerFile = 4 * 1024 * 1024;

    // The service and its keeper, as a start makes them.
    QProcess keeper, writer;
    keeper.setProgram(QFileInfo(qEnvironmentVariable("ZORLA_BINARY")).dir().filePath(QStringLiteral("zorla-varuv-output")));
    keeper.setArguments({base + QStringLiteral(".log"), QString::number(bytesPerFile)});
    writer.setStandardOutputProcess(&keeper);
    writer.setProcessEnvironment(markedEnvironment(flood.id, program));
    writer.setProgram(QStringLiteral("yes"));
    writer.setArguments({QStringLiteral("flood line")});
    keeper.start();
    writer.start();
    QVERIFY(keeper.waitForStarted() && writer.waitForStarted());
    QVERIFY(!writeProcessRecord(folder, flood, writer.processId(), processStartTime(writer.processId())).isEmpty());

    const quint16 port = freePort();
    program.configureApi(port, false, true, false);
    program.discardStandardOutput(); // the rules' console lines for every line of the flood
    QVERIFY(program.start());
    // A drop mark stands where the loss is, and the store keeps only a
    // service's newest entries, which the rest of the flood replaces: the
    // mark is looked for on the live stream as it passes, too.
    QTcpSocket stream;
    QByteArray streamTail;
    bool markStreamed = false;
    QObject::connect(&stream, &QTcpSocket::connected, [&] {
        stream.write("GET /v1/logs/flood/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    });
    QObject::connect(&stream, &QTcpSocket::readyRead, [&] {
        streamTail += stream.readAll();
        markStreamed = markStreamed || streamTail.contains("output were dropped");
        streamTail = streamTail.right(64);
    });
    stream.connectToHost(QHostAddress::LocalHost, port);
    qint64 mostKept = 0;
    qint64 slowestMs = 0;
    QElapsedTimer flooding;
    flooding.start();
    while (flooding.elapsed() < 6000) {
        mostKept = qMax(mostKept, folderBytes(folder));
        QElapsedTimer asked;
        asked.start();
        // However busy the machine, the answer must come: waited for as
        // long as the suite's own time allows, and its time only reported.
        Client client(port);
        client.send(request("GET", "/v1/health"));
        const HttpResponse health = client.response(60000);
        slowestMs = qMax(slowestMs, asked.elapsed());
        QCOMPARE(health.status, 200);
        QTest::qWait(50);
    }
    writer.kill();
    writer.waitForFinished();
    QVERIFY(keeper.waitForFinished(10000));
    qInfo("flood: at most %lld bytes kept, slowest reply %lld ms", mostKept, slowestMs);
    QVERIFY2(mostKept <= 2 * bytesPerFile, qPrintable(QString::number(mostKept)));

    const auto dropMarks = [&] {
        const HttpResponse logs = exchange(port, request("GET", "/v1/logs/flood?limit=2000"));
        qsizetype marks = 0;
        for (const QJsonValue &entry : logs.json().value("logs").toArray())
            marks += entry.toObject().value("message").toString().contains(QStringLiteral("output were dropped"));
        return marks;
    };
    QVERIFY(Client::waitUntil([&] { return markStreamed || dropMarks() >= 1; }, 60000));
    QCOMPARE(program.stop(), 0);
}

// A service the user kept running at a quit, which ended before the next
// launch: that launch tells it (an error the rules hear of), and does not
// take it for one never started.
void TestProgramRuntime::keptServiceThatEndedWhileClosedIsTold()
{
    ProgramUnderTest program;
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), program.homePath());
    const QString folder = keptServiceSetUp(program, worker,
                                            recordingRule("Ended", StreamTrigger::TriggerType::processExited, QString(),
                                                          "echo \"$SERVICE\" >> ended.txt"));
    QVERIFY(!folder.isEmpty());

    // What a run that quit without stopping left: the record of its process,
    // which has since been killed.
    QProcess service;
    service.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(service.waitForStarted());
    const qint64 pid = service.processId();
    const QByteArray startTime = processStartTime(pid);
    QVERIFY(!startTime.isEmpty());
    service.kill();
    QVERIFY(service.waitForFinished());
    QVERIFY(!writeProcessRecord(folder, worker, pid, startTime).isEmpty());
    const QString record = keptFile(folder, worker);

    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    const QString ended = program.homePath() + "/ended.txt";
    QVERIFY2(Client::waitUntil([&] { return readText(ended) == QStringLiteral("worker\n"); }, 60000),
             qPrintable(program.standardOutput()));
    QVERIFY(!QFile::exists(record));
    QCOMPARE(program.stop(), 0);
}

namespace {

// Starts `service` as a run before this one left it: the worker's start
// command, in a group of its own, carrying its mark, ignoring SIGTERM, and
// recorded in `folder`. False when any of that did not take.
bool leaveRunningIgnoringTerm(ChildProcess &service, const QString &folder, const ServiceConfig &worker)
{
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), QStringLiteral("trap '' TERM; while :; do sleep 1; done")};
    options.environment = ServiceMark::environment(worker.id, {});
    options.output = ChildProcess::Output::discard;
    return service.start(options) && waitUntilHandles(service.pid())
        && !writeProcessRecord(folder, worker, service.pid(), processStartTime(service.pid())).isEmpty();
}

} // namespace

void TestProgramRuntime::stopUnderWayIsFinishedWhenTheProgramEnds_data()
{
    QTest::addColumn<bool>("killed");
    // Told to end, as at a logout: it ends the service before it goes.
    QTest::newRow("SIGTERM") << false;
    // Killed: the next launch finishes the stop.
    QTest::newRow("SIGKILL") << true;
}

// A stop of a service that ignores SIGTERM is still waiting out its grace
// when the program ends: the service does not outlive the stop.
void TestProgramRuntime::stopUnderWayIsFinishedWhenTheProgramEnds()
{
    QFETCH(bool, killed);
    ProgramUnderTest program;
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), program.homePath());
    const QString folder = keptServiceSetUp(program, worker, stopOnRequestRule());
    QVERIFY(!folder.isEmpty());

    // The service a former run started and left running, in a group of its own.
    ChildProcess service;
    const auto endService = qScopeGuard([&] { service.signalGroup(SIGKILL); });
    QVERIFY(leaveRunningIgnoringTerm(service, folder, worker));

    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    // What it prints asks the rule to stop it.
    const QString sent = QStringLiteral("stop(worker): sent SIGTERM to process group %1").arg(service.pid());
    QVERIFY2(askedToStopThroughItsOutput(program, folder, worker, sent), qPrintable(program.standardError()));
    QVERIFY(handlesSignal(service.pid(), SIGTERM) && service.isRunning());

    if (killed) {
        program.kill();
        QVERIFY(service.isRunning());
        QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    } else {
        QCOMPARE(program.stop(), 0);
    }
    QVERIFY2(Client::waitUntil([&] { return !service.isRunning(); }, 60000),
             "the service outlived the stop that was under way");
    QVERIFY(Client::waitUntil([&] { return !QFile::exists(keptFile(folder, worker)); }, 10000));
    QCOMPARE(program.stop(), 0);
}

void TestProgramRuntime::stopWhoseLeaderEndedIsFinishedAfterAKill_data()
{
    QTest::addColumn<bool>("takenUp");
    QTest::newRow("started") << false;
    QTest::newRow("taken up") << true;
}

// A service whose shell ends at the stop's SIGTERM while a member of its
// group ignores it (as a child of a package runner may): the program is
// killed before the stop's SIGKILL, and its next launch finishes the stop.
void TestProgramRuntime::stopWhoseLeaderEndedIsFinishedAfterAKill()
{
    QFETCH(bool, takenUp);
    ProgramUnderTest program;
    const QString home = program.homePath();
    const QString memberFile = home + "/member.pid";
    // What the test asks of the rules, as lines of the service's log file.
    const QString requests = home + "/requests.log";
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), home);
    worker.startCommand = QStringLiteral("(trap '' TERM; exec sleep 300) & echo $! > '%1'; wait").arg(memberFile);
    worker.logFilePath = requests;
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{worker}));
    using Action = StreamAction::ActionType;
    QVERIFY(writeRecords(program.configDirectory() + "/stream-rules.json",
                         QList<StreamRule>{actingRule("Start", "please start", Action::restartService),
                                           actingRule("Stop", "please stop", Action::stopService)}));
    program.setSetting(Preferences::defaultStreamRulesSeeded, true);
    const QString folder = servicesFolder(program);
    QVERIFY(!folder.isEmpty());
    QFile asks(requests);
    QVERIFY(asks.open(QIODevice::WriteOnly | QIODevice::Append));
    const auto ask = [&](const QByteArray &line) {
        asks.write(line + '\n');
        asks.flush();
    };
    qint32 member = 0;
    const auto endMember = qScopeGuard([&] {
        if (member > 0)
            ::kill(member, SIGKILL);
    });
    const auto memberStarted = [&] {
        member = readText(memberFile).trimmed().toInt();
        return member > 0 && handlesSignal(member, SIGTERM);
    };

    // A run before this one started it, in a group of its own, with its mark.
    ChildProcess former;
    if (takenUp) {
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), worker.startCommand};
        options.environment = ServiceMark::environment(worker.id, {});
        options.output = ChildProcess::Output::discard;
        QVERIFY(former.start(options));
        QVERIFY(Client::waitUntil(memberStarted, 30000));
        QVERIFY(!writeProcessRecord(folder, worker, former.pid(), processStartTime(former.pid())).isEmpty());
    }
    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    if (!takenUp)
        QVERIFY2(Client::waitUntil([&] {
            ask("please start");
            return Client::waitUntil(memberStarted, 1000);
        }, 60000), qPrintable(program.standardError()));
    const qint32 leader = ProcessInfo::processGroup(member).value_or(0);
    QVERIFY(leader > 0 && leader != member);
    QVERIFY(Client::waitUntil([&] {
        ask("please stop");
        return program.waitForLine(QStringLiteral("stop(worker): sent SIGTERM to process group %1").arg(leader), 1000);
    }, 60000));
    // Its shell has ended; the member ignored the SIGTERM.
    QVERIFY(Client::waitUntil([&] { return ProcessInfo::liveGroupMembers(leader) == QList<qint32>{member}; }, 30000));

    program.kill();
    QCOMPARE(ProcessInfo::liveGroupMembers(leader), QList<qint32>{member});
    // The member is the stop's also when it started in the tick the stop
    // was asked in, as it may on any run.
    const std::optional<quint64> memberBegan = ProcessInfo::startTime(member);
    QVERIFY(memberBegan);
    QVERIFY(StopMarkAsk::moveTo(keptFile(folder, worker, QStringLiteral(".stop")), *memberBegan));
    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    QVERIFY2(Client::waitUntil([&] { return ProcessInfo::liveGroupMembers(leader).isEmpty(); }, 60000),
             "the member outlived the stop asked before the kill");
    member = 0;
    QVERIFY(Client::waitUntil([&] { return !QFile::exists(keptFile(folder, worker)); }, 10000));
    QCOMPARE(program.stop(), 0);
}

void TestProgramRuntime::whatAnUnaskedEndLeftIsStoppedAfterAQuit_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("quit") << false;
    QTest::newRow("killed") << true;
}

// A service whose shell ends unasked while a member of its group runs on,
// holding nothing but its place there (no port), and then the program ends,
// asked or killed: its next launch still knows the member as the service's,
// and a Stop ends it.
void TestProgramRuntime::whatAnUnaskedEndLeftIsStoppedAfterAQuit()
{
    QFETCH(bool, killed);
    ProgramUnderTest program;
    const QString home = program.homePath();
    const QString memberFile = home + "/member.pid";
    // What the test asks of the rules, as lines of the service's log file.
    const QString requests = home + "/requests.log";
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), home);
    // Its shell serves on the port, so the start is judged up at once; the
    // member holds nothing a later launch could find it by.
    worker.startCommand = QStringLiteral("sleep 300 & echo $! > '%1'; exec perl -MIO::Socket::INET -e "
                                         "'my $server = IO::Socket::INET->new(LocalAddr => \"127.0.0.1\", LocalPort => %2, Listen => 5, "
                                         "ReuseAddr => 1) or die; sleep 600'")
                              .arg(memberFile)
                              .arg(worker.port);
    worker.logFilePath = requests;
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{worker}));
    using Action = StreamAction::ActionType;
    QVERIFY(writeRecords(program.configDirectory() + "/stream-rules.json",
                         QList<StreamRule>{actingRule("Start", "please start", Action::restartService),
                                           actingRule("Stop", "please stop", Action::stopService)}));
    program.setSetting(Preferences::defaultStreamRulesSeeded, true);
    const quint16 api = freePort();
    program.configureApi(api, false, true, false);
    // The service's log tells its end.
    const auto endTold = [&] {
        const HttpResponse logs = exchange(api, request("GET", "/v1/logs/worker?limit=200"));
        const QJsonArray entries = logs.json().value("logs").toArray();
        return std::any_of(entries.cbegin(), entries.cend(), [](const QJsonValue &entry) {
            return entry.toObject().value("level").toString() == QStringLiteral("ERROR");
        });
    };
    QVERIFY(!servicesFolder(program).isEmpty());
    QFile asks(requests);
    QVERIFY(asks.open(QIODevice::WriteOnly | QIODevice::Append));
    const auto ask = [&](const QByteArray &line) {
        asks.write(line + '\n');
        asks.flush();
    };
    qint32 member = 0;
    const auto endMember = qScopeGuard([&] {
        if (member > 0)
            ::kill(member, SIGKILL);
    });
    const auto memberRuns = [&] {
        const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(member));
        return member > 0 && !stat.isEmpty() && stat.mid(stat.lastIndexOf(u')') + 2, 1) != QLatin1String("Z");
    };

    // Whether the service's log holds `message`: the rules have read it.
    const auto logged = [&](const QString &message) {
        const HttpResponse logs = exchange(api, request("GET", "/v1/logs/worker?limit=200"));
        const QJsonArray entries = logs.json().value("logs").toArray();
        return std::any_of(entries.cbegin(), entries.cend(), [&message](const QJsonValue &entry) {
            return entry.toObject().value("message").toString() == message;
        });
    };

    QVERIFY(program.start());
    // Lines that ask nothing until the program reads the file, then the
    // Start once: a second one, read while the first starts the service,
    // would restart it and end the member the test has read.
    QVERIFY2(Client::waitUntil([&] {
        ask("hello");
        return Client::waitUntil([&] { return logged(QStringLiteral("hello")); }, 1000);
    }, 60000), qPrintable(program.standardError()));
    ask("please start");
    QVERIFY2(Client::waitUntil([&] { return (member = readText(memberFile).trimmed().toInt()) > 0; }, 60000),
             qPrintable(program.standardError()));
    const qint32 leader = ProcessInfo::processGroup(member).value_or(0);
    QVERIFY(leader > 0 && leader != member);
    QCOMPARE(::kill(leader, SIGKILL), 0);
    QVERIFY2(Client::waitUntil(endTold, 60000), qPrintable(program.standardError()));
    if (killed)
        program.kill();
    else
        QCOMPARE(program.stop(), 0);
    QVERIFY(memberRuns());

    QVERIFY(program.start());
    QVERIFY2(Client::waitUntil([&] {
        ask("please stop");
        return Client::waitUntil([&] { return !memberRuns(); }, 1000);
    }, 60000), qPrintable(program.standardError()));
    member = 0;
    QCOMPARE(program.stop(), 0);
}

namespace {

// The processes `pid` started that still run, by the lists its threads keep
// (the kernel's numbers wrap around on a long run; these lists do not).
QList<qint32> childrenOf(qint32 pid)
{
    QList<qint32> children;
    const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        const QStringList listed = readText(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(thread))
                                       .split(u' ', Qt::SkipEmptyParts);
        for (const QString &child : listed)
            children.append(child.toInt());
    }
    return children;
}

bool carries(qint32 pid, const QByteArray &entry)
{
    QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
    return environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(entry);
}

} // namespace

// The program ends in the first moment of a start: whenever that is, nothing
// of the service runs on unless its record names it, so a later launch
// never loses it (and never starts a second copy). The program is stopped
// the moment it starts its first child for the start (the output keeper,
// made just before the service's shell), then killed; a port-less worker,
// which nothing but its record names.
void TestProgramRuntime::aStartCutShortLeavesNothingUnrecorded()
{
    ProgramUnderTest program;
    const QString home = program.homePath();
    const QString requests = home + "/requests.log";
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), home);
    worker.startCommand = QStringLiteral("exec sleep 300");
    worker.logFilePath = requests;
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{worker}));
    QVERIFY(writeRecords(program.configDirectory() + "/stream-rules.json",
                         QList<StreamRule>{actingRule("Start", "please start", StreamAction::ActionType::restartService)}));
    program.setSetting(Preferences::defaultStreamRulesSeeded, true);
    const QString folder = servicesFolder(program);
    QVERIFY(!folder.isEmpty());
    const QByteArray mark = ServiceMark::environment(worker.id, {}).constFirst().toUtf8();
    QFile asks(requests);
    QVERIFY(asks.open(QIODevice::WriteOnly | QIODevice::Append));
    QList<qint32> left;
    const auto endLeft = qScopeGuard([&left] {
        for (qint32 pid : std::as_const(left))
            ::kill(pid, SIGKILL);
    });

    // Where the stop lands is chance: rounds until two were stopped with the
    // shell made and not recorded yet, or twelve.
    int cutBetween = 0;
    int round = 0;
    for (; round < 12 && cutBetween < 2; ++round) {
        QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
        const qint32 running = qint32(program.processId());
        bool stopped = false;
        QElapsedTimer waited;
        waited.start();
        qint64 asked = -1000;
        while (!stopped && waited.elapsed() < 60000) {
            if (waited.elapsed() - asked >= 1000) {
                asks.write("please start\n");
                asks.flush();
                asked = waited.elapsed();
            }
            if (!childrenOf(running).isEmpty())
                stopped = ::kill(running, SIGSTOP) == 0;
        }
        QVERIFY2(stopped, qPrintable(program.standardError()));
        QVERIFY(Client::waitUntil([&] {
            const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(running));
            return stat.mid(stat.lastIndexOf(u')') + 2, 1) == QLatin1String("T");
        }, 10000));
        // The shell, when the stop came after it was made.
        qint32 shell = 0;
        for (qint32 pid : childrenOf(running))
            if (shell == 0 && carries(pid, mark))
                shell = pid;
        cutBetween += shell > 0 && readText(keptFile(folder, worker)).isEmpty();
        program.kill();
        if (shell == 0)
            continue;
        left.append(shell);
        // What runs on is what the record names.
        const auto settled = [&] {
            const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(shell));
            const bool runs = !stat.isEmpty() && stat.mid(stat.lastIndexOf(u')') + 2, 1) != QLatin1String("Z");
            return !runs || readText(keptFile(folder, worker)).startsWith(QString::number(shell) + QLatin1Char(' '));
        };
        QVERIFY2(Client::waitUntil(settled, 10000),
                 qPrintable(QStringLiteral("round %1: PID %2 runs on, not recorded").arg(round).arg(shell)));
        ::kill(shell, SIGKILL);
        QFile::remove(keptFile(folder, worker));
    }
    qInfo("the program was stopped with the shell made and not recorded in %d of %d rounds", cutBetween, round);
}

void TestProgramRuntime::notificationServerIsAskedOnce_data()
{
    QTest::addColumn<bool>("withServer");
    QTest::newRow("a server answers") << true;
    QTest::newRow("no server") << false;
}

// The program has one poster of notifications: the server is asked once at
// start, and its absence is one line.
void TestProgramRuntime::notificationServerIsAskedOnce()
{
    QFETCH(bool, withServer);
    PrivateSessionBus bus;
    QVERIFY(bus.isValid());
    FakeNotificationServer server(bus.connect());
    if (withServer)
        QVERIFY(server.registerOnBus());
    ProgramUnderTest program;
    program.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    QVERIFY2(program.waitForOutput(QStringLiteral("[StreamRules] Absence monitoring started"), 30000),
             qPrintable(program.standardOutput()));
    if (withServer)
        QTRY_VERIFY_WITH_TIMEOUT(server.capabilityQuestions() > 0, 30000);
    else
        QVERIFY2(program.waitForOutput(QStringLiteral("[Notifications] no notification server answers"), 30000),
                 qPrintable(program.standardOutput()));
    // Whatever else would ask has had its time.
    QTest::qWait(2000);
    QCOMPARE(program.stop(), 0);
    const QString out = program.standardOutput();
    QCOMPARE(server.capabilityQuestions(), withServer ? 1 : 0);
    QVERIFY2(out.count(QStringLiteral("[Notifications] ")) == (withServer ? 0 : 1), qPrintable(out));
}

// A running service deleted through the API: its process (here one a
// former run started and this one took up, which ignores SIGTERM) is
// stopped as Stop stops it, SIGKILL after the grace included, and its
// record goes; nothing the program ran is left behind unknown to it.
void TestProgramRuntime::deletedRunningServiceIsStopped()
{
    ProgramUnderTest program;
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), program.homePath());
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{worker}));
    const QString folder = servicesFolder(program);
    QVERIFY(!folder.isEmpty());

    // In a group of its own and with the service's mark, as every service
    // the program starts.
    QProcess service;
    service.setProcessEnvironment(markedEnvironment(worker.id, program));
    service.setChildProcessModifier([] { ::setsid(); });
    service.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 300")});
    QVERIFY(service.waitForStarted());
    const qint64 pid = service.processId();
    QByteArray startTime;
    QVERIFY(Client::waitUntil([&] {
        startTime = processStartTime(pid);
        return readText(QStringLiteral("/proc/%1/cmdline").arg(pid)).startsWith(QStringLiteral("sleep"));
    }, 10000));
    const QString record = writeProcessRecord(folder, worker, pid, startTime);
    QVERIFY(!record.isEmpty());

    const quint16 port = freePort();
    program.configureApi(port, true, false, false);
    QVERIFY(program.start());
    const QByteArray path = "/v1/manage/services/" + worker.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    QCOMPARE(exchange(port, request("DELETE", path)).status, 200);

    // SIGTERM is ignored: the stop's SIGKILL after its grace ends it.
    QVERIFY2(Client::waitUntil([&] { return service.state() == QProcess::NotRunning; }, 60000),
             qPrintable(program.standardError()));
    QCOMPARE(service.exitStatus(), QProcess::CrashExit);
    QVERIFY(Client::waitUntil([&] { return !QFile::exists(record); }, 10000));
    QCOMPARE(program.stop(), 0);
}

void TestProgramRuntime::aProcessWithTheServicesMarkIsTakenUp_data()
{
    QTest::addColumn<bool>("endedShellRecorded");
    // The program was killed after the start command began, before its
    // record was written.
    QTest::newRow("no record") << false;
    // What a start command left serving, after the program was killed and
    // the command ended.
    QTest::newRow("the record of the start command that ended") << true;
}

// A process that carries a service's mark and serves on its port is that
// service's at launch, recorded or not: taken up (its output followed, its
// stop the service's stop), never a service that ended while the program
// was closed.
void TestProgramRuntime::aProcessWithTheServicesMarkIsTakenUp()
{
    QFETCH(bool, endedShellRecorded);
    ProgramUnderTest program;
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), program.homePath());
    const QString folder = keptServiceSetUp(program, worker, stopOnRequestRule());
    QVERIFY(!folder.isEmpty());
    if (endedShellRecorded) {
        QProcess shell;
        shell.start(QStringLiteral("true"), {});
        QVERIFY(shell.waitForStarted());
        const qint64 pid = shell.processId();
        const QByteArray startTime = processStartTime(pid);
        QVERIFY(shell.waitForFinished());
        QVERIFY(!writeProcessRecord(folder, worker, pid, startTime).isEmpty());
    }
    LeftProcess service(worker.id, program, quint16(worker.port));
    QVERIFY(service.ready());
    const qint64 pid = service.process.processId();

    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    // Taken up: recorded at once, and what it prints reaches the rule, whose
    // stop ends it as the service's.
    QVERIFY2(Client::waitUntil([&] { return readText(keptFile(folder, worker)).startsWith(QString::number(pid) + QLatin1Char(' ')); }, 30000),
             qPrintable(program.standardError()));
    const QString sent = QStringLiteral("stop(worker): sent SIGTERM to process group %1").arg(pid);
    QVERIFY2(askedToStopThroughItsOutput(program, folder, worker, sent), qPrintable(program.standardError()));
    QVERIFY(Client::waitUntil([&] { return service.process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(program.stop(), 0);
}

// A record naming a process that does not carry the service's mark is not
// believed: the process is not taken up, and the stop an earlier run had
// under way ("<id>.stop" beside the record) does not end it.
void TestProgramRuntime::aRecordIsNotBelievedWithoutTheMark()
{
    ProgramUnderTest program;
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), program.homePath());
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{worker}));
    const QString folder = servicesFolder(program);
    QVERIFY(!folder.isEmpty());
    LeftProcess stranger(std::nullopt, program);
    QVERIFY(stranger.ready());
    const qint64 pid = stranger.process.processId();
    const QString record = writeProcessRecord(folder, worker, pid, processStartTime(pid));
    QVERIFY(!record.isEmpty());
    QFile stopMark(keptFile(folder, worker, QStringLiteral(".stop")));
    QVERIFY(stopMark.open(QIODevice::WriteOnly) && stopMark.write(QByteArray::number(pid) + '\n') > 0);
    stopMark.close();

    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    // The launch has judged the record once it is gone.
    QVERIFY2(Client::waitUntil([&] { return !QFile::exists(record); }, 30000), qPrintable(program.standardError()));
    QTest::qWait(3000); // a stop's SIGTERM would have ended it by now
    QCOMPARE(stranger.process.state(), QProcess::Running);
    QVERIFY2(!program.standardError().contains(QStringLiteral("stop(worker): sent SIGTERM")),
             qPrintable(program.standardError()));
    QCOMPARE(program.stop(), 0);
}

void TestProgramRuntime::aFifoHoldsNeitherTheApiNorTheQuit_data()
{
    QTest::addColumn<QString>("where");
    // Another user may make a FIFO where the service would write its log.
    QTest::newRow("log file") << "log file";
    QTest::newRow("log file of a service added over the API") << "added";
    // Put in place of the kept output while the program was closed.
    QTest::newRow("kept output") << "kept output";
    QTest::newRow("link to a FIFO as kept output") << "kept link";
    QTest::newRow("kept output of a service still running") << "kept running";
}

// A FIFO nobody writes to, where the program reads a file: the program
// reads nothing from it, the API answers, and a quit ends the program.
void TestProgramRuntime::aFifoHoldsNeitherTheApiNorTheQuit()
{
    QFETCH(QString, where);
    ProgramUnderTest program;
    const quint16 port = freePort();
    program.configureApi(port, true, false, false);
    const QString fifo = program.homePath() + QStringLiteral("/app.log");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), program.homePath());
    if (where == QLatin1String("log file"))
        worker.logFilePath = fifo;
    const QList<ServiceConfig> configured =
        where == QLatin1String("added") ? QList<ServiceConfig>{} : QList<ServiceConfig>{worker};
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", configured));
    if (where.startsWith(QLatin1String("kept"))) {
        const QString folder = servicesFolder(program);
        QVERIFY(!folder.isEmpty());
        const QString kept = keptFile(folder, worker, QStringLiteral(".log"));
        if (where == QLatin1String("kept link"))
            QVERIFY(QFile::link(fifo, kept));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(kept).constData(), 0600), 0);
    }
    // The service a former run started, with its mark, and its record.
    QProcess service;
    const auto ended = qScopeGuard([&service] { service.kill(); service.waitForFinished(); });
    if (where == QLatin1String("kept running")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZORLA_VARUV_SERVICE"), worker.id.toString(QUuid::WithoutBraces));
        service.setProcessEnvironment(environment);
        service.setChildProcessModifier([] { ::setsid(); });
        service.start(QStringLiteral("sleep"), {QStringLiteral("300")});
        QVERIFY(service.waitForStarted());
        QVERIFY(Client::waitUntil([&] {
            return readText(QStringLiteral("/proc/%1/cmdline").arg(service.processId())).contains(QStringLiteral("sleep"));
        }, 10000));
        QVERIFY(!writeProcessRecord(servicesFolder(program), worker, service.processId(), processStartTime(service.processId())).isEmpty());
    }
    QVERIFY(program.start());
    if (where == QLatin1String("added")) {
        QJsonObject added = worker.toJson();
        added.insert(QStringLiteral("logFilePath"), fifo);
        const HttpResponse created = exchange(port, request("POST", "/v1/manage/services", {"Content-Type: application/json"},
                                                           QJsonDocument(added).toJson(QJsonDocument::Compact)));
        QCOMPARE(created.status, 201);
    }
    const HttpResponse health = exchange(port, request("GET", "/v1/health"));
    QCOMPARE(health.status, 200);
    QCOMPARE(program.stop(), 0);
    if (!where.startsWith(QLatin1String("kept")))
        QVERIFY2(program.standardError().contains(QStringLiteral("Log file not followed path=") + fifo
                                                  + QStringLiteral(" reason=a FIFO, not a regular file")),
                 qPrintable(program.standardError()));
}

void TestProgramRuntime::childrenGetTheEnvironmentTheProgramWasGiven_data()
{
    QTest::addColumn<bool>("userChose");
    QTest::newRow("shared memory left to the program") << false;
    QTest::newRow("shared memory turned off by the user") << true;
}

// What the program sets for itself alone at its start (drawing without
// shared memory) reaches no child, what the user set does, and a service's
// mark the program inherited goes to none.
void TestProgramRuntime::childrenGetTheEnvironmentTheProgramWasGiven()
{
    QFETCH(bool, userChose);
    ProgramUnderTest program;
    const QString folder = program.homePath();
    const QString logPath = folder + QStringLiteral("/app.log");
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    ServiceConfig tailed = localService(QStringLiteral("tailed"), freePort(), folder);
    tailed.logFilePath = logPath;
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{tailed}));
    QVERIFY(writeRecords(program.configDirectory() + "/stream-rules.json",
                         QList<StreamRule>{recordingRule("Environment", StreamTrigger::TriggerType::logContains, "DUMP-ENV",
                                                         "env > env.part && mv env.part env.txt")}));
    program.setSetting(Preferences::defaultStreamRulesSeeded, true); // only the rule above
    if (userChose)
        program.setEnvironment(QStringLiteral("QT_XCB_NO_MITSHM"), QStringLiteral("1"));
    program.setEnvironment(QStringLiteral("ZORLA_VARUV_SERVICE"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    const QString dumped = folder + QStringLiteral("/env.txt");
    QVERIFY2(Client::waitUntil([&] {
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            log.write("DUMP-ENV\n");
            log.close();
        }
        return Client::waitUntil([&] { return QFile::exists(dumped); }, 1000);
    }, 60000), qPrintable(program.standardError()));
    const QStringList environment = readText(dumped).split(QLatin1Char('\n'));
    QCOMPARE(environment.contains(QStringLiteral("QT_XCB_NO_MITSHM=1")), userChose);
    QVERIFY(environment.filter(QRegularExpression(QStringLiteral("^ZORLA_VARUV_SERVICE="))).isEmpty());
    QVERIFY(environment.contains(QStringLiteral("HOME=") + folder));
    QCOMPARE(program.stop(), 0);
}

namespace {

// Every file under `root`, by its path from there, in order.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

// What a run leaves in the user's folders, also one killed halfway through
// a stop, stays when the package is removed: the README names each such
// file, and its commands remove them all and nothing else.
void TestProgramRuntime::whatStaysIsWhatTheReadmeSaysAndRemoves()
{
    QFile readmeFile(QStringLiteral(ZORLA_SOURCE_DIR "/README.md"));
    QVERIFY(readmeFile.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(readmeFile.readAll());
    const qsizetype from = readme.indexOf(QStringLiteral("\n- What stays"));
    QVERIFY2(from >= 0, "the README's files say nothing of what stays");
    const qsizetype open = readme.indexOf(QStringLiteral("```sh\n"), from);
    const qsizetype close = readme.indexOf(QStringLiteral("```"), open + 6);
    QVERIFY2(open > from && close > open, "what stays, with no commands that remove it");
    const QString stays = readme.mid(from, open - from).simplified();
    const QString commands = readme.mid(open + 6, close - open - 6);

    ProgramUnderTest program;
    const QString home = program.homePath();
    ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), home);
    const QString folder = keptServiceSetUp(program, worker, stopOnRequestRule());
    QVERIFY(!folder.isEmpty());
    // A service a former run left running, which a stop cannot end at once.
    ChildProcess service;
    const auto endService = qScopeGuard([&] { service.signalGroup(SIGKILL); });
    QVERIFY(leaveRunningIgnoringTerm(service, folder, worker));
    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    const QString sent = QStringLiteral("stop(worker): sent SIGTERM to process group %1").arg(service.pid());
    QVERIFY2(askedToStopThroughItsOutput(program, folder, worker, sent), qPrintable(program.standardError()));
    QVERIFY(QFile::exists(keptFile(folder, worker, QStringLiteral(".stop"))));
    program.kill();
    // Launch at login, as the General pane's switch leaves it for the
    // installed program.
    const QString autostart = home + QStringLiteral("/config/autostart/") + QFileInfo(AutostartEntry::defaultFilePath()).fileName();
    QString error;
    QVERIFY2(AutostartEntry(autostart, QStringLiteral("/usr/bin/zorla-varuv")).install(&error), qPrintable(error));

    // Where the README puts each of the user's folders, and the files there.
    const QList<QPair<QString, QString>> bases = {{QStringLiteral("config"), QStringLiteral("~/.config/")},
                                                  {QStringLiteral("state"), QStringLiteral("~/.local/state/")},
                                                  {QStringLiteral("data"), QStringLiteral("~/.local/share/")},
                                                  {QStringLiteral(".cache"), QStringLiteral("~/.cache/")}};
    const QString id = worker.id.toString(QUuid::WithoutBraces).toUpper();
    QStringList unnamed;
    for (const auto &[base, told] : bases) {
        for (const QString &file : filesUnder(home + QLatin1Char('/') + base)) {
            // In a folder of its own the README names, or named itself;
            // a service's files by their name with <id>.
            const QString whole = told + QString(file).replace(id, QStringLiteral("<id>"));
            const bool named = file.contains(id) ? stays.contains(QFileInfo(whole).fileName())
                                                 : stays.contains(told + file.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/'))
                                                       || stays.contains(whole);
            if (!named)
                unnamed << whole;
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("left and not named: ") + unnamed.join(QStringLiteral(", "))));

    // Other programs' files beside them stay.
    const QStringList others = {QStringLiteral(".cache/other/blob"), QStringLiteral("config/autostart/other.desktop"),
                                QStringLiteral("config/other/settings.ini"), QStringLiteral("state/other/history")};
    for (const QString &other : others) {
        QVERIFY(QDir(home).mkpath(QFileInfo(other).path()));
        QFile file(home + QLatin1Char('/') + other);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcess remove;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    remove.setProcessEnvironment(environment);
    remove.setProcessChannelMode(QProcess::MergedChannels);
    remove.start(QStringLiteral("sh"), {QStringLiteral("-ec"), commands});
    QVERIFY(remove.waitForFinished(60000));
    QVERIFY2(remove.exitStatus() == QProcess::NormalExit && remove.exitCode() == 0, remove.readAll().constData());
    QStringList left;
    for (const auto &[base, told] : bases)
        for (const QString &file : filesUnder(home + QLatin1Char('/') + base))
            left << base + QLatin1Char('/') + file;
    left.sort();
    QCOMPARE(left, others);
}

// A kill of the program while it wrote a service's record leaves the
// writer's temporary in the services folder: the next launch removes it,
// and leaves a link in such a place, and what it leads to, as they are.
void TestProgramRuntime::aWriteCutShortLeavesNoTemporaryPastTheLaunch()
{
    ProgramUnderTest program;
    const ServiceConfig worker = localService(QStringLiteral("worker"), freePort(), program.homePath());
    QVERIFY(writeRecords(program.configDirectory() + "/services.json", QList<ServiceConfig>{worker}));
    const QString folder = servicesFolder(program);
    QVERIFY(!folder.isEmpty());
    const QString name = worker.id.toString(QUuid::WithoutBraces).toUpper();
    const QString cutShort = folder + "/." + name + ".pid.zorla-tmp-k1LL3d";
    QFile left(cutShort);
    QVERIFY(left.open(QIODevice::WriteOnly) && left.write("4242 17") > 0);
    left.close();
    const QString target = program.homePath() + "/kept";
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("mine\n") > 0);
    kept.close();
    const QString link = folder + "/." + name + ".stop.zorla-tmp-l1nk00";
    QVERIFY(QFile::link(target, link));

    QVERIFY(program.start(QStringLiteral("[App] === Zorla Varuv")));
    QVERIFY2(Client::waitUntil([&] { return !QFile::exists(cutShort); }, 60000), "the temporary outlived the launch");
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readText(target), QStringLiteral("mine\n"));
    QCOMPARE(program.stop(), 0);
}

ZORLA_TEST(TestProgramRuntime)
#include "tst_ProgramRuntime.moc"
