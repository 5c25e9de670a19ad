#include "AtspiClient.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/HttpClient.h"
#include "common/LeftServices.h"
#include "common/TestMain.h"
#include "platform/ProcessInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <unistd.h>

// The dashboard on a real display, driven the way a screen reader's user
// drives it: a loopback web server configured as a service, found stopped
// by the launch's look, is started from
// its card, its badge turns to running and its port answers; its page shows
// its process, and Stop leaves no process behind.
class TestDashboardDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void serviceStartsAndStopsFromItsCard();
    void serviceLeftRunningEndsWithTheTest();
    void foreignHolderIsNamedBeforeStartEndsIt();
    void servicesSharingAPortNeverEndEachOther();
    void aServerALauncherLeftIsTheServices();
    void aFailureReadsTheSameAfterTheProgramIsKilled_data();
    void aFailureReadsTheSameAfterTheProgramIsKilled();
};

void TestDashboardDesktop::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

constexpr int waitMs = 60000;
constexpr int enabledState = 8; // bit of the AT-SPI state set

using TestPorts::freePort;

// Processes whose command line holds `marker`.
QList<qint64> processesWith(const QByteArray &marker)
{
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').contains(marker))
            pids.append(pid);
    }
    return pids;
}

// Whether a node under `root` is named or described with text holding
// `part`, read without the marks that keep a command left to right.
bool showsText(const AtspiClient &reader, const AtspiClient::Node &root, const QString &part)
{
    static const QRegularExpression isolates(QStringLiteral("[\\x{2066}-\\x{2069}]"));
    return reader.first(root, [&](const AtspiClient::Node &node) {
        const QString text = reader.name(node) + QLatin1Char('\n') + reader.description(node);
        return QString(text).remove(isolates).contains(part) ? AtspiClient::Look::take : AtspiClient::Look::enter;
    }).has_value();
}

// Starts the program and opens its popover: empty once it shows, else why not.
QString startWithPopover(DesktopProgram &run)
{
    const QString failed = run.start();
    if (!failed.isEmpty())
        return failed;
    return run.openPopover() ? QString() : QStringLiteral("the popover did not open");
}

// A web server the program did not start, in a group of its own as a
// user's terminal gives it.
struct ForeignServer {
    explicit ForeignServer(quint16 port)
    {
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                                                  QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    }
    ~ForeignServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
};

} // namespace

