/*
 * Tests the ssh runner behind the remote display optimisation against a live sshd whose forced
 * command records each command line and its input. The test case starts one environment and one
 * server for all tests, and `init` wipes the server's records before each one. Most tests go
 * through `run`, which builds a `RemoteOptimization` with a chosen ssh program and timeout, starts
 * one call and spins the event loop until the `Done` callback delivers a `Result`. Each result is
 * an `Output` or an `Error`, and tests check the error kind, exit code, description or what the
 * server recorded.
 */
#include "common/SshTestServer.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"
#include "platform/SshCommandLine.h"
#include "remote/RemoteDisplayScripts.h"
#include "remote/RemoteOptimization.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

namespace {

using Result = RemoteOptimization::Result;
using Error = RemoteOptimization::Error;

// Longest `run` waits for the callback before it gives up, so it must exceed the one-second runner
// timeout used below and any normal ssh round trip.
constexpr int waitMs = 20000;

} // namespace

// The display optimisation's ssh runner against a real sshd whose
// ForceCommand records what arrives.
class TestRemoteOptimization : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The environment is created before the server and destroyed after it in
        // `cleanupTestCase`, so the server lives entirely inside it.
        m_env = std::make_unique<TestEnvironment>();
        m_ssh = std::make_unique<SshTestServer>(SshTestServer::Commands::record);
        ZORLA_REQUIRE_SSHD(*m_ssh);
    }
    void cleanupTestCase()
    {
        m_ssh.reset();
        m_env.reset();
    }
    void init()
    {
        // Commands, inputs and the canned answer persist on the shared server, so they are reset
        // here or one test's records would leak into the next.
        m_ssh->clear();
        m_ssh->setAnswer({});
    }

    void refusedBeforeSshRuns_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("kind");
        // Kinds travel through the QTest columns as plain ints, because the enum has no registered
        // column type.
        const int badUser = int(Error::Kind::invalidUser);
        const int badHost = int(Error::Kind::invalidHost);
        QTest::newRow("user as an option") << "127.0.0.1" << "-oProxyCommand=touch /tmp/x" << badUser;
        QTest::newRow("user with a blank") << "127.0.0.1" << "ana maria" << badUser;
        QTest::newRow("empty user") << "127.0.0.1" << "" << badUser;
        QTest::newRow("user with a line feed") << "127.0.0.1" << "ana\nroot" << badUser;
        QTest::newRow("host as an option") << "-oProxyCommand=touch /tmp/x" << "ana" << badHost;
        QTest::newRow("host with a blank") << "exa mple.com" << "ana" << badHost;
        QTest::newRow("empty host") << "" << "ana" << badHost;
        QTest::newRow("host with a tab") << "host\t" << "ana" << badHost;
        QTest::newRow("label ending in -") << "bad-.example" << "ana" << badHost;
        QTest::newRow("scope with shell text") << "fe80::1%$(touch /tmp/x)" << "ana" << badHost;
        QTest::newRow("scope with a semicolon") << "fe80::1%eth0;id" << "ana" << badHost;
        QTest::newRow("NUL in host") << QStringLiteral("office.local\u0000-oProxyCommand=x") << "ana" << badHost;
        QTest::newRow("backticks") << "`id`" << "ana" << badHost;
    }
    // Each row goes to an ssh program that must never start, and `neverRan` proves the host and
    // user were refused before any process was launched.
    void refusedBeforeSshRuns()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(int, kind);
        const Result result = run([&](const RemoteOptimization &o, QObject *c, RemoteOptimization::Done d) {
            o.runRemoteShell(host, user, QStringLiteral("true"), c, d);
        }, m_ssh->program("ssh-never"));
        QVERIFY(std::holds_alternative<Error>(result));
        QCOMPARE(int(std::get<Error>(result).kind), kind);
        QVERIFY(m_ssh->neverRan());
    }

    void acceptedDestinations_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << "10.0.0.5";
        QTest::newRow("IPv6 with zone") << "fe80::1%eth0";
        QTest::newRow("name") << "Office.local";
        QTest::newRow("underscore") << "my_host.lan";
    }
    void acceptedDestinations()
    {
        QFETCH(QString, host);
        QVERIFY(SshCommandLine::isValidHost(host));
        QVERIFY(SshCommandLine::isValidUser(QStringLiteral("ana.maria_1-x")));
        const QStringList args = SshCommandLine::arguments(SshCommandLine::batchOptions(), QStringLiteral("ana@") + host,
                                                           {QStringLiteral("true")});
        QCOMPARE(args.mid(args.size() - 3), QStringList({QStringLiteral("--"), QStringLiteral("ana@") + host, QStringLiteral("true")}));
    }

    void keyCheckSucceeds()
    {
        // `true` prints nothing, so a working key check yields an `Output` whose standard output
        // is the empty string.
        const Result result = shell(QStringLiteral("true"));
        QVERIFY(std::holds_alternative<RemoteOptimization::Output>(result));
        QCOMPARE(std::get<RemoteOptimization::Output>(result).standardOutput, QString());
    }

    void theCommandIsOneArgumentOfBash()
    {
        // The command mixes blanks, nested quotes and a semicolon. If it reaches bash intact,
        // `printf` sees "a b" and "c'd" as two arguments and prints "a b|c'd|", then `echo` adds
        // "it's; done\n".
        const QString command = QStringLiteral("printf '%s|' \"a b\" 'c'\"'\"'d'; echo \"it's; done\"");
        const Result result = shell(command);
        QVERIFY(std::holds_alternative<RemoteOptimization::Output>(result));
        QCOMPARE(std::get<RemoteOptimization::Output>(result).standardOutput, QStringLiteral("a b|c'd|it's; done\n"));
        // Exactly one command line arrives: "bash -c " followed by the single-quoted command, so
        // the remote login shell passes it to bash as one argument.
        QCOMPARE(m_ssh->commands(), QStringList{QStringLiteral("bash -c ") + SshCommandLine::singleQuoted(command)});
    }

    void failures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("described");
        QTest::newRow("key not installed") << "ssh-other-key" << "true" << int(Error::Kind::noKeyAuth) << 255
                                           << localized(QStringLiteral("remote.optimize.noKeyAuth"));
        // For a refused connection only the exit code "255" is fixed. The rest of the description
        // is ssh's own text, which `failures` checks by containment.
        QTest::newRow("connection refused") << "ssh-closed-port" << "true" << int(Error::Kind::sshFailed) << 255 << "255";
        // Only ssh's own refusal means a key problem.
        QTest::newRow("remote script says Permission denied")
            << "ssh-user-key" << "echo 'Permission denied' >&2; exit 1" << int(Error::Kind::sshFailed) << 1
            << localized(QStringLiteral("remote.optimize.sshFailed"), {QStringLiteral("1"), QStringLiteral("Permission denied\n")});
        // `seq 300` gives 300 arguments and `printf 'x%.0s'` prints one "x" per argument, so 300
        // x's reach standard error, while the expected description carries only 200 of them.
        QTest::newRow("long error output") << "ssh-user-key" << "printf 'x%.0s' $(seq 300) >&2; exit 3" << int(Error::Kind::sshFailed) << 3
                                           << localized(QStringLiteral("remote.optimize.sshFailed"),
                                                        {QStringLiteral("3"), QString(200, QLatin1Char('x'))});
    }
    void failures()
    {
        QFETCH(QString, program);
        QFETCH(QString, command);
        QFETCH(int, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, described);
        const Result result = run([&](const RemoteOptimization &o, QObject *c, RemoteOptimization::Done d) {
            o.runRemoteShell(QStringLiteral("127.0.0.1"), m_ssh->user(), command, c, d);
        }, m_ssh->program(program.toLatin1().constData()));
        QVERIFY(std::holds_alternative<Error>(result));
        const Error error = std::get<Error>(result);
        QCOMPARE(int(error.kind), kind);
        QCOMPARE(error.exitCode, exitCode);
        // A described text of at most three characters is just the exit code, so only containment
        // is checked. Every other row must match the whole localized description.
        if (kind == int(Error::Kind::sshFailed) && described.size() <= 3)
            QVERIFY2(error.description().contains(described), qPrintable(error.description()));
        else
            QCOMPARE(error.description(), described);
    }

    void aCommandThatRunsTooLongEnds()
    {
        QElapsedTimer clock;
        clock.start();
        // The remote sleeps 30 seconds against a one-second timeout. The call must end well before
        // 15 seconds, as `sshFailed` with the timed-out text naming 1.
        const Result result = run([&](const RemoteOptimization &o, QObject *c, RemoteOptimization::Done d) {
            o.runRemoteShell(QStringLiteral("127.0.0.1"), m_ssh->user(), QStringLiteral("sleep 30"), c, d);
        }, m_ssh->program("ssh-user-key"), std::chrono::seconds(1));
        QVERIFY(clock.elapsed() < 15000);
        QVERIFY(std::holds_alternative<Error>(result));
        QCOMPARE(std::get<Error>(result).kind, Error::Kind::sshFailed);
        QVERIFY(std::get<Error>(result).standardError.startsWith(localized(QStringLiteral("remote.optimize.timedOut"), {QStringLiteral("1")})));
    }

    // A remote that answers without end: the call fails once the answer
    // passes what the step reads, and says so.
    void endlessAnswersAreCut_data()
    {
        QTest::addColumn<bool>("system");
        QTest::addColumn<qsizetype>("limit");
        QTest::newRow("the system's name") << true << RemoteOptimization::systemAnswerLimit;
        QTest::newRow("a display script") << false << RemoteOptimization::scriptAnswerLimit;
    }
    void endlessAnswersAreCut()
    {
        QFETCH(bool, system);
        QFETCH(qsizetype, limit);
        // The remote answer is `yes`, which prints "Darwin" lines without end, so only the
        // runner's answer limit can stop the call.
        m_ssh->setAnswer("exec yes Darwin");
        const Result result = run([&](const RemoteOptimization &o, QObject *c, RemoteOptimization::Done d) {
            // For the system check, the continuation after a successful check must not be reached.
            // The too-long answer has to end the call with an error.
            if (system)
                o.onlyOnMacOS(QStringLiteral("127.0.0.1"), m_ssh->user(), c, d, [](RemoteOptimization::Done) { QFAIL("went on"); });
            else
                o.restoreNative(QStringLiteral("127.0.0.1"), m_ssh->user(), c, d);
        }, m_ssh->program("ssh-user-key"));
        QVERIFY(std::holds_alternative<Error>(result));
        const Error error = std::get<Error>(result);
        QCOMPARE(error.kind, Error::Kind::sshFailed);
        // Each case's error starts with the answer-too-long text, filled with that step's byte
        // limit as `NumberTexts` renders it.
        QVERIFY2(error.standardError.startsWith(localized(QStringLiteral("remote.optimize.answerTooLong"), {NumberTexts::bytes(limit)})),
                 qPrintable(error.description()));
    }

    void optimizeQuitsWallpapersThenSendsTheScript()
    {
        // The canned reply is what the fake display step prints. The optimisation's `Output` must
        // pass it through unchanged.
        m_ssh->setSwiftReply("res=1680x1050 framebuffer=1680x1050 wallpaper=false\n");
        const Result result = run([&](const RemoteOptimization &o, QObject *c, RemoteOptimization::Done d) {
            o.optimize(QStringLiteral("127.0.0.1"), m_ssh->user(), 1600, c, d);
        }, m_ssh->program("ssh-user-key"));
        QVERIFY(std::holds_alternative<RemoteOptimization::Output>(result));
        QCOMPARE(std::get<RemoteOptimization::Output>(result).standardOutput,
                 QStringLiteral("res=1680x1050 framebuffer=1680x1050 wallpaper=false\n"));
        // Optimizing takes two runs in order: the wallpaper command through "bash -c", then the
        // display script fed to `/usr/bin/swift -` on its standard input.
        const QStringList commands = m_ssh->commands();
        QVERIFY2(commands.size() == 2, qPrintable(commands.join(QStringLiteral(" || "))));
        QCOMPARE(commands.at(0), QStringLiteral("bash -c ") + SshCommandLine::singleQuoted(RemoteDisplayScripts::wallpaperCommand()));
        QCOMPARE(commands.at(1), QStringLiteral("/usr/bin/swift -"));
        // The whole script, then the end of input.
        QCOMPARE(m_ssh->input(1), RemoteDisplayScripts::displayMode(1600).toUtf8());
        // The target width given to `optimize` ends up in the script as its `target` constant.
        QVERIFY(RemoteDisplayScripts::displayMode(1600).contains(QLatin1String("let target = 1600\n")));
    }

    void restoreSendsTheNativeScriptOnly()
    {
        m_ssh->setSwiftReply("restored=2560x1600 framebuffer=5120x3200\n");
        const Result result = run([&](const RemoteOptimization &o, QObject *c, RemoteOptimization::Done d) {
            o.restoreNative(QStringLiteral("127.0.0.1"), m_ssh->user(), c, d);
        }, m_ssh->program("ssh-user-key"));
        QVERIFY(std::holds_alternative<RemoteOptimization::Output>(result));
        // Restoring skips the wallpaper step and sends only the native-mode script.
        QCOMPARE(m_ssh->commands(), QStringList{QStringLiteral("/usr/bin/swift -")});
        QCOMPARE(m_ssh->input(0), RemoteDisplayScripts::nativeMode().toUtf8());
    }

    void optimizeWithoutKeyStillTriesTheDisplayStep()
    {
        const Result result = run([&](const RemoteOptimization &o, QObject *c, RemoteOptimization::Done d) {
            o.optimize(QStringLiteral("127.0.0.1"), m_ssh->user(), 1920, c, d);
        }, m_ssh->program("ssh-other-key"));
        QVERIFY(std::holds_alternative<Error>(result));
        QCOMPARE(std::get<Error>(result).kind, Error::Kind::noKeyAuth);
        QVERIFY(m_ssh->commands().isEmpty());
    }

