#include "common/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace TestMain {

QMap<QString, Class> &registry()
{
    static QMap<QString, Class> classes;
    return classes;
}

namespace {

// Set before any thread runs, read afterwards.
QString &processFolder()
{
    static QString path;
    return path;
}

QString &currentClass()
{
    static QString name;
    return name;
}

// The variables a process started by runsWith sets, and whether this is one.
constexpr char childVariables[] = "ZORLA_TEST_FUNCTION_VARIABLES";

QByteArray encoded(const Variables &variables)
{
    QJsonArray list;
    for (const Variable &variable : variables)
        list.append(QJsonArray{QString::fromLatin1(variable.name),
                               variable.value ? QJsonValue(*variable.value) : QJsonValue(QJsonValue::Null)});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

Variables decoded(const QByteArray &text)
{
    Variables variables;
    for (const QJsonValue &item : QJsonDocument::fromJson(text).array()) {
        const QJsonArray pair = item.toArray();
        variables.append({pair.at(0).toString().toLatin1(),
                          pair.at(1).isNull() ? std::nullopt : std::optional<QString>(pair.at(1).toString())});
    }
    return variables;
}

void set(const QByteArray &name, const std::optional<QString> &value)
{
    if (!value) {
        ::unsetenv(name.constData());
        return;
    }
    QString text = *value;
    text.replace(QLatin1String("{home}"), home());
    text.replace(QLatin1String("{dir}"), folder());
    text.replace(QLatin1String("{was}"), qEnvironmentVariable(name.constData()));
    ::setenv(name.constData(), QFile::encodeName(text).constData(), 1);
}

pid_t &folderOwner()
{
    static pid_t pid = 0;
    return pid;
}

// Only by the process that made it: a child forked without a new program
// that leaves by exit() must not take it away.
void removeFolder()
{
    if (!processFolder().isEmpty() && folderOwner() == ::getpid())
        QDir(processFolder()).removeRecursively();
}

} // namespace

Environment::Environment(int argc, char **argv)
{
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray made = base + "/zorla-test-XXXXXX";
    if (!::mkdtemp(made.data()) || !QDir().mkpath(QFile::decodeName(made) + QStringLiteral("/home"))) {
        std::fprintf(stderr, "cannot make the tests' folder in %s\n", base.constData());
        std::exit(1);
    }
    processFolder() = QFile::decodeName(made);
    folderOwner() = ::getpid();
    // Also when a test ends the process with exit().
    std::atexit(removeFolder);
    for (const char *name : {"config", "run", "data", "state"})
        QDir().mkpath(home() + QLatin1Char('/') + QLatin1String(name));
    // Nothing a test makes reaches the desktop of whoever runs it (its
    // portals, its notification server): the session bus is one nobody
    // listens on unless a test starts it, as in CI. Pointing it there,
    // rather than unsetting it, keeps libdbus from finding the session's bus
    // in XDG_RUNTIME_DIR.
    const Variables isolated{
        {"HOME", QStringLiteral("{home}")},
        {"XDG_CONFIG_HOME", QStringLiteral("{home}/config")},
        {"XDG_RUNTIME_DIR", QStringLiteral("{home}/run")},
        {"XDG_DATA_HOME", QStringLiteral("{home}/data")},
        {"XDG_STATE_HOME", QStringLiteral("{home}/state")},
        {"XDG_CACHE_HOME", QStringLiteral("{home}/.cache")},
        {"DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path={dir}/session-bus")},
    };
    for (const Variable &variable : isolated)
        set(variable.name, variable.value);
    if (argc > 1)
        for (const Variable &variable : registry().value(QString::fromLocal8Bit(argv[1])).variables)
            set(variable.name, variable.value);
    for (const Variable &variable : decoded(qgetenv(childVariables)))
        set(variable.name, variable.value);
}

Environment::~Environment()
{
    removeFolder();
}

