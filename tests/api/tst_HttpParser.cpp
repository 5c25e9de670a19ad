/*
 * Tests the HTTP request side in five parts. It covers the one-shot parser of a full request text
 * and its query-string splitter. It covers the incremental intake, which is fed bytes and reports
 * Reading, Complete or Failed, with a status and a JSON error body on failure. It also covers the
 * reason-phrase table and the bytes of replies and CORS preflight answers. Data-driven slots pair
 * a `_data` function that builds named rows with a test function that fetches the columns of the
 * current row; QTEST compares a value against the column of that name. Every intake row but the
 * two size-limit rows runs twice, once fed whole and once one byte at a time, so state kept
 * between feeds is exercised too.
 */
#include "api/HTTPRequest.h"
#include "api/HttpConnection.h"
#include "api/HttpReasonPhrase.h"
#include "api/RequestIntake.h"
#include "common/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Headers = QMap<QString, QString>;

class TestHttpParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void parseQuery_data();
    void parseQuery();
    void intake_data();
    void intake();
    void continueIsAskedOnceBeforeTheBody();
    void bytesAfterTheRequestAreIgnored();
    void reasonPhrases_data();
    void reasonPhrases();
    void replyCarriesAccessControlOnlyForAnAllowedOrigin();
};

void TestHttpParser::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");

    // Header names come back lower-cased ("Host" becomes "host"), so lookups elsewhere need no
    // case folding.
    QTest::newRow("plain") << QByteArray("GET /v1/health HTTP/1.1\r\nHost: localhost\r\n\r\n") << true
                           << "GET" << "/v1/health" << Headers{{"host", "localhost"}} << QByteArray();
    // A request line with only a method and a path is accepted; no headers give an empty map.
    QTest::newRow("no version") << QByteArray("GET /v1/health\r\n\r\n") << true << "GET" << "/v1/health" << Headers{} << QByteArray();
    QTest::newRow("lower-case method kept") << QByteArray("get /x HTTP/1.1\r\n\r\n") << true << "get" << "/x" << Headers{} << QByteArray();
    QTest::newRow("escapes kept in the path") << QByteArray("GET /v1/%68ealth HTTP/1.1\r\n\r\n") << true << "GET" << "/v1/%68ealth" << Headers{} << QByteArray();
    // Runs of slashes collapse to one: "//v1//remote///peers/" becomes "/v1/remote/peers/", and
    // the trailing slash is kept.
    QTest::newRow("doubled slashes made one") << QByteArray("GET //v1//remote///peers/ HTTP/1.1\r\n\r\n") << true << "GET"
                                              << "/v1/remote/peers/" << Headers{} << QByteArray();
    // Only literal slashes are merged; "%2F%2f" stays encoded and is not joined. The query string
    // is cut off, so its "//" is never touched.
    QTest::newRow("encoded slash is no slash") << QByteArray("GET /v1/remote/%2F%2fpeers?a=//b HTTP/1.1\r\n\r\n") << true
                                               << "GET" << "/v1/remote/%2F%2fpeers" << Headers{} << QByteArray();
    QTest::newRow("bad escape keeps path") << QByteArray("GET /a%zz HTTP/1.1\r\n\r\n") << true << "GET" << "/a%zz" << Headers{} << QByteArray();
    // Values are trimmed of spaces and tabs, a line without a colon is dropped without failing the
    // request, and "x-test" replaces "X-Test" because names are folded before storing.
    QTest::newRow("header trimmed, later wins") << QByteArray("GET / HTTP/1.1\r\nX-Test:  a b \r\nNoColon\r\nx-test:\tc\t\r\n\r\n")
                                                << true << "GET" << "/" << Headers{{"x-test", "c"}} << QByteArray();
    QTest::newRow("header value spaces") << QByteArray("GET / HTTP/1.1\r\nX-Test:  a b \r\n\r\n") << true << "GET" << "/"
                                         << Headers{{"x-test", "a b"}} << QByteArray();
    QTest::newRow("body kept") << QByteArray("POST /p HTTP/1.1\r\n\r\n{\"a\":\"é\"}") << true << "POST" << "/p" << Headers{}
                               << QByteArray("{\"a\":\"é\"}");
    // Each of the rows below makes parse return no value: bare LF endings, a missing blank line, a
    // one-word request line and an empty head.
    QTest::newRow("LF only") << QByteArray("GET /v1/health HTTP/1.1\n\n") << false << "" << "" << Headers{} << QByteArray();
    QTest::newRow("no blank line") << QByteArray("GET /v1/health HTTP/1.1\r\n") << false << "" << "" << Headers{} << QByteArray();
    QTest::newRow("one word") << QByteArray("GET\r\n\r\n") << false << "" << "" << Headers{} << QByteArray();
    QTest::newRow("empty head") << QByteArray("\r\n\r\n") << false << "" << "" << Headers{} << QByteArray();
    // Blanks before or inside a header name are rejected outright rather than trimmed. Duplicate
    // Host headers, continuation lines, conflicting Content-Length values and a request line that
    // is not UTF-8 are rejected too.
    QTest::newRow("blank before colon") << QByteArray("GET / HTTP/1.1\r\nHost : evil.example\r\n\r\n") << false << "" << ""
                                        << Headers{} << QByteArray();
    QTest::newRow("tab in name") << QByteArray("GET / HTTP/1.1\r\nHo\tst: evil.example\r\n\r\n") << false << "" << ""
                                 << Headers{} << QByteArray();
    QTest::newRow("two Host headers") << QByteArray("GET / HTTP/1.1\r\nHost: localhost\r\nhost: evil.example\r\n\r\n")
                                      << false << "" << "" << Headers{} << QByteArray();
    QTest::newRow("folded line") << QByteArray("GET / HTTP/1.1\r\nX-Test: a\r\n\tb\r\n\r\n") << false << "" << ""
                                 << Headers{} << QByteArray();
    QTest::newRow("two different lengths") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 0\r\n\r\n")
                                           << false << "" << "" << Headers{} << QByteArray();
    QTest::newRow("not UTF-8") << QByteArray("GET /\xff HTTP/1.1\r\n\r\n") << false << "" << "" << Headers{} << QByteArray();
}

