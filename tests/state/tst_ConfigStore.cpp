/*
 * Drives ConfigStore::load against the private configuration folder made by TestEnvironment and
 * checks what it reads, seeds, writes, moves and sets aside. In these tests a folder without
 * services.json is a first run: the folder gets mode 0700 and each of the five list files is
 * written with mode 0600, holding empty lists or the default stream and process-filter rules. A
 * folder with services.json is a later run, where a load writes nothing. FileAge::ageFiles before
 * a load and FileAge::rewrittenFiles after it show which files that load wrote. Other cases move
 * legacy rules from error-rules.json and rename undecodable files aside with one log line.
 */
#include "common/FdCapture.h"
#include "common/FileAge.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "state/ConfigStore.h"
#include "state/JsonCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {

// Returns only the permission bits, such as 0600, or -1 when stat fails, so a missing path fails a
// mode comparison instead of matching.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// A missing or unopenable file also gives an empty array, so a comparison with QJsonArray() alone
// does not prove the file exists; modeOf checks that.
QJsonArray readArray(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Creates the parent folders first, so fixtures can be written before the store has made its
// folder; a failing QVERIFY here returns only from this helper.
void writeText(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

template <typename T>
void writeRecords(const QString &path, const QList<T> &records)
{
    // Fixtures go through the same encoder the store uses, so a load should give back records
    // equal to those written.
    writeText(path, QJsonDocument(JsonCodec::recordArray(records)).toJson());
}

// Each call gets a fresh id, so two profiles made here never share an id.
EnvironmentProfile profile(const QString &name, qint64 order)
{
    EnvironmentProfile p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.order = order;
    return p;
}

// The same rules on every call: the factories make fresh ids.
const QList<StreamRule> &legacyRules()
{
    // Built once and then reused, because each default rule gets a new id; tests compare later
    // loads against this exact list.
    static const QList<StreamRule> rules = [] {
        StreamRule rule = StreamRule::defaultAnyError();
        rule.name = QStringLiteral("Old rule");
        return QList<StreamRule>{rule};
    }();
    return rules;
}

QStringList setAsideFiles(const QString &dir, const QString &name)
{
    // Matches the renamed copies, such as services.json.unreadable-<stamp>, and nothing else in
    // the folder.
    return QDir(dir).entryList({name + QStringLiteral(".unreadable-*")}, QDir::Files);
}

} // namespace

class TestConfigStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstRunSeedsTheFolder();
    void firstRunKeepsFilesInPlace();
    void laterRunWritesNothing();
    void laterRunFillsMissingLists();
    void legacyRulesAreTakenOver_data();
    void legacyRulesAreTakenOver();
    void legacyFileStaysWhenTheRulesCannotBeWritten();
    void unreadableFileIsSetAside_data();
    void unreadableFileIsSetAside();
};

