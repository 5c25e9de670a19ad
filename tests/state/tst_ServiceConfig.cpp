/*
 * Checks ServiceConfig against its JSON form, along with the strings of ServiceType and
 * ReadinessMode. kFullRecord sets all 24 keys, and kRequired and kOptional split them 15 and 9.
 * The decode table builds its missing and null rows from those lists; an empty key means the full
 * record unchanged, and an empty value removes the key. Later slots read the decoded values and
 * require toJson to reproduce the record exactly and to leave out absent optionals. They also
 * change one field at a time to show that each takes part in operator==.
 */
#include "RecordJson.h"
#include "common/TestMain.h"
#include "state/ServiceConfig.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using RecordJson::keysOf;
using RecordJson::patched;

namespace {

// Single-quoted JSON text that singleQuoted turns into the record before parsing. Every optional
// is present, the interval has a fraction, and the two auto responses differ in enabled flag and
// response. A field lost or defaulted on decoding therefore shows up in roundTripKeepsEveryField
// and equality.
const char *const kFullRecord = "{"
    "  'id': '6F9619FF-8B86-D011-B42D-00C04FC964FF',"
    "  'name': 'API',"
    "  'iconEmoji': '🚀',"
    "  'type': 'remote',"
    "  'startCommand': 'npm run dev',"
    "  'stopCommand': 'npm run stop',"
    "  'workingDirectory': '~/src/api',"
    "  'port': 8080,"
    "  'url': 'http://localhost:8080',"
    "  'browserURL': 'http://localhost:8080/app',"
    "  'healthCheckEnabled': true,"
    "  'healthCheckURL': 'http://localhost:8080/health',"
    "  'healthCheckInterval': 12.5,"
    "  'healthCheckFailThreshold': 3,"
    "  'readinessMode': 'healthCheck',"
    "  'logFilePath': '/var/log/api.log',"
    "  'sshHost': 'build.local',"
    "  'sshUser': 'dev',"
    "  'sshKeyPath': '~/.ssh/id_ed25519',"
    "  'autoResponses': ["
    "    {'id': '11111111-2222-3333-4444-555555555555', 'trigger': 'Continue?', 'response': 'y', 'enabled': true},"
    "    {'id': 'AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE', 'trigger': 'Password:', 'response': '', 'enabled': false}"
    "  ],"
    "  'autoStartOnLogin': true,"
    "  'autoRestartOnCrash': false,"
    "  'notificationsEnabled': true,"
    "  'order': 4"
    "}";

// Together the two lists name each of the 24 keys once. A new field needs a place in one of them
// and in kFullRecord, or the decode rows and the key-set check in absentOptionalsAreNotWritten
// miss it.
const QStringList kRequired = {
    QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("iconEmoji"), QStringLiteral("type"),
    QStringLiteral("startCommand"), QStringLiteral("workingDirectory"), QStringLiteral("port"),
    QStringLiteral("url"), QStringLiteral("healthCheckEnabled"), QStringLiteral("healthCheckInterval"),
    QStringLiteral("healthCheckFailThreshold"), QStringLiteral("autoStartOnLogin"),
    QStringLiteral("autoRestartOnCrash"), QStringLiteral("notificationsEnabled"), QStringLiteral("order"),
};
const QStringList kOptional = {
    QStringLiteral("stopCommand"), QStringLiteral("browserURL"), QStringLiteral("healthCheckURL"),
    QStringLiteral("readinessMode"), QStringLiteral("logFilePath"), QStringLiteral("sshHost"),
    QStringLiteral("sshUser"), QStringLiteral("sshKeyPath"), QStringLiteral("autoResponses"),
};

QJsonObject fullRecord()
{
    return RecordJson::object(RecordJson::singleQuoted(kFullRecord));
}

// The full record with all nine optional keys removed.
QJsonObject minimalRecord()
{
    QJsonObject o = fullRecord();
    for (const QString &key : kOptional)
        o.remove(key);
    return o;
}

} // namespace

class TestServiceConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void decodedValues();
    void roundTripKeepsEveryField();
    void absentOptionalsAreNotWritten();
    void unknownKeysAreDropped();
    void equality();
    void enumerationStrings();
};

