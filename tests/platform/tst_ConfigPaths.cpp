/*
 * Tests where the configuration, runtime and state folders are placed, and how the program guards
 * them and its own files in them. Most slots build a TestEnvironment and use its root and folders
 * as paths. Slots that need other environment variables ask TestMain::runsWith first and return
 * when it says no. Many slots put a symbolic link where a folder or own file belongs, run the
 * program's code, and expect a refusal that names "symbolic link", either in an error string or on
 * standard error captured with FdCapture. They then check that the link's target keeps its bytes
 * and mode.
 */
#include "api/ApiToken.h"
#include "common/FdCapture.h"
#include "common/FileMode.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "platform/AtomicFile.h"
#include "platform/ConfigPaths.h"
#include "remote/PeerStore.h"
#include "state/ConfigStore.h"
#include "common/RecordBuilders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// Each slot ending in _data fills a table of rows, and QTest runs the slot of the same name once
// for each row.
class TestConfigPaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void configDirectoryFollowsXdg_data();
    void configDirectoryFollowsXdg();
    void configDirectoryIsPrivate();
    void noHomeIsRefused_data();
    void noHomeIsRefused();
    void runtimeFolderWithoutXdgRuntimeDir();
    void unsafeFallbackRuntimeFolderIsRefused();
    void linkedFoldersAreNotFollowed_data();
    void linkedFoldersAreNotFollowed();
    void linkedOwnFilesAreNotWrittenThrough_data();
    void linkedOwnFilesAreNotWrittenThrough();
    void linkedOwnFilesAreNotRead_data();
    void linkedOwnFilesAreNotRead();
    void writesRefuseAFolderLinkedInLater();
    void staleTemporariesOfOwnFilesAreRemoved_data();
    void staleTemporariesOfOwnFilesAreRemoved();
};

void TestConfigPaths::staleTemporariesOfOwnFilesAreRemoved_data()
{
    // entry is the name made in the configuration folder, link makes that name a symbolic link to
    // a file outside it, and removed is the expected result.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("removed");
    // The rows expected to be removed have a leading dot, a listed own name, ".zorla-tmp-" and six
    // letters or digits. Every other row differs from that form in one way, or is a link.
    QTest::newRow("writer's temporary") << ".services.json.zorla-tmp-qW3RtY" << false << true;
    QTest::newRow("settings temporary") << ".settings.ini.zorla-tmp-AbCd9f" << false << true;
    QTest::newRow("user's backup") << "services.json.backup" << false << false;
    QTest::newRow("user's capitalised backup") << "services.json.Backup" << false << false;
    // Six letters of mixed case, as the writer once named its temporaries:
    // a person's name for a copy just as well.
    QTest::newRow("user's copy") << "services.json.myCopy" << false << false;
    QTest::newRow("older writer form") << "services.json.qWzRtY" << false << false;
    QTest::newRow("other file's temporary") << ".notes.txt.zorla-tmp-qW3RtY" << false << false;
    QTest::newRow("marker without the dot") << "services.json.zorla-tmp-qW3RtY" << false << false;
    QTest::newRow("too short") << ".services.json.zorla-tmp-qW3Rt" << false << false;
    QTest::newRow("not letters or digits") << ".services.json.zorla-tmp-qW3R-Y" << false << false;
    QTest::newRow("link") << ".services.json.zorla-tmp-qW3RtY" << true << false;
}

void TestConfigPaths::staleTemporariesOfOwnFilesAreRemoved()
{
    QFETCH(QString, entry);
    QFETCH(bool, link);
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    const QString path = env.configDirectory() + QLatin1Char('/') + entry;
    const QString target = env.root() + QStringLiteral("/target");
    // For the link row the bytes go to a target outside the folder, and the entry is only a link
    // to it.
    QFile file(link ? target : path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[]");
    file.close();
    if (link)
        QVERIFY(QFile::link(target, path));
    // Only services.json and settings.ini are passed as own names, so the temporary of .notes.txt
    // must stay.
    AtomicFile::removeStaleTemporaries(env.configDirectory(), {QStringLiteral("services.json"), QStringLiteral("settings.ini")}, u"Test");
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is checked
    // too. Removed means no entry at all remains.
    QTEST(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), "removed");
    // In the link row, the target outside must survive the cleanup.
    QVERIFY(QFile::exists(target) || !link);
}

