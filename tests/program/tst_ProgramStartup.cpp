#include "common/HttpClient.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QProcess>
#include <QTest>

class TestProgramStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void programPrintsBannerAndExitsOnSigterm();
    void programRefusesToStartWithoutHome();
};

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
