#include "common/LeftProcesses.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/OwnFile.h"
#include "runtime/ManagerFixture.h"
#include "runtime/ServiceMark.h"
#include "runtime/ServiceRecord.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using namespace RuntimeFixtures;

// What a run of the program leaves for the next one, as that run sees it:
// a service is shown as the run before showed it (a failure part of which
// still runs, a running one's diagnosis), and what a write cut short left
// beside the services' records goes at launch.
class TestRelaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aServiceReadsAsTheRunBeforeShowedIt_data();
    void aServiceReadsAsTheRunBeforeShowedIt();
    void shownIsReadFromItsText_data();
    void shownIsReadFromItsText();
    void aWriteCutShortLeavesNothingPastTheLaunch_data();
    void aWriteCutShortLeavesNothingPastTheLaunch();
};

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

qint32 readPid(const QString &path)
{
    return readText(path).trimmed().toInt();
}

// How the run before ends up showing its service.
enum class Before {
    leaderKilled,     // a crash of the leader, a member of its group left
    startFailed,      // a start whose shell failed, a member of its group left
    runningDiagnosed, // running, with a diagnosis on its card
};

} // namespace

Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(ServiceRunState)
Q_DECLARE_METATYPE(std::optional<DiagnosticEvent>)

void TestRelaunch::aServiceReadsAsTheRunBeforeShowedIt_data()
{
    QTest::addColumn<Before>("before");
    // The file of what was shown is lost (a version before wrote none).
    QTest::addColumn<bool>("shownLost");
    QTest::addColumn<ServiceRunState>("state");
    QTest::addColumn<std::optional<DiagnosticEvent>>("banner");
    QTest::newRow("leader killed") << Before::leaderKilled << false << ServiceRunState::error
                                   << std::optional(DiagnosticEvent::endedUnexpectedly);
    QTest::newRow("start failed") << Before::startFailed << false << ServiceRunState::error
                                  << std::optional(DiagnosticEvent::startFailed);
    QTest::newRow("running, diagnosed") << Before::runningDiagnosed << false << ServiceRunState::running
                                        << std::optional(DiagnosticEvent::finding);
    // A member of the recorded group is part of the service, not it.
    QTest::newRow("leader killed, nothing shown kept")
        << Before::leaderKilled << true << ServiceRunState::stopped << std::optional<DiagnosticEvent>();
    QTest::newRow("running, nothing shown kept")
        << Before::runningDiagnosed << true << ServiceRunState::running << std::optional<DiagnosticEvent>();
}