void TestConfigPaths::linkedFoldersAreNotFollowed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("configuration folder") << "config";
    QTest::newRow("runtime folder") << "runtime";
    QTest::newRow("state folder") << "state";
}

// A link in place of a folder is refused with the reason; its target keeps its mode.
void TestConfigPaths::linkedFoldersAreNotFollowed()
{
    QFETCH(QString, kind);
    TestEnvironment env;
    const QString target = env.path("elsewhere");
    QVERIFY(QDir().mkpath(target));
    // The target is given mode 0755, which the last check expects unchanged, so a chmod to 0700
    // through the link would show.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // The runtime and state folders are found under the XDG variables the test environment sets.
    // The configuration folder comes from the environment's own accessor.
    const QString folder = kind == QLatin1String("runtime") ? qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/ZorlaDaziv")
        : kind == QLatin1String("state")                    ? qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/ZorlaDaziv")
                                                            : env.configDirectory();
    // The parent must exist for the link to be made. Any real folder is removed first, because
    // QFile::link does not replace an existing entry.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QDir(folder).removeRecursively();
    QVERIFY(QFile::link(target, folder));
    QString error;
    if (kind == QLatin1String("runtime"))
        QCOMPARE(ConfigPaths::runtimeDirectory(&error), QString());
    else if (kind == QLatin1String("state"))
        QVERIFY(!ConfigPaths::ensureStateDirectory(&error));
    else
        QVERIFY(!ConfigPaths::ensureConfigDirectory(&error));
    // The error must name the cause, not only report a failure.
    QVERIFY2(error.contains(QLatin1String("symbolic link")), qPrintable(error));
    QCOMPARE(fileModeOf(target), 0755);
}

void TestConfigPaths::linkedOwnFilesAreNotWrittenThrough_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("services") << "services.json";
    QTest::newRow("settings") << "settings.ini";
    QTest::newRow("API token") << "api-token";
}

// The program's own files: a link in their place is neither written through
// nor given a new mode.
void TestConfigPaths::linkedOwnFilesAreNotWrittenThrough()
{
    QFETCH(QString, name);
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    const QString target = env.root() + QStringLiteral("/target");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("theirs\n");
    }
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::link(target, env.configDirectory() + QLatin1Char('/') + name));
    FdCapture err(STDERR_FILENO);
    // Each own file is written the way the program writes it: services through ConfigStore,
    // settings through AppSettings, and the token by asking for the current one, which must come
    // back empty here.
    if (name == QLatin1String("services.json"))
        QVERIFY(!ConfigStore().save({}));
    else if (name == QLatin1String("settings.ini"))
        AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
    else
        QCOMPARE(ApiToken::current(), QByteArray());
    // Setting a value returns nothing, so the text on standard error is the only sign the write
    // was refused.
    QVERIFY2(err.text().contains(QLatin1String("symbolic link")), "the failure says why");
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("theirs\n"));
    // Both the bytes and the 0644 mode must be as before, so nothing was written or changed
    // through the link.
    QCOMPARE(fileModeOf(target), 0644);
}

void TestConfigPaths::linkedOwnFilesAreNotRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("services") << "services.json";
    QTest::newRow("settings") << "settings.ini";
    QTest::newRow("API token") << "api-token";
    QTest::newRow("peers") << "remote-peers.json";
}