void TestServiceConfig::decode_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value"); // JSON text; empty removes the key
    QTest::addColumn<bool>("decodes");

    QTest::newRow("complete record") << QString() << QByteArray() << true;
    // Each required key fails when missing or null; each optional key decodes either way.
    for (const QString &key : kRequired) {
        QTest::addRow("%s missing", qPrintable(key)) << key << QByteArray() << false;
        QTest::addRow("%s null", qPrintable(key)) << key << QByteArray("null") << false;
    }
    for (const QString &key : kOptional) {
        QTest::addRow("%s missing", qPrintable(key)) << key << QByteArray() << true;
        QTest::addRow("%s null", qPrintable(key)) << key << QByteArray("null") << true;
    }

    // An id must be in the hyphenated form. Case is ignored, but braces, missing hyphens, plain
    // text, a number, or a non-ASCII letter or full-width digit inside the id all fail.
    QTest::newRow("id lower case") << "id" << QByteArray("'6f9619ff-8b86-d011-b42d-00c04fc964ff'") << true;
    QTest::newRow("id with braces") << "id" << QByteArray("'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'") << false;
    QTest::newRow("id without hyphens") << "id" << QByteArray("'6F9619FF8B86D011B42D00C04FC964FF'") << false;
    QTest::newRow("id not a uuid") << "id" << QByteArray("'api'") << false;
    QTest::newRow("id number") << "id" << QByteArray("7") << false;
    QTest::newRow("id with a non-ASCII letter") << "id" << QByteArray("'6F9619FF-8B86-D011-B42D-00C04FC964Fé'") << false;
    QTest::newRow("id with a full-width digit") << "id" << QByteArray("'6F9619FF-8B86-D011-B42D-00C04FC964F１'") << false;
    QTest::newRow("id all zeros") << "id" << QByteArray("'00000000-0000-0000-0000-000000000000'") << true;
    QTest::newRow("name number") << "name" << QByteArray("7") << false;
    // An optional text field, when present and not null, must still be a string.
    QTest::newRow("stopCommand number") << "stopCommand" << QByteArray("7") << false;
    QTest::newRow("stopCommand array") << "stopCommand" << QByteArray("['a']") << false;

    // Enum values match their names exactly: another case, an unknown name, a number or, for
    // readinessMode, an empty string fails.
    QTest::newRow("type local") << "type" << QByteArray("'local'") << true;
    QTest::newRow("type capitalised") << "type" << QByteArray("'Local'") << false;
    QTest::newRow("type unknown") << "type" << QByteArray("'ssh'") << false;
    QTest::newRow("type number") << "type" << QByteArray("0") << false;
    QTest::newRow("readinessMode pidOnPort") << "readinessMode" << QByteArray("'pidOnPort'") << true;
    QTest::newRow("readinessMode other case") << "readinessMode" << QByteArray("'healthcheck'") << false;
    QTest::newRow("readinessMode empty") << "readinessMode" << QByteArray("''") << false;

    // Integer fields take any number with no fraction that fits a qint64, so 30.0, -1 and
    // 9223372036854775807 (2^63 - 1) decode. 1e19, -1e19 and 1e300 fall outside that range and
    // fail, and text and booleans never count as numbers.
    QTest::newRow("port 30.0") << "port" << QByteArray("30.0") << true;
    QTest::newRow("port 30.5") << "port" << QByteArray("30.5") << false;
    QTest::newRow("port as text") << "port" << QByteArray("'8080'") << false;
    QTest::newRow("port true") << "port" << QByteArray("true") << false;
    QTest::newRow("port negative") << "port" << QByteArray("-1") << true;
    QTest::newRow("port 2^63 - 1") << "port" << QByteArray("9223372036854775807") << true;
    QTest::newRow("port 1e19") << "port" << QByteArray("1e19") << false;
    QTest::newRow("port -1e19") << "port" << QByteArray("-1e19") << false;
    QTest::newRow("order 1.5") << "order" << QByteArray("1.5") << false;
    QTest::newRow("threshold false") << "healthCheckFailThreshold" << QByteArray("false") << false;
    QTest::newRow("threshold 1e300") << "healthCheckFailThreshold" << QByteArray("1e300") << false;

    // The interval is a double, so whole and fractional numbers both decode, but text and true
    // fail.
    QTest::newRow("interval 30") << "healthCheckInterval" << QByteArray("30") << true;
    QTest::newRow("interval 0.25") << "healthCheckInterval" << QByteArray("0.25") << true;
    QTest::newRow("interval as text") << "healthCheckInterval" << QByteArray("'30'") << false;
    QTest::newRow("interval true") << "healthCheckInterval" << QByteArray("true") << false;

    // Booleans are strict: 1, 0 and the text 'true' all fail.
    QTest::newRow("healthCheckEnabled 1") << "healthCheckEnabled" << QByteArray("1") << false;
    QTest::newRow("healthCheckEnabled text") << "healthCheckEnabled" << QByteArray("'true'") << false;
    QTest::newRow("notificationsEnabled 0") << "notificationsEnabled" << QByteArray("0") << false;

    // autoResponses must be an array of objects, possibly empty. Each entry needs an id that
    // parses in either case, a string response, and an enabled flag that is present and not null.
    QTest::newRow("autoResponses empty") << "autoResponses" << QByteArray("[]") << true;
    QTest::newRow("autoResponses object") << "autoResponses" << QByteArray("{}") << false;
    QTest::newRow("autoResponse not an object") << "autoResponses" << QByteArray("['y']") << false;
    QTest::newRow("autoResponse lower-case id")
        << "autoResponses"
        << QByteArray("[{'id':'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee','trigger':'?','response':'y','enabled':true}]")
        << true;
    QTest::newRow("autoResponse without enabled")
        << "autoResponses"
        << QByteArray("[{'id':'AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE','trigger':'?','response':'y'}]") << false;
    QTest::newRow("autoResponse enabled null")
        << "autoResponses"
        << QByteArray("[{'id':'AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE','trigger':'?','response':'y','enabled':null}]")
        << false;
    QTest::newRow("autoResponse bad id")
        << "autoResponses" << QByteArray("[{'id':'x','trigger':'?','response':'y','enabled':true}]") << false;
    QTest::newRow("autoResponse response number")
        << "autoResponses"
        << QByteArray("[{'id':'AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE','trigger':'?','response':1,'enabled':true}]")
        << false;

    // Unknown keys are ignored whatever their value, null included.
    QTest::newRow("unknown key") << "colour" << QByteArray("'blue'") << true;
    QTest::newRow("unknown key null") << "colour" << QByteArray("null") << true;
}

