#include "common/FdCapture.h"
#include "common/FileMode.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "platform/ConfigPaths.h"
#include "state/ConfigStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

class TestConfigPaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void configDirectoryFollowsXdg();
    void configDirectoryIsPrivate();
    void noHomeIsRefused_data();
    void noHomeIsRefused();
    void runtimeFolderWithoutXdgRuntimeDir();
    void unsafeFallbackRuntimeFolderIsRefused();
};

void TestConfigPaths::configDirectoryFollowsXdg()
{
    TestEnvironment env;
    QCOMPARE(ConfigPaths::configDirectory(), env.configDirectory());
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(ConfigPaths::configDirectory(), env.root() + QStringLiteral("/.config/ZorlaDaziv"));
    // A relative XDG value is ignored, as the base-directory rules require.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    QCOMPARE(ConfigPaths::configDirectory(), env.root() + QStringLiteral("/.config/ZorlaDaziv"));
}

void TestConfigPaths::configDirectoryIsPrivate()
{
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    QCOMPARE(fileModeOf(env.configDirectory()), 0700);
    const QString run = ConfigPaths::runtimeDirectory();
    QVERIFY(run.startsWith(env.root()));
    QCOMPARE(fileModeOf(run), 0700);
}

void TestConfigPaths::noHomeIsRefused_data()
{
    QTest::addColumn<QByteArray>("home"); // empty: unset
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("relative") << QByteArray("home/user");
}

void TestConfigPaths::noHomeIsRefused()
{
    QFETCH(QByteArray, home);
    TestEnvironment env;
    qunsetenv("XDG_CONFIG_HOME");
    if (home.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", home);
    const bool rootConfigBefore = QFileInfo::exists(QStringLiteral("/.config/ZorlaDaziv"));

    QVERIFY(ConfigPaths::configDirectory().isEmpty());
    QVERIFY(ConfigPaths::settingsFilePath().isEmpty());
    QVERIFY(!ConfigPaths::configDirectoryError().isEmpty());
    QVERIFY(!ConfigPaths::ensureConfigDirectory());

    FdCapture capture(STDERR_FILENO);
    AppSettings::setValue(QStringLiteral("zorlaAPI.port"), 20001);
    QCOMPARE(AppSettings::intValue(QStringLiteral("zorlaAPI.port"), 19877), 19877);
    const ConfigStore store;
    QVERIFY(store.filePath(ConfigStore::servicesFile).isEmpty());
    QVERIFY(!store.save(store.load()));
    const QString err = capture.text();
    QVERIFY2(err.contains(QStringLiteral("[App] ❌ Failed to write settings file=settings.ini error=no configuration folder")),
             qPrintable(err));
    // Nothing landed in the root folder.
    QCOMPARE(QFileInfo::exists(QStringLiteral("/.config/ZorlaDaziv")), rootConfigBefore);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/services.json")));
}

void TestConfigPaths::runtimeFolderWithoutXdgRuntimeDir()
{
    TestEnvironment env;
    qunsetenv("XDG_RUNTIME_DIR");
    // Qt's fallback lies in the temporary folder, which the test points at its own.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", env.path("tmp").toUtf8());
    const QString run = ConfigPaths::runtimeDirectory();
    qputenv("TMPDIR", savedTmp);
    QVERIFY2(run.startsWith(env.path("tmp") + QStringLiteral("/runtime-")), qPrintable(run));
    QVERIFY(run.endsWith(QStringLiteral("/ZorlaDaziv")));
    QCOMPARE(fileModeOf(run), 0700);
    QCOMPARE(fileModeOf(QFileInfo(run).path()), 0700);
}

void TestConfigPaths::unsafeFallbackRuntimeFolderIsRefused()
{
    TestEnvironment env;
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", env.path("tmp").toUtf8());
    const passwd *user = ::getpwuid(::geteuid());
    QVERIFY(user);
    // Readable by others: not a private folder, whoever made it.
    const QString fallback = env.path("tmp") + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
    QVERIFY(QDir().mkpath(fallback));
    QVERIFY(QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther));
    const QString run = ConfigPaths::runtimeDirectory();
    qputenv("TMPDIR", savedTmp);
    QVERIFY2(run.isEmpty(), qPrintable(run));
    QVERIFY(!QFileInfo::exists(fallback + QStringLiteral("/ZorlaDaziv")));
}

ZORLA_TEST(TestConfigPaths)
#include "tst_ConfigPaths.moc"