// A link in place of one of the program's own files is not followed when
// it is read either: its target is neither read nor changed.
void TestConfigPaths::linkedOwnFilesAreNotRead()
{
    QFETCH(QString, name);
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    const QString path = env.configDirectory() + QLatin1Char('/') + name;
    QByteArray token;
    // The program writes a file it would read, which then moves elsewhere
    // and is linked back in its place.
    if (name == QLatin1String("services.json")) {
        ConfigStore::Contents contents;
        // One service is stored so that a load that followed the link would give a nonzero count.
        contents.services = {RecordBuilders::service(QStringLiteral("web"))};
        QVERIFY(ConfigStore().save(contents));
    } else if (name == QLatin1String("settings.ini")) {
        AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
    } else if (name == QLatin1String("api-token")) {
        token = ApiToken::current();
        QVERIFY(!token.isEmpty());
    } else {
        // The peers file is given its path directly, so the same path is used for writing and
        // later reading.
        PeerStore store(path);
        store.pin(RemotePeer{QUuid::createUuid(), QStringLiteral("Lab"), QStringLiteral("10.0.0.2"), 5900, {}, {}});
        QVERIFY(store.save());
    }
    const QString target = env.root() + QStringLiteral("/target");
    // Renaming moves the real bytes to the target, so the own path holds only the link made next.
    QVERIFY(QFile::rename(path, target));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::link(target, path));
    QFile before(target);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // The target's bytes are kept from before the reads, to show afterwards that nothing was
    // written back.
    const QByteArray bytes = before.readAll();

    FdCapture err(STDERR_FILENO);
    if (name == QLatin1String("services.json"))
        QCOMPARE(ConfigStore().load().services.size(), 0);
    else if (name == QLatin1String("settings.ini"))
        QVERIFY(!AppSettings::contains(Preferences::appLanguage));
    else if (name == QLatin1String("api-token"))
        QCOMPARE(ApiToken::current(), QByteArray());
    else
        QCOMPARE(PeerStore(path).peers().size(), 0);
    if (name != QLatin1String("settings.ini")) // read quietly: settings are read often
        QVERIFY2(err.text().contains(QLatin1String("symbolic link")), qPrintable(err.text()));
    // Reading neither removes nor replaces the link itself.
    QVERIFY(QFileInfo(path).isSymLink());
    QFile after(target);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    QCOMPARE(fileModeOf(target), 0644);
}

// The folder is opened without following at every write, not only at
// start: one swapped for a link later takes nothing.
void TestConfigPaths::writesRefuseAFolderLinkedInLater()
{
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    const QString elsewhere = env.path("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    // The real folder is moved aside after ensureConfigDirectory succeeded, so any check made only
    // at start has already passed. The link put in its place points at an empty folder.
    QVERIFY(QDir().rename(env.configDirectory(), env.root() + QStringLiteral("/moved")));
    QVERIFY(QFile::link(elsewhere, env.configDirectory()));
    FdCapture err(STDERR_FILENO);
    AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
    QVERIFY(!ConfigStore().save({}));
    // A renewed token that could not be stored must come back empty.
    QVERIFY(ApiToken::renew().isEmpty());
    QVERIFY2(err.text().contains(QLatin1String("symbolic link")), qPrintable(err.text()));
    // Hidden entries are listed too, so a dotted temporary left by a half-done write through the
    // link would also count.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestConfigPaths::configDirectoryFollowsXdg_data()
{
    QTest::addColumn<QByteArray>("xdg"); // null: unset
    QTest::addColumn<QString>("expected"); // below the root
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("{home}/config") << "/config/ZorlaDaziv";
    QTest::newRow("unset") << QByteArray() << "/.config/ZorlaDaziv";
    // A relative XDG value is ignored, as the base-directory rules require.
    QTest::newRow("relative") << QByteArray("relative/path") << "/.config/ZorlaDaziv";
}

void TestConfigPaths::configDirectoryFollowsXdg()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    // The body runs only when runsWith returns true. Otherwise the slot ends without checks of its
    // own.
    if (!TestMain::runsWith({{"XDG_CONFIG_HOME", xdg.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(xdg))}}))
        return;
    TestEnvironment env;
    QCOMPARE(ConfigPaths::configDirectory(), env.root() + expected);
}

