/*
 * Checks HostSyntax on names, IPv4 and IPv6 addresses (with or without a scope) and on texts that
 * must be refused. For each row, isValid must agree with whether an ASCII form is expected, and
 * asciiForm must give that form or an empty string. Every refused host must also get a non-empty
 * problem text.
 */
#include "common/TestMain.h"
#include "platform/HostSyntax.h"

#include <QTest>

class TestHostSyntax : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hosts_data();
    void hosts();
};

void TestHostSyntax::hosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("ascii");   // empty: refused
    QTest::newRow("name") << "Office.local" << "Office.local";
    QTest::newRow("name with underscore, trailing dot") << "my_host.lan." << "my_host.lan.";
    QTest::newRow("single label") << "mini" << "mini";
    // An internationalised label comes back in its xn-- form; the other accepted rows come back
    // unchanged.
    QTest::newRow("internationalised name") << "bücher.example" << "xn--bcher-kva.example";
    QTest::newRow("IPv4") << "192.168.1.20" << "192.168.1.20";
    QTest::newRow("IPv6") << "::1" << "::1";
    QTest::newRow("IPv6 with interface") << "fe80::1%eth0" << "fe80::1%eth0";
    QTest::newRow("IPv6 with numeric scope") << "fe80::1%3" << "fe80::1%3";
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:10.0.0.1" << "::ffff:10.0.0.1";

    // Every row from here on is refused: option-like, shell and blank texts, control characters,
    // malformed scopes and addresses, and texts with a user or a port.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("option") << "-oProxyCommand=x" << "";
    QTest::newRow("semicolon") << "host;touch x" << "";
    QTest::newRow("dollar") << "$(touch x)" << "";
    QTest::newRow("backticks") << "`id`" << "";
    QTest::newRow("blank") << "a b" << "";
    QTest::newRow("NUL") << QStringLiteral("127.0.0.1\u0000.evil") << "";
    QTest::newRow("line feed") << "office\n" << "";
    QTest::newRow("scope with shell text") << "fe80::1%$(touch x)" << "";
    QTest::newRow("scope with a blank") << "fe80::1%eth 0" << "";
    QTest::newRow("empty scope") << "fe80::1%" << "";
    // A scope of sixteen letters is refused as too long.
    QTest::newRow("scope too long") << "fe80::1%abcdefghijklmnop" << "";
    QTest::newRow("scope on IPv4") << "10.0.0.1%eth0" << "";
    QTest::newRow("brackets") << "[::1]" << "";
    QTest::newRow("IPv4 out of range") << "10.0.0.256" << "";
    // Only full dotted quads count as IPv4; the shortened and hexadecimal forms are refused rather
    // than read as addresses.
    QTest::newRow("short IPv4") << "127.1" << "";
    QTest::newRow("hexadecimal IPv4") << "0x7f.1" << "";
    QTest::newRow("label ending in -") << "bad-.example" << "";
    // A label of 64 letters is refused even though the rest of the name is well formed.
    QTest::newRow("label too long") << QString(64, QLatin1Char('a')) + QStringLiteral(".example") << "";
    QTest::newRow("user part") << "ana@office" << "";
    QTest::newRow("port") << "office:5900" << "";
}

void TestHostSyntax::hosts()
{
    QFETCH(QString, host);
    QFETCH(QString, ascii);
    QCOMPARE(HostSyntax::isValid(host), !ascii.isEmpty());
    QCOMPARE(HostSyntax::asciiForm(host), ascii);
    // problem is checked only for refused hosts; what it gives for an accepted one is left open.
    if (ascii.isEmpty())
        QVERIFY(!HostSyntax::problem(host).isEmpty());
}

ZORLA_TEST(TestHostSyntax)
#include "tst_HostSyntax.moc"