// A run of the program shows a service, then ends without stopping it; the
// next run takes up what is left and shows it the same way: what was a
// failure part of which still runs is not "Running" with an uptime.
void TestRelaunch::aServiceReadsAsTheRunBeforeShowedIt()
{
    QFETCH(Before, before);
    QFETCH(bool, shownLost);
    QFETCH(ServiceRunState, state);
    QFETCH(std::optional<DiagnosticEvent>, banner);
    TestEnvironment env;
    QTemporaryDir outputs;
    const QString memberFile = env.root() + "/member.pid";
    ServiceConfig worker;
    qint32 member = 0;
    ProcessToEnd memberToEnd, leaderToEnd;
    const auto endMember = qScopeGuard([&] {
        memberToEnd.kill();
        leaderToEnd.kill();
    });
    std::optional<DiagnosticResult> shownBefore;
    qint32 runningBefore = 0;
    {
        ManagerFixture first(100, 300, outputs.path());
        worker = first.add("worker", {});
        worker.startCommand = before == Before::startFailed
                                  ? QStringLiteral("sleep 300 & echo $! > '%1'; exit 3").arg(memberFile)
                                  : QStringLiteral("sleep 300 & echo $! > '%1'; exec sleep 600").arg(memberFile);
        first.state.config().services().replace(worker);
        first.manager->startService(worker.id);
        if (before == Before::startFailed) {
            QVERIFY(first.waitFor(worker.id, ServiceRunState::error));
        } else {
            QVERIFY(first.waitFor(worker.id, ServiceRunState::running));
            runningBefore = *first.state.runs().serviceStatus(worker.id)->pid;
        }
        QVERIFY(QTest::qWaitFor([&] { return (member = readPid(memberFile)) > 0; }, 30000));
        memberToEnd = ProcessToEnd::of(member);
        if (before == Before::leaderKilled) {
            QCOMPARE(::kill(runningBefore, SIGKILL), 0);
            QVERIFY(first.waitFor(worker.id, ServiceRunState::error));
        } else if (before == Before::runningDiagnosed) {
            first.manager->autoDiagnoseFromLog(QStringLiteral("Error: Cannot find module 'express'"), worker.id);
            QVERIFY(QTest::qWaitFor([&] { return first.state.runs().diagnosis(worker.id).has_value(); }, 30000));
            leaderToEnd = ProcessToEnd::of(runningBefore);
        }
        if (before != Before::runningDiagnosed)
            QVERIFY(QTest::qWaitFor([&] { return first.state.runs().serviceStatus(worker.id)->processesRun; }, 30000));
        shownBefore = first.state.runs().diagnosis(worker.id);
        QVERIFY(shownBefore);
        QCOMPARE(shownBefore->event, banner.value_or(shownBefore->event));
        first.keepServices = true;
    }
    const QString shownFile = outputs.path() + "/services/" + ServiceRecord::fileName(worker.id, QLatin1StringView(".shown"));
    QVERIFY2(QFile::exists(shownFile), "what the run showed was not kept");
    if (shownLost)
        QVERIFY(QFile::remove(shownFile));

    ManagerFixture second(100, 300, outputs.path());
    second.state.config().services().append(worker);
    const QHash<QUuid, quint16> ports{{worker.id, quint16(worker.port)}};
    QVERIFY2(second.manager->takeUpRunningService(worker.id, ServiceMark::processes(ports).value(worker.id)),
             "the next run did not find what the service left");
    const std::optional<ServiceStatus> status = second.state.runs().serviceStatus(worker.id);
    QCOMPARE(status->runState, state);
    QCOMPARE(status->partRunning(), state != ServiceRunState::running);
    if (state == ServiceRunState::running)
        QCOMPARE(status->pid, std::optional<qint32>(runningBefore));
    const std::optional<DiagnosticResult> shown = second.state.runs().diagnosis(worker.id);
    QCOMPARE(shown.has_value(), banner.has_value());
    if (shown) {
        QCOMPARE(shown->event, shownBefore->event);
        QCOMPARE(shown->summary, shownBefore->summary);
        QCOMPARE(shown->detail, shownBefore->detail);
        QCOMPARE(shown->suggestedFix, shownBefore->suggestedFix);
        QCOMPARE(shown->fixCommand, shownBefore->fixCommand);
    }
    if (state != ServiceRunState::running) {
        // Part of it runs: a Stop ends it, and it reads stopped after.
        second.manager->stopService(worker.id);
        QVERIFY(second.waitFor(worker.id, ServiceRunState::stopped));
        QVERIFY2(QTest::qWaitFor([&] { return LeftProcesses::ended(member); }, 30000), "the member outlived the Stop");
        QVERIFY(QTest::qWaitFor([&] { return !second.state.runs().serviceStatus(worker.id)->processesRun; }, 30000));
        QVERIFY2(QTest::qWaitFor([&] { return !QFile::exists(shownFile); }, 30000),
                 "what was shown stayed after the end of what it was shown of");
    }
}

void TestRelaunch::shownIsReadFromItsText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    QTest::newRow("running") << QByteArray(R"({"pid":42,"startTime":"7","state":"running"})") << true;
    QTest::newRow("failed, diagnosed")
        << QByteArray(R"({"pid":42,"startTime":"7","state":"error","diagnosis":{"event":"startFailed","summary":"S"}})")
        << true;
    QTest::newRow("between two states") << QByteArray(R"({"pid":42,"startTime":"7","state":"stopping"})") << false;
    QTest::newRow("no process") << QByteArray(R"({"pid":1,"startTime":"7","state":"running"})") << false;
    QTest::newRow("no start time") << QByteArray(R"({"pid":42,"state":"running"})") << false;
    QTest::newRow("a diagnosis of no event")
        << QByteArray(R"({"pid":42,"startTime":"7","state":"error","diagnosis":{"summary":"S"}})") << false;
    QTest::newRow("not JSON") << QByteArray("42 7\n") << false;
}

