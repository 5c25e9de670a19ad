/*
 * Tests the Preferences table and the typed AppSettings reads and writes built on it. Every key
 * declared in Preferences.h must appear once in all(), with the type and default checked row by
 * row. PreferenceText formats values as text, and unreadable stored text gives the default and is
 * logged once per key. A settings file in today's form must read back value for value. Writing
 * each value back unchanged must keep the file byte for byte and emit no change signal.
 */
#include "common/FdCapture.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "platform/ConfigPaths.h"
#include "platform/Preferences.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// settings.ini as this version writes it, every preference away from its
// default, and a key of another version that must stay.
const char storedToday[] =
    "[General]\n"
    "activeProfileId=8F14E45F-CEEA-467A-9575-D6C8F5A2B0C1\n"
    "appLanguage=zh-Hans\n"
    "appearanceMode=dark\n"
    "commandsServicePrefixMigrationV2Done=true\n"
    "defaultCheckInterval=2.5\n"
    "defaultStreamRulesV2Seeded=true\n"
    "olderVersion.flag=1\n"
    "projectsScanDir=/home/ana/my src\n"
    "showAllServices=true\n"
    "streamRuleSandbox.dryRun=false\n"
    "streamRulesFix_portInUseDisabledByDefaultV1=true\n"
    "streamRulesFix_portInUseKillPortMigrationV1=true\n"
    "streamRulesFix_slowResponseRegexV1=true\n"
    "terminal.command=xterm -e {script}\n"
    "updates.automaticChecks=false\n"
    "updates.automaticDownloads=true\n"
    "updates.skippedVersion=2.4.1\n"
    "vnc.colorDepth=16\n"
    "vnc.encodingProfile=bestCompression\n"
    "vnc.inputMode=3\n"
    "vnc.isClipboardEnabled=false\n"
    "vnc.isScalingEnabled=false\n"
    "vnc.isShared=false\n"
    "vnc.optimize.targetResolution=w2560\n"
    "vnc.useDisplayLink=false\n"
    "zorlaAPI.allowedOrigins=\"http://localhost:3000, https://tool.example\"\n"
    "zorlaAPI.logsEnabled=true\n"
    "zorlaAPI.manageEnabled=true\n"
    "zorlaAPI.port=18301\n"
    "zorlaAPI.remoteEnabled=true\n";

