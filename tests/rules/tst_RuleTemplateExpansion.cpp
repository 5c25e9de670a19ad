/*
 * Checks how TemplateExpansion turns rule text with $-placeholders into text. It covers two paths:
 * plain display text, and shell commands whose values reach the shell only through environment
 * variables. The values() helper supplies one fixed set of port, service, directory and log line,
 * and each row changes only the captures, the pid or the log line. The shell rows compare the
 * produced command text. The last test runs commands under /bin/sh and /bin/bash to prove that
 * hostile log lines are printed and never executed.
 */
#include "common/TestMain.h"
#include "rules/TemplateExpansion.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every row shares port 3000, service "api" and directory "~/src/api", so the expected strings
// below can spell these values out.
TemplateValues values(QStringList captures = {}, std::optional<qint32> pid = std::nullopt,
                      QString logLine = QStringLiteral("the line"))
{
    return TemplateValues{3000, QStringLiteral("api"), QStringLiteral("~/src/api"), std::move(logLine), pid,
                          std::move(captures)};
}

} // namespace

class TestRuleTemplateExpansion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void display_data();
    void display();
    void shellText_data();
    void shellText();
    void shellNeverRunsValues_data();
    void shellNeverRunsValues();
};

void TestRuleTemplateExpansion::display_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QStringList>("captures");
    QTest::addColumn<std::optional<qint32>>("pid");
    QTest::addColumn<std::optional<QString>>("expected");
    const auto some = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
    const std::optional<qint32> noPid;

    // An absent text gives an absent result, while an empty text gives an empty string, so the
    // optional keeps the two cases apart.
    QTest::newRow("absent") << std::optional<QString>() << QStringList() << noPid << std::optional<QString>();
    QTest::newRow("empty") << some("") << QStringList() << noPid << some("");
    QTest::newRow("service and port") << some("$SERVICE on $PORT") << QStringList() << noPid << some("api on 3000");
    QTest::newRow("dir as stored") << some("cd $DIR") << QStringList() << noPid << some("cd ~/src/api");
    // With no pid set, $PID is left as written rather than replaced by an empty string.
    QTest::newRow("pid absent stays") << some("kill $PID") << QStringList() << noPid << some("kill $PID");
    QTest::newRow("pid") << some("kill $PID") << QStringList() << std::optional<qint32>(42) << some("kill 42");
    // Only one digit after $ is read as a capture index: "$10" becomes capture 1 ("a") followed by
    // a literal "0", even when ten captures exist.
    QTest::newRow("$10 with one capture") << some("$10") << QStringList{"a"} << noPid << some("a0");
    QTest::newRow("$10 with ten captures") << some("$10")
                                           << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << noPid
                                           << some("a0");
    // An index past the end of the capture list leaves its placeholder untouched; $0 in the next
    // row is treated the same way.
    QTest::newRow("capture beyond the list") << some("$1 $2") << QStringList{"a"} << noPid << some("a $2");
    QTest::newRow("$0 is no capture") << some("$0") << QStringList{"a"} << noPid << some("$0");
    // Names match as prefixes: "$PORTAL" becomes "3000" plus "AL". In "$$PORT" the first $ stays
    // and the second expands, and a lone trailing $ is kept.
    QTest::newRow("longer names") << some("$PORTAL $$PORT $") << QStringList() << noPid << some("3000AL $3000 $");
    // Expansion is a single pass: the log line "$1 $PORT" is inserted as it is and is not expanded
    // again.
    QTest::newRow("inserted values stay") << some("$LOG_LINE") << QStringList{"a"} << noPid << some("$1 $PORT");
}

void TestRuleTemplateExpansion::display()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(QStringList, captures);
    QFETCH(std::optional<qint32>, pid);
    QFETCH(std::optional<QString>, expected);
    // Only that one row needs a log line that itself contains placeholders; all other rows keep
    // the default line.
    const QString line = QTest::currentDataTag() == QLatin1String("inserted values stay") ? QStringLiteral("$1 $PORT")
                                                                                         : QStringLiteral("the line");
    QCOMPARE(TemplateExpansion::expand(text, values(captures, pid, line)), expected);
}

void TestRuleTemplateExpansion::shellText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each known placeholder becomes a double-quoted reference to the variable ZD_ plus its name,
    // so the value itself never appears in the command text.
    QTest::newRow("bare") << "echo $LOG_LINE" << "echo \"${ZD_LOG_LINE}\"";
    QTest::newRow("in double quotes") << "echo \"line: $LOG_LINE.\"" << "echo \"line: ${ZD_LOG_LINE}.\"";
    // A reference cannot expand inside single quotes, so the quote is closed, the reference added
    // in double quotes, and an empty quoted part reopens and closes it: 'line: ' "${ZD_1}" ''.
    QTest::newRow("in single quotes") << "echo 'line: $1'" << "echo 'line: '\"${ZD_1}\"''";
    QTest::newRow("escaped dollar stays") << "echo \\$PORT" << "echo \\$PORT";
    // An escaped double quote does not start a quoted section, so the $PORT after it still gets
    // its own quotes.
    QTest::newRow("escaped quote") << "echo \\\"$PORT" << "echo \\\"\"${ZD_PORT}\"";
    // $HOME is not a template name, and $PID has no value in this row, so both are passed on for
    // the shell to handle.
    QTest::newRow("unknown names stay") << "echo $HOME $PID" << "echo $HOME $PID";
}

void TestRuleTemplateExpansion::shellText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const TemplateExpansion::ShellCommand command = TemplateExpansion::expandForShell(text, values({"a"}));
    QCOMPARE(command.text, expected);
}

void TestRuleTemplateExpansion::shellNeverRunsValues_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("output");
    // Each of these lines would run a command or expand something if the shell parsed it as code.
    // The last one checks that a glob, a backslash and a ZD_ name inside a value stay literal.
    const QStringList hostile{QStringLiteral("x; touch pwned"), QStringLiteral("$(touch pwned)"),
                              QStringLiteral("`touch pwned`"), QStringLiteral("\"; touch pwned; \""),
                              QStringLiteral("'; touch pwned; '"), QStringLiteral("* \\ $ZD_PORT")};
    for (const QString &line : hostile) {
        // printf %s prints its argument once, so the output must equal the line exactly, or
        // wrapped in <>, in each of the three quoting contexts.
        QTest::addRow("bare %s", qPrintable(line)) << "printf %s $LOG_LINE" << line << line;
        QTest::addRow("double %s", qPrintable(line)) << "printf %s \"<$LOG_LINE>\"" << line << "<" + line + ">";
        QTest::addRow("single %s", qPrintable(line)) << "printf %s '<$LOG_LINE>'" << line << "<" + line + ">";
    }
}

void TestRuleTemplateExpansion::shellNeverRunsValues()
{
    QFETCH(QString, command);
    QFETCH(QString, line);
    QFETCH(QString, output);
    // An empty temporary directory is the working directory, so any file found there afterwards
    // shows that part of a value was run.
    QTemporaryDir dir;
    const TemplateExpansion::ShellCommand shell = TemplateExpansion::expandForShell(command, values({}, {}, line));
    // The same command text must behave the same way under both shells.
    for (const char *program : {"/bin/sh", "/bin/bash"}) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // The ZD_ variables are added on top of the system environment; without them every
        // reference would expand to an empty string.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = shell.environment.cbegin(); it != shell.environment.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.start(QString::fromLatin1(program), {QStringLiteral("-c"), shell.text});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), output);
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

ZORLA_TEST(TestRuleTemplateExpansion)
#include "tst_RuleTemplateExpansion.moc"
