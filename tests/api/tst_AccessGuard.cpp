#include "api/AccessGuard.h"
#include "api/ApiToken.h"
#include "platform/LogEscape.h"
#include "common/FdCapture.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

using Headers = QMap<QString, QString>;

class TestAccessGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loopback_data();
    void loopback();
    void decisions_data();
    void decisions();
    void receivedPathsAreGuardedAsRouted_data();
    void receivedPathsAreGuardedAsRouted();
    void escaped_data();
    void escaped();
    void refusalLineCannotBeForged();
    void tokenIsMadeOncePrivateAndCompared();
    void tokenFileWithoutATokenIsRefused();
};

void TestAccessGuard::loopback_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("IPv4") << "127.0.0.1" << true;
    QTest::newRow("IPv6") << "::1" << true;
    QTest::newRow("IPv4-mapped") << "::ffff:127.0.0.1" << true;
    QTest::newRow("other 127") << "127.0.0.2" << true;
    QTest::newRow("last of 127/8") << "127.255.255.254" << true;
    QTest::newRow("mapped other 127") << "::ffff:127.0.0.2" << true;
    QTest::newRow("just above 127/8") << "128.0.0.1" << false;
    QTest::newRow("just below 127/8") << "126.255.255.255" << false;
    QTest::newRow("mapped outside 127/8") << "::ffff:128.0.0.1" << false;
    QTest::newRow("IPv4-compatible 127") << "::127.0.0.1" << false;
    QTest::newRow("LAN") << "192.168.1.20" << false;
    QTest::newRow("LAN IPv6") << "fe80::1" << false;
}

void TestAccessGuard::loopback()
{
    QFETCH(QString, address);
    QTEST(AccessGuard::isLoopback(QHostAddress(address)), "loopback");
}

void TestAccessGuard::decisions_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");          // 0: allowed
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("allowedOrigin");

    const QString local = QStringLiteral("::ffff:127.0.0.1");
    const QString lan = QStringLiteral("192.168.1.20");
    const QString loopbackOnly = QStringLiteral(
        "This endpoint is loopback-only. Only /v1/remote/*, /v1/network/* and /v1/health are reachable over the LAN.");

    QTest::newRow("script without headers") << local << "GET" << "/v1/manage/services" << Headers{} << false << 0 << "" << QByteArray();
    QTest::newRow("local host names")
        << local << "GET" << "/v1/health" << Headers{{"host", "localhost:19877"}} << false << 0 << "" << QByteArray();
    QTest::newRow("IPv6 host") << local << "GET" << "/v1/health" << Headers{{"host", "[::1]:19877"}} << false << 0 << "" << QByteArray();
    QTest::newRow("foreign host") << local << "GET" << "/v1/health" << Headers{{"host", "evil.example:19877"}} << false << 403
                                  << "invalid Host header" << QByteArray();
    QTest::newRow("host with bad port") << local << "GET" << "/v1/health" << Headers{{"host", "127.0.0.1:80x"}} << false << 403
                                        << "invalid Host header" << QByteArray();
    QTest::newRow("foreign origin") << local << "GET" << "/v1/health" << Headers{{"origin", "https://evil.example"}} << false << 403
                                    << "cross-origin requests are not allowed" << QByteArray();
    QTest::newRow("null origin") << local << "POST" << "/v1/manage/services" << Headers{{"origin", "null"}} << false << 403
                                 << "cross-origin requests are not allowed" << QByteArray();
    QTest::newRow("allowed origin") << local << "GET" << "/v1/health" << Headers{{"origin", "http://localhost:3000"}} << false << 0 << ""
                                    << QByteArray("http://localhost:3000");
    QTest::newRow("LAN manage") << lan << "GET" << "/v1/manage/services" << Headers{} << true << 403 << loopbackOnly << QByteArray();
    QTest::newRow("LAN OPTIONS logs") << lan << "OPTIONS" << "/v1/logs/x" << Headers{} << true << 403 << loopbackOnly << QByteArray();
    QTest::newRow("LAN health") << lan << "GET" << "/v1/health" << Headers{} << false << 0 << "" << QByteArray();
    QTest::newRow("LAN openapi") << lan << "GET" << "/v1/openapi.json" << Headers{} << false << 0 << "" << QByteArray();
    QTest::newRow("LAN remote without token") << lan << "GET" << "/v1/remote/status" << Headers{} << false << 401
                                              << "missing or invalid token" << QByteArray();
    QTest::newRow("LAN network with token") << lan << "GET" << "/v1/network/interfaces" << Headers{} << true << 0 << "" << QByteArray();
    QTest::newRow("LAN wrong token") << lan << "GET" << "/v1/network/x" << Headers{{"authorization", "Bearer 00"}} << false << 401
                                     << "missing or invalid token" << QByteArray();
    QTest::newRow("LAN connect") << lan << "POST" << "/v1/remote/session/connect" << Headers{} << true << 403
                                 << "This endpoint is loopback-only." << QByteArray();
    QTest::newRow("LAN connect-direct") << lan << "POST" << "/v1/remote/session/connect-direct" << Headers{} << true << 403
                                        << "This endpoint is loopback-only." << QByteArray();
    QTest::newRow("LAN localhost name refused for remote host") << lan << "GET" << "/v1/health" << Headers{{"host", "evil.example"}}
                                                                << false << 403 << "invalid Host header" << QByteArray();
    const QString ownName = QHostInfo::localHostName();
    QTest::newRow("LAN names this machine") << lan << "GET" << "/v1/health" << Headers{{"host", ownName + ":19877"}} << false << 0 << ""
                                            << QByteArray();
    QTest::newRow("LAN names loopback") << lan << "GET" << "/v1/health" << Headers{{"host", "127.0.0.1:19877"}} << false << 0 << ""
                                        << QByteArray();
    QTest::newRow("local client may not use the machine name") << local << "GET" << "/v1/health" << Headers{{"host", ownName}}
                                                               << false << 403 << "invalid Host header" << QByteArray();
    QTest::newRow("another loopback address") << QStringLiteral("::ffff:127.0.0.2") << "GET" << "/v1/manage/services" << Headers{}
                                              << false << 0 << "" << QByteArray();
    QTest::newRow("local connect") << local << "POST" << "/v1/remote/session/connect" << Headers{} << false << 0 << "" << QByteArray();
    QTest::newRow("local remote needs no token") << local << "GET" << "/v1/remote/status" << Headers{} << false << 0 << "" << QByteArray();
}