// Gives the settings file's raw bytes, or empty bytes when it cannot be opened.
QByteArray settingsBytes()
{
    QFile file(ConfigPaths::settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes back what is read: the same text, so nothing changes.
template <typename T>
void writeBack(const Preference<T> &preference)
{
    // Reading through the preference's type and writing back must give the same stored text.
    AppSettings::setValue(preference, AppSettings::value(preference));
}

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyDeclaredKeyIsListedOnce();
    void defaultsAreThoseOfEarlierVersions_data();
    void defaultsAreThoseOfEarlierVersions();
    void valuesAreStoredAsBefore_data();
    void valuesAreStoredAsBefore();
    void unreadableTextGivesTheDefault_data();
    void unreadableTextGivesTheDefault();
    void fileOfTodayReadsBackTheSame();
    void unreadableTextIsLoggedOnce();
};

void TestPreferences::everyDeclaredKeyIsListedOnce()
{
    QSet<QString> keys;
    // Empty keys are rejected, and a repeated key names itself in the failure message.
    for (const Preferences::Entry &entry : Preferences::all()) {
        QVERIFY2(!entry.key.isEmpty(), "a key is named");
        QVERIFY2(!keys.contains(entry.key), qPrintable(entry.key));
        keys.insert(entry.key);
    }
    // A preference added to the table but not to all() is missed by listings.
    QFile header(QStringLiteral(ZORLA_SOURCE_DIR "/Zorla_Daziv/platform/Preferences.h"));
    QVERIFY(header.open(QIODevice::ReadOnly));
    // The pattern matches both "static constexpr" and "static inline const" declarations. Group 2
    // is the quoted key inside the braces.
    const QRegularExpression declaration(QStringLiteral("static (?:constexpr|inline const) Preference<[^>]+> (\\w+)\\{\"([^\"]+)\""));
    QSet<QString> declared;
    for (auto it = declaration.globalMatch(QString::fromUtf8(header.readAll())); it.hasNext();)
        declared.insert(it.next().captured(2));
    // Equal sets mean no declared key is missing from all(), and all() lists nothing that is not
    // declared.
    QCOMPARE(declared, keys);
}

void TestPreferences::defaultsAreThoseOfEarlierVersions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("defaultText");
    // The defaults each reader gave at its own call before the table.
    QTest::newRow("activeProfileId") << "text" << "";
    QTest::newRow("showAllServices") << "bool" << "false";
    QTest::newRow("appearanceMode") << "text" << "system";
    QTest::newRow("appLanguage") << "text" << "system";
    QTest::newRow("projectsScanDir") << "text" << "~/Projects/github";
    QTest::newRow("defaultCheckInterval") << "number" << "30";
    QTest::newRow("terminal.command") << "text" << "";
    QTest::newRow("updates.automaticChecks") << "bool" << "true";
    QTest::newRow("updates.automaticDownloads") << "bool" << "false";
    QTest::newRow("updates.skippedVersion") << "text" << "";
    QTest::newRow("zorlaAPI.port") << "integer" << "19877";
    QTest::newRow("zorlaAPI.manageEnabled") << "bool" << "false";
    QTest::newRow("zorlaAPI.logsEnabled") << "bool" << "false";
    QTest::newRow("zorlaAPI.remoteEnabled") << "bool" << "false";
    QTest::newRow("zorlaAPI.allowedOrigins") << "list" << "";
    QTest::newRow("streamRuleSandbox.dryRun") << "bool" << "true";
    QTest::newRow("vnc.encodingProfile") << "text" << "fast";
    QTest::newRow("vnc.colorDepth") << "integer" << "24";
    QTest::newRow("vnc.inputMode") << "integer" << "1";
    QTest::newRow("vnc.isScalingEnabled") << "bool" << "true";
    QTest::newRow("vnc.useDisplayLink") << "bool" << "true";
    QTest::newRow("vnc.isClipboardEnabled") << "bool" << "true";
    QTest::newRow("vnc.isShared") << "bool" << "true";
    QTest::newRow("vnc.optimize.targetResolution") << "text" << "w1920";
    QTest::newRow("defaultStreamRulesV2Seeded") << "bool" << "false";
    QTest::newRow("streamRulesFix_slowResponseRegexV1") << "bool" << "false";
    QTest::newRow("streamRulesFix_portInUseDisabledByDefaultV1") << "bool" << "false";
    QTest::newRow("streamRulesFix_portInUseKillPortMigrationV1") << "bool" << "false";
    QTest::newRow("commandsServicePrefixMigrationV2Done") << "bool" << "false";
}

void TestPreferences::defaultsAreThoseOfEarlierVersions()
{
    QFETCH(QString, type);
    QFETCH(QString, defaultText);
    // Each row's data tag is the key to look up.
    const QString key = QString::fromUtf8(QTest::currentDataTag());
    const QList<Preferences::Entry> all = Preferences::all();
    const auto entry = std::find_if(all.cbegin(), all.cend(), [&key](const Preferences::Entry &e) { return e.key == key; });
    QVERIFY2(entry != all.cend(), "the key is in the table");
    QCOMPARE(entry->type, type);
    QCOMPARE(entry->defaultText, defaultText);
}

void TestPreferences::valuesAreStoredAsBefore_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("expected");
    // Booleans are written as the words true and false.
    QTest::newRow("on") << PreferenceText<bool>::write(true) << "true";
    QTest::newRow("off") << PreferenceText<bool>::write(false) << "false";
    QTest::newRow("whole number") << PreferenceText<qint64>::write(-18301) << "-18301";
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The exact digits show the
    // integer is formatted without going through floating point.
    QTest::newRow("large number") << PreferenceText<qint64>::write(Q_INT64_C(9007199254740993)) << "9007199254740993";
    // A whole-valued double is written without a fractional part: 30.0 becomes "30".
    QTest::newRow("whole seconds") << PreferenceText<double>::write(30.0) << "30";
    QTest::newRow("fraction") << PreferenceText<double>::write(2.5) << "2.5";
    // List items are joined with a comma and a space.
    QTest::newRow("list") << PreferenceText<QStringList>::write({QStringLiteral("http://a:1"), QStringLiteral("https://b")})
                          << "http://a:1, https://b";
    // An empty list is stored as empty text.
    QTest::newRow("empty list") << PreferenceText<QStringList>::write({}) << "";
}

void TestPreferences::valuesAreStoredAsBefore()
{
    QFETCH(QString, written);
    QFETCH(QString, expected);
    QCOMPARE(written, expected);
}

