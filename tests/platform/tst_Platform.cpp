/*
 * Tests the platform layer on a fresh TestEnvironment for each case. It checks where the config
 * and runtime directories go and that both get mode 0700. It checks that AppSettings stores typed
 * values with defaults and logs a failed save. writeJSONFile must write sorted, pretty-printed
 * JSON at mode 0600, replace a file only when the whole write succeeds, and log its failures. The
 * last test starts the real program on a private network and expects its banner on stderr and a
 * clean exit on SIGTERM. modeOf reads a path's permission bits for these checks.
 */
#include "common/ProgramUnderTest.h"
#include "app/JsonFileWriter.h"
#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "common/TestEnvironment.h"
#include "platform/AppSettings.h"
#include "platform/ConfigPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

class TestPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void configDirectoryFollowsXdg();
    void configDirectoryIsPrivate();
    void settingsRoundTripWithDefaults();
    void settingsFailureIsLogged();
    void writeJSONFileIsSortedPrivateAndAtomic_data();
    void writeJSONFileIsSortedPrivateAndAtomic();
    void writeJSONFileReportsFailure();
    void writeJSONFileKeepsOldFileWhenWriteFailsPartWay();
    void programPrintsBannerAndExitsOnSigterm();
};

// Gives the permission bits (st_mode & 0777), or -1 when stat fails. A missing path therefore
// fails any comparison with 0700 or 0600.
static int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

void TestPlatform::configDirectoryFollowsXdg()
{
    TestEnvironment env;
    // While the environment's XDG value is set, the program's directory is the one the environment
    // expects.
    QCOMPARE(ConfigPaths::configDirectory(), env.configDirectory());
    qunsetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset, the directory falls back to .config under the environment's
    // root, which the test thereby uses as home.
    QCOMPARE(ConfigPaths::configDirectory(), env.root() + QStringLiteral("/.config/ZorlaDaziv"));
    // A relative XDG value is ignored, as the base-directory rules require.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    QCOMPARE(ConfigPaths::configDirectory(), env.root() + QStringLiteral("/.config/ZorlaDaziv"));
}

void TestPlatform::configDirectoryIsPrivate()
{
    TestEnvironment env;
    // The directory is created private, 0700, whatever the process umask.
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    QCOMPARE(modeOf(env.configDirectory()), 0700);
    // The runtime directory is also inside the test root and private, so no test touches the
    // user's real one.
    const QString run = ConfigPaths::runtimeDirectory();
    QVERIFY(run.startsWith(env.root()));
    QCOMPARE(modeOf(run), 0700);
}

void TestPlatform::settingsRoundTripWithDefaults()
{
    TestEnvironment env;
    // Before anything is saved, the reads return the defaults given at each call.
    QCOMPARE(AppSettings::intValue(QStringLiteral("zorlaAPI.port"), 19877), 19877);
    QCOMPARE(AppSettings::boolValue(QStringLiteral("zorlaAPI.manageEnabled"), false), false);
    AppSettings::setValue(QStringLiteral("zorlaAPI.port"), 20001);
    AppSettings::setValue(QStringLiteral("zorlaAPI.manageEnabled"), true);
    AppSettings::setValue(QStringLiteral("appLanguage"), QStringLiteral("de"));
    QCOMPARE(AppSettings::intValue(QStringLiteral("zorlaAPI.port"), 19877), 20001);
    QCOMPARE(AppSettings::boolValue(QStringLiteral("zorlaAPI.manageEnabled"), false), true);
    QCOMPARE(AppSettings::stringValue(QStringLiteral("appLanguage")), QStringLiteral("de"));
    // The settings file created by these writes is readable by its owner only.
    QCOMPARE(modeOf(env.configDirectory() + QStringLiteral("/settings.ini")), 0600);
    // A value that is not a number falls back to the default.
    AppSettings::setValue(QStringLiteral("zorlaAPI.port"), QStringLiteral("abc"));
    QCOMPARE(AppSettings::intValue(QStringLiteral("zorlaAPI.port"), 19877), 19877);
}

void TestPlatform::settingsFailureIsLogged()
{
    TestEnvironment env;
    // A regular file where the folder should be: no writer gets past it, root included.
    QDir().mkpath(env.path("config"));
    QFile blocker(env.configDirectory());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Only stderr written during setValue is captured. The message must open with the app's error
    // prefix and the file name.
    FdCapture capture(STDERR_FILENO);
    AppSettings::setValue(QStringLiteral("zorlaAPI.port"), 20001);
    const QString err = capture.text();
    QVERIFY2(err.startsWith(QStringLiteral("[App] ❌ Failed to save settings file=settings.ini")), qPrintable(err));
}

namespace {
// toJson inserts "order" before "name". The written file must still show "name" first, which shows
// the keys come out in alphabetical order.
struct Item {
    QString name;
    int order;
    QJsonObject toJson() const { return {{QStringLiteral("order"), order}, {QStringLiteral("name"), name}}; }
};
} // namespace

