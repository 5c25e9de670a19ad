#include "common/HttpClient.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

class TestProgramStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void programPrintsBannerAndExitsOnSigterm();
    void programRefusesToStartWithoutHome();
    void startRemovesStaleTemporariesAndRefusesALinkedFolder();
};

void TestProgramStartup::startRemovesStaleTemporariesAndRefusesALinkedFolder()
{
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    TestEnvironment env;
    QDir().mkpath(env.configDirectory());
    const QString stale = env.configDirectory() + QStringLiteral("/.services.json.zorla-tmp-qW3RtY");
    // A person's copy that only looks like a temporary stays.
    const QString copy = env.configDirectory() + QStringLiteral("/services.json.myCopy");
    for (const QString &path : {stale, copy}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcess program;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(pe);
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("Removed a stale temporary file=.services.json.zorla-tmp-qW3RtY"),
                             30000);
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(copy));
    program.terminate();
    QVERIFY(program.waitForFinished(20000));

    // A link in place of the configuration folder: a clear error, no start.
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir(env.configDirectory()).removeRecursively());
    QVERIFY(QFile::link(elsewhere, env.configDirectory()));
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForFinished(20000));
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
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 1);
    const QByteArray stateRefused = program.readAllStandardError();
    QVERIFY2(stateRefused.contains("Cannot use the state folder") && stateRefused.contains("symbolic link"),
             stateRefused.constData());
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
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(pe);
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("[App] === Zorla Varuv v"), 20000);
    QVERIFY(err.contains(" build "));
    QVERIFY(program.state() == QProcess::Running);
    program.terminate(); // SIGTERM
    QVERIFY(program.waitForFinished(20000));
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
    pe.remove(QStringLiteral("XDG_CONFIG_HOME"));
    program.setProcessEnvironment(pe);
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(err.contains("[App] ❌ No configuration folder error="), err.constData());
}

ZORLA_TEST(TestProgramStartup)
#include "tst_ProgramStartup.moc"
