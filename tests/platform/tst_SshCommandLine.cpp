/*
 * Checks SshCommandLine's validation of hosts and users and the argument lists it builds. For each
 * host or user row, the isValid check and destination() must agree, and a refused value must leave
 * an error mentioning "not usable". The last test fixes the order of options, "--", destination
 * and command, and the options that both batch and shared lines carry.
 */
#include "common/TestMain.h"
#include "platform/SshCommandLine.h"

#include <QTest>

// The one set of checks every ssh command line goes through.
class TestSshCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hosts_data();
    void hosts();
    void users_data();
    void users();
    void destinationComesLastAfterTheOptions();
};

void TestSshCommandLine::hosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    // Accepted forms include IPv6 with a zone, underscores and a trailing root dot.
    QTest::newRow("IPv4") << "10.0.0.5" << true;
    QTest::newRow("IPv6") << "2001:db8::1" << true;
    QTest::newRow("IPv6 with zone") << "fe80::1%eth0" << true;
    QTest::newRow("name") << "Office.local" << true;
    QTest::newRow("underscore") << "my_host.lan" << true;
    QTest::newRow("rooted name") << "example.org." << true;
    QTest::newRow("empty") << "" << false;
    // A leading dash would let ssh read the host as an option.
    QTest::newRow("option") << "-oProxyCommand=touch /tmp/x" << false;
    QTest::newRow("blank") << "exa mple.com" << false;
    QTest::newRow("tab") << "host\t" << false;
    QTest::newRow("line feed") << "host\nother" << false;
    QTest::newRow("label ending in -") << "bad-.example" << false;
    QTest::newRow("user inside") << "ana@host" << false;
    // Shell metacharacters, blanks, control characters and a NUL are refused.
    QTest::newRow("semicolon") << "host;id" << false;
    QTest::newRow("substitution") << "$(id)" << false;
    QTest::newRow("backtick") << "`id`" << false;
    QTest::newRow("NUL inside") << QStringLiteral("host") + QChar(0) + QStringLiteral("x") << false;
}

void TestSshCommandLine::hosts()
{
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(SshCommandLine::isValidHost(host), valid);
    QString error;
    // Without a user, destination has a value exactly when the host is valid, and only a refusal
    // puts "not usable" into the error.
    QCOMPARE(SshCommandLine::destination(host, std::nullopt, &error).has_value(), valid);
    QCOMPARE(error.contains(QLatin1String("not usable")), !valid);
}

void TestSshCommandLine::users_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "deploy" << true;
    QTest::newRow("dots, digits, underscore, dash") << "ana.maria_1-x" << true;
    QTest::newRow("underscore first") << "_svc" << true;
    QTest::newRow("empty") << "" << false;
    // Users follow the same rules as hosts: no leading dash, whitespace or shell characters, and
    // no "@", which would split the destination.
    QTest::newRow("option") << "-l" << false;
    QTest::newRow("blank") << "ana maria" << false;
    QTest::newRow("line feed") << "ana\nroot" << false;
    QTest::newRow("at sign") << "ana@other" << false;
    QTest::newRow("semicolon") << "ana;id" << false;
}

void TestSshCommandLine::users()
{
    QFETCH(QString, user);
    QFETCH(bool, valid);
    QCOMPARE(SshCommandLine::isValidUser(user), valid);
    QString error;
    const std::optional<QString> target = SshCommandLine::destination(QStringLiteral("example.org"), user, &error);
    QCOMPARE(target.has_value(), valid);
    if (valid)
        QCOMPARE(*target, user + QStringLiteral("@example.org"));
    else
        QVERIFY(error.contains(QLatin1String("not usable")));
}

void TestSshCommandLine::destinationComesLastAfterTheOptions()
{
    const QStringList args = SshCommandLine::arguments(SshCommandLine::commandOptions(), QStringLiteral("ana@example.org"),
                                                       {QStringLiteral("uptime")});
    // The options come first; ssh's -n takes standard input from /dev/null.
    QCOMPARE(args.first(), QStringLiteral("-n"));
    // "--" ends ssh's option parsing, so the destination and command after it are never taken as
    // options.
    QCOMPARE(args.mid(args.size() - 3),
             (QStringList{QStringLiteral("--"), QStringLiteral("ana@example.org"), QStringLiteral("uptime")}));
    // There must be a single "--".
    QCOMPARE(args.count(QStringLiteral("--")), 1);
    // Every command line asks nothing of a user and gives up on a silent host.
    for (const QStringList &options : {SshCommandLine::batchOptions(), SshCommandLine::sharedOptions()}) {
        QVERIFY(options.contains(QStringLiteral("BatchMode=yes")));
        QVERIFY(options.contains(QStringLiteral("ConnectTimeout=5")));
        // accept-new records unknown host keys without asking, but still refuses a changed one.
        QVERIFY(options.contains(QStringLiteral("StrictHostKeyChecking=accept-new")));
    }
    // Shared lines reuse a master connection through the common control path.
    QVERIFY(SshCommandLine::sharedOptions().contains(QStringLiteral("ControlPath=") + SshCommandLine::controlPath()));
    // Batch options must not include ControlMaster=auto.
    QVERIFY(!SshCommandLine::batchOptions().contains(QStringLiteral("ControlMaster=auto")));
}

ZORLA_TEST(TestSshCommandLine)
#include "tst_SshCommandLine.moc"
