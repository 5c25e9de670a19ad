/*
 * Checks how ConfigStore writes files: writeRecords for a single list and save for all five model
 * files. writeRecords must end with a pretty-printed file of mode 0600 whatever the umask or the
 * old mode was. On failure it must report the file name and the error on stderr and keep the old
 * file with nothing left beside it. save must round-trip through load, and a save that fails on
 * any one file must leave all five byte for byte as they were. Faults come from a regular file in
 * the path, a read-only folder, a file-size limit, a small mounted file system, a symbolic link
 * and a bind mount; rows skip when the needed rights are missing.
 */
#include "common/FdCapture.h"
#include "common/FileMode.h"
#include "common/RealRoot.h"
#include "common/RecordBuilders.h"
#include "common/SmallFileSystem.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "state/ConfigStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

class TestConfigStoreWriting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writeRecordsIsSortedPrivateAndAtomic_data();
    void writeRecordsIsSortedPrivateAndAtomic();
    void writeRecordsReportsFailure();
    void writeRecordsKeepsOldFileWhenWriteFailsPartWay();
    void saveWritesWhatLoadReads();
    void aSaveThatFailsChangesNoFile_data();
    void aSaveThatFailsChangesNoFile();
};

namespace {

// The five files a save writes, compared before and after a failed save.
const QStringList modelFiles = {ConfigStore::servicesFile, ConfigStore::profilesFile, ConfigStore::commandsFile,
                                ConfigStore::streamRulesFile, ConfigStore::processFilterRulesFile};

// A missing or unreadable file gives empty bytes, so it compares equal to an empty file.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool mount(const QStringList &arguments)
{
    // True only when the mount command exits with 0; the callers skip their row when it fails.
    return QProcess::execute(QStringLiteral("mount"), arguments) == 0;
}

// The test feeds writeRecords lists of this type; toJson gives each record two keys.
struct Item {
    QString name;
    int order;
    QJsonObject toJson() const { return {{QStringLiteral("order"), order}, {QStringLiteral("name"), name}}; }
};
} // namespace

void TestConfigStoreWriting::writeRecordsIsSortedPrivateAndAtomic_data()
{
    QTest::addColumn<int>("oldMode"); // -1: no file before
    // The rows cover no old file and old files with looser modes, one of them executable; each
    // must end at 0600.
    QTest::newRow("new file") << -1;
    QTest::newRow("existing 0644") << 0644;
    QTest::newRow("existing 0666") << 0666;
    QTest::newRow("existing 0755") << 0755;
}

void TestConfigStoreWriting::writeRecordsIsSortedPrivateAndAtomic()
{
    QFETCH(int, oldMode);
    TestEnvironment env;
    const QString path = env.path("out") + QStringLiteral("/items.json");
    if (oldMode >= 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[{\"name\": \"old\"}]");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
    }
    // Without a umask a new file would be world-readable unless the writer sets the mode.
    const mode_t savedMask = ::umask(0);
    // Records are given as b then a, and b is expected first below, so the list order is kept
    // rather than sorted by name.
    const bool written = ConfigStore::writeRecords(QList<Item>{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 0}}, path);
    ::umask(savedMask);
    QVERIFY(written);
    QCOMPARE(fileModeOf(path), 0600);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains('\n')); // pretty-printed
    // Within a record the name key comes before the order key in the text.
    QVERIFY(bytes.indexOf("\"name\"") < bytes.indexOf("\"order\""));
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    QCOMPARE(array.size(), 2);
    QCOMPARE(array.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("b"));
}