void TestServiceConfig::decode()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, decodes);

    const QJsonObject input = key.isEmpty() ? fullRecord() : patched(fullRecord(), key, value);
    QString error;
    const std::optional<ServiceConfig> config = ServiceConfig::fromJson(input, &error);
    QCOMPARE(config.has_value(), decodes);
    if (decodes) {
        // A successful decode leaves the error text empty.
        QVERIFY(error.isEmpty());
    } else {
        // The reason names the offending key.
        QVERIFY2(error.startsWith(key), qPrintable(error));
    }
}

void TestServiceConfig::decodedValues()
{
    const std::optional<ServiceConfig> full = ServiceConfig::fromJson(fullRecord());
    QVERIFY(full);
    QCOMPARE(full->id, QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    QCOMPARE(full->name, QStringLiteral("API"));
    QCOMPARE(full->iconEmoji, QStringLiteral("🚀"));
    QCOMPARE(full->type, ServiceType::remote);
    QCOMPARE(full->stopCommand, std::optional<QString>(QStringLiteral("npm run stop")));
    QCOMPARE(full->port, qint64(8080));
    QCOMPARE(full->healthCheckInterval, 12.5);
    QCOMPARE(full->healthCheckFailThreshold, qint64(3));
    QCOMPARE(full->readinessMode, ReadinessMode::healthCheck);
    QCOMPARE(full->sshKeyPath, std::optional<QString>(QStringLiteral("~/.ssh/id_ed25519")));
    QVERIFY(full->autoResponses);
    QCOMPARE(full->autoResponses->size(), 2);
    QCOMPARE(full->autoResponses->at(0).trigger, QStringLiteral("Continue?"));
    QCOMPARE(full->autoResponses->at(0).enabled, true);
    QCOMPARE(full->autoResponses->at(1).enabled, false);
    QCOMPARE(full->autoStartOnLogin, true);
    QCOMPARE(full->autoRestartOnCrash, false);
    QCOMPARE(full->order, qint64(4));

    const auto decodePatched = [](const QString &key, const QByteArray &value) {
        return ServiceConfig::fromJson(patched(fullRecord(), key, value));
    };
    // An integer interval reads as the double 30.0, and an integral double port reads as the
    // qint64 30; the qint64 maximum comes through exactly.
    QCOMPARE(decodePatched(QStringLiteral("healthCheckInterval"), "30")->healthCheckInterval, 30.0);
    QCOMPARE(decodePatched(QStringLiteral("port"), "30.0")->port, qint64(30));
    QCOMPARE(decodePatched(QStringLiteral("port"), "9223372036854775807")->port,
             std::numeric_limits<qint64>::max());
    // Both an explicit null and a removed key leave an optional unset.
    QVERIFY(!decodePatched(QStringLiteral("stopCommand"), "null")->stopCommand);
    QVERIFY(!decodePatched(QStringLiteral("readinessMode"), "")->readinessMode);

    // A lower-case id reads as the same id and is written back in upper case.
    const std::optional<ServiceConfig> lower = decodePatched(QStringLiteral("id"), "'6f9619ff-8b86-d011-b42d-00c04fc964ff'");
    QCOMPARE(lower->id, full->id);
    QCOMPARE(lower->toJson().value(QStringLiteral("id")).toString(),
             QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The same holds for ids nested in auto responses.
    const std::optional<ServiceConfig> lowerResponse = decodePatched(
        QStringLiteral("autoResponses"),
        "[{'id':'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee','trigger':'?','response':'y','enabled':true}]");
    QCOMPARE(lowerResponse->toJson().value(QStringLiteral("autoResponses")).toArray().at(0).toObject().value(
                 QStringLiteral("id")),
             QJsonValue(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")));
}

void TestServiceConfig::roundTripKeepsEveryField()
{
    const std::optional<ServiceConfig> first = ServiceConfig::fromJson(fullRecord());
    QVERIFY(first);
    const QJsonObject written = first->toJson();
    // All 24 fields are present in the full record, so writing it back matches the input key for
    // key and value for value, and decoding that output gives an equal config.
    QCOMPARE(written, fullRecord());
    QCOMPARE(keysOf(written).size(), 24);
    const std::optional<ServiceConfig> second = ServiceConfig::fromJson(written);
    QVERIFY(second);
    QVERIFY(*second == *first);
}

void TestServiceConfig::absentOptionalsAreNotWritten()
{
    const std::optional<ServiceConfig> minimal = ServiceConfig::fromJson(minimalRecord());
    QVERIFY(minimal);
    const QJsonObject written = minimal->toJson();
    // For the minimal record, the output carries exactly the 15 required keys and nothing else.
    QCOMPARE(keysOf(written), QSet<QString>(kRequired.begin(), kRequired.end()));
    QCOMPARE(written, minimalRecord());

    // null reads as absent and is not written back as null.
    QJsonObject withNulls = minimalRecord();
    for (const QString &key : kOptional)
        withNulls.insert(key, QJsonValue::Null);
    const std::optional<ServiceConfig> fromNulls = ServiceConfig::fromJson(withNulls);
    QVERIFY(fromNulls);
    QVERIFY(*fromNulls == *minimal);
    QCOMPARE(fromNulls->toJson(), minimalRecord());

    // An empty auto-response list is a value of its own and is written.
    const std::optional<ServiceConfig> empty = ServiceConfig::fromJson(patched(minimalRecord(), QStringLiteral("autoResponses"), "[]"));
    QVERIFY(empty);
    QCOMPARE(empty->toJson().value(QStringLiteral("autoResponses")), QJsonValue(QJsonArray()));
}

void TestServiceConfig::unknownKeysAreDropped()
{
    // Unknown keys are dropped on write, even one whose value is an object.
    QJsonObject input = fullRecord();
    input.insert(QStringLiteral("colour"), QStringLiteral("blue"));
    input.insert(QStringLiteral("extra"), QJsonObject{{QStringLiteral("a"), 1}});
    const std::optional<ServiceConfig> config = ServiceConfig::fromJson(input);
    QVERIFY(config);
    QCOMPARE(config->toJson(), fullRecord());
}

void TestServiceConfig::equality()
{
    const ServiceConfig base = *ServiceConfig::fromJson(fullRecord());
    // Two decodes of one record compare equal.
    QVERIFY(base == *ServiceConfig::fromJson(fullRecord()));

    // The interval compares as a number, whichever way it was written.
    QVERIFY(*ServiceConfig::fromJson(patched(fullRecord(), QStringLiteral("healthCheckInterval"), "30"))
            == *ServiceConfig::fromJson(patched(fullRecord(), QStringLiteral("healthCheckInterval"), "30.0")));

    // Every field takes part.
    const QList<QPair<QString, QByteArray>> changes = {
        {"id", "'00000000-0000-0000-0000-000000000001'"}, {"name", "'Web'"},
        {"iconEmoji", "'🐘'"}, {"type", "'local'"}, {"startCommand", "'make'"},
        {"stopCommand", ""}, {"workingDirectory", "'/srv'"}, {"port", "8081"}, {"url", "'http://x'"},
        {"browserURL", ""}, {"healthCheckEnabled", "false"}, {"healthCheckURL", ""},
        {"healthCheckInterval", "12.75"}, {"healthCheckFailThreshold", "4"}, {"readinessMode", ""},
        {"logFilePath", ""}, {"sshHost", "'other'"}, {"sshUser", ""}, {"sshKeyPath", ""},
        {"autoResponses", "[]"}, {"autoStartOnLogin", "false"}, {"autoRestartOnCrash", "true"},
        {"notificationsEnabled", "false"}, {"order", "5"},
    };
    // One change per key keeps this list in step with the 24 keys of the record. Rows with an
    // empty value remove an optional key, so they compare an unset optional with a set one; the
    // other rows change a value.
    QCOMPARE(changes.size(), 24);
    for (const auto &change : changes) {
        const std::optional<ServiceConfig> other = ServiceConfig::fromJson(patched(fullRecord(), change.first, change.second));
        QVERIFY2(other, qPrintable(change.first));
        QVERIFY2(!(*other == base), qPrintable(change.first));
    }

    // Order of auto responses matters; an empty list differs from none.
    QList<AutoResponse> reversed(base.autoResponses->crbegin(), base.autoResponses->crend());
    ServiceConfig swapped = base;
    swapped.autoResponses = reversed;
    QVERIFY(!(swapped == base));
    ServiceConfig none = base;
    none.autoResponses.reset();
    ServiceConfig empty = base;
    empty.autoResponses = QList<AutoResponse>();
    // An absent list and an empty one are unequal, while an absent list equals itself.
    QVERIFY(!(none == empty));
    QVERIFY(none == none);
}

void TestServiceConfig::enumerationStrings()
{
    // allCases returns each enum's cases in a fixed order. Parsing is exact, so another case, an
    // empty string or a leading space fails.
    QCOMPARE(allCases<ServiceType>(), (QList<ServiceType>{ServiceType::local, ServiceType::remote}));
    QCOMPARE(toString(ServiceType::local), QStringLiteral("local"));
    QCOMPARE(toString(ServiceType::remote), QStringLiteral("remote"));
    QCOMPARE(allCases<ReadinessMode>(), (QList<ReadinessMode>{ReadinessMode::pidOnPort, ReadinessMode::healthCheck}));
    QCOMPARE(toString(ReadinessMode::pidOnPort), QStringLiteral("pidOnPort"));
    QCOMPARE(toString(ReadinessMode::healthCheck), QStringLiteral("healthCheck"));
    for (ServiceType t : allCases<ServiceType>())
        QCOMPARE(fromString<ServiceType>(toString(t)), t);
    for (ReadinessMode m : allCases<ReadinessMode>())
        QCOMPARE(fromString<ReadinessMode>(toString(m)), m);
    QVERIFY(!fromString<ServiceType>(QStringLiteral("Remote")));
    QVERIFY(!fromString<ServiceType>(QString()));
    QVERIFY(!fromString<ReadinessMode>(QStringLiteral(" pidOnPort")));
}

ZORLA_TEST(TestServiceConfig)
#include "tst_ServiceConfig.moc"
