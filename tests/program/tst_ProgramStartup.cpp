/*
 * Runs the program named by ZORLA_BINARY as a child process and checks how it starts and ends. It
 * checks the banner on standard error, a normal exit with code 0 after SIGTERM, and exit code 1
 * with a message when a needed folder is missing or is a link. It checks that command-line answers
 * come before any runtime or configuration folder is made, and that startup removes stale
 * temporaries and a cut download's part and moves an earlier autostart entry. Every test first
 * builds a TestEnvironment and reads the folders it names. Tests that need the program's full
 * startup call ApiTest::enterPrivateNetwork and skip with its reason when that is non-empty.
 */
#include "common/HttpClient.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

// QTest runs each private slot as one test; a slot ending in _data supplies the rows for the slot
// of the same name.
class TestProgramStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void programPrintsBannerAndExitsOnSigterm();
    void programRefusesToStartWithoutHome();
    void startRemovesStaleTemporariesAndRefusesALinkedFolder();
    void commandLineIsAnsweredBeforeAnythingStarts_data();
    void commandLineIsAnsweredBeforeAnythingStarts();
    void qtOptionsReachQt();
    void anEarlierAutostartEntryMovesAtStart();
    void startRemovesWhatACutDownloadLeft();
};

namespace {

// An X display that no server answers: a program that tried to open a
// window there would fail instead of printing its answer.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    // Pairs the xcb platform with this display so that a program trying to open a window fails
    // instead of printing its answer.
    pe.insert(QStringLiteral("DISPLAY"), QStringLiteral(":79"));
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Without WAYLAND_DISPLAY, the X display set above is the only display named in the
    // environment.
    pe.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return pe;
}

// Starts the built program without a display, in this process's environment.
bool startHeadless(QProcess &program)
{
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the whole startup run with no display server; every other
    // variable, including the test's XDG folders, passes on unchanged.
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(pe);
    // An empty or wrong ZORLA_BINARY makes waitForStarted return false after Qt's default 30 s, so
    // the caller's QVERIFY fails.
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    return program.waitForStarted();
}

} // namespace

void TestProgramStartup::commandLineIsAnsweredBeforeAnythingStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern for standard output, whole
    QTest::addColumn<QString>("err"); // the same for standard error
    // Every column is a regular expression matched anchored against the whole stream, so literal
    // brackets and dots are escaped.
    const QString usage = QStringLiteral("Usage: zorla-varuv \\[--help\\] \\[--version\\]\n");
    // Each (.*\n)* allows any number of complete lines before and after the two option lines.
    const QString help = usage + QStringLiteral("(.*\n)*  -h, --help     show this help and exit\n"
                                                "      --version  show the version and exit\n(.*\n)*");
    // %1 takes each row's escaped reason; the unknown option row gives "zorla-varuv: unknown
    // option '--frobnicate'" followed by the usage line and the hint.
    const QString refusal = QStringLiteral("zorla-varuv: %1\n") + usage
        + QStringLiteral("Try 'zorla-varuv --help' for more information\\.\n");
    // An empty pattern matched anchored accepts only an empty stream, so help must write nothing
    // to standard error.
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "zorla-varuv \\d+\\.\\d+\\.\\d+ \\(build \\S+\\)\n" << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << refusal.arg(QStringLiteral("unknown option '--frobnicate'"));
    // An unknown option beside --help still ends with code 2 and nothing on standard output.
    QTest::newRow("unknown beside --help") << QStringList{"--help", "-x"} << 2 << ""
                                           << refusal.arg(QStringLiteral("unknown option '-x'"));
    QTest::newRow("argument") << QStringList{"notes.txt"} << 2 << ""
                              << refusal.arg(QStringLiteral("unexpected argument 'notes\\.txt'"));
    QTest::newRow("Qt option without its value") << QStringList{"-session"} << 2 << ""
                                                  << refusal.arg(QStringLiteral("option '-session' needs a value"));
}