void TestDashboardDesktop::serviceStartsAndStopsFromItsCard()
{
    DesktopProgram run; // HOME and the XDG folders are its own from here on
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString command = QStringLiteral("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port);
    QVERIFY(run.writeServices({webServiceRecord(command, port)}));
    const QByteArray marker = QStringLiteral("http.server %1").arg(port).toUtf8();

    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());

    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    // The popover opens on the dashboard: the card of "web" and its Start button.
    std::optional<AtspiClient::Node> card;
    QTRY_VERIFY_WITH_TIMEOUT((card = reader.find(*app, QStringLiteral("push button"), QStringLiteral("web"))).has_value(), waitMs);
    std::optional<AtspiClient::Node> start;
    QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*card, QStringLiteral("push button"), QStringLiteral("Start web"))).has_value(),
                             waitMs);
    // Every control on the page is named and can be pressed.
    QStringList unnamed;
    reader.walk(*app, [&](const AtspiClient::Node &n) {
        const QString role = reader.role(n);
        if (role != QStringLiteral("push button") && role != QStringLiteral("check box")
            && role != QStringLiteral("toggle button"))
            return;
        const bool enabled = reader.hasState(n, AtspiClient::State(enabledState));
        if (reader.name(n).isEmpty() || (enabled && reader.actions(n).isEmpty()))
            unnamed << role + QLatin1Char(':') + reader.name(n);
    });
    QCOMPARE(unnamed.join(QStringLiteral(", ")), QString());

    // The badge is named by the displayed state.
    const auto cardShows = [&](const QString &name) {
        bool seen = false;
        reader.walk(*card, [&](const AtspiClient::Node &n) { seen = seen || reader.name(n) == name; });
        return seen;
    };
    // Nothing listened for it at launch: the launch's look says stopped, not "Checking".
    QTRY_VERIFY_WITH_TIMEOUT(cardShows(QStringLiteral("Stopped")), waitMs);
    QVERIFY(!cardShows(QStringLiteral("Checking")));

    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(cardShows(QStringLiteral("Running")), waitMs);
    // A process started here counts as running while it lives; the port follows.
    QTRY_VERIFY_WITH_TIMEOUT(TestPorts::accepts(port, 2000), waitMs);
    QCOMPARE(processesWith(marker).size(), 1);

    // The card opens the service's page, with the pid of what it started.
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    std::optional<AtspiClient::Node> back;
    QTRY_VERIFY_WITH_TIMEOUT((back = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Services"))).has_value(),
                             waitMs);
    std::optional<AtspiClient::Node> stop;
    QTRY_VERIFY_WITH_TIMEOUT((stop = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Stop web"))).has_value(),
                             waitMs);
    // The page reads the pid with its label ("PID: 4242").
    static const QRegularExpression pidFact(QStringLiteral("\\APID: [1-9][0-9]*\\z"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.first(*app, [&](const AtspiClient::Node &node) {
        return pidFact.match(reader.name(node)).hasMatch() ? AtspiClient::Look::take : AtspiClient::Look::enter;
    }).has_value(), waitMs);
    QCOMPARE(reader.doAction(*stop, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(marker).isEmpty(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!TestPorts::accepts(port, 2000), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(reader.find(*app, QStringLiteral("push button"), QStringLiteral("Start web")).has_value(), waitMs);

    // And back to the list, where the card reads stopped.
    QCOMPARE(reader.doAction(*back, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT((card = reader.find(*app, QStringLiteral("push button"), QStringLiteral("web"))).has_value(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(cardShows(QStringLiteral("Stopped")), waitMs);
}

// The program leaves its services running when it goes, as a user wants;
// a test's run of it does not: the service and its output keeper end with
// the test's program, so no test leaves a process behind on the machine.
void TestDashboardDesktop::serviceLeftRunningEndsWithTheTest()
{
    qint32 service = 0;
    QString folder;
    {
        DesktopProgram run;
        const quint16 port = freePort();
        QVERIFY(port != 0);
        QVERIFY(run.writeServices({webServiceRecord(QStringLiteral("exec sleep 300"), port)}));
        const QString failed = run.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(run.openPopover());
        AtspiClient reader(run.session());
        QVERIFY(reader.isConnected());
        std::optional<AtspiClient::Node> app;
        QVERIFY((app = ReaderSteps::application(reader)));
        std::optional<AtspiClient::Node> start;
        QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Start web"))).has_value(),
                                 waitMs);
        QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());

        folder = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/ZorlaDaziv/services");
        QTRY_VERIFY_WITH_TIMEOUT(LeftServices::recordedServices(folder).size() == 1, waitMs);
        service = LeftServices::recordedServices(folder).constFirst();
        QCOMPARE(LeftServices::keepersWritingInto(folder).size(), 1);
    }
    QVERIFY(ProcessInfo::liveGroupMembers(service).isEmpty());
    QCOMPARE(LeftServices::keepersWritingInto(folder), QList<qint32>());
}

// A service that crashed while a server the program did not start took its
// port: its Error card and its page name that server before a Start ends
// it, and the page says so when the Start does.
void TestDashboardDesktop::foreignHolderIsNamedBeforeStartEndsIt()
{
    DesktopProgram run;
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString marker = QStringLiteral("sleep 9%1").arg(port);
    QVERIFY(run.writeServices({webServiceRecord(QStringLiteral("exec ") + marker, port)}));
    const QString failed = startWithPopover(run);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    AtspiClient reader(run.session());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    std::optional<AtspiClient::Node> start;
    QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Start web"))).has_value(),
                             waitMs);
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    // Once the login shell has become the service by exec.
    qint64 service = 0;
    QVERIFY(holdsWithin([&] {
        for (qint64 pid : processesWith(marker.toUtf8())) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep")
                service = pid;
        }
        return service != 0;
    }));

    // The start is judged with the service running, before the server comes:
    // the crash below is one of a service that ran.
    std::optional<AtspiClient::Node> card;
    QTRY_VERIFY_WITH_TIMEOUT((card = reader.find(*app, QStringLiteral("push button"), QStringLiteral("web"))).has_value(), waitMs);
    QVERIFY2(holdsWithin([&] { return showsText(reader, *card, QStringLiteral("Running")); }),
             qPrintable(reader.name(*card) + QStringLiteral(" | ") + reader.description(*card)));

    ForeignServer server(port);
    QVERIFY(server.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(TestPorts::accepts(port, 2000), waitMs);
    const qint64 serverPid = server.process.processId();
    // The command as the process table has it (python3 may be a full path).
    const QString holder = QStringLiteral(" -m http.server %1 --bind 127.0.0.1 (PID\u00a0%2), a process Zorla Varuv did not "
                                          "start: “Start” ends it.")
                               .arg(port)
                               .arg(serverPid);
    // The service crashes; the server stays.
    QCOMPARE(::kill(pid_t(service), SIGKILL), 0);
    QVERIFY2(holdsWithin([&] { return showsText(reader, *card, QStringLiteral("Error")); }),
             qPrintable(reader.name(*card) + QStringLiteral(" | ") + reader.description(*card)));
    // The card cuts the command short.
    QVERIFY2(holdsWithin([&] { return showsText(reader, *card, QStringLiteral("Port %1 is held by ").arg(port)); }),
             qPrintable(reader.description(*card)));
    QVERIFY(showsText(reader, *card, holder.mid(holder.indexOf(QStringLiteral(" (PID\u00a0")))));

    // Its page names it too, above its Start.
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(reader.find(*app, QStringLiteral("push button"), QStringLiteral("Services")).has_value(), waitMs);
    QVERIFY(holdsWithin([&] { return showsText(reader, *app, holder); }));
    QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Start web"))).has_value(),
                             waitMs);
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    // The port is freed of it, as ever, and the service's lines say so.
    QTRY_VERIFY_WITH_TIMEOUT(server.process.state() == QProcess::NotRunning, waitMs);
    QVERIFY(holdsWithin([&] {
        return showsText(reader, *app,
                         QStringLiteral(" -m http.server %1 --bind 127.0.0.1 (PID\u00a0%2), which held port %1")
                             .arg(port)
                             .arg(serverPid));
    }));
    QTRY_VERIFY_WITH_TIMEOUT(reader.find(*app, QStringLiteral("push button"), QStringLiteral("Stop web")).has_value(), waitMs);
    QVERIFY(!showsText(reader, *app, QStringLiteral("a process Zorla Varuv did not start: “Start” ends it")));
}

// Two services on one port: the second's Start ends nothing the program
// runs for the first, and it reads stopped with the reason, not running,
// however long the program looks at the port.
void TestDashboardDesktop::servicesSharingAPortNeverEndEachOther()
{
    DesktopProgram run;
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString command = QStringLiteral("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port);
    QJsonObject api = webServiceRecord(command, port);
    api.insert("id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    api.insert("name", "api");
    api.insert("order", 1);
    QVERIFY(run.writeServices({webServiceRecord(command, port), api}));
    const QByteArray marker = QStringLiteral("http.server %1").arg(port).toUtf8();
    const QString failed = startWithPopover(run);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    AtspiClient reader(run.session());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    std::optional<AtspiClient::Node> webCard, apiCard, start;
    QTRY_VERIFY_WITH_TIMEOUT((webCard = reader.find(*app, QStringLiteral("push button"), QStringLiteral("web"))).has_value(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT((apiCard = reader.find(*app, QStringLiteral("push button"), QStringLiteral("api"))).has_value(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*webCard, QStringLiteral("push button"), QStringLiteral("Start web"))).has_value(),
                             waitMs);
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return showsText(reader, *webCard, QStringLiteral("Running")); }));
    QTRY_VERIFY_WITH_TIMEOUT(TestPorts::accepts(port, 2000), waitMs);
    QCOMPARE(processesWith(marker).size(), 1);
    const qint64 web = processesWith(marker).constFirst();

    QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*apiCard, QStringLiteral("push button"), QStringLiteral("Start api"))).has_value(),
                             waitMs);
    // Once the program has looked at the port (on a slow machine, before
    // the press) Start cannot act and offers no action; else the press is
    // refused. Either way the reason is told and nothing is ended.
    const QString pressed = reader.doAction(*start, QStringLiteral("Press"));
    QVERIFY2(pressed.isEmpty() || pressed == QStringLiteral("no action Press on Start api"), qPrintable(pressed));
    const QString reason =
        QStringLiteral("Port %1 is in use by web, which Zorla Varuv runs: stop it to start this service.").arg(port);
    QVERIFY(holdsWithin([&] { return showsText(reader, *apiCard, reason); }));
    // Past the program's next look at every port (each 30 s).
    QElapsedTimer watching;
    watching.start();
    while (watching.elapsed() < 35000) {
        QVERIFY(!showsText(reader, *apiCard, QStringLiteral("Running")));
        QVERIFY(showsText(reader, *apiCard, QStringLiteral("Stopped")));
        QCOMPARE(processesWith(marker), QList<qint64>{web});
        QTest::qWait(1000);
    }
    QVERIFY(showsText(reader, *webCard, QStringLiteral("Running")));
}

// A start command that hands its work to a server and ends before the
// server binds (as a daemon does after it forks): the service runs with that
// server, never a crash, and after the program was killed the next launch
// takes the server up as the service's own, not as a stranger on its port.
void TestDashboardDesktop::aServerALauncherLeftIsTheServices()
{
    DesktopProgram run;
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString command = QStringLiteral("setsid sh -c 'sleep 1; exec python3 -m http.server %1 --bind 127.0.0.1' "
                                           "</dev/null >/dev/null 2>&1 & echo done")
                                .arg(port);
    QVERIFY(run.writeServices({webServiceRecord(command, port)}));
    const QByteArray marker = QStringLiteral("http.server %1").arg(port).toUtf8();
    QString failed = startWithPopover(run);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    AtspiClient reader(run.session());
    std::optional<AtspiClient::Node> app, card, start;
    QVERIFY((app = ReaderSteps::application(reader)));
    QTRY_VERIFY_WITH_TIMEOUT((card = reader.find(*app, QStringLiteral("push button"), QStringLiteral("web"))).has_value(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*card, QStringLiteral("push button"), QStringLiteral("Start web"))).has_value(),
                             waitMs);
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    // Asked now and then, not in a tight loop: on a starved machine every
    // question of the reader's takes a core from the server being started.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     QTest::qWait(250);
                     return showsText(reader, *card, QStringLiteral("Running"));
                 },
                 60000),
             qPrintable(reader.name(*card) + QStringLiteral(" | ") + reader.description(*card)));
    QTRY_VERIFY_WITH_TIMEOUT(TestPorts::accepts(port, 2000), waitMs);
    QCOMPARE(processesWith(marker).size(), 1);
    // Past the launcher's end and the server's bind: still its own, running.
    QTest::qWait(3000);
    QVERIFY2(showsText(reader, *card, QStringLiteral("Running")) && !showsText(reader, *card, QStringLiteral("Error")),
             qPrintable(reader.name(*card) + QStringLiteral(" | ") + reader.description(*card)));
    QVERIFY(!showsText(reader, *app, QStringLiteral("did not start")));

    run.program().kill();
    QVERIFY(run.program().waitForFinished(10000));
    QCOMPARE(processesWith(marker).size(), 1);
    failed = startWithPopover(run);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY((app = ReaderSteps::application(reader)));
    QTRY_VERIFY_WITH_TIMEOUT((card = reader.find(*app, QStringLiteral("push button"), QStringLiteral("web"))).has_value(), waitMs);
    QVERIFY2(holdsWithin([&] { return showsText(reader, *card, QStringLiteral("Running")); }),
             qPrintable(reader.name(*card) + QStringLiteral(" | ") + reader.description(*card)));
    QTest::qWait(2000); // what the launch's look at the port would have told
    QVERIFY2(!showsText(reader, *app, QStringLiteral("did not start")),
             qPrintable(reader.name(*card) + QStringLiteral(" | ") + reader.description(*card)));
    QVERIFY(!showsText(reader, *app, QStringLiteral("Ended While")));
    // Its Stop ends it, as the service's.
    std::optional<AtspiClient::Node> stop;
    QTRY_VERIFY_WITH_TIMEOUT((stop = reader.find(*card, QStringLiteral("push button"), QStringLiteral("Stop web"))).has_value(),
                             waitMs);
    QCOMPARE(reader.doAction(*stop, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(marker).isEmpty(), waitMs);
}