void TestConfigStore::firstRunSeedsTheFolder()
{
    TestEnvironment env;
    QVERIFY(!QFileInfo::exists(env.configDirectory()));
    // The folder does not exist yet, which is the first-run case.
    const ConfigStore::LoadResult result = ConfigStore().load();

    QCOMPARE(modeOf(env.configDirectory()), 0700);
    const QString dir = env.configDirectory();
    QCOMPARE(readArray(dir + QStringLiteral("/services.json")), QJsonArray());
    QCOMPARE(readArray(dir + QStringLiteral("/profiles.json")), QJsonArray());
    QCOMPARE(readArray(dir + QStringLiteral("/commands.json")), QJsonArray());
    for (const char *name : {"services.json", "profiles.json", "commands.json", "stream-rules.json", "process-filter-rules.json"})
        QCOMPARE(modeOf(dir + QLatin1Char('/') + QLatin1String(name)), 0600);

    QVERIFY(result.services.isEmpty() && result.profiles.isEmpty() && result.commands.isEmpty());
    // Eight default stream rules are seeded, port-in-use first and build-complete last, and the
    // file holds exactly the returned list.
    QCOMPARE(result.streamRules.size(), 8);
    QCOMPARE(result.streamRules.at(0).name, StreamRule::defaultPortInUse().name);
    QCOMPARE(result.streamRules.at(7).name, StreamRule::defaultBuildComplete().name);
    QCOMPARE(readArray(dir + QStringLiteral("/stream-rules.json")), JsonCodec::recordArray(result.streamRules));

    QCOMPARE(result.processFilterRules.size(), 1);
    const ProcessFilterRule &filter = result.processFilterRules.first();
    QCOMPARE(filter.filterType, ProcessFilterRule::FilterType::derivedData);
    // The single seeded filter is the enabled default derivedData filter, with no pattern, order 0
    // and a real id.
    QVERIFY(filter.enabled && filter.isDefault && filter.pattern.isEmpty() && filter.order == 0 && !filter.id.isNull());
    QCOMPARE(readArray(dir + QStringLiteral("/process-filter-rules.json")), JsonCodec::recordArray(result.processFilterRules));

    // The second launch is a later run and gets exactly what the first wrote.
    FileAge::ageFiles(dir);
    // The files were aged first, so an empty rewrittenFiles list shows that this load wrote
    // nothing and returned the same seeded ids.
    const ConfigStore::LoadResult again = ConfigStore().load();
    QCOMPARE(again.streamRules, result.streamRules);
    QCOMPARE(again.processFilterRules, result.processFilterRules);
    QVERIFY(again.services.isEmpty() && again.profiles.isEmpty() && again.commands.isEmpty());
    QCOMPARE(FileAge::rewrittenFiles(dir), QStringList());
}

void TestConfigStore::firstRunKeepsFilesInPlace()
{
    TestEnvironment env;
    const QString dir = env.configDirectory();
    const QList<EnvironmentProfile> profiles{profile(QStringLiteral("Work"), 0)};
    writeRecords(dir + QStringLiteral("/profiles.json"), profiles);
    FileAge::ageFiles(dir);

    // Only profiles.json exists, so this is still a first run: the four missing files are written
    // and the profiles file is not.
    const ConfigStore::LoadResult result = ConfigStore().load();
    QCOMPARE(result.profiles, profiles);
    QCOMPARE(result.streamRules.size(), 8);
    QStringList written = FileAge::rewrittenFiles(dir);
    written.sort();
    QCOMPARE(written, (QStringList{QStringLiteral("commands.json"), QStringLiteral("process-filter-rules.json"),
                                   QStringLiteral("services.json"), QStringLiteral("stream-rules.json")}));
}

void TestConfigStore::laterRunWritesNothing()
{
    TestEnvironment env;
    const QString dir = env.configDirectory();
    const QList<EnvironmentProfile> profiles{profile(QStringLiteral("A"), 0), profile(QStringLiteral("B"), 1)};
    writeText(dir + QStringLiteral("/services.json"), "[]");
    writeRecords(dir + QStringLiteral("/profiles.json"), profiles);
    // An empty rules list is kept as given; a later run does not seed defaults into it.
    writeText(dir + QStringLiteral("/stream-rules.json"), "[]");
    // Not looked at: "stream-rules.json" gives a list, even an empty one.
    writeRecords(dir + QStringLiteral("/error-rules.json"), legacyRules());
    FileAge::ageFiles(dir);

    const ConfigStore::LoadResult result = ConfigStore().load();
    QVERIFY(result.services.isEmpty());
    QCOMPARE(result.profiles, profiles);
    QVERIFY(result.streamRules.isEmpty());
    // The legacy file stays because stream-rules.json was present.
    QVERIFY(QFileInfo::exists(dir + QStringLiteral("/error-rules.json")));
    QCOMPARE(FileAge::rewrittenFiles(dir), QStringList());
    // Four files: the three written by the test plus error-rules.json, so the load added none.
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 4);
}

