#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "runtime/DiagnosticService.h"
#include "runtime/ManagerFixture.h"
#include "runtime/ProcessEnd.h"
#include "runtime/ServiceRecord.h"
#include "l10n/LeftToRightText.h"
#include "l10n/TextLookup.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <csignal>

using namespace RuntimeFixtures;

// A Fix through the service manager: what it tells of itself while it runs
// and when it ends, and what is left of its command when the program ends
// before it.
class TestFixOperation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aFixTellsWhatItDoesAndHowItEnded_data();
    void aFixTellsWhatItDoesAndHowItEnded();
    void aFixsCommandLeftByAFormerRunIsEnded();
    void aFixEndsOnceHoweverItIsEnded_data();
    void aFixEndsOnceHoweverItIsEnded();
    void aDiagnosisOfARunningServiceIsPosted();
};

namespace {

// The pid in `file` once a command wrote it; 0 when none came.
qint32 writtenPid(const QString &file)
{
    qint32 pid = 0;
    QTest::qWaitFor([&] {
        QFile written(file);
        return written.open(QIODevice::ReadOnly) && (pid = written.readAll().trimmed().toInt()) > 0;
    }, 30000);
    return pid;
}

bool runs(qint32 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

void TestFixOperation::aFixTellsWhatItDoesAndHowItEnded_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("worked") << QStringLiteral("true") << LeftToRight::isolated(QStringLiteral("true"))
                            << localized("serviceManager.fixApplied");
    QTest::newRow("exited") << QStringLiteral("exit 3") << LeftToRight::isolated(QStringLiteral("exit 3"))
                            << localized("serviceManager.fixFailedBecause", {ProcessEnd::exited(3).description()});
    QTest::newRow("signalled") << QStringLiteral("kill -KILL $$")
                               << LeftToRight::isolated(QStringLiteral("kill -KILL $$"))
                               << localized("serviceManager.fixFailedBecause",
                                            {ProcessEnd::signalled(SIGKILL).description()});
    // A fix the program offers goes by its name, not its shell.
    QTest::newRow("offered") << DiagnosticService::freePortFixCommand()
                             << localized("diagnosticHeuristic.portInUse.fixName")
                             << localized("serviceManager.fixApplied");
}

// While a fix runs the service's status names it; once it has ended the
// status says how, until the service is asked something again.
void TestFixOperation::aFixTellsWhatItDoesAndHowItEnded()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, outcome);
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api", {"hold"});
    f.state.runs().setRunState(api.id, ServiceRunState::error);
    QList<QString> names;
    connect(&f.state.runs(), &ServiceRuns::serviceChanged, this, [&](const QUuid &id) {
        const ServiceStatus *status = f.state.runs().find(id);
        if (status && status->fixUnderWay && !names.contains(status->fixName))
            names.append(status->fixName);
    });

    f.manager->applyFix(command, api);
    QTRY_VERIFY_WITH_TIMEOUT(!f.state.runs().serviceStatus(api.id)->fixUnderWay, 30000);
    QCOMPARE(names, QList<QString>{name});
    QCOMPARE(f.state.runs().serviceStatus(api.id)->fixOutcome, std::optional<QString>(outcome));
    const bool worked = outcome == localized("serviceManager.fixApplied");
    QVERIFY(f.entry(api.id, localized(worked ? "serviceManager.fixApplied" : "serviceManager.fixFailed")).has_value());

    f.manager->stopService(api.id);
    QCOMPARE(f.state.runs().serviceStatus(api.id)->fixOutcome, std::nullopt);
}

// The program ended while a fix's command ran (a quit without stopping):
// the next run finds the command by its record and mark and ends it, and
// the record goes with it.
void TestFixOperation::aFixsCommandLeftByAFormerRunIsEnded()
{
    TestEnvironment env;
    QTemporaryDir state;
    auto former = std::make_unique<ManagerFixture>(100, 300, state.path());
    const ServiceConfig api = former->add("api", {"hold"});
    former->state.runs().setRunState(api.id, ServiceRunState::error);
    former->manager->applyFix(QStringLiteral("trap '' TERM; echo $$ > fix-pid; while :; do sleep 0.1; done"), api);
    const qint32 command = writtenPid(env.root() + "/fix-pid");
    QVERIFY(command > 0);
    const auto endCommand = qScopeGuard([command] { ::kill(-command, SIGKILL); });
    const QString record = state.path() + QStringLiteral("/services/")
        + ServiceRecord::fileName(api.id, QLatin1StringView(".fix"));
    QVERIFY(QFile::exists(record));
    former->keepServices = true;
    former.reset();
    QVERIFY(runs(command));

    ManagerFixture next(100, 300, state.path());
    next.state.config().services().append(api);
    next.manager->takeUpRunningService(api.id, std::nullopt);
    QVERIFY2(QTest::qWaitFor([&] { return !runs(command); }, 60000), "the fix's command outlived its run");
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(record), 30000);
}

