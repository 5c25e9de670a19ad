/*
 * Checks that ProcessCpuUsage::sample reports a process's use over the window it is given rather
 * than since the process started. A spinning shell started under nice must read above 10, while a
 * sleeping process reads below 2. Pids that name no process (zero, negative or very large) must
 * give an empty result.
 */
#include "common/TestMain.h"
#include "platform/ProcessCpuUsage.h"

#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

class TestProcessCpuUsage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void busyAndIdleProcesses();
    void missingProcessGivesNothing_data();
    void missingProcessGivesNothing();
};

void TestProcessCpuUsage::busyAndIdleProcesses()
{
    // At the highest priority (where allowed) the spinner gets most of a
    // core even on a busy machine.
    QProcess busy;
    busy.start(QStringLiteral("/usr/bin/nice"), {QStringLiteral("-n"), QStringLiteral("-20"), QStringLiteral("/bin/sh"),
                                                 QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    QProcess idle;
    idle.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    QVERIFY(busy.waitForStarted() && idle.waitForStarted());

    // A spinning shell shows its current use, not an average since its start.
    const auto busyUse = ProcessCpuUsage::sample(busy.processId(), 500ms);
    QVERIFY(busyUse);
    QVERIFY2(*busyUse > 10.0, qPrintable(QString::number(*busyUse)));
    const auto idleUse = ProcessCpuUsage::sample(idle.processId(), 300ms);
    QVERIFY(idleUse);
    QVERIFY2(*idleUse < 2.0, qPrintable(QString::number(*idleUse)));

    // Both processes are killed and waited for, so neither outlives the test.
    busy.kill();
    idle.kill();
    busy.waitForFinished();
    idle.waitForFinished();
}

void TestProcessCpuUsage::missingProcessGivesNothing_data()
{
    QTest::addColumn<qint64>("pid");
    // Pid zero, a negative pid and one above any pid in use must each give nothing, even with a 10
    // ms window.
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-5);
    QTest::newRow("beyond pid_max") << qint64(99999999);
}

void TestProcessCpuUsage::missingProcessGivesNothing()
{
    QFETCH(qint64, pid);
    QVERIFY(!ProcessCpuUsage::sample(pid, 10ms));
}

ZORLA_TEST(TestProcessCpuUsage)
#include "tst_ProcessCpuUsage.moc"