void TestConfigStore::laterRunFillsMissingLists()
{
    TestEnvironment env;
    const QString dir = env.configDirectory();
    writeText(dir + QStringLiteral("/services.json"), "[]");

    // services.json marks a later run, so the missing lists are filled in memory with defaults but
    // never written.
    const ConfigStore::LoadResult first = ConfigStore().load();
    const ConfigStore::LoadResult second = ConfigStore().load();
    QVERIFY(first.commands.isEmpty() && first.profiles.isEmpty());
    QCOMPARE(first.streamRules.size(), 8);
    QCOMPARE(first.processFilterRules.size(), 1);
    // Made up afresh at every launch until a save writes the file.
    QVERIFY(first.processFilterRules.first().id != second.processFilterRules.first().id);
    // Two loads in a row still leave only the file the test wrote.
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("services.json")});
}

void TestConfigStore::legacyRulesAreTakenOver_data()
{
    QTest::addColumn<QByteArray>("streamRulesFile"); // empty: no file
    QTest::addColumn<bool>("firstRun");

    // The rows cover a later run with no rules file, a later run with an undecodable one, and a
    // first run; in each, error-rules.json must end up as stream-rules.json.
    QTest::newRow("no rules file") << QByteArray() << false;
    // One rule with an unknown trigger type loses the whole file.
    QByteArray bad = QJsonDocument(JsonCodec::recordArray(legacyRules())).toJson();
    // Changes the trigger type in the encoded rule so that decoding fails; the QVERIFY proves the
    // replacement happened, otherwise the row would test a good file.
    bad.replace("\"logLevel\"", "\"logSomething\"");
    QVERIFY(bad.contains("logSomething"));
    QTest::newRow("undecodable rules file") << bad << false;
    // The seeding must not put the default rules in place of the old ones.
    QTest::newRow("first run") << QByteArray() << true;
}

void TestConfigStore::legacyRulesAreTakenOver()
{
    QFETCH(QByteArray, streamRulesFile);
    QFETCH(bool, firstRun);
    TestEnvironment env;
    const QString dir = env.configDirectory();
    if (!firstRun)
        writeText(dir + QStringLiteral("/services.json"), "[]");
    if (!streamRulesFile.isEmpty())
        writeText(dir + QStringLiteral("/stream-rules.json"), streamRulesFile);
    writeRecords(dir + QStringLiteral("/error-rules.json"), legacyRules());

    const ConfigStore::LoadResult result = ConfigStore().load();
    // In every row the loaded rules are the legacy ones, the legacy file is gone, and
    // stream-rules.json holds those rules.
    QCOMPARE(result.streamRules, legacyRules());
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/error-rules.json")));
    QCOMPARE(readArray(dir + QStringLiteral("/stream-rules.json")), JsonCodec::recordArray(legacyRules()));
    // Only a rules file that was present but undecodable is renamed aside first; with no file
    // there is nothing to keep.
    QCOMPARE(setAsideFiles(dir, QStringLiteral("stream-rules.json")).size(), streamRulesFile.isEmpty() ? 0 : 1);
    // services.json reads as [] in every row: the test wrote it for a later run, and the load
    // seeded it on the first run.
    QCOMPARE(readArray(dir + QStringLiteral("/services.json")), QJsonArray());
}