void TestConfigStoreWriting::writeRecordsReportsFailure()
{
    TestEnvironment env;
    // A path below a regular file cannot be written by anyone.
    const QString blocker = env.path("out") + QStringLiteral("/blocker");
    QFile(blocker).open(QIODevice::WriteOnly);
    FdCapture capture(STDERR_FILENO);
    // The parent is a regular file, so the write fails; stderr must carry the failure line with
    // only the base name, items.json, and an error field.
    QVERIFY(!ConfigStore::writeRecords(QList<Item>{{QStringLiteral("x"), 0}}, blocker + QStringLiteral("/items.json")));
    const QString err = capture.text();
    QVERIFY2(err.startsWith(QStringLiteral("[App] ❌ ")) && err.contains(QStringLiteral(" file=items.json"))
                 && err.contains(QStringLiteral(" error=")),
             qPrintable(err));

    const QString dir = env.path("readonly");
    const QString path = dir + QStringLiteral("/items.json");
    // A first write succeeds, then the folder is made read and search only for its owner.
    QVERIFY(ConfigStore::writeRecords(QList<Item>{{QStringLiteral("old"), 0}}, path));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    // Root (of the machine or of the folder's user namespace) writes into
    // any folder: not while that right is set aside.
    const bool setAside = TestPrivileges::setCapability(CAP_DAC_OVERRIDE, false);
    // Writable again however the test ends, so the temporary folder can go.
    const auto restore = qScopeGuard([&dir, setAside] {
        // The capability is given back only if it was actually dropped.
        if (setAside)
            TestPrivileges::setCapability(CAP_DAC_OVERRIDE, true);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // If writing is still allowed, for example because the capability could not be dropped, the
    // refusal cannot be shown and the rest is skipped.
    if (::faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), W_OK, AT_EACCESS) == 0)
        QSKIP("running with rights that ignore folder modes");
    // The refused write must leave the old contents in place.
    QVERIFY(!ConfigStore::writeRecords(QList<Item>{{QStringLiteral("new"), 0}}, path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("old"));
}

void TestConfigStoreWriting::writeRecordsKeepsOldFileWhenWriteFailsPartWay()
{
    TestEnvironment env;
    const QString dir = env.path("out");
    const QString path = dir + QStringLiteral("/items.json");
    QVERIFY(ConfigStore::writeRecords(QList<Item>{{QStringLiteral("old"), 0}}, path));
    QList<Item> many;
    // Two hundred records with hundred-character names make a text far larger than the 4096-byte
    // limit below.
    for (int i = 0; i < 200; ++i)
        many.append({QString(100, QLatin1Char('x')), i});

    // A file-size limit makes the write fail part-way whatever the rights of
    // the user, so this also runs as root, where folder modes are ignored.
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    // SIGXFSZ would end the process when the limit is reached; ignoring it makes the write fail
    // with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = ConfigStore::writeRecords(many, path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are restored before any check, so a failing check cannot leave the
    // process limited.
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray kept = QJsonDocument::fromJson(file.readAll()).array();
    // The file still holds only the single old record.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("old"));
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("items.json")});
}

void TestConfigStoreWriting::saveWritesWhatLoadReads()
{
    TestEnvironment env;
    // load on a fresh folder seeds the defaults, which gives full contents to edit.
    const ConfigStore store;
    ConfigStore::Contents contents = store.load();
    ServiceConfig service;
    service.id = QUuid::createUuid();
    service.name = QStringLiteral("api");
    contents.services = {service};
    Command command;
    command.id = QUuid::createUuid();
    command.name = QStringLiteral("api: migrate");
    command.command = QStringLiteral("true");
    contents.commands = {command};
    // Dropping the last stream rule makes the saved list differ from the defaults, so the final
    // load cannot pass just by seeding again.
    contents.streamRules.removeLast();
    QVERIFY(store.save(contents));
    for (const QString &name : {ConfigStore::servicesFile, ConfigStore::profilesFile, ConfigStore::commandsFile,
                                ConfigStore::streamRulesFile, ConfigStore::processFilterRulesFile})
        QCOMPARE(fileModeOf(store.filePath(name)), 0600);
    // Everything saved must come back equal: the service, the command and the shortened rule list.
    QCOMPARE(store.load(), contents);
}

void TestConfigStoreWriting::aSaveThatFailsChangesNoFile_data()
{
    QTest::addColumn<QString>("fault");
    // failing is the file the log must name; the link and mount point rows also set up their fault
    // on that file.
    QTest::addColumn<QString>("failing");
    // The new services fit; the many new commands do not.
    QTest::newRow("full file system") << "full" << ConfigStore::commandsFile;
    // Refused before anything is replaced.
    QTest::newRow("a link in place of a file") << "link" << ConfigStore::streamRulesFile;
    // Found only when its turn to be replaced comes, after two others.
    QTest::newRow("a file that cannot be replaced") << "mount point" << ConfigStore::commandsFile;
}