void TestDashboardDesktop::aFailureReadsTheSameAfterTheProgramIsKilled_data()
{
    QTest::addColumn<bool>("startFails"); // else the running service's leader is killed
    QTest::addColumn<QString>("title");   // its banner's
    QTest::newRow("leader killed") << false << QStringLiteral("Ended Unexpectedly");
    QTest::newRow("start failed") << true << QStringLiteral("Start Failed");
}

// A service shown failed with part of it still running (a member of its
// group outlived its shell) reads the same after the program is killed and
// launched again: not "Running" with an uptime, and its banner is back.
void TestDashboardDesktop::aFailureReadsTheSameAfterTheProgramIsKilled()
{
    QFETCH(bool, startFails);
    QFETCH(QString, title);
    DesktopProgram run;
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString member = QStringLiteral("sleep 97%1").arg(port);
    const QString server = QStringLiteral("http.server %1").arg(port);
    const QString command = startFails ? member + QStringLiteral(" & exit 3")
                                       : member + QStringLiteral(" & exec python3 -m ") + server
                                             + QStringLiteral(" --bind 127.0.0.1");
    QVERIFY(run.writeServices({webServiceRecord(command, port)}));
    QString failed = startWithPopover(run);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    AtspiClient reader(run.session());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    std::optional<AtspiClient::Node> start, card;
    QTRY_VERIFY_WITH_TIMEOUT((start = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Start web"))).has_value(),
                             waitMs);
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT((card = reader.find(*app, QStringLiteral("push button"), QStringLiteral("web"))).has_value(), waitMs);
    if (!startFails) {
        QVERIFY(holdsWithin([&] { return showsText(reader, *card, QStringLiteral("Running")); }));
        QTRY_VERIFY_WITH_TIMEOUT(processesWith(server.toUtf8()).size() == 1, waitMs);
        QCOMPARE(::kill(pid_t(processesWith(server.toUtf8()).constFirst()), SIGKILL), 0);
    }
    const QString partRuns = QStringLiteral("Part of this service still runs");
    const auto readsFailed = [&] {
        return showsText(reader, *card, partRuns) && showsText(reader, *app, title)
            && !showsText(reader, *card, QStringLiteral("Uptime"));
    };
    QVERIFY2(holdsWithin(readsFailed), qPrintable(reader.name(*card) + QStringLiteral(" | ") + reader.description(*card)));
    const QList<qint64> left = processesWith(member.toUtf8());
    QCOMPARE(left.size(), 1);

    run.program().kill();
    QVERIFY(run.program().waitForFinished(waitMs));
    QCOMPARE(processesWith(member.toUtf8()), left);
    failed = startWithPopover(run);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY((app = ReaderSteps::application(reader)));
    QTRY_VERIFY_WITH_TIMEOUT((card = reader.find(*app, QStringLiteral("push button"), QStringLiteral("web"))).has_value(), waitMs);
    QVERIFY2(holdsWithin(readsFailed), qPrintable(reader.name(*card) + QStringLiteral(" | ") + reader.description(*card)));

    // What is left is the service's: its Stop ends it.
    std::optional<AtspiClient::Node> stop;
    QTRY_VERIFY_WITH_TIMEOUT((stop = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Stop web"))).has_value(),
                             waitMs);
    QCOMPARE(reader.doAction(*stop, QStringLiteral("Press")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(member.toUtf8()).isEmpty(), waitMs);
}

ZORLA_TEST(TestDashboardDesktop)
#include "tst_DashboardDesktop.moc"
