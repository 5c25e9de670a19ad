#include "common/TestMain.h"
#include "state/DazivState.h"
#include "support/DiagnosticBundle.h"
#include "support/SecretRedaction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>

using StoreSetup = std::function<void(DazivState &)>;
Q_DECLARE_METATYPE(StoreSetup)

namespace {

const QString em = QStringLiteral("\u2014");
const QDateTime noonUtc = QDateTime(QDate(2026, 3, 2), QTime(12, 3, 27), QTimeZone::utc());

DiagnosticBundle::SystemFacts facts()
{
    DiagnosticBundle::SystemFacts f;
    f.appVersion = QStringLiteral("2.1.0");
    f.appBuild = QStringLiteral("57");
    f.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0");
    f.locale = QStringLiteral("en_US");
    f.timeZone = QStringLiteral("Europe/Berlin");
    f.zone = QTimeZone("Europe/Berlin");
    return f;
}

const QString header = QStringLiteral("=== Zorla Varuv diagnostic bundle ===\n"
                                      "Zorla Varuv: 2.1.0 (build 57)\n"
                                      "Linux: Debian GNU/Linux 12 (bookworm), kernel 6.1.0\n"
                                      "Locale: en_US\n"
                                      "Timezone: Europe/Berlin\n\n");

ServiceConfig service(const QString &name, ServiceType type, qint64 port)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.type = type;
    config.port = port;
    return config;
}

StreamRule rule(const QString &name, bool enabled, StreamTrigger::TriggerType trigger, int actions)
{
    StreamRule r;
    r.id = QUuid::createUuid();
    r.name = name;
    r.enabled = enabled;
    r.trigger.type = trigger;
    for (int i = 0; i < actions; ++i)
        r.actions.append(StreamAction{});
    return r;
}

void log(DazivState &state, const QString &message, LogLevel level = LogLevel::info, int secondsLater = 0,
         const QUuid &serviceId = {})
{
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = noonUtc.addSecs(secondsLater);
    entry.level = level;
    entry.message = message;
    entry.serviceId = serviceId;
    state.logs().appendLogEntry(entry);
}

// The lines of the log section, without its heading.
QStringList logLines(const QString &bundle)
{
    const qsizetype at = bundle.indexOf(QStringLiteral("Recent log entries ("));
    QStringList lines = bundle.mid(at).split(u'\n');
    lines.removeFirst();
    lines.removeLast(); // after the final line break
    return lines;
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

class TestDiagnosticBundle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wholeText_data();
    void wholeText();
    void logSection_data();
    void logSection();
    void redaction_data();
    void redaction();
    void keyBlocksAcrossLogLines();
    void everyDocumentedShapeLeavesTheBundle_data();
    void everyDocumentedShapeLeavesTheBundle();
    void systemInfoShowsUnknownVersions();
    void savedFile();
};