// What a run wrote is read back as it was, by this version and the next;
// anything else says nothing.
void TestRelaunch::shownIsReadFromItsText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    const QUuid id = QUuid::createUuid();
    const std::optional<ShownRun> shown = ShownRun::parse(text, id);
    QCOMPARE(shown.has_value(), read);
    if (!shown)
        return;
    QCOMPARE(ShownRun::parse(shown->text(), id), shown);
    if (shown->diagnosis)
        QCOMPARE(shown->diagnosis->serviceId, id);

    DiagnosticResult diagnosis;
    diagnosis.id = QUuid::createUuid();
    diagnosis.serviceId = id;
    diagnosis.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    diagnosis.summary = QStringLiteral("Le service « api » s’est arrêté\nligne deux");
    diagnosis.detail = QString();
    diagnosis.suggestedFix = QStringLiteral("npm install");
    diagnosis.fixCommand = QStringLiteral("cd '/tmp/a b' && npm install");
    diagnosis.logContext = {QStringLiteral("one"), QStringLiteral("two")};
    diagnosis.severity = DiagnosticSeverity::warning;
    diagnosis.event = DiagnosticEvent::endedUnexpectedly;
    const ShownRun whole{4242, 99, ServiceRunState::error, diagnosis};
    QCOMPARE(ShownRun::parse(whole.text(), id), std::optional(whole));
}

void TestRelaunch::aWriteCutShortLeavesNothingPastTheLaunch_data()
{
    QTest::addColumn<QString>("name"); // <ID> is the service's, <OTHER> another's
    QTest::addColumn<QString>("kind"); // file, link, folder
    QTest::addColumn<bool>("removed");
    QTest::newRow("record's") << ".<ID>.pid.zorla-tmp-a1B2c3" << "file" << true;
    QTest::newRow("stop mark's") << ".<ID>.stop.zorla-tmp-Zz09aa" << "file" << true;
    QTest::newRow("what was shown") << ".<ID>.shown.zorla-tmp-q1w2e3" << "file" << true;
    QTest::newRow("a link in its place") << ".<ID>.pid.zorla-tmp-l1nk00" << "link" << false;
    QTest::newRow("a folder in its place") << ".<ID>.pid.zorla-tmp-f0ld3r" << "folder" << false;
    QTest::newRow("a service this copy does not have") << ".<OTHER>.pid.zorla-tmp-a1B2c3" << "file" << false;
    QTest::newRow("the kept output's") << ".<ID>.log.zorla-tmp-a1B2c3" << "file" << false;
    QTest::newRow("a person's copy") << "<ID>.pid.zorla-tmp-a1B2c3" << "file" << false;
    QTest::newRow("not six letters") << ".<ID>.pid.zorla-tmp-a1B2c" << "file" << false;
}

// The program killed while it wrote a service's record leaves the writer's
// temporary beside it: the next launch removes it, and nothing that only
// looks like one.
void TestRelaunch::aWriteCutShortLeavesNothingPastTheLaunch()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    TestEnvironment env;
    QTemporaryDir outputs;
    ManagerFixture run(100, 300, outputs.path());
    const ServiceConfig worker = run.add("worker", {"hold"});
    const QString folder = run.processes.files().folder;
    QVERIFY(makeOutputFolder(folder));
    name.replace(QStringLiteral("<ID>"), worker.id.toString(QUuid::WithoutBraces).toUpper());
    name.replace(QStringLiteral("<OTHER>"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString path = folder + QLatin1Char('/') + name;
    // What a link would lead to, outside the folder.
    const QString target = env.root() + "/kept";
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("mine\n") > 0);
    kept.close();
    if (kind == "link") {
        QVERIFY(QFile::link(target, path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("1234 5") > 0);
    }
    run.manager->takeUpRunningService(worker.id, QList<ServiceMark::Marked>());
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
    QVERIFY2(QFile::exists(target), "what a link led to went");
    QCOMPARE(readText(target), QStringLiteral("mine\n"));
}

ZORLA_TEST(TestRelaunch)

#include "tst_Relaunch.moc"