void TestHttpParser::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    // Any rejection yields an empty optional, so the valid column is checked against has_value
    // alone.
    const std::optional<HTTPRequest> request = HTTPRequest::parse(text);
    QCOMPARE(request.has_value(), valid);
    // The other columns of an invalid row are never read.
    if (!valid)
        return;
    QTEST(request->method, "method");
    QTEST(request->path, "path");
    QTEST(request->headers, "headers");
    QTEST(request->body, "body");
}

void TestHttpParser::parseQuery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Headers>("expected");
    // Query pairs follow these rules: a repeated key keeps its last value, and '+' is not turned
    // into a space.
    QTest::newRow("later wins") << "limit=5&limit=7" << Headers{{"limit", "7"}};
    QTest::newRow("plus stays") << "a+b=c" << Headers{{"a+b", "c"}};
    QTest::newRow("key alone") << "x" << Headers{{"x", ""}};
    QTest::newRow("empty value") << "x=" << Headers{{"x", ""}};
    // As expected here, "=b" gives key "b" with an empty value. Pieces made only of '=' or empty
    // between '&' produce no pair.
    QTest::newRow("value becomes key") << "=b" << Headers{{"b", ""}};
    QTest::newRow("second equals kept") << "a=b=c" << Headers{{"a", "b=c"}};
    QTest::newRow("equals only skipped") << "==&&a=1" << Headers{{"a", "1"}};
    QTest::newRow("decoded") << "n%20m=v%2Fw" << Headers{{"n m", "v/w"}};
    // A key that fails to percent-decode drops its pair, while a value that fails to decode is
    // stored as empty.
    QTest::newRow("bad key skipped, bad value empty") << "%zz=1&k=%zz" << Headers{{"k", ""}};
}