void TestDiagnosticBundle::wholeText_data()
{
    QTest::addColumn<StoreSetup>("setup");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty store") << StoreSetup([](DazivState &) {})
                                 << header + QStringLiteral("Services (0):\n\nProfiles (0):\n\nStream rules (0):\n\n"
                                                            "Active profile: none\n\nRecent log entries (0):\n");

    QTest::newRow("one of each") << StoreSetup([](DazivState &state) {
        const ServiceConfig web = service(QStringLiteral("web"), ServiceType::local, 3000);
        state.config().services().append(web);
        state.runs().setRunState(web.id, ServiceRunState::running);
        EnvironmentProfile dev;
        dev.id = QUuid::createUuid();
        dev.name = QStringLiteral("Dev");
        dev.serviceIds = {web.id};
        state.config().profiles().assign({dev});
        state.config().setActiveProfileId(dev.id);
        state.config().streamRules().append(
            rule(QStringLiteral("Crash alert"), true, StreamTrigger::TriggerType::logContains, 2));
        log(state, QStringLiteral("Server listening on 3000"));
        log(state, QStringLiteral("Slow response"), LogLevel::warn, 2);
    }) << header + QStringLiteral("Services (1):\n  - web [local] :3000 ") + em
              + QStringLiteral(" running\n\nProfiles (1):\n  - Dev (1 services)\n\nStream rules (1):\n"
                               "  [x] Crash alert ") + em
              + QStringLiteral(" trigger=logContains, actions=2\n\nActive profile: Dev\n\n"
                               "Recent log entries (2):\n"
                               "  [13:03:27] [INFO] Server listening on 3000\n"
                               "  [13:03:29] [WARN] Slow response\n");

    QTest::newRow("remote, unknown, disabled, gone ids, names as stored") << StoreSetup([](DazivState &state) {
        const ServiceConfig api = service(QStringLiteral("api\nsecond line"), ServiceType::remote, 8080);
        state.config().services().append(api);
        state.runs().setRunState(api.id, ServiceRunState::unknown);
        EnvironmentProfile all;
        all.id = QUuid::createUuid();
        all.name = QStringLiteral("All");
        all.serviceIds = {api.id, QUuid::createUuid(), QUuid::createUuid()};
        state.config().profiles().assign({all});
        state.config().setActiveProfileId(QUuid::createUuid()); // names no profile
        state.config().streamRules().append(rule(QStringLiteral("Quiet"), false, StreamTrigger::TriggerType::absence, 0));
        log(state, QStringLiteral("boom"), LogLevel::error);
    }) << header + QStringLiteral("Services (1):\n  - api\nsecond line [remote] :8080 ") + em
              + QStringLiteral(" unknown\n\nProfiles (1):\n  - All (3 services)\n\nStream rules (1):\n  [ ] Quiet ") + em
              + QStringLiteral(" trigger=absence, actions=0\n\nActive profile: none\n\n"
                               "Recent log entries (1):\n  [13:03:27] [ERROR] boom\n");
}

void TestDiagnosticBundle::wholeText()
{
    QFETCH(StoreSetup, setup);
    QFETCH(QString, expected);
    DazivState state;
    setup(state);
    QCOMPARE(DiagnosticBundle::build(state, facts()), expected);
}

void TestDiagnosticBundle::logSection_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("shown");

    QStringList thirtyOne;
    for (int i = 1; i <= 31; ++i)
        thirtyOne.append(QStringLiteral("line %1").arg(i));
    QTest::newRow("31 entries: the oldest is left out")
        << thirtyOne << QStringLiteral("Recent log entries (30):") << thirtyOne.mid(1);
    QTest::newRow("5 entries: all") << thirtyOne.mid(0, 5) << QStringLiteral("Recent log entries (5):")
                                    << thirtyOne.mid(0, 5);

    const QString two00 = QString(200, u'a');
    QTest::newRow("200 characters whole, 201 cut")
        << QStringList{two00, two00 + u'b'} << QStringLiteral("Recent log entries (2):")
        << QStringList{two00, two00 + QChar(0x2026)};
    // Characters as the user sees them: a flag is one, though four code units.
    const QString flags = QString(QStringLiteral("\U0001F1E9\U0001F1EA")).repeated(200);
    QTest::newRow("200 flags whole, 201 cut")
        << QStringList{flags, flags + QStringLiteral("\U0001F1EB\U0001F1F7")} << QStringLiteral("Recent log entries (2):")
        << QStringList{flags, flags + QChar(0x2026)};
    // A line of 400 000 characters: its start is redacted and shown.
    QTest::newRow("very long line")
        << QStringList{QStringLiteral("password=abcdefgh ") + QString(QStringLiteral("a.b-")).repeated(100000)}
        << QStringLiteral("Recent log entries (1):")
        << QStringList{(QStringLiteral("password=[REDACTED] ") + QString(QStringLiteral("a.b-")).repeated(50)).left(200)
                       + QChar(0x2026)};
    // Redacted first, then cut: a secret near the cut is not half shown.
    QTest::newRow("redacted before the cut")
        << QStringList{QString(185, u'x') + QStringLiteral(" password=hunter2hunter2")}
        << QStringLiteral("Recent log entries (1):")
        << QStringList{QString(185, u'x') + QStringLiteral(" password=[REDA") + QChar(0x2026)};
}

void TestDiagnosticBundle::logSection()
{
    QFETCH(QStringList, messages);
    QFETCH(QString, heading);
    QFETCH(QStringList, shown);
    DazivState state;
    for (const QString &message : messages)
        log(state, message);
    const QString bundle = DiagnosticBundle::build(state, facts());
    QVERIFY(bundle.contains(u'\n' + heading + u'\n'));
    QStringList expected;
    for (const QString &message : shown)
        expected.append(QStringLiteral("  [13:03:27] [INFO] ") + message);
    QCOMPARE(logLines(bundle), expected);
}