private:
    using Call = std::function<void(const RemoteOptimization &, QObject *, RemoteOptimization::Done)>;

    // Builds a fresh optimizer for each call, so every call uses its own program and timeout.
    // `result` and `context` live on this stack frame, which is why the loop must wait here until
    // the callback has fired.
    Result run(const Call &call, const QString &program, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        RemoteOptimization::Options options;
        options.sshProgram = program;
        options.timeout = timeout;
        const RemoteOptimization optimizer(options);
        std::optional<Result> result;
        QObject context;
        call(optimizer, &context, [&](const Result &r) { result = r; });
        // QTRY macros `return` from the enclosing function on failure. Wrapping the check in a
        // void lambda lets this function, which returns a `Result`, still use one.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), waitMs); }();
        // If no answer came within `waitMs`, a `startFailed` error saying "no answer" is returned,
        // so callers fail on the result checks as well.
        return result.value_or(Result(Error{Error::Kind::startFailed, 0, {}, QStringLiteral("no answer")}));
    }
    Result shell(const QString &command)
    {
        return run([&](const RemoteOptimization &o, QObject *c, RemoteOptimization::Done d) {
            o.runRemoteShell(QStringLiteral("127.0.0.1"), m_ssh->user(), command, c, d);
        }, m_ssh->program("ssh-user-key"));
    }

    // Created in `initTestCase` and shared by all tests.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SshTestServer> m_ssh;
};

ZORLA_TEST(TestRemoteOptimization)
#include "tst_RemoteOptimization.moc"
