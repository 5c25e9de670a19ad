#include "common/TestMain.h"
#include "platform/DetachedLaunch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Programs started to live on by themselves, here a shell that writes down
// how it was started: its folder, its arguments and the signals it ignores.
class TestDetachedLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void start_data();
    void start();
};

namespace {

// Writes the record whole, so a reader never sees half of it.
const char *const recorder = "out=$1; shift; "
                             "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; grep '^SigIgn:' /proc/$$/status; } "
                             "> \"$out.part\" && mv \"$out.part\" \"$out\"";

// Whether the mask of a "SigIgn:" line has the signal's bit.
bool ignores(const QString &line, int signal)
{
    bool ok = false;
    const qulonglong mask = line.section(QLatin1Char(':'), 1).trimmed().toULongLong(&ok, 16);
    return !ok || (mask >> (signal - 1)) & 1;
}

} // namespace

void TestDetachedLaunch::start_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder"); // below the test's folder; "" for the current one
    QTest::addColumn<bool>("started");
    QTest::newRow("arguments as they are") << "/bin/sh" << QStringList{"a b", "$HOME", ";true", "-x"} << "" << true;
    QTest::newRow("in its folder") << "/bin/sh" << QStringList{} << "work" << true;
    QTest::newRow("no such program") << "/nonexistent/zorla-program" << QStringList{} << "" << false;
    QTest::newRow("no such folder") << "/bin/sh" << QStringList{} << "missing" << false;
}

void TestDetachedLaunch::start()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(bool, started);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("record"));
    const QString workingDirectory = folder.isEmpty() ? QString() : dir.filePath(folder);
    if (folder == QLatin1String("work"))
        QVERIFY(QDir().mkpath(workingDirectory));
    // As the program does: a broken pipe is an error to it, not its end.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const bool result = DetachedLaunch::start(
        program, QStringList{QStringLiteral("-c"), QLatin1String(recorder), QStringLiteral("sh"), record} + arguments,
        workingDirectory);
    std::signal(SIGPIPE, previous);
    QCOMPARE(result, started);
    if (!started) {
        QTest::qWait(200);
        QVERIFY(!QFile::exists(record));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), arguments.size() + 2);
    QCOMPARE(lines.takeFirst(), folder.isEmpty() ? QDir::currentPath() : QDir(workingDirectory).canonicalPath());
    const QString ignored = lines.takeLast();
    QVERIFY2(!ignores(ignored, SIGPIPE), qPrintable(ignored));
    QCOMPARE(lines, arguments);
}

ZORLA_TEST(TestDetachedLaunch)
#include "tst_DetachedLaunch.moc"