void TestAccessGuard::decisions()
{
    QFETCH(QString, peer);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(Headers, headers);
    QFETCH(bool, withToken);
    QFETCH(int, status);

    TestEnvironment env;
    if (withToken)
        headers.insert(QStringLiteral("authorization"), QStringLiteral("Bearer ") + QString::fromLatin1(ApiToken::current()));
    HTTPRequest request;
    request.method = method;
    request.path = path;
    request.headers = headers;
    const AccessGuard guard({QStringLiteral("http://localhost:3000")});
    const AccessGuard::Decision decision = guard.check(request, QHostAddress(peer), 50000);
    QCOMPARE(decision.refusal ? decision.refusal->status : 0, status);
    if (decision.refusal)
        QTEST(QJsonDocument::fromJson(decision.refusal->body).object().value("error").toString(), "error");
    QTEST(decision.allowedOrigin, "allowedOrigin");
}

// The guard reads the path the parser made, the same the routers split.
void TestAccessGuard::receivedPathsAreGuardedAsRouted_data()
{
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<int>("status");
    QTest::newRow("remote, doubled") << QByteArray("POST /v1/remote//session/connect-direct HTTP/1.1") << 403;
    QTest::newRow("session, doubled") << QByteArray("POST /v1/remote/session//connect-direct HTTP/1.1") << 403;
    QTest::newRow("connect, doubled") << QByteArray("POST /v1/remote/session//connect HTTP/1.1") << 403;
    // An encoded slash is part of its piece: a path no route names, left to the router's 404.
    QTest::newRow("encoded slash") << QByteArray("POST /v1/remote/session%2F%2Fconnect HTTP/1.1") << 0;
    QTest::newRow("encoded letters") << QByteArray("POST /v1/%72emote/session/%63onnect HTTP/1.1") << 403;
    QTest::newRow("manage, encoded") << QByteArray("GET /v1/%6Danage/services HTTP/1.1") << 403;
    QTest::newRow("manage, doubled") << QByteArray("GET /v1//manage/services HTTP/1.1") << 403;
    QTest::newRow("leading, doubled") << QByteArray("GET //v1/logs/x HTTP/1.1") << 403;
    QTest::newRow("peers, doubled") << QByteArray("GET /v1/remote//peers HTTP/1.1") << 0;
}