// Answered and ended before a display is opened or a running copy is asked
// anything: nothing of the program's runtime or configuration is made.
void TestProgramStartup::commandLineIsAnsweredBeforeAnythingStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    TestEnvironment env;
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(qEnvironmentVariable("ZORLA_BINARY"), arguments);
    // A program that never ends within 60 s fails here.
    QVERIFY(program.waitForFinished(60000));
    const QString standardOutput = QString::fromUtf8(program.readAllStandardOutput());
    const QString standardError = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Compared by hand so that a failure prints the program's standard error.
    QVERIFY2(program.exitCode() == exitCode, qPrintable(standardError));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(standardOutput).hasMatch(),
             qPrintable(standardOutput));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(standardError).hasMatch(),
             qPrintable(standardError));
    // Neither the runtime folder nor the configuration folder may exist afterwards, which shows
    // the answer came before any setup.
    QVERIFY(!QFileInfo::exists(env.path("run") + QStringLiteral("/ZorlaDaziv")));
    QVERIFY(!QFileInfo::exists(env.configDirectory()));
}

// The options Qt reads are left to it: here the platform comes from the
// command line, so the display that no server answers is never tried.
void TestProgramStartup::qtOptionsReachQt()
{
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    TestEnvironment env;
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    // The command line's --platform offscreen overrides the xcb platform set in the environment,
    // so reaching the banner shows Qt received its options.
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {"-reverse", "--platform", "offscreen"});
    QVERIFY(program.waitForStarted());
    QByteArray err;
    // Each read drains the pipe, so the output is added up. The wait also stops when the process
    // ends, so the next check reports standard error instead of waiting the full 60 s.
    QTRY_VERIFY2_WITH_TIMEOUT((err += program.readAllStandardError()).contains("[App] === Zorla Varuv v")
                                  || program.state() != QProcess::Running,
                              err.constData(), 60000);
    QVERIFY2(program.state() == QProcess::Running, err.constData());
    // On Unix terminate sends SIGTERM; exit code 0 means the program ended on its own.
    program.terminate();
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
}

void TestProgramStartup::startRemovesStaleTemporariesAndRefusesALinkedFolder()
{
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    TestEnvironment env;
    QDir().mkpath(env.configDirectory());
    // Only this name carries the temporary pattern; the copy below merely begins like the
    // configuration file.
    const QString stale = env.configDirectory() + QStringLiteral("/.services.json.zorla-tmp-qW3RtY");
    // A person's copy that only looks like a temporary stays.
    const QString copy = env.configDirectory() + QStringLiteral("/services.json.myCopy");
    for (const QString &path : {stale, copy}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcess program;
    QVERIFY(startHeadless(program));
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("Removed a stale temporary file=.services.json.zorla-tmp-qW3RtY"),
                             60000);
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(copy));
    // The program must stop before the folder is replaced, so that the next start meets the link.
    program.terminate();
    QVERIFY(program.waitForFinished(60000));

    // A link in place of the configuration folder: a clear error, no start.
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir(env.configDirectory()).removeRecursively());
    // The same QProcess is started again, so it keeps the offscreen environment set by
    // startHeadless.
    QVERIFY(QFile::link(elsewhere, env.configDirectory()));
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 1);
    const QByteArray refused = program.readAllStandardError();
    QVERIFY2(refused.contains("Cannot use the configuration folder") && refused.contains("symbolic link"), refused.constData());

    // So is a link in place of the state folder, where services' output goes;
    // nothing is written into its target.
    QVERIFY(QFile::remove(env.configDirectory()));
    const QString state = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/ZorlaDaziv");
    QDir(state).removeRecursively();
    QVERIFY(QFile::link(elsewhere, state));
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 1);
    const QByteArray stateRefused = program.readAllStandardError();
    QVERIFY2(stateRefused.contains("Cannot use the state folder") && stateRefused.contains("symbolic link"),
             stateRefused.constData());
    // The target stays empty, so the refusal came before anything was written through the link.
    QVERIFY(QDir(elsewhere).isEmpty());
}

