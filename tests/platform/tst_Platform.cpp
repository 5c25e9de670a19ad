#include "api/ProgramUnderTest.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QProcess>
#include <QTest>

class TestPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void programPrintsBannerAndExitsOnSigterm();
};

void TestPlatform::programPrintsBannerAndExitsOnSigterm()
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

ZORLA_TEST(TestPlatform)
#include "tst_Platform.moc"