void TestFixOperation::aFixEndsOnceHoweverItIsEnded_data()
{
    QTest::addColumn<QString>("ask");          // stop, restart or delete
    QTest::addColumn<bool>("duringCommand");   // else while the fix stops the service
    QTest::newRow("Stop while it stops the service") << "stop" << false;
    QTest::newRow("Restart while it stops the service") << "restart" << false;
    QTest::newRow("Stop while its command runs") << "stop" << true;
    QTest::newRow("Restart while its command runs") << "restart" << true;
    QTest::newRow("service deleted while it stops the service") << "delete" << false;
    QTest::newRow("service deleted while its command runs") << "delete" << true;
}

// A fix is one ask however many steps it has: whichever of them a later
// ask ends, the fix ends once, told once (called off, the card no longer
// showing it under way), its command does not outlive it, and what was
// asked after it is carried out; a deleted service's fix leaves nothing of
// its entry behind.
void TestFixOperation::aFixEndsOnceHoweverItIsEnded()
{
    QFETCH(QString, ask);
    QFETCH(bool, duringCommand);
    TestEnvironment env;
    ManagerFixture f(100, 300, {}, 1000);
    // It stops only at SIGKILL, after the grace: a stop of it is still under
    // way when the test asks.
    const ServiceConfig api = f.add("api", {"ignore-term", "hold"});
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    QList<bool> told;
    connect(&f.state.runs(), &ServiceRuns::serviceChanged, this, [&](const QUuid &id) {
        const ServiceStatus *status = f.state.runs().find(id);
        if (id == api.id && status && (told.isEmpty() || told.last() != status->fixUnderWay))
            told.append(status->fixUnderWay);
    });

    f.manager->applyFix(QStringLiteral("echo $$ > fix-pid; while :; do sleep 0.1; done"), api);
    qint32 command = 0;
    if (duringCommand) {
        command = writtenPid(env.root() + "/fix-pid");
        QVERIFY(command > 0);
    } else {
        QCOMPARE(f.runState(api.id), ServiceRunState::stopping);
    }
    const auto endCommand = qScopeGuard([&command] {
        if (command > 0)
            ::kill(-command, SIGKILL);
    });
    if (ask == QLatin1String("stop"))
        f.manager->stopService(api.id);
    else if (ask == QLatin1String("restart"))
        f.manager->restartService(api.id);
    else
        f.state.config().services().remove(api.id);

    if (ask == QLatin1String("delete")) {
        QTRY_VERIFY_WITH_TIMEOUT(!f.processes.ledger()->find(api.id), 30000);
    } else {
        QVERIFY(f.waitFor(api.id, ask == QLatin1String("stop") ? ServiceRunState::stopped : ServiceRunState::running));
        QCOMPARE(told, (QList<bool>{true, false}));
        QCOMPARE(f.messages(api.id).count(localized("serviceManager.fixCalledOff")), 1);
        QCOMPARE(f.messages(api.id).count(localized("serviceManager.fixApplied")), 0);
        QCOMPARE(f.messages(api.id).count(localized("serviceManager.fixFailed")), 0);
    }
    // Each start is posted, the restart's too, before the fixture's bus goes.
    if (ask == QLatin1String("restart"))
        QTRY_COMPARE_WITH_TIMEOUT(f.server.posted().size(), qsizetype(2), 30000);
    if (duringCommand)
        QTRY_VERIFY_WITH_TIMEOUT(!runs(command), 30000);
    else
        QVERIFY(!QFile::exists(env.root() + "/fix-pid"));
}

// A problem found in what a running service prints is posted as a crash
// is, where its notifications are on.
void TestFixOperation::aDiagnosisOfARunningServiceIsPosted()
{
    TestEnvironment env;
    ManagerFixture f;
    const ServiceConfig api = f.add("api", {"hold"});
    f.manager->startService(api.id);
    QVERIFY(f.waitFor(api.id, ServiceRunState::running));
    QTRY_VERIFY_WITH_TIMEOUT(!f.server.posted().isEmpty(), 30000); // "started"
    const qsizetype before = f.server.posted().size();

    f.manager->autoDiagnoseFromLog(QStringLiteral("Error: Cannot find module 'express'"), api.id);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.posted().size(), before + 1, 30000);
    const FakeNotificationServer::Posted posted = f.server.posted().last();
    QCOMPARE(posted.summary, localized("notification.diagnosisTitle", {api.name}));
    const std::optional<DiagnosticResult> found = f.state.runs().diagnosis(api.id);
    QVERIFY(found);
    QCOMPARE(posted.body, found->summary);
}

ZORLA_TEST(TestFixOperation)
#include "tst_FixOperation.moc"