void TestProgramStartup::programPrintsBannerAndExitsOnSigterm()
{
    // The whole program runs where only loopback is.
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    TestEnvironment env;
    QProcess program;
    QVERIFY(startHeadless(program));
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("[App] === Zorla Varuv v"), 60000);
    // The banner line must also carry a build description.
    QVERIFY(err.contains(" build "));
    QVERIFY(program.state() == QProcess::Running);
    program.terminate(); // SIGTERM
    QVERIFY(program.waitForFinished(60000));
    // A normal exit with code 0 shows the program handled SIGTERM itself; being killed by the
    // signal would give CrashExit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestProgramStartup::programRefusesToStartWithoutHome()
{
    TestEnvironment env;
    QProcess program;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    pe.remove(QStringLiteral("HOME"));
    // With neither variable set, the program must end with code 1 and log the missing
    // configuration folder.
    pe.remove(QStringLiteral("XDG_CONFIG_HOME"));
    program.setProcessEnvironment(pe);
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(err.contains("[App] ❌ No configuration folder error="), err.constData());
}

// An entry an earlier version wrote starts the installed program at login
// but lacks TryExec: it moves to the desktop entry's name at the start, with
// no window ever opened.
void TestProgramStartup::anEarlierAutostartEntryMovesAtStart()
{
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    TestEnvironment env;
    // Made absolute because the moved entry's TryExec is compared against this exact path.
    const QString program = QFileInfo(qEnvironmentVariable("ZORLA_BINARY")).absoluteFilePath();
    // Exec quotes the encoded path, as the written entries name the program.
    const QByteArray exec = "Exec=\"" + QFile::encodeName(program) + "\"\n";
    // The installed program, as the desktop entry of an install names it.
    const QString installed = env.path("data") + QStringLiteral("/applications/com.zorlaquib.ZorlaDaziv.desktop");
    const QString earlier = env.path("config") + QStringLiteral("/autostart/zorla-varuv.desktop");
    const QString current = env.path("config") + QStringLiteral("/autostart/com.zorlaquib.ZorlaDaziv.desktop");
    for (const QString &path : {installed, earlier}) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Both files get the same text with no TryExec line: the installed entry and the earlier
        // autostart entry that must move.
        file.write("[Desktop Entry]\nType=Application\nName=Zorla Varuv\n" + exec + "Terminal=false\n");
    }
    QProcess run;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(pe);
    run.start(program, {});
    QVERIFY(run.waitForStarted());
    QByteArray out;
    // This message is awaited on standard output, unlike the other tests' logs on standard error.
    QTRY_VERIFY_WITH_TIMEOUT((out += run.readAllStandardOutput()).contains("[LoginItem] moved the autostart entry"), 60000);
    QVERIFY(!QFile::exists(earlier));
    QFile moved(current);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    const QByteArray text = moved.readAll();
    // TryExec must name the same path on a line of its own.
    QVERIFY2(text.contains("\nTryExec=" + QFile::encodeName(program) + "\n"), text.constData());
    run.terminate();
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
}

// An update download killed halfway leaves its part in the cache; the next
// start removes it.
void TestProgramStartup::startRemovesWhatACutDownloadLeft()
{
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    TestEnvironment env;
    // The test process's cache folder, which the program inherits.
    const QString updates = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/ZorlaDaziv/updates");
    QVERIFY(QDir().mkpath(updates));
    // A leftover partial download under the updates cache that the next start must remove.
    const QString part = updates + QStringLiteral("/58-zorla-varuv_1.2.3_amd64.deb");
    QFile file(part);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 3 << 20 is 3,145,728 bytes; checking write's count shows that the whole part was written.
    QVERIFY(file.write(QByteArray(3 << 20, 'x')) == 3 << 20);
    // Closing flushes the file before the program looks for it.
    file.close();

    QProcess program;
    QVERIFY(startHeadless(program));
    QByteArray err;
    // The log line comes first; only then is the file checked to be gone.
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("removed what earlier runs left"), 60000);
    QVERIFY(!QFileInfo::exists(part));
    program.terminate();
    QVERIFY(program.waitForFinished(60000));
}

ZORLA_TEST(TestProgramStartup)
#include "tst_ProgramStartup.moc"