void TestDiagnosticBundle::redaction_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("password in a URL")
        << QStringLiteral("connecting to postgres://app:s3cr3t@db:5432/main")
        << QStringLiteral("connecting to postgres://app:[REDACTED]@db:5432/main");
    QTest::newRow("key=value forms")
        << QStringLiteral("DB_PASSWORD=abc client_secret: xyz api-key=k1 API_KEY=k2 token=t")
        << QStringLiteral("DB_PASSWORD=[REDACTED] client_secret: [REDACTED] api-key=[REDACTED] API_KEY=[REDACTED] "
                          "token=[REDACTED]");
    QTest::newRow("JSON values, spaces kept in quotes")
        << QStringLiteral(R"({"user":"ann","password":"a b c","apiKey": 'k', "n": 1})")
        << QStringLiteral(R"({"user":"ann","password":"[REDACTED]","apiKey": '[REDACTED]', "n": 1})");
    QTest::newRow("authorization header with its scheme")
        << QStringLiteral("Authorization: Basic dXNlcjpwYXNz; next")
        << QStringLiteral("Authorization: [REDACTED]; next");
    QTest::newRow("bearer token on its own")
        << QStringLiteral("sent header Bearer eyJhbGciOi.eyJzdWIi.c2lnbmF0dXJl now")
        << QStringLiteral("sent header Bearer [REDACTED] now");
    QTest::newRow("key block in one message")
        << QStringLiteral("key: -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n-----END OPENSSH PRIVATE KEY----- done")
        << QStringLiteral("key: [REDACTED] done");
    QTest::newRow("URL password with / and @")
        << QStringLiteral("url=redis://app:pa/ss@w0rd@cache.local:6379/0 up")
        << QStringLiteral("url=redis://app:[REDACTED]@cache.local:6379/0 up");
    QTest::newRow("secret after a key with an empty value")
        << QStringLiteral("password: token: t0ps3cret") << QStringLiteral("password: token: [REDACTED]");
    QTest::newRow("empty value, then a key on the next line")
        << QStringLiteral("PASSWORD=\nAPI_KEY=k3y") << QStringLiteral("PASSWORD=\nAPI_KEY=[REDACTED]");
    QTest::newRow("cookie header")
        << QStringLiteral("> Cookie: sid=a1b2c3; theme=dark") << QStringLiteral("> Cookie: [REDACTED]");
    QTest::newRow("set-cookie header")
        << QStringLiteral("< set-cookie: sid=a1b2c3; Path=/; HttpOnly") << QStringLiteral("< set-cookie: [REDACTED]");
    QTest::newRow("key, token and access_token in a query")
        << QStringLiteral("GET /maps?key=AbC123&q=x /cb#access_token=zz9&state=1 /f?token=q1")
        << QStringLiteral("GET /maps?key=[REDACTED]&q=x /cb#access_token=[REDACTED]&state=1 /f?token=[REDACTED]");
    QTest::newRow("AWS access key id")
        << QStringLiteral("using AKIAIOSFODNN7EXAMPLE for s3") << QStringLiteral("using [REDACTED] for s3");
    QTest::newRow("GitHub tokens")
        << QStringLiteral("ghp_0123456789abcdefghijABCDEFGHIJ012345 and github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz")
        << QStringLiteral("[REDACTED] and [REDACTED]");
    QTest::newRow("sk- API key")
        << QStringLiteral("client(sk-proj-Ab12Cd34Ef56Gh78Ij90)") << QStringLiteral("client([REDACTED])");
    QTest::newRow("Slack token")
        << QStringLiteral("slack xoxb-1234567890-abcdefghij posted") << QStringLiteral("slack [REDACTED] posted");
    QTest::newRow("JSON web token on its own")
        << QStringLiteral("jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk ok")
        << QStringLiteral("jwt [REDACTED] ok");
    QTest::newRow("--password with a space")
        << QStringLiteral("mysql --user app --password hunter2 -h db")
        << QStringLiteral("mysql --user app --password [REDACTED] -h db");
    QTest::newRow("lone surrogate elsewhere in the message")
        << QStringLiteral("password=hunter2 then ") + QChar(0xD800) + QStringLiteral(" token=t0k")
        << QStringLiteral("password=[REDACTED] then ") + QChar(QChar::ReplacementCharacter)
               + QStringLiteral(" token=[REDACTED]");
    QTest::newRow("value with a key word, ending in = or :")
        << QStringLiteral("client_secret=mysecretvalue123== api_key=mytoken: password: tokenvalue:")
        << QStringLiteral("client_secret=[REDACTED] api_key=[REDACTED] password: [REDACTED]");
    QTest::newRow("URL password with # and ?")
        << QStringLiteral("dsn postgres://app:pa#ss?w0rd@db:5432/main up")
        << QStringLiteral("dsn postgres://app:[REDACTED]@db:5432/main up");
    QTest::newRow("a port and a path are no password")
        << QStringLiteral("GET http://host:8080/a?mail=ann@example.org")
        << QStringLiteral("GET http://host:8080/a?mail=ann@example.org");
    QTest::newRow("values holding ; , & and escaped quotes")
        << QStringLiteral("password=ab;cd,ef&gh; secret=\"x\\\"y z\" token='it\\'s' --password \"p\\\"q r\" next")
        << QStringLiteral("password=[REDACTED]; secret=\"[REDACTED]\" token='[REDACTED]' --password \"[REDACTED]\" next");
    QTest::newRow("look-alikes stay")
        << QStringLiteral("the token expired; retry with -p 5432 risky-keyboard sk-short")
        << QStringLiteral("the token expired; retry with -p 5432 risky-keyboard sk-short");
    QTest::newRow("ordinary text stays")
        << QStringLiteral("GET /api/users 200 in 12 ms (see https://example.org/docs)")
        << QStringLiteral("GET /api/users 200 in 12 ms (see https://example.org/docs)");
}