void TestAccessGuard::receivedPathsAreGuardedAsRouted()
{
    QFETCH(QByteArray, requestLine);
    TestEnvironment env;
    const QByteArray token = ApiToken::current();
    const std::optional<HTTPRequest> request = HTTPRequest::parse(requestLine + "\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    QVERIFY(request);
    const AccessGuard::Decision decision = AccessGuard({}).check(*request, QHostAddress(QStringLiteral("192.168.1.20")), 50000);
    QTEST(decision.refusal ? decision.refusal->status : 0, "status");
}

void TestAccessGuard::escaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << "/v1/manage/services" << "/v1/manage/services";
    QTest::newRow("non-ASCII kept") << "/v1/logs/café ✅" << "/v1/logs/café ✅";
    QTest::newRow("line breaks") << "/a\r\n[ZorlaAPI] x" << "/a\\x0D\\x0A[ZorlaAPI] x";
    QTest::newRow("NUL, tab, escape, DEL") << QStringLiteral("\0\t\x1b[31m\x7f") << "\\x00\\x09\\x1B[31m\\x7F";
    QTest::newRow("C1") << QStringLiteral("a\u0085b\u009b") << "a\\x85b\\x9B";
    QTest::newRow("backslash") << "\\x0A" << "\\\\x0A";
}

void TestAccessGuard::escaped()
{
    QFETCH(QString, text);
    QTEST(LogEscape::escaped(text), "logged");
}

void TestAccessGuard::refusalLineCannotBeForged()
{
    HTTPRequest request;
    request.method = QStringLiteral("GET\x1b[2J");
    request.path = QStringLiteral("/v1/manage/x\n[ZorlaAPI] ✅ listening on http://127.0.0.1:1/v1\u0000");
    FdCapture capture(STDERR_FILENO);
    const AccessGuard::Decision decision = AccessGuard({}).check(request, QHostAddress(QStringLiteral("192.168.1.20")), 5000);
    const QString text = capture.text();
    QCOMPARE(decision.refusal->status, 403);
    QCOMPARE(text, QStringLiteral("[ZorlaAPI] rejected non-loopback GET\\x1B[2J /v1/manage/x\\x0A[ZorlaAPI] ✅ listening on "
                                  "http://127.0.0.1:1/v1\\x00 from 192.168.1.20:5000\n"));
}

void TestAccessGuard::tokenIsMadeOncePrivateAndCompared()
{
    TestEnvironment env;
    QVERIFY(!QFile::exists(ApiToken::filePath()));
    const QByteArray token = ApiToken::current();
    QCOMPARE(token.size(), 64);
    QVERIFY(QByteArray::fromHex(token).toHex() == token.toLower());
    QCOMPARE(ApiToken::filePath(), env.configDirectory() + QStringLiteral("/api-token"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(ApiToken::filePath()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(ApiToken::current(), token);

    QVERIFY(ApiToken::matches(token));
    QVERIFY(!ApiToken::matches(token.left(63)));
    QVERIFY(!ApiToken::matches(token + "0"));
    QVERIFY(!ApiToken::matches({}));
    QByteArray changed = token;
    changed[63] = changed[63] == '0' ? '1' : '0';
    QVERIFY(!ApiToken::matches(changed));

    // A second machine-wide folder gets its own token.
    TestEnvironment other;
    QVERIFY(ApiToken::current() != token);
}

void TestAccessGuard::tokenFileWithoutATokenIsRefused()
{
    TestEnvironment env;
    QDir().mkpath(env.configDirectory());
    QFile file(ApiToken::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("short\n");
    file.close();
    QVERIFY(ApiToken::current().isEmpty());
    QVERIFY(!ApiToken::matches("short"));
    QVERIFY(!ApiToken::matches({}));
    // The user's file is left as it was.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("short\n"));
}

ZORLA_TEST(TestAccessGuard)
#include "tst_AccessGuard.moc"