QString home()
{
    return processFolder() + QStringLiteral("/home");
}

QString folder()
{
    return processFolder();
}

bool inItsOwnProcess()
{
    return qEnvironmentVariableIsSet(childVariables);
}

bool runsWith(const Variables &variables)
{
    if (inItsOwnProcess())
        return true;
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLocal8Bit(tag);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariables), QString::fromUtf8(encoded(variables)));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {currentClass(), function});
    child.waitForFinished(-1);
    const QByteArray output = child.readAll();
    const int status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    if (status == 0)
        return false;
    std::fprintf(stdout, "--- %s in a process of its own ---\n%s--- end of its output ---\n", qPrintable(function),
                 output.constData());
    std::fflush(stdout);
    const QByteArray why = "in a process of its own with its variables: see its output above";
    if (status == skippedExitCode)
        QTest::qSkip(("skipped " + why).constData(), __FILE__, __LINE__);
    else
        QTest::qFail(("failed " + why).constData(), __FILE__, __LINE__);
    return false;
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

namespace {

// Each class in a process of its own, with the variables it names.
int runEachClass(const QStringList &arguments)
{
    bool failed = false, skipped = false;
    for (const QString &name : registry().keys()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList{name} + arguments.mid(1));
        child.waitForFinished(-1);
        const int status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        failed = failed || (status != 0 && status != skippedExitCode);
        skipped = skipped || status == skippedExitCode;
    }
    return failed ? 1 : skipped ? skippedExitCode : 0;
}

} // namespace

namespace {

// "Class:part/parts": the class, and which of its parts to run.
struct Part {
    QString className;
    int part = 1;
    int parts = 1;
};

std::optional<Part> partNamed(const QString &argument)
{
    static const QRegularExpression form(QStringLiteral("^(\\w+):(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch match = form.match(argument);
    if (!match.hasMatch())
        return Part{argument};
    const Part part{match.captured(1), match.captured(2).toInt(), match.captured(3).toInt()};
    if (part.parts < 1 || part.part < 1 || part.part > part.parts)
        return std::nullopt;
    return part;
}

// The test functions of `test` in the order declared (QtTest's: private
// slots without arguments, but for the ones it calls around them).
QStringList testFunctions(const QObject &test)
{
    static const QStringList around{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                    QStringLiteral("init"), QStringLiteral("cleanup")};
    QStringList functions;
    const QMetaObject *meta = test.metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
            && method.parameterCount() == 0 && !name.endsWith(QLatin1String("_data")) && !around.contains(name))
            functions.append(name);
    }
    return functions;
}

} // namespace

int run(QStringList arguments)
{
    const auto &classes = registry();
    const std::optional<Part> part = arguments.size() < 2 ? std::nullopt : partNamed(arguments.at(1));
    if (!part || !classes.contains(part->className))
        return runEachClass(arguments);
    arguments.removeAt(1);
    const QString name = part->className;
    currentClass() = name;
    const QTemporaryDir logs;
    const QString logPath = logs.filePath(name + QStringLiteral(".txt"));
    bool logged = false;
    std::unique_ptr<QObject> test(classes.value(name).factory());
    // A class too long for one run of its own runs in parts, each with every
    // parts-th of its test functions: all of them run in one part or another.
    if (part->parts > 1) {
        const QStringList functions = testFunctions(*test);
        if (functions.size() < part->part) {
            std::fprintf(stdout, "%s has no part %d of %d\n", qPrintable(name), part->part, part->parts);
            return 1;
        }
        for (qsizetype i = part->part - 1; i < functions.size(); i += part->parts)
            arguments.append(functions.at(i));
    }
    const QStringList testArguments = logs.isValid() ? withSkipLog(arguments, logPath, &logged) : arguments;
    if (QTest::qExec(test.get(), testArguments) != 0)
        return 1;
    const QStringList skipped = logged ? skippedIn(logPath) : QStringList();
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
