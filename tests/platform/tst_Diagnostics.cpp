/*
 * Checks that Diagnostics::log writes to stderr and that Diagnostics::console and consoleLines
 * write to stdout, each message as one line tagged "[Test] ". Control characters (line breaks, CR,
 * escape, C1 and DEL) become \xHH escapes, while backslashes stay as they are. FdCapture on each
 * descriptor collects what the calls wrote.
 */
#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "platform/Diagnostics.h"

#include <QTest>

class TestDiagnostics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linesAreOneLineEach_data();
    void linesAreOneLineEach();
};

void TestDiagnostics::linesAreOneLineEach_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "peer=Office ✅" << "peer=Office ✅";
    // Left unescaped, the line break would start a second line carrying its own tag, as "[App]
    // forged" shows.
    QTest::newRow("line break") << "name=a\n[App] forged" << "name=a\\x0A[App] forged";
    QTest::newRow("carriage return, escape") << "x\r\x1b[2Jy" << "x\\x0D\\x1B[2Jy";
    QTest::newRow("C1 and DEL") << QStringLiteral("a\u009b1m\x7f") << "a\\x9B1m\\x7F";
    // Patterns and paths keep their backslashes.
    QTest::newRow("backslash") << "rule=GET (\\S+)" << "rule=GET (\\S+)";
}

// Every way to print a line escapes the texts it carries.
void TestDiagnostics::linesAreOneLineEach()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    FdCapture err(STDERR_FILENO);
    Diagnostics::log(u"Test", message);
    QCOMPARE(err.text(), QStringLiteral("[Test] ") + written + QLatin1Char('\n'));
    FdCapture out(STDOUT_FILENO);
    Diagnostics::console(u"Test", message);
    Diagnostics::consoleLines(u"Test", {message, message});
    // Three lines: one from console and one for each of the two messages given to consoleLines.
    QCOMPARE(out.text(), (QStringLiteral("[Test] ") + written + QLatin1Char('\n')).repeated(3));
}

ZORLA_TEST(TestDiagnostics)
#include "tst_Diagnostics.moc"