void TestDiagnosticBundle::redaction()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    SecretRedaction redaction;
    QCOMPARE(redaction.redact(message), expected);
    QVERIFY(!redaction.insideKeyBlock());
}

void TestDiagnosticBundle::keyBlocksAcrossLogLines()
{
    // A key printed line by line, begun before the 30 lines shown and
    // interleaved with another service's lines, which stay.
    DazivState state;
    const QUuid printer = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    log(state, QStringLiteral("-----BEGIN RSA PRIVATE KEY-----"), LogLevel::info, 0, printer);
    for (int i = 0; i < 40; ++i) {
        log(state, QStringLiteral("MIIEpAIBAAKCAQEA%1").arg(i), LogLevel::info, 0, printer);
        log(state, QStringLiteral("other %1").arg(i), LogLevel::info, 0, other);
    }
    log(state, QStringLiteral("-----END RSA PRIVATE KEY----- after"), LogLevel::info, 0, printer);
    log(state, QStringLiteral("plain again"), LogLevel::info, 0, printer);
    const QStringList lines = logLines(DiagnosticBundle::build(state, facts()));
    QCOMPARE(lines.size(), 30);
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QStringLiteral("MIIE")) && !line.contains(QStringLiteral("PRIVATE")), qPrintable(line));
    QCOMPARE(lines.at(27), QStringLiteral("  [13:03:27] [INFO] other 39"));
    QCOMPARE(lines.at(28), QStringLiteral("  [13:03:27] [INFO] [REDACTED] after"));
    QCOMPARE(lines.at(29), QStringLiteral("  [13:03:27] [INFO] plain again"));
    QCOMPARE(lines.count(QStringLiteral("  [13:03:27] [INFO] [REDACTED]")), 14);
}

