#include "common/FreePort.h"
#include "common/HttpClient.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "platform/ConfigPaths.h"
#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QStringList configFiles{QStringLiteral("services.json"), QStringLiteral("profiles.json"),
                              QStringLiteral("commands.json"), QStringLiteral("stream-rules.json"),
                              QStringLiteral("process-filter-rules.json")};

// The whole program, headless, in the temporary HOME that TestEnvironment set.
void start(QProcess &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
}

bool allFilesExist(const QString &dir)
{
    for (const QString &name : configFiles)
        if (!QFileInfo::exists(dir + QLatin1Char('/') + name))
            return false;
    return true;
}

using TestPorts::freePort;

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void secondLaunchDefersToTheFirst();
    void crashedRunDoesNotBlockAStart();
    void aLaunchDuringAQuitStartsOnceItIsDone();
    void aLaunchWaitingForAQuitEndsWhenAskedTo();
    void closedOutputDoesNotKillTheProgram();
};

void TestProgram::initTestCase()
{
    // The program listens on every interface: only loopback may be there.
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestProgram::secondLaunchDefersToTheFirst()
{
    TestEnvironment env;
    const QString dir = env.configDirectory();
    // Headless, the program still serves its HTTP API.
    const quint16 port = freePort();
    QVERIFY(port != 0);
    AppSettings::setValue(Preferences::apiPort, port);
    AppSettings::setValue(Preferences::apiLogsEnabled, true);

    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(allFilesExist(dir), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(TestPorts::accepts(port, 1000), 20000);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    QElapsedTimer clock;
    clock.start();
    start(second);
    QVERIFY(second.waitForFinished(15000));
    QVERIFY(clock.elapsed() < 15000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().contains("Already running"));

    QByteArray firstErr;
    QTRY_VERIFY_WITH_TIMEOUT((firstErr += first.readAllStandardError()).contains("Asked to show the popover"), 10000);
    QCOMPARE(first.state(), QProcess::Running);

    // The termination saves every file: one removed while running comes back.
    QVERIFY(QFile::remove(dir + QStringLiteral("/commands.json")));
    first.terminate(); // SIGTERM
    QVERIFY(first.waitForFinished(20000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!TestPorts::accepts(port, 1000));
    QVERIFY(allFilesExist(dir));
    QFile commands(dir + QStringLiteral("/commands.json"));
    QVERIFY(commands.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(commands.readAll()).array(), QJsonArray());
    QFile rules(dir + QStringLiteral("/stream-rules.json"));
    QVERIFY(rules.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(rules.readAll()).array().size(), 8);
}

void TestProgram::crashedRunDoesNotBlockAStart()
{
    TestEnvironment env;
    const QString dir = env.configDirectory();
    QProcess crashed;
    start(crashed);
    QVERIFY(crashed.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(allFilesExist(dir), 20000);
    crashed.kill(); // SIGKILL: lock file and socket stay behind
    QVERIFY(crashed.waitForFinished(10000));

    for (int signalNumber : {SIGINT, SIGHUP}) {
        QProcess next;
        start(next);
        QVERIFY(next.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += next.readAllStandardError()).contains("starting ==="), 20000);
        // Still running well after its launch: it did not take itself for a second copy.
        QTest::qWait(1000);
        err += next.readAllStandardError();
        QVERIFY2(!err.contains("Already running"), err.constData());
        QCOMPARE(next.state(), QProcess::Running);
        ::kill(pid_t(next.processId()), signalNumber);
        QVERIFY(next.waitForFinished(20000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
    }
}

// A launch while the running copy is quitting (stopping its services first)
// is not swallowed by it: it waits, and runs once the quit is done.
void TestProgram::aLaunchDuringAQuitStartsOnceItIsDone()
{
    TestEnvironment env;
    QString error;
    const QString folder = ConfigPaths::runtimeDirectory(&error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    // The test is the running copy, on its way out.
    auto quitting = std::make_unique<SingleInstance>(folder);
    QCOMPARE(quitting->claim(), SingleInstance::Claim::Primary);
    quitting->setQuitting([] { return true; });
    QSignalSpy shown(quitting.get(), &SingleInstance::activationRequested);

    QProcess next;
    start(next);
    QVERIFY(next.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += next.readAllStandardError()).contains("quitting"), 20000);
    QTest::qWait(1000);
    QVERIFY2(next.state() == QProcess::Running, err.constData());
    QCOMPARE(shown.size(), 0); // no popover from the copy that goes

    quitting.reset(); // the quit is done
    QTRY_VERIFY_WITH_TIMEOUT(allFilesExist(env.configDirectory()), 30000);
    // Now it is the running copy: a later launch asks it to show itself.
    QProcess later;
    start(later);
    QVERIFY(later.waitForFinished(20000));
    QVERIFY(later.readAllStandardError().contains("asked the running copy to show"));
    QTRY_VERIFY_WITH_TIMEOUT((err += next.readAllStandardError()).contains("Asked to show the popover"), 10000);
    QCOMPARE(next.state(), QProcess::Running);
    next.terminate();
    QVERIFY(next.waitForFinished(20000));
    QCOMPARE(next.exitCode(), 0);
}

void TestProgram::aLaunchWaitingForAQuitEndsWhenAskedTo()
{
    TestEnvironment env;
    QString error;
    const QString folder = ConfigPaths::runtimeDirectory(&error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    // The test is the running copy, on its way out for a long while.
    SingleInstance quitting(folder);
    QCOMPARE(quitting.claim(), SingleInstance::Claim::Primary);
    quitting.setQuitting([] { return true; });

    QProcess next;
    start(next);
    QVERIFY(next.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += next.readAllStandardError()).contains("quitting"), 20000);
    // A quit from the system is not held until the wait is over.
    next.terminate();
    QVERIFY(next.waitForFinished(10000));
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QCOMPARE(next.exitCode(), 0);
    QVERIFY2((err += next.readAllStandardError()).contains("not starting"), err.constData());
}

void TestProgram::closedOutputDoesNotKillTheProgram()
{
    TestEnvironment env;
    // Standard output and error go into a pipe whose reader goes away, as
    // when the program's output is piped into `head` or a closed terminal.
    int fds[2];
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    QProcess program;
    program.setChildProcessModifier([writeEnd = fds[1]] {
        ::dup2(writeEnd, STDOUT_FILENO);
        ::dup2(writeEnd, STDERR_FILENO);
    });
    start(program);
    ::close(fds[1]);
    QVERIFY(program.waitForStarted());
    QByteArray err;
    char buffer[4096];
    while (!err.contains("starting ===")) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        QVERIFY(n > 0);
        err.append(buffer, n);
    }
    QTRY_VERIFY_WITH_TIMEOUT(allFilesExist(env.configDirectory()), 20000);
    ::close(fds[0]);
    program.terminate(); // the quit path writes lines into the dead pipe
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

ZORLA_TEST(TestProgram)
#include "tst_Program.moc"