// A save that fails leaves all five files as they were, so the change the
// caller then undoes in memory is not on disk either.
void TestConfigStoreWriting::aSaveThatFailsChangesNoFile()
{
    QFETCH(QString, fault);
    QFETCH(QString, failing);
    TestEnvironment env;
    // Only the full row gets a small file system mounted over the config folder.
    std::unique_ptr<SmallFileSystem> small;
    if (fault == QLatin1String("full")) {
        small = std::make_unique<SmallFileSystem>(env.configDirectory(), QStringLiteral("256k"));
        if (!small->mounted())
            QSKIP(qPrintable(TestPrivileges::notRootHere(QStringLiteral("mounting a small file system"))));
    }
    const ConfigStore store;
    ConfigStore::Contents contents = store.load();
    contents.services = {RecordBuilders::service(QStringLiteral("old"))};
    // A first save puts all five files in place, so there is a prior state to compare against.
    QVERIFY(store.save(contents));
    const QString folder = env.configDirectory();
    const QString failingPath = folder + QLatin1Char('/') + failing;
    // The files listed now, hidden and system ones included, are the only ones allowed after the
    // failed save.
    QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

    const QString target = env.root() + QStringLiteral("/elsewhere.json");
    bool mounted = false;
    // Unmounts however the test ends, but only when the bind mount was made.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {failingPath});
    });
    if (fault == QLatin1String("full")) {
        // Fills the small file system so the new services still fit but the 300 commands below do
        // not; the filler is added to the expected listing.
        QVERIFY(small->fillLeaving(QStringLiteral("filler"), 8 * 1024));
        entries.append(QStringLiteral("filler"));
        entries.sort();
    } else if (fault == QLatin1String("link")) {
        // The real file moves elsewhere and a symbolic link takes its name, so its bytes still
        // read the same through the link.
        QVERIFY(QFile::rename(failingPath, target));
        QVERIFY(QFile::link(target, failingPath));
    } else {
        // Bind-mounting the file onto itself turns it into a mount point, which a rename cannot
        // replace.
        mounted = mount({QStringLiteral("--bind"), failingPath, failingPath});
        if (!mounted)
            QSKIP(qPrintable(TestPrivileges::notRootHere(QStringLiteral("a bind mount"))));
    }
    // Snapshots all five files after the fault is in place; each is compared byte for byte after
    // the failed save.
    QHash<QString, QByteArray> before;
    for (const QString &name : modelFiles)
        before.insert(name, bytesOf(folder + QLatin1Char('/') + name));

    ConfigStore::Contents changed = contents;
    changed.services = {RecordBuilders::service(QStringLiteral("new"))};
    EnvironmentProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("new");
    changed.profiles = {profile};
    // 300 commands of 500 characters each make commands.json far larger than the room left on the
    // small file system.
    for (int i = 0; i < 300; ++i)
        changed.commands.append(RecordBuilders::command(QStringLiteral("command %1").arg(i), QString(500, QLatin1Char('x'))));
    changed.streamRules.removeLast();
    FdCapture err(STDERR_FILENO);
    QVERIFY(!store.save(changed));
    const QString logged = err.text();
    // The log line must name exactly the file given in failing.
    QVERIFY2(logged.contains(QStringLiteral("[App] ❌ Failed to write configuration file=%1 error=").arg(failing)), qPrintable(logged));
    for (const QString &name : modelFiles)
        QVERIFY2(bytesOf(folder + QLatin1Char('/') + name) == before.value(name), qPrintable(name));
    // Nothing half-done is left beside them.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), entries);
    // The link must still point where it did, not be replaced by a regular file.
    if (fault == QLatin1String("link"))
        QCOMPARE(QFileInfo(failingPath).symLinkTarget(), target);
    // A fresh load still gives the old service, not the new one.
    QCOMPARE(store.load().services, contents.services);
}

ZORLA_TEST(TestConfigStoreWriting)
#include "tst_ConfigStoreWriting.moc"