void TestConfigStore::legacyFileStaysWhenTheRulesCannotBeWritten()
{
    TestEnvironment env;
    const QString dir = env.configDirectory();
    writeText(dir + QStringLiteral("/services.json"), "[]");
    writeRecords(dir + QStringLiteral("/error-rules.json"), legacyRules());
    // A link into a folder that does not exist: reads as absent, and no
    // writer (root included) can put a file behind it.
    QVERIFY(QFile::link(env.root() + QStringLiteral("/missing/stream-rules.json"), dir + QStringLiteral("/stream-rules.json")));

    // Captures stderr so the test can see which file the load reported.
    FdCapture capture(STDERR_FILENO);
    const ConfigStore::LoadResult result = ConfigStore().load();
    const QString log = capture.text();
    // The rules still come from the legacy file, which stays in place because the new file could
    // not be written.
    QCOMPARE(result.streamRules, legacyRules());
    QCOMPARE(readArray(dir + QStringLiteral("/error-rules.json")), JsonCodec::recordArray(legacyRules()));
    QVERIFY2(log.contains(QStringLiteral("file=stream-rules.json")), qPrintable(log));

    // Once the rules file can be written, the next launch finishes the move.
    QFile::remove(dir + QStringLiteral("/stream-rules.json"));
    // Once the dangling link is removed, stream-rules.json is absent, so this load takes over the
    // legacy rules again and deletes the old file.
    QCOMPARE(ConfigStore().load().streamRules, legacyRules());
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/error-rules.json")));
    QCOMPARE(readArray(dir + QStringLiteral("/stream-rules.json")), JsonCodec::recordArray(legacyRules()));
}

void TestConfigStore::unreadableFileIsSetAside_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    // The rows cover text that is not JSON, a record the decoder refuses, a top level that is not
    // an array, an empty file and binary bytes, spread over all five files.
    QTest::newRow("services: not JSON") << QStringLiteral("services.json") << QByteArray("[{\"name\": ");
    QTest::newRow("services: bad record") << QStringLiteral("services.json") << QByteArray("[{\"name\": \"web\"}]");
    QTest::newRow("profiles: not an array") << QStringLiteral("profiles.json") << QByteArray("{\"profiles\": []}");
    QTest::newRow("commands: empty file") << QStringLiteral("commands.json") << QByteArray();
    QTest::newRow("rules: bad record") << QStringLiteral("stream-rules.json") << QByteArray("[{\"id\": 1}]");
    QTest::newRow("filters: not JSON") << QStringLiteral("process-filter-rules.json") << QByteArray("\x01\x02");
}

void TestConfigStore::unreadableFileIsSetAside()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    TestEnvironment env;
    const QString dir = env.configDirectory();
    // Every row except the services row writes services.json as [], so the load is a later run and
    // does not seed over the damaged file.
    if (fileName != QLatin1String("services.json"))
        writeText(dir + QStringLiteral("/services.json"), "[]");
    writeText(dir + QLatin1Char('/') + fileName, content);

    FdCapture capture(STDERR_FILENO);
    const ConfigStore::LoadResult result = ConfigStore().load();
    const QString log = capture.text();

    const QStringList aside = setAsideFiles(dir, fileName);
    // There must be exactly one copy, named with eight digits, a dash and six digits after
    // "unreadable-", holding the original bytes unchanged, and the original name must be gone.
    QCOMPARE(aside.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^%1\\.unreadable-\\d{8}-\\d{6}$").arg(QRegularExpression::escape(fileName)))
                 .match(aside.first())
                 .hasMatch(),
             qPrintable(aside.first()));
    QFile kept(dir + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    QVERIFY(!QFileInfo::exists(dir + QLatin1Char('/') + fileName));

    // Only lines tagged [ConfigStore] count; there must be exactly one, naming both the file and
    // its copy.
    const QStringList lines = log.split(QLatin1Char('\n')).filter(QStringLiteral("[ConfigStore]"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("file=") + fileName) && lines.first().contains(aside.first()),
             qPrintable(lines.first()));

    // An unreadable services file is no first run: nothing is seeded.
    if (fileName == QLatin1String("services.json"))
        QCOMPARE(QDir(dir).entryList(QDir::Files), aside);
    // Either services.json was the damaged file or it held []; both give no services.
    QVERIFY(result.services.isEmpty());
}

ZORLA_TEST(TestConfigStore)
#include "tst_ConfigStore.moc"