// Each kind of secret the README promises to take out, as a log message of
// the bundle: the secret ("S3CRET" in it) is nowhere in the bundle.
void TestDiagnosticBundle::everyDocumentedShapeLeavesTheBundle_data()
{
    QTest::addColumn<QString>("message");
    const QString lone = QString(QChar(0xDC00));
    const QStringList messages = {
        QStringLiteral("postgres://app:S3CRET@db/main"),
        QStringLiteral("redis://app:S3/CRET@cache:6379"),
        QStringLiteral("amqp://app:S3@CRET@queue"),
        QStringLiteral("mysql://app:S3#CRET?x@db"),
        QStringLiteral("DB_PASSWORD=S3CRET"),
        QStringLiteral("db.passwd: S3CRET"),
        QStringLiteral("client_secret=S3CRETsecret=="),
        QStringLiteral("\"token\": \"S3CRET\\\"more\""),
        QStringLiteral("api-key=S3CRET;tail"),
        QStringLiteral("apiKey: 'S3CRET,tail'"),
        QStringLiteral("Authorization: Bearer S3CRETS3CRET"),
        QStringLiteral("authorization=Basic S3CRET&x"),
        QStringLiteral("run --password S3CRET"),
        QStringLiteral("run --api-key \"S3 CRET\""),
        QStringLiteral("Cookie: sid=S3CRET"),
        QStringLiteral("Set-Cookie: sid=S3CRET; Path=/"),
        QStringLiteral("GET /m?key=S3CRET&x=1"),
        QStringLiteral("GET /m?token=S3CRET"),
        QStringLiteral("GET /cb#access_token=S3CRET"),
        QStringLiteral("sent bearer S3CRETabcdef"),
        QStringLiteral("AKIAS3CRETEXAMPLE123"),
        QStringLiteral("ghp_S3CRET0123456789abcdefghijABCDEFGHIJ"),
        QStringLiteral("sk-S3CRET0123456789abcdef"),
        QStringLiteral("xoxb-S3CRET-0123456789"),
        QStringLiteral("eyJS3CRETabc.eyJzdWIiOiIxIn0.sig"),
        QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nS3CRET\n-----END RSA PRIVATE KEY-----"),
        lone + QStringLiteral(" password=S3CRET"),
    };
    for (const QString &message : messages)
        QTest::newRow(qPrintable(QString(message).replace(lone, QStringLiteral("<lone surrogate>")))) << message;
}

void TestDiagnosticBundle::everyDocumentedShapeLeavesTheBundle()
{
    QFETCH(QString, message);
    DazivState state;
    log(state, message);
    const QString bundle = DiagnosticBundle::build(state, facts());
    QVERIFY2(!bundle.contains(QStringLiteral("S3")) && !bundle.contains(QStringLiteral("CRET")), qPrintable(bundle));
    QVERIFY(bundle.contains(QStringLiteral("[REDACTED]")));
}

void TestDiagnosticBundle::systemInfoShowsUnknownVersions()
{
    DiagnosticBundle::SystemFacts f = facts();
    f.appVersion.clear();
    f.appBuild = QStringLiteral("  ");
    QCOMPARE(DiagnosticBundle::systemInfo(f),
             QStringLiteral("Zorla Varuv: ? (build ?)\nLinux: Debian GNU/Linux 12 (bookworm), kernel 6.1.0\n"
                            "Locale: en_US\nTimezone: Europe/Berlin"));
    const DiagnosticBundle::SystemFacts here = DiagnosticBundle::SystemFacts::current(QString(), QStringLiteral("9"));
    QVERIFY(DiagnosticBundle::systemInfo(here).startsWith(QStringLiteral("Zorla Varuv: ? (build 9)\nLinux: ")));
    QCOMPARE(DiagnosticBundle::systemInfo(here).count(u'\n'), 3);
}

void TestDiagnosticBundle::savedFile()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Downloads")); // made when missing
    const QDateTime at(QDate(2026, 12, 13), QTime(7, 5, 9));
    const std::optional<QString> first = DiagnosticBundle::saveToFolder(QStringLiteral("first \u2014 …\n"), folder, at);
    QVERIFY(first);
    QCOMPARE(*first, folder + QStringLiteral("/ZorlaDaziv-diagnostic-20261213-070509.txt"));
    QCOMPARE(modeOf(*first), mode_t(0600));
    // The same second: the same name, the second replaces the first.
    const std::optional<QString> second = DiagnosticBundle::saveToFolder(QStringLiteral("second \u2014\n"), folder, at);
    QCOMPARE(second, first);
    QFile file(*first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QStringLiteral("second \u2014\n").toUtf8());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{file.fileName().section(u'/', -1)});

    // A folder that cannot be made (a file is in its way): nothing.
    QFile blocker(root.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!DiagnosticBundle::saveToFolder(QStringLiteral("x"), blocker.fileName() + QStringLiteral("/sub"), at));
}

ZORLA_TEST(TestDiagnosticBundle)
#include "tst_DiagnosticBundle.moc"