void TestHttpParser::parseQuery()
{
    QFETCH(QString, text);
    QTEST(HTTPRequest::parseQuery(text), "expected");
}

void TestHttpParser::intake_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("byteByByte");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("body");

    // States are stored as int so the test columns need no metatype for the enum.
    const int reading = int(RequestIntake::State::Reading);
    const int complete = int(RequestIntake::State::Complete);
    const int failed = int(RequestIntake::State::Failed);
    // Content-Length counts bytes, not characters: the body has 10 characters, but "é" takes two
    // UTF-8 bytes, giving 11.
    const QByteArray post = "POST /v1/manage/services HTTP/1.1\r\nContent-Length: 11\r\n\r\n{\"a\":\"bé\"}";
    // The X-Big value alone is maxHeaderBytes long, so the head goes past the limit and must fail
    // with 431.
    const QByteArray bigHeader = "GET / HTTP/1.1\r\nX-Big: " + QByteArray(RequestIntake::maxHeaderBytes, 'a') + "\r\n\r\n";

    for (bool split : {false, true}) {
        const char *how = split ? " (byte by byte)" : "";
        QTest::addRow("complete%s", how) << QByteArray("GET /v1/health HTTP/1.1\r\n\r\n") << split << complete << 0 << "" << QByteArray();
        QTest::addRow("body by length%s", how) << post << split << complete << 0 << "" << QByteArray("{\"a\":\"bé\"}");
        // Dropping the last body byte leaves the intake waiting in Reading, not failed.
        QTest::addRow("body not all there%s", how) << post.left(post.size() - 1) << split << reading << 0 << "" << QByteArray();
        QTest::addRow("head not all there%s", how) << QByteArray("GET /v1/health HTTP/1.1\r\n") << split << reading << 0 << "" << QByteArray();
        QTest::addRow("LF only%s", how) << QByteArray("GET /v1/health HTTP/1.1\nHost: x\n\n") << split << failed << 400
                                        << "malformed request" << QByteArray();
        QTest::addRow("one word%s", how) << QByteArray("GET\r\n\r\n") << split << failed << 400 << "malformed request" << QByteArray();
        QTest::addRow("header too large%s", how) << bigHeader << split << failed << 431 << "request header too large" << QByteArray();
        // The limit is 1048576 bytes (see the row at the limit), so 1048577 fails from the header
        // alone, with no body bytes sent.
        QTest::addRow("body too large%s", how) << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n") << split << failed
                                               << 413 << "request body too large" << QByteArray();
        // Chunked transfer encoding is refused with 411 even though a complete chunked body
        // follows.
        QTest::addRow("chunked refused%s", how) << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                                                << split << failed << 411 << "Content-Length required" << QByteArray();
        QTest::addRow("bad length%s", how) << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << split << failed << 400
                                           << "malformed request" << QByteArray();
        // The body must be valid UTF-8: a lone lead byte 0xC3 as the whole one-byte body fails.
        QTest::addRow("body cut inside a character%s", how) << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\n\xc3") << split
                                                            << failed << 400 << "malformed request" << QByteArray();
        QTest::addRow("two different lengths%s", how)
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 12\r\n\r\n{}") << split << failed << 400
            << "malformed request" << QByteArray();
        // Repeating Content-Length with the same value, in another case and without a space after
        // the colon, is accepted.
        QTest::addRow("same length twice%s", how)
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length:2\r\n\r\n{}") << split << complete << 0 << ""
            << QByteArray("{}");
        QTest::addRow("empty length%s", how) << QByteArray("POST / HTTP/1.1\r\nContent-Length:\r\n\r\n{}") << split << failed
                                             << 400 << "malformed request" << QByteArray();
        // A line starting with a space is a folded continuation and fails the request; it is not
        // read as a Content-Length header.
        QTest::addRow("folded header%s", how) << QByteArray("POST / HTTP/1.1\r\nX-A: a\r\n Content-Length: 2\r\n\r\n{}") << split
                                              << failed << 400 << "malformed request" << QByteArray();
        // Only "HTTP/1.0", "HTTP/1.1" or no version at all pass; other numbers, lower case and
        // trailing characters all give 505.
        for (const char *version : {"HTTP/2.0", "HTTP/1.2", "HTTP/0.9", "http/1.1", "HTTP/1.1x", "FOO"})
            QTest::addRow("version %s%s", version, how)
                << "GET /v1/health " + QByteArray(version) + "\r\n\r\n" << split << failed << 505 << "HTTP version not supported"
                << QByteArray();
        QTest::addRow("version 1.0%s", how) << QByteArray("GET /v1/health HTTP/1.0\r\n\r\n") << split << complete << 0 << ""
                                            << QByteArray();
        QTest::addRow("no version%s", how) << QByteArray("GET /v1/health\r\n\r\n") << split << complete << 0 << "" << QByteArray();
        QTest::addRow("body not UTF-8%s", how) << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\n\xff") << split << failed
                                               << 400 << "malformed request" << QByteArray();
    }
    // Largest accepted sizes.
    QByteArray fullHeader = "GET / HTTP/1.1\r\nX: ";
    // The prefix is 19 bytes and the filler is maxHeaderBytes − 23, so with the final 4-byte CRLF
    // CRLF the head is exactly maxHeaderBytes. The limit therefore includes the terminator.
    fullHeader += QByteArray(RequestIntake::maxHeaderBytes - fullHeader.size() - 4, 'a') + "\r\n\r\n";
    QTest::newRow("header at the limit") << fullHeader << false << complete << 0 << "" << QByteArray();
    // This row and the header row at the limit are added once and fed whole only.
    const QByteArray fullBody(RequestIntake::maxBodyBytes, 'b');
    QTest::newRow("body at the limit") << "PUT / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + fullBody << false << complete << 0 << ""
                                       << fullBody;
}