void TestPreferences::unreadableTextGivesTheDefault_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<qint64>("port");         // the default, 19877, when unreadable
    QTest::addColumn<bool>("dryRun");         // the default, true, when unreadable
    QTest::addColumn<double>("interval");     // the default, 30, when unreadable
    QTest::newRow("word") << "abc" << qint64(19877) << true << 30.0;
    QTest::newRow("empty") << "" << qint64(19877) << true << 30.0;
    // Blanks around " 0 " are trimmed, so it reads as 0, as false and as 0.0.
    QTest::newRow("blanks around") << " 0 " << qint64(0) << false << 0.0;
    // "YES" reads as true, but the port keeps its default because the text is not a number.
    QTest::newRow("yes") << "YES" << qint64(19877) << true << 30.0;
    QTest::newRow("no") << "no" << qint64(19877) << false << 30.0;
    // "1" reads in all three types: port 1, true, interval 1.0.
    QTest::newRow("one") << "1" << qint64(1) << true << 1.0;
    QTest::newRow("on") << "on" << qint64(19877) << true << 30.0;
    QTest::newRow("off") << "Off" << qint64(19877) << false << 30.0;
    QTest::newRow("off with blanks") << " OFF " << qint64(19877) << false << 30.0;
    // "2.5" is not a whole number, so the port keeps 19877, while the interval reads 2.5.
    QTest::newRow("fraction") << "2.5" << qint64(19877) << true << 2.5;
}

void TestPreferences::unreadableTextGivesTheDefault()
{
    QFETCH(QString, stored);
    TestEnvironment env;
    // The same text is stored under three keys of different types, so one row tests all three
    // readers.
    AppSettings::setText(Preferences::apiPort, stored);
    AppSettings::setText(Preferences::ruleSandboxDryRun, stored);
    AppSettings::setText(Preferences::defaultCheckInterval, stored);
    // QTEST compares each read with the named column of the current row.
    QTEST(AppSettings::value(Preferences::apiPort), "port");
    QTEST(AppSettings::value(Preferences::ruleSandboxDryRun), "dryRun");
    QTEST(AppSettings::value(Preferences::defaultCheckInterval), "interval");
}

