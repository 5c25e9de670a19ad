#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/MailHandoff.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <optional>

// Handing a message to the mail program: the URL's encoding, and which
// handler counts as having taken it (real scripts standing in for them).
class TestMailHandoff : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void urlEncodesEverythingButTheUnreserved_data();
    void urlEncodesEverythingButTheUnreserved();
    void aHandlerStillRunningHasTakenIt();

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_bin;
};

void TestMailHandoff::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_bin = m_env->path("bin");
}

void TestMailHandoff::cleanup()
{
    m_env.reset();
}

void TestMailHandoff::urlEncodesEverythingButTheUnreserved_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("url");
    QTest::newRow("plain") << "help@example.com" << "Hi" << "a-b_c.d~e"
                           << "mailto:help@example.com?subject=Hi&body=a-b_c.d~e";
    QTest::newRow("query characters and breaks")
        << "a+b@example.com" << "[Bug] v1.0" << "x=1&y=2?#%+ /\n\"'"
        << "mailto:a%2Bb@example.com?subject=%5BBug%5D%20v1.0&body=x%3D1%26y%3D2%3F%23%25%2B%20%2F%0A%22%27";
    QTest::newRow("outside ASCII as UTF-8 bytes") << "h@x" << "Zoë" << "— 😀"
                                                  << "mailto:h@x?subject=Zo%C3%AB&body=%E2%80%94%20%F0%9F%98%80";
    QTest::newRow("no address") << "" << "s" << "b" << "";
    QTest::newRow("no at sign") << "help.example.com" << "s" << "b" << "";
}

void TestMailHandoff::urlEncodesEverythingButTheUnreserved()
{
    QFETCH(QString, address);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, url);
    const std::optional<QString> made = MailHandoff::mailtoURL(address, subject, body);
    QCOMPARE(made.value_or(QString()), url);
    QCOMPARE(made.has_value(), !url.isEmpty());
}

void TestMailHandoff::aHandlerStillRunningHasTakenIt()
{
    // A mail program kept in the foreground: it has the message and runs
    // until we end it here.
    const QString pidFile = m_env->root() + QStringLiteral("/pid");
    QFile script(m_bin + QStringLiteral("/xdg-email"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 600\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    std::optional<bool> taken;
    QObject context;
    MailHandoff::open(QStringLiteral("mailto:h@x?subject=s&body=b"), &context, [&](bool ok) { taken = ok; },
                      std::chrono::milliseconds(200));
    QTRY_VERIFY_WITH_TIMEOUT(taken.has_value(), 30000);
    QVERIFY(*taken);
    QFile pid(pidFile);
    QTRY_VERIFY_WITH_TIMEOUT(pid.exists() && pid.size() > 0, 30000);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    const pid_t started = pid_t(pid.readAll().trimmed().toInt());
    QVERIFY(started > 0);
    // Still running: nothing ended it when it counted as taken.
    QCOMPARE(::kill(started, 0), 0);
    ::kill(started, SIGTERM);
    // The hand-off reaps its handler and then lets go of it: a zombie still
    // answers kill(0), so once it does not, the handler has been reaped.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(started, 0) != 0, 30000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The stand-ins come first on PATH, then the system's tools (sleep).
ZORLA_TEST_WITH(TestMailHandoff, {"PATH", QStringLiteral("{home}/bin:/usr/bin:/bin")})
#include "tst_MailHandoff.moc"