void TestPlatform::writeJSONFileIsSortedPrivateAndAtomic_data()
{
    // The existing modes differ, so each row shows that the old mode is not carried over to the
    // new file.
    QTest::addColumn<int>("oldMode"); // -1: no file before
    QTest::newRow("new file") << -1;
    QTest::newRow("existing 0644") << 0644;
    QTest::newRow("existing 0666") << 0666;
    QTest::newRow("existing 0755") << 0755;
}

void TestPlatform::writeJSONFileIsSortedPrivateAndAtomic()
{
    QFETCH(int, oldMode);
    TestEnvironment env;
    const QString path = env.path("out") + QStringLiteral("/items.json");
    // A file with a loose mode is put in place beforehand. The writer must still leave 0600 after
    // replacing it.
    if (oldMode >= 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[{\"name\": \"old\"}]");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
    }
    // Without a umask a new file would be world-readable unless the writer sets the mode.
    const mode_t savedMask = ::umask(0);
    // The items go in as b then a. The array keeps that order (b first), so only the keys inside
    // each object are sorted.
    const bool written = writeJSONFile(QList<Item>{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 0}}, path);
    ::umask(savedMask);
    QVERIFY(written);
    QCOMPARE(modeOf(path), 0600);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains('\n')); // pretty-printed
    // "name" appears before "order" in the bytes, although toJson inserted them the other way
    // round.
    QVERIFY(bytes.indexOf("\"name\"") < bytes.indexOf("\"order\""));
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    QCOMPARE(array.size(), 2);
    QCOMPARE(array.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("b"));
}

void TestPlatform::writeJSONFileReportsFailure()
{
    TestEnvironment env;
    // A path below a regular file cannot be written by anyone.
    const QString blocker = env.path("out") + QStringLiteral("/blocker");
    // A regular file is made here, so the path under it cannot be created, whatever the user's
    // rights.
    QFile(blocker).open(QIODevice::WriteOnly);
    FdCapture capture(STDERR_FILENO);
    QVERIFY(!writeJSONFile(QList<Item>{{QStringLiteral("x"), 0}}, blocker + QStringLiteral("/items.json")));
    const QString err = capture.text();
    // The log line carries the prefix, the file's base name only (file=items.json) and an error=
    // field.
    QVERIFY2(err.startsWith(QStringLiteral("[App] ❌ ")) && err.contains(QStringLiteral(" file=items.json"))
                 && err.contains(QStringLiteral(" error=")),
             qPrintable(err));

    const QString dir = env.path("readonly");
    const QString path = dir + QStringLiteral("/items.json");
    // A first successful write leaves "old" in place, so the failed second write can be checked
    // against it.
    QVERIFY(writeJSONFile(QList<Item>{{QStringLiteral("old"), 0}}, path));
    // Without write permission on the folder, no new file can be made in it for an atomic replace.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    // Writable again however the test ends, so the temporary folder can go.
    const auto restore = qScopeGuard([&dir] {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // A user whose rights ignore folder modes could still write there, so the test cannot fail the
    // write and skips.
    if (::access(QFile::encodeName(dir).constData(), W_OK) == 0)
        QSKIP("running with rights that ignore folder modes");
    QVERIFY(!writeJSONFile(QList<Item>{{QStringLiteral("new"), 0}}, path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The failed write left the earlier content whole.
    QVERIFY(file.readAll().contains("old"));
}

void TestPlatform::writeJSONFileKeepsOldFileWhenWriteFailsPartWay()
{
    TestEnvironment env;
    const QString dir = env.path("out");
    const QString path = dir + QStringLiteral("/items.json");
    QVERIFY(writeJSONFile(QList<Item>{{QStringLiteral("old"), 0}}, path));
    QList<Item> many;
    // 200 items with 100-character names come to well over the 4096-byte limit set below, so the
    // write must run into it.
    for (int i = 0; i < 200; ++i)
        many.append({QString(100, QLatin1Char('x')), i});

    // A file-size limit makes the write fail part-way whatever the rights of
    // the user, so this also runs as root, where folder modes are ignored.
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered and the hard limit stays as it was, so the saved limit can be
    // set back.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. Ignored, writing past the limit fails with an error
    // that writeJSONFile can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = writeJSONFile(many, path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray kept = QJsonDocument::fromJson(file.readAll()).array();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("old"));
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("items.json")});
}

void TestPlatform::programPrintsBannerAndExitsOnSigterm()
{
    // The whole program runs where only loopback is.
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    TestEnvironment env;
    QProcess program;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program start without a display.
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(pe);
    // The binary's path comes from the ZORLA_BINARY environment variable.
    program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
    QVERIFY(program.waitForStarted());
    QByteArray err;
    // Each poll appends what has arrived, because reading consumes it. The banner can arrive over
    // several reads before the match.
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("[App] === Zorla Varuv v"), 20000);
    QVERIFY(err.contains(" build "));
    QVERIFY(program.state() == QProcess::Running);
    // A process ended by an unhandled SIGTERM gives CrashExit. NormalExit with code 0 shows the
    // program caught the signal and shut down itself.
    program.terminate(); // SIGTERM
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

ZORLA_TEST(TestPlatform)
#include "tst_Platform.moc"