// A switch written by hand in a way it cannot be read is no silent default:
// the log names the key, what it holds and the value used instead, once,
// however often the value is read.
void TestPreferences::unreadableTextIsLoggedOnce()
{
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    {
        QFile file(ConfigPaths::settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "maybe" cannot be read as bool, while "off" and the port can be, so only the first key
        // should be logged.
        QVERIFY(file.write("[General]\nvnc.isScalingEnabled=maybe\nvnc.isShared=off\nzorlaAPI.port=18301\n") > 0);
    }
    FdCapture err(STDERR_FILENO);
    // The key is read twice to show that the second read adds no log line.
    QCOMPARE(AppSettings::value(Preferences::vncScalingEnabled), true);
    QCOMPARE(AppSettings::value(Preferences::vncScalingEnabled), true);
    QCOMPARE(AppSettings::value(Preferences::vncShared), false);
    QCOMPARE(AppSettings::value(Preferences::apiPort), qint64(18301));
    const QString logged = err.text();
    // The log gives the key, the stored text in quotes, the expected type and the default used.
    const QString told = QStringLiteral("key=vnc.isScalingEnabled value=\"maybe\" type=bool default=true");
    QVERIFY2(logged.count(told) == 1, qPrintable(logged));
    QVERIFY2(logged.startsWith(QStringLiteral("[App] ")), qPrintable(logged));
    // What it reads says nothing.
    QVERIFY2(!logged.contains(QStringLiteral("vnc.isShared")), qPrintable(logged));
    QVERIFY2(!logged.contains(QStringLiteral("zorlaAPI.port")), qPrintable(logged));
}

void TestPreferences::fileOfTodayReadsBackTheSame()
{
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    {
        QFile file(ConfigPaths::settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(storedToday) > 0);
    }
    using P = Preferences;
    QCOMPARE(AppSettings::value(P::activeProfileId), QStringLiteral("8F14E45F-CEEA-467A-9575-D6C8F5A2B0C1"));
    QCOMPARE(AppSettings::value(P::appLanguage), QStringLiteral("zh-Hans"));
    QCOMPARE(AppSettings::value(P::appearanceMode), QStringLiteral("dark"));
    QCOMPARE(AppSettings::value(P::commandsServicePrefixMigrated), true);
    QCOMPARE(AppSettings::value(P::defaultCheckInterval), 2.5);
    QCOMPARE(AppSettings::value(P::defaultStreamRulesSeeded), true);
    QCOMPARE(AppSettings::value(P::projectsScanDir), QStringLiteral("/home/ana/my src"));
    QCOMPARE(AppSettings::value(P::showAllServices), true);
    QCOMPARE(AppSettings::value(P::ruleSandboxDryRun), false);
    QCOMPARE(AppSettings::value(P::streamRulesFixPortInUseDisabled), true);
    QCOMPARE(AppSettings::value(P::streamRulesFixKillPort), true);
    QCOMPARE(AppSettings::value(P::streamRulesFixSlowResponse), true);
    QCOMPARE(AppSettings::value(P::terminalCommand), QStringLiteral("xterm -e {script}"));
    QCOMPARE(AppSettings::value(P::automaticUpdateChecks), false);
    QCOMPARE(AppSettings::value(P::automaticUpdateDownloads), true);
    QCOMPARE(AppSettings::value(P::skippedUpdateVersion), QStringLiteral("2.4.1"));
    QCOMPARE(AppSettings::value(P::vncColorDepth), qint64(16));
    QCOMPARE(AppSettings::value(P::vncEncodingProfile), QStringLiteral("bestCompression"));
    QCOMPARE(AppSettings::value(P::vncInputMode), qint64(3));
    QCOMPARE(AppSettings::value(P::vncClipboardEnabled), false);
    QCOMPARE(AppSettings::value(P::vncScalingEnabled), false);
    QCOMPARE(AppSettings::value(P::vncShared), false);
    QCOMPARE(AppSettings::value(P::vncOptimizeTarget), QStringLiteral("w2560"));
    QCOMPARE(AppSettings::value(P::vncUseDisplayLink), false);
    QCOMPARE(AppSettings::value(P::apiAllowedOrigins), (QStringList{"http://localhost:3000", "https://tool.example"}));
    QCOMPARE(AppSettings::value(P::apiLogsEnabled), true);
    QCOMPARE(AppSettings::value(P::apiManageEnabled), true);
    QCOMPARE(AppSettings::value(P::apiPort), qint64(18301));
    QCOMPARE(AppSettings::value(P::apiRemoteEnabled), true);

    // Every value written back as read is the text already stored: the
    // file stays byte for byte, the other version's key with it.
    QSignalSpy changes(AppSettings::notifier(), &AppSettingsNotifier::changed);
    writeBack(P::activeProfileId);
    writeBack(P::showAllServices);
    writeBack(P::appearanceMode);
    writeBack(P::appLanguage);
    writeBack(P::projectsScanDir);
    writeBack(P::defaultCheckInterval);
    writeBack(P::terminalCommand);
    writeBack(P::automaticUpdateChecks);
    writeBack(P::automaticUpdateDownloads);
    writeBack(P::skippedUpdateVersion);
    writeBack(P::apiPort);
    writeBack(P::apiManageEnabled);
    writeBack(P::apiLogsEnabled);
    writeBack(P::apiRemoteEnabled);
    writeBack(P::apiAllowedOrigins);
    writeBack(P::ruleSandboxDryRun);
    writeBack(P::vncEncodingProfile);
    writeBack(P::vncColorDepth);
    writeBack(P::vncInputMode);
    writeBack(P::vncScalingEnabled);
    writeBack(P::vncUseDisplayLink);
    writeBack(P::vncClipboardEnabled);
    writeBack(P::vncShared);
    writeBack(P::vncOptimizeTarget);
    writeBack(P::defaultStreamRulesSeeded);
    writeBack(P::streamRulesFixSlowResponse);
    writeBack(P::streamRulesFixPortInUseDisabled);
    writeBack(P::streamRulesFixKillPort);
    writeBack(P::commandsServicePrefixMigrated);
    // No signal fired, because writing text equal to what is stored is not a change.
    QCOMPARE(changes.count(), 0);
    // The file equals the original bytes, including olderVersion.flag and the quoted
    // allowedOrigins line.
    QCOMPARE(settingsBytes(), QByteArray(storedToday));

    // A real change rewrites the file in the same form.
    AppSettings::setValue(P::apiPort, 18302);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(settingsBytes(), QByteArray(storedToday).replace("zorlaAPI.port=18301", "zorlaAPI.port=18302"));
}

ZORLA_TEST(TestPreferences)
#include "tst_Preferences.moc"
