/*
 * Starts a virtual display, an x11vnc server sharing it and then the program with its remote API,
 * and drives remote sessions through HTTP requests to that API. initTestCase builds this chain in
 * order, waiting for the VNC port to accept before the program starts. cleanupTestCase tears it
 * down in reverse. Both tests share one server and one program, and each ends with the session
 * idle.
 */
#include "common/FreePort.h"
#include "common/TestMain.h"
#include "common/VirtualDisplay.h"
#include "program/ProgramUnderTest.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

using TestPorts::freePort;

} // namespace

// The whole program against x11vnc sharing an Xvfb display, driven through
// the remote API the way a script would.
class TestRemoteEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString why = ApiTest::enterPrivateNetwork();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // x11vnc is checked beside the display's own tools; any missing one skips the whole case
        // rather than failing it.
        for (const QString &tool : VirtualDisplay::neededTools() + QStringList{QStringLiteral("x11vnc")}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + QStringLiteral(" is needed")));
        }
        m_display = std::make_unique<VirtualDisplay>(QSize(1280, 800));
        QVERIFY(!m_display->name().isEmpty());
        m_vncPort = freePort();
        m_x11vnc.setProcessChannelMode(QProcess::MergedChannels);
        m_x11vnc.setStandardOutputFile(QProcess::nullDevice());
        m_x11vnc.start(QStringLiteral("x11vnc"), {QStringLiteral("-display"), m_display->name(), QStringLiteral("-rfbport"),
                                                  QString::number(m_vncPort), QStringLiteral("-localhost"), QStringLiteral("-passwd"),
                                                  QStringLiteral("secret"), QStringLiteral("-forever"), QStringLiteral("-shared"),
                                                  QStringLiteral("-noxdamage"), QStringLiteral("-quiet")});
        // x11vnc listens some time after it starts, so the port is polled for up to 20 s at 200 ms
        // per try before anything connects.
        QVERIFY(QTest::qWaitFor([&] { return TestPorts::accepts(m_vncPort, 200); }, 20000));
        m_apiPort = freePort();
        m_program = std::make_unique<ApiTest::ProgramUnderTest>();
        m_program->configureApi(m_apiPort, false, false, true);
        QVERIFY2(m_program->start(), qPrintable(m_program->standardError()));
    }
    void cleanupTestCase()
    {
        // The program exists only if initTestCase got far enough to create it.
        if (m_program)
            QCOMPARE(m_program->stop(), 0);
        m_x11vnc.terminate();
        m_x11vnc.waitForFinished(5000);
        // The display goes last because x11vnc was still drawing from it.
        m_display.reset();
    }

    void connectsThroughTheApi()
    {
        const QByteArray body = QStringLiteral(R"({"host":"127.0.0.1","port":%1,"username":"","password":"secret"})")
                                    .arg(m_vncPort).toUtf8();
        const ApiTest::HttpResponse started = post("/v1/remote/session/connect-direct", body);
        QCOMPARE(started.status, 200);
        // connect-direct answers at once with "connecting" while the handshake goes on, so the
        // state is polled until "connected", for at most 20 s.
        QCOMPARE(started.json().value(QStringLiteral("state")).toString(), QStringLiteral("connecting"));
        QVERIFY(ApiTest::Client::waitUntil([&] { return session().value(QStringLiteral("state")).toString() == QLatin1String("connected"); }, 20000));
        const QJsonObject connected = session();
        // These must match the 1280x800 display made in initTestCase.
        QCOMPARE(connected.value(QStringLiteral("width")).toInt(), 1280);
        QCOMPARE(connected.value(QStringLiteral("height")).toInt(), 800);
        QCOMPARE(connected.value(QStringLiteral("peerName")).toString(), QStringLiteral("127.0.0.1:%1").arg(m_vncPort));
        // Disconnect answers with the state alone, and leaves the shared server free for the next
        // test.
        QCOMPARE(post("/v1/remote/session/disconnect").json(), QJsonObject({{QStringLiteral("state"), QStringLiteral("idle")}}));
    }

    void aRefusedPasswordEndsIdle()
    {
        const QByteArray body = QStringLiteral(R"({"host":"127.0.0.1","port":%1,"username":"","password":"guess"})")
                                    .arg(m_vncPort).toUtf8();
        QCOMPARE(post("/v1/remote/session/connect-direct", body).status, 200);
        // The wrong password gets as far as the server's authentication. The program's
        // "wasAuth=true" line is awaited before the session is read, and the session must then be
        // idle with no other fields.
        QVERIFY(m_program->waitForLine(QStringLiteral("wasAuth=true"), 20000));
        QCOMPARE(session(), QJsonObject({{QStringLiteral("state"), QStringLiteral("idle")}}));
    }

private:
    ApiTest::HttpResponse post(const char *path, const QByteArray &body = {})
    {
        return ApiTest::exchange(m_apiPort, ApiTest::request("POST", path, {"Host: 127.0.0.1"}, body));
    }
    QJsonObject session()
    {
        return ApiTest::exchange(m_apiPort, ApiTest::request("GET", "/v1/remote/session", {"Host: 127.0.0.1"})).json();
    }

    std::unique_ptr<VirtualDisplay> m_display;
    QProcess m_x11vnc;
    // Both ports stay zero until initTestCase picks free ones.
    quint16 m_vncPort = 0;
    quint16 m_apiPort = 0;
    std::unique_ptr<ApiTest::ProgramUnderTest> m_program;
};

ZORLA_TEST(TestRemoteEndToEnd)
#include "tst_RemoteEndToEnd.moc"
