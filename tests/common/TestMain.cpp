#include "common/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace TestMain {

QMap<QString, Factory> &registry()
{
    static QMap<QString, Factory> classes;
    return classes;
}

void isolateFromTheSession()
{
    // Nothing a test makes reaches the desktop of whoever runs it (its
    // portals, its notification server): the session bus is one that is not
    // there, as in CI. Tests that need a bus start their own. Pointing it
    // nowhere, rather than unsetting it, keeps libdbus from finding the
    // session's bus in XDG_RUNTIME_DIR.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus");
}

namespace {

// Reads QtTest's plain-text log for the test functions (or rows) skipped.
QStringList skippedIn(const QString &logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression skip(QStringLiteral("^SKIP\\s*: (.*)$"), QRegularExpression::MultilineOption);
    QStringList skipped;
    for (auto it = skip.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();)
        skipped.append(it.next().captured(1));
    return skipped;
}

// The arguments with a second log, plain text into `logPath`, beside what
// was asked; unchanged when the caller chose a single-output form of -o.
QStringList withSkipLog(QStringList arguments, const QString &logPath, bool *logged)
{
    bool outputAsked = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-o")) {
            if (i + 1 >= arguments.size() || !arguments.at(i + 1).contains(QLatin1Char(','))) {
                *logged = false;
                return arguments;
            }
            outputAsked = true;
        }
    }
    if (!outputAsked)
        arguments << QStringLiteral("-o") << QStringLiteral("-,txt");
    arguments << QStringLiteral("-o") << logPath + QStringLiteral(",txt");
    *logged = true;
    return arguments;
}

} // namespace

int run(QStringList arguments)
{
    const auto &classes = registry();
    QStringList names = classes.keys();
    if (arguments.size() > 1 && classes.contains(arguments.at(1))) {
        names = {arguments.at(1)};
        arguments.removeAt(1);
    }
    const QTemporaryDir logs;
    int failures = 0;
    QStringList skipped;
    for (const QString &name : names) {
        const QString logPath = logs.filePath(name + QStringLiteral(".txt"));
        bool logged = false;
        const QStringList testArguments = logs.isValid() ? withSkipLog(arguments, logPath, &logged) : arguments;
        std::unique_ptr<QObject> test(classes.value(name)());
        failures += QTest::qExec(test.get(), testArguments);
        if (logged)
            skipped += skippedIn(logPath);
    }
    if (failures != 0)
        return 1;
    if (skipped.isEmpty())
        return 0;
    // Not a pass: what did not run says why, and CTest reports the suite as
    // skipped (SKIP_RETURN_CODE).
    std::fprintf(stdout, "%lld test function(s) skipped, so the suite counts as skipped:\n", qlonglong(skipped.size()));
    for (const QString &line : std::as_const(skipped))
        std::fprintf(stdout, "  skipped: %s\n", qPrintable(line));
    std::fflush(stdout);
    return skippedExitCode;
}

} // namespace TestMain