void TestConfigPaths::configDirectoryIsPrivate()
{
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    // The configuration and runtime folders must both be 0700, so only the owner can list or enter
    // them.
    QCOMPARE(fileModeOf(env.configDirectory()), 0700);
    const QString run = ConfigPaths::runtimeDirectory();
    // The runtime folder must lie under the test root, not in any folder outside it.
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
    if (!TestMain::runsWith({{"XDG_CONFIG_HOME", std::nullopt},
                             {"HOME", home.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(home))}}))
        return;
    TestEnvironment env;
    // Records whether this folder already existed, so the last check can tell whether these calls
    // made it.
    const bool rootConfigBefore = QFileInfo::exists(QStringLiteral("/.config/ZorlaDaziv"));

    QVERIFY(ConfigPaths::configDirectory().isEmpty());
    QVERIFY(ConfigPaths::settingsFilePath().isEmpty());
    // With no usable home, the path getters return empty and the reason is kept for
    // configDirectoryError.
    QVERIFY(!ConfigPaths::configDirectoryError().isEmpty());
    QVERIFY(!ConfigPaths::ensureConfigDirectory());

    FdCapture capture(STDERR_FILENO);
    AppSettings::setValue(Preferences::apiPort, 20001);
    // The read gives 19877 rather than the 20001 just set, so the write stored nothing.
    QCOMPARE(AppSettings::value(Preferences::apiPort), 19877);
    const ConfigStore store;
    QVERIFY(store.filePath(ConfigStore::servicesFile).isEmpty());
    // Loading still returns contents with no folder, but saving them must fail.
    QVERIFY(!store.save(store.load()));
    const QString err = capture.text();
    // The exact line is checked: it names the settings file and the reason, "no configuration
    // folder".
    QVERIFY2(err.contains(QStringLiteral("[App] ❌ Failed to write settings file=settings.ini error=no configuration folder")),
             qPrintable(err));
    // Nothing landed in the root folder.
    QCOMPARE(QFileInfo::exists(QStringLiteral("/.config/ZorlaDaziv")), rootConfigBefore);
    // An empty folder path joined with a file name would point at the filesystem root, and nothing
    // may appear there.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/services.json")));
}

void TestConfigPaths::runtimeFolderWithoutXdgRuntimeDir()
{
    // Qt's fallback lies in the temporary folder, which the test points at its own.
    if (!TestMain::runsWith({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", QStringLiteral("{home}/tmp")}}))
        return;
    TestEnvironment env;
    const QString tmp = env.path("tmp");
    const QString run = ConfigPaths::runtimeDirectory();
    // When XDG_RUNTIME_DIR is unset, Qt falls back to a runtime-<user> folder under the temporary
    // folder, and the program's own folder goes inside it.
    QVERIFY2(run.startsWith(tmp + QStringLiteral("/runtime-")), qPrintable(run));
    QVERIFY(run.endsWith(QStringLiteral("/ZorlaDaziv")));
    QCOMPARE(fileModeOf(run), 0700);
    // The parent, Qt's fallback folder, must be private too, not only the program's folder.
    QCOMPARE(fileModeOf(QFileInfo(run).path()), 0700);
}

void TestConfigPaths::unsafeFallbackRuntimeFolderIsRefused()
{
    if (!TestMain::runsWith({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", QStringLiteral("{home}/tmp")}}))
        return;
    TestEnvironment env;
    // The effective user's name builds the fallback folder name, the same one Qt would use.
    const passwd *user = ::getpwuid(::geteuid());
    QVERIFY(user);
    // Readable by others: not a private folder, whoever made it.
    const QString fallback = env.path("tmp") + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
    // The folder is made before the call, so it already exists with mode 0705 when the runtime
    // folder is looked up.
    QVERIFY(QDir().mkpath(fallback));
    QVERIFY(QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther));
    const QString run = ConfigPaths::runtimeDirectory();
    QVERIFY2(run.isEmpty(), qPrintable(run));
    // The refusal comes before anything is made inside the unsafe folder.
    QVERIFY(!QFileInfo::exists(fallback + QStringLiteral("/ZorlaDaziv")));
}

ZORLA_TEST(TestConfigPaths)
#include "tst_ConfigPaths.moc"
