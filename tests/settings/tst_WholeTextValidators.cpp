/*
 * Runs each text check the settings code uses on a text it accepts, then on the same text with a
 * trailing LF or CR, and expects the longer text to be refused or changed. The data function
 * crosses every listed validator with both line endings, so each row carries the accepted text
 * plus one ending. The test function chops that character back off to get the plain form, then
 * picks the matching checks by the validator's name.
 */
#include "common/TestMain.h"
#include "platform/HostSyntax.h"
#include "platform/SshCommandLine.h"
#include "settings/remote/PortText.h"
#include "settings/remote/SshSetupHelp.h"
#include "settings/services/StartCommand.h"

#include <QTest>

// Every check that decides whether a text is safe to use as it is looks at
// the whole text: a line ending after an accepted word is not accepted with it.
class TestWholeTextValidators : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineEndingsAreNotAccepted_data();
    void lineEndingsAreNotAccepted();
};

void TestWholeTextValidators::lineEndingsAreNotAccepted_data()
{
    // The name picks the branch in lineEndingsAreNotAccepted; a name with no branch there fails
    // its row.
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QString>("accepted"); // a text the validator takes as it is
    const QList<QPair<const char *, const char *>> validators = {
        {"ssh user", "ana"},
        {"ssh host", "build.example.org"},
        {"ssh host, IPv4", "192.168.1.20"},
        {"ssh host, IPv6 scope", "fe80::1%eth0"},
        {"host ascii form", "build.example.org"},
        {"start command shell word", "./run.sh"},
        {"setup command shell word", "ana"},
        {"port text", "5901"},
    };
    // Eight validators times two endings give sixteen rows, for example "port text, CR" with the
    // text "5901\r".
    for (const auto &[name, text] : validators) {
        for (const auto &[ending, label] : {QPair<const char *, const char *>{"\n", "LF"}, {"\r", "CR"}})
            QTest::addRow("%s, %s", name, label) << QString::fromLatin1(name) << QString::fromLatin1(text) + QLatin1String(ending);
    }
}

void TestWholeTextValidators::lineEndingsAreNotAccepted()
{
    QFETCH(QString, validator);
    QFETCH(QString, accepted); // with the line ending
    // chopped(1) drops the single ending added by the data function, so "5901\n" becomes "5901".
    const QString plain = accepted.chopped(1);
    if (validator == QLatin1String("ssh user")) {
        QVERIFY(SshCommandLine::isValidUser(plain));
        QVERIFY(!SshCommandLine::isValidUser(accepted));
        QVERIFY(!SshCommandLine::destination(QStringLiteral("h.example"), accepted));
    } else if (validator.startsWith(QLatin1String("ssh host"))) {
        QVERIFY(SshCommandLine::isValidHost(plain));
        QVERIFY(!SshCommandLine::isValidHost(accepted));
        QVERIFY(!HostSyntax::problem(accepted).isEmpty());
    } else if (validator == QLatin1String("host ascii form")) {
        QCOMPARE(HostSyntax::asciiForm(plain), plain);
        QCOMPARE(HostSyntax::asciiForm(accepted), QString());
    } else if (validator == QLatin1String("start command shell word")) {
        QCOMPARE(StartCommand::shellWord(plain), plain);
        // A text that cannot pass as a bare word comes back wrapped in single quotes, line ending
        // inside, rather than as it is.
        QCOMPARE(StartCommand::shellWord(accepted), u'\'' + accepted + u'\'');
    } else if (validator == QLatin1String("setup command shell word")) {
        QCOMPARE(SshSetupHelp::command(QStringLiteral("h.example"), plain).text, QStringLiteral("ssh-copy-id ana@h.example"));
        const SshSetupHelp::Command command = SshSetupHelp::command(QStringLiteral("h.example"), accepted);
        // With an unusable user the command is marked as an example, and the bad text does not
        // appear in it.
        QVERIFY(command.example);
        QVERIFY(!command.text.contains(accepted));
    } else if (validator == QLatin1String("port text")) {
        QCOMPARE(PortText::parse(plain), quint16(5901));
        // A port text with an ending gives the fallback value, not 5901.
        QCOMPARE(PortText::parse(accepted), PortText::fallback);
    } else {
        QFAIL("unknown validator");
    }
}

ZORLA_TEST(TestWholeTextValidators)
#include "tst_WholeTextValidators.moc"