void TestHttpParser::intake()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, byteByByte);
    QFETCH(int, state);
    QFETCH(QByteArray, body);

    RequestIntake intake;
    RequestIntake::State result = RequestIntake::State::Reading;
    if (byteByByte) {
        // The loop stops at the first state other than Reading, so bytes after completion or
        // failure are never fed.
        for (qsizetype i = 0; i < bytes.size() && result == RequestIntake::State::Reading; ++i)
            result = intake.feed(bytes.mid(i, 1));
    } else {
        result = intake.feed(bytes);
    }
    QCOMPARE(int(result), state);
    // request() is read only after Complete, and failure() only after Failed.
    if (result == RequestIntake::State::Complete)
        QCOMPARE(intake.request().body, body);
    if (result == RequestIntake::State::Failed) {
        QTEST(intake.failure().status, "status");
        // The failure body is JSON whose "error" string carries the message checked against the
        // row.
        const QJsonObject error = QJsonDocument::fromJson(intake.failure().body).object();
        QTEST(error.value("error").toString(), "error");
    }
}

void TestHttpParser::continueIsAskedOnceBeforeTheBody()
{
    RequestIntake intake;
    // A head with "Expect: 100-continue" and no body yet leaves the intake Reading with a continue
    // request pending.
    QCOMPARE(intake.feed("POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"), RequestIntake::State::Reading);
    // takeContinueRequest consumes the request: it is true once, then false.
    QVERIFY(intake.takeContinueRequest());
    QVERIFY(!intake.takeContinueRequest());
    QCOMPARE(intake.feed("{}"), RequestIntake::State::Complete);
    QCOMPARE(intake.request().body, QByteArray("{}"));

    // Body already there: nothing to wait for.
    RequestIntake whole;
    // When the body arrives in the same feed as the head, no continue request is raised.
    QCOMPARE(whole.feed("POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n{}"), RequestIntake::State::Complete);
    QVERIFY(!whole.takeContinueRequest());
}

void TestHttpParser::bytesAfterTheRequestAreIgnored()
{
    RequestIntake intake;
    // Bytes past the declared length, here a second request, are not added to the body and are not
    // parsed as a new request.
    QCOMPARE(intake.feed("POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET /y HTTP/1.1\r\n\r\n"), RequestIntake::State::Complete);
    QCOMPARE(intake.request().body, QByteArray("{}"));
    QCOMPARE(intake.request().path, QStringLiteral("/x"));
    // After Complete, further feeds keep returning Complete.
    QCOMPARE(intake.feed("more"), RequestIntake::State::Complete);
}

void TestHttpParser::reasonPhrases_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("phrase");
    QTest::newRow("200") << 200 << QByteArray("OK");
    QTest::newRow("201") << 201 << QByteArray("Created");
    QTest::newRow("204") << 204 << QByteArray("No Content");
    QTest::newRow("400") << 400 << QByteArray("Bad Request");
    QTest::newRow("401") << 401 << QByteArray("Unauthorized");
    QTest::newRow("403") << 403 << QByteArray("Forbidden");
    QTest::newRow("404") << 404 << QByteArray("Not Found");
    QTest::newRow("405") << 405 << QByteArray("Method Not Allowed");
    QTest::newRow("408") << 408 << QByteArray("Request Timeout");
    QTest::newRow("409") << 409 << QByteArray("Conflict");
    QTest::newRow("411") << 411 << QByteArray("Length Required");
    QTest::newRow("413") << 413 << QByteArray("Content Too Large");
    QTest::newRow("431") << 431 << QByteArray("Request Header Fields Too Large");
    QTest::newRow("500") << 500 << QByteArray("Internal Server Error");
    QTest::newRow("503") << 503 << QByteArray("Service Unavailable");
    QTest::newRow("505") << 505 << QByteArray("HTTP Version Not Supported");
    // A status missing from the table gives "Unknown".
    QTest::newRow("other") << 418 << QByteArray("Unknown");
}

void TestHttpParser::reasonPhrases()
{
    QFETCH(int, status);
    QTEST(httpReasonPhrase(status), "phrase");
}

void TestHttpParser::replyCarriesAccessControlOnlyForAnAllowedOrigin()
{
    const ApiReply reply = ApiReply::error(404, QStringLiteral("x"));
    // With an empty origin, the reply carries no Access-Control headers. It has a Content-Length
    // equal to the body size and always asks to close the connection.
    const QByteArray plain = HttpConnection::replyBytes(reply, {});
    QVERIFY(plain.startsWith("HTTP/1.1 404 Not Found\r\n"));
    QVERIFY(plain.contains("\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n"));
    QVERIFY(plain.contains("\r\nConnection: close\r\n"));
    QVERIFY(!plain.contains("Access-Control"));

    // An allowed origin is echoed exactly, together with "Vary: Origin", and the body follows the
    // blank line unchanged.
    const QByteArray allowed = HttpConnection::replyBytes(reply, "http://localhost:3000");
    QVERIFY(allowed.contains("\r\nAccess-Control-Allow-Origin: http://localhost:3000\r\n"));
    QVERIFY(allowed.contains("\r\nVary: Origin\r\n"));
    // No "*" appears anywhere in the bytes, so the origin is never sent as a wildcard.
    QVERIFY(!allowed.contains("*"));
    QVERIFY(allowed.endsWith("\r\n\r\n" + reply.body));

    // Without an origin, the preflight answer is a bare 204 that closes the connection; with one,
    // it includes a max-age of 3600.
    QCOMPARE(HttpConnection::preflightBytes({}), QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"));
    QVERIFY(HttpConnection::preflightBytes("http://a").contains("Access-Control-Max-Age: 3600\r\n"));
}

ZORLA_TEST(TestHttpParser)
#include "tst_HttpParser.moc"
