/*
 * Drives VNCSession against VncTestServer on loopback and checks what the session reports. init()
 * builds a fresh TestEnvironment, session, state-change spy and ready callback for each test, and
 * cleanup() tears them down, so every test starts idle with no recorded states. Tests set
 * preferences or server behaviour, call start(), then poll state() with time limits, because the
 * connection runs on its own thread and reports back asynchronously. Checks cover the settings
 * seen on the wire, login outcomes and error texts, escaped log output, rejected host names,
 * time-outs, thread clean-up read from /proc, dropped stale events, input forwarding, and the
 * server's cursor and clipboard.
 */
#include "common/FdCapture.h"
#include "common/LanguageTable.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "remote/TestNetwork.h"
#include "remote/VNCSession.h"
#include "remote/VncTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper bound for each QTRY wait. QTRY returns as soon as its condition holds, so this only limits
// slow or failing runs.
constexpr int waitMs = 10000;

// A loopback listener whose queue is full and never accepted from: the
// kernel drops further connection requests, so a dial to it goes unanswered.
// The queue counts as full only once the kernel has taken the filler's last
// handshake packet, which on a busy machine can come after the filler sees
// itself connected; until then a dial is answered (with a cookie) and
// completes. So open() waits until the listener reports its queue taken.
struct FullListener {
    // The raw listening socket. It is -1 until open() creates it, and the destructor closes it
    // only if it was created.
    int fd = -1;
    quint16 port = 0;
    QTcpSocket filler;

    bool open()
    {
        // Close-on-exec keeps the descriptor out of any child process.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Apart from family and host the address stays zeroed, so bind gets port 0 and the kernel
        // picks a free port, which getsockname then reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The checks short-circuit, so nothing is bound or listened on if socket() failed. A
        // backlog of 0 keeps the accept queue as small as the kernel allows.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 0) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        // The filler's connection takes the queue's room. Nothing ever accepts it, so it stays
        // queued while the listener lives.
        filler.connectToHost(QHostAddress::LocalHost, port);
        if (!filler.waitForConnected(10000))
            return false;
        QDeadlineTimer deadline(10000);
        // queued() returns -1 when getsockopt fails, which keeps this loop polling until the 10 s
        // deadline gives up.
        while (queued() < 1) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
        return true;
    }
    // For a listening socket the kernel reports its accept queue's length
    // in the unacknowledged count.
    int queued() const
    {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
            return -1;
        // 0 means the filler's handshake is not counted yet, so open() keeps waiting.
        return int(info.tcpi_unacked);
    }
    ~FullListener()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Turns a profile's encoding list into the plain numbers the server records, so the two lists
// compare directly; for example zrle becomes 16.
QList<qint32> numbers(VNCQualitySettings::EncodingProfile profile)
{
    QList<qint32> list;
    for (VNCQualitySettings::FrameEncoding e : VNCQualitySettings::frameEncodings(profile))
        list.append(qint32(e));
    return list;
}

} // namespace

// The session against a real server speaking the protocol on loopback.
class TestVNCSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Each test gets its own environment, session and spy, so no settings or recorded states
        // carry over between tests.
        m_env = std::make_unique<TestEnvironment>();
        m_session = std::make_unique<VNCSession>();
        // Records every stateChanged emission; tests read the new state from argument 0 of each
        // entry.
        m_states = std::make_unique<QSignalSpy>(m_session.get(), &VNCSession::stateChanged);
        // Counts how often a new picture is announced: one size is appended per ready call.
        m_session->setOnFramebufferReady([this](int w, int h) { m_ready.append(QSize(w, h)); });
    }
    void cleanup()
    {
        // The spy goes first because it watches the session. The environment goes last, so the
        // session is destroyed while its environment still exists.
        m_states.reset();
        m_session.reset();
        m_ready.clear();
        m_env.reset();
    }

    void connectsWithTheStoredSettings_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("shared");
        QTest::newRow("fast, 24 bit, shared") << "fast" << 24 << true;
        QTest::newRow("best compression, 16 bit, exclusive") << "bestCompression" << 16 << false;
        QTest::newRow("raw") << "raw" << 24 << true;
        QTest::newRow("apple only") << "appleOnly" << 16 << true;
    }
    void connectsWithTheStoredSettings()
    {
        QFETCH(QString, profile);
        QFETCH(int, depth);
        QFETCH(bool, shared);
        // Typed values are stored here, before start(), so the connection below runs with them.
        AppSettings::setValue(Preferences::vncEncodingProfile, profile);
        AppSettings::setValue(Preferences::vncColorDepth, depth);
        AppSettings::setValue(Preferences::vncShared, shared);
        VncTestServer server({1920, 1080});
        m_session->start(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ana"),
                         QStringLiteral("pw"));
        // start() switches to connecting before it returns; everything after that happens on the
        // connection thread.
        QCOMPARE(m_session->state(), RemoteSessionState::connecting());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), RemoteSessionState::connected(1920, 1080), waitMs);
        QCOMPARE(m_ready, QList<QSize>{QSize(1920, 1080)});
        QVERIFY(m_session->connectedAt().has_value());
        // Connecting, authenticating (no picture yet), connected.
        QCOMPARE(m_states->size(), 3);
        QCOMPARE(m_states->at(1).at(0).value<RemoteSessionState>(), RemoteSessionState::authenticating());

        // The library's own choice on loopback would put Raw first.
        const QList<qint32> expected = numbers(*fromString<VNCQualitySettings::EncodingProfile>(profile));
        // Waits until the client's encoding list has arrived. Only its leading entries are
        // compared, so entries after the profile's list don't matter.
        QTRY_VERIFY_WITH_TIMEOUT(server.encodings().size() >= expected.size(), waitMs);
        QCOMPARE(server.encodings().mid(0, expected.size()), expected);
        // The shared flag in the client's greeting must follow the stored vncShared value.
        QCOMPARE(server.sharedFlag(), std::optional<bool>(shared));
        const auto format = server.pixelFormat();
        QVERIFY(format);
        QCOMPARE(format->trueColour, true);
        // 24-bit depth is sent as 32 bits per pixel, with red, green and blue in the three low
        // bytes. 16-bit is sent as 5-6-5, so green gets 63 levels and red and blue get 31.
        if (depth == 24) {
            QCOMPARE(format->bitsPerPixel, 32);
            QCOMPARE(format->depth, 24);
            QCOMPARE(QList<int>({format->redShift, format->greenShift, format->blueShift}), QList<int>({16, 8, 0}));
            QCOMPARE(format->greenMax, 255);
        } else {
            QCOMPARE(format->bitsPerPixel, 16);
            QCOMPARE(format->depth, 16);
            QCOMPARE(QList<int>({format->redMax, format->greenMax, format->blueMax}), QList<int>({31, 63, 31}));
            QCOMPARE(QList<int>({format->redShift, format->greenShift, format->blueShift}), QList<int>({11, 5, 0}));
        }
        // One greeting means the session connected once and did not dial again.
        QCOMPARE(server.greetings(), 1);

        // The picture holds the server's colour in the agreed format.
        const std::shared_ptr<VNCFramebuffer> framebuffer = m_session->framebuffer();
        QVERIFY(framebuffer);
        // firstPixel() gives 0 until the picture holds data, so this waits for the first update to
        // land.
        QTRY_VERIFY_WITH_TIMEOUT(firstPixel(*framebuffer) != 0, waitMs);
        // In 16 bits each 8-bit channel is scaled down with integer division. 0x20 gives 32*31/255
        // = 3, 0x60 gives 96*63/255 = 23 and 0xa0 gives 160*31/255 = 19, so the pixel is 3<<11 |
        // 23<<5 | 19 = 0x1af3.
        QCOMPARE(firstPixel(*framebuffer), depth == 24 ? quint32(0x2060a0) : quint32((0x20 * 31 / 255) << 11 | (0x60 * 63 / 255) << 5 | (0xa0 * 31 / 255)));

        const auto snapshot = m_session->snapshot();
        QVERIFY(snapshot);
        QCOMPARE(snapshot->stateLabel, QStringLiteral("connected"));
        QCOMPARE(snapshot->hostname, QStringLiteral("127.0.0.1"));
        QCOMPARE(snapshot->port, int(server.port()));
        QCOMPARE(snapshot->width, std::optional<int>(1920));
        // No login was asked for, so the user name is still pending.
        QCOMPARE(snapshot->username, std::optional<QString>(QStringLiteral("ana")));
    }

    void passwordLogin_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "secret" << true;
        QTest::newRow("wrong") << "guess" << false;
    }
    void passwordLogin()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        VncTestServer server({800, 600});
        // The server asks for a password, so the one passed to start() is checked.
        server.setPassword(QByteArray("secret"));
        m_session->start(QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ana"), password);
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), RemoteSessionState::connected(800, 600), waitMs);
            QVERIFY(!m_session->lastFailureWasAuth());
            // Handed over once: the snapshot no longer names the user.
            QCOMPARE(m_session->snapshot()->username, std::nullopt);
        } else {
            // Only the kind is compared, because the error state carries a text that the next
            // lines check.
            QTRY_COMPARE_WITH_TIMEOUT(m_session->state().kind(), RemoteSessionState::Kind::error, waitMs);
            QVERIFY(m_session->lastFailureWasAuth());
            // The last error is the same text that the error state shows.
            QCOMPARE(m_session->lastError(), std::optional<QString>(m_session->state().text()));
            // A refused login leaves no snapshot and never announced a picture.
            QCOMPARE(m_session->snapshot(), std::nullopt);
            QCOMPARE(m_ready.size(), 0);
        }
        // In both cases the password is sent exactly once; a refusal is not retried.
        QCOMPARE(server.passwordAttempts(), 1);
    }

    // Only the server's own answer to the login counts as a refused login;
    // every other end says what went wrong, cut to a readable length.
    void howALoginAttemptEnds_data()
    {
        QTest::addColumn<QString>("serverCase");
        QTest::addColumn<bool>("refusedLogin");
        QTest::addColumn<QString>("shown");
        const QString failed = QStringLiteral("The connection failed: ");
        QTest::newRow("password refused") << "refused" << true << "The remote computer refused the login.";
        QTest::newRow("password refused with a long reason") << "refusedLong" << true << "The remote computer refused the login.";
        QTest::newRow("screen too large after the login") << "hugeScreen" << false << failed + "framebuffer size 65535x65535 refused";
        QTest::newRow("silent after the login") << "silence" << false << failed;
        QTest::newRow("refused before any login, long reason")
            << "connectionRefused" << false << failed + QStringLiteral("x").repeated(200) + QStringLiteral("…");
        // The newline arrives as the text \x0A, so the server's words cannot start a new line.
        QTest::newRow("reason with line breaks") << "connectionRefusedLines" << false << failed + "busy\\x0A[VNCSession] forged";
        // Bytes that are not the protocol are reported as what the server sent, here its HTTP
        // status line.
        QTest::newRow("not a VNC server") << "garbage" << false << failed + "Not a valid VNC server (HTTP/1.1 400)";
    }
    // A server that says nothing is told as the program's own words, in
    // the user's language.
    void aSilentServerIsToldInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("French") << "fr";
        QTest::newRow("Japanese") << "ja";
    }
    void aSilentServerIsToldInTheUsersLanguage()
    {
        QFETCH(QString, language);
        // The table is built from the row's language code and is kept alive for the whole test.
        const LanguageTable table(language);
        VncTestServer server({800, 600});
        server.setPassword(QByteArray("secret"));
        server.setAfterLogin(VncTestServer::AfterLogin::silence);
        // Short time-outs let the silent server end the attempt quickly, well inside the 30 s
        // wait.
        m_session->setTimeouts(2, 2);
        m_session->start(QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ana"),
                         QStringLiteral("secret"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state().kind(), RemoteSessionState::Kind::error, 30000);
        // The expected text nests the no-answer message inside the connection-failed message, both
        // through localized(), instead of comparing against fixed English.
        QCOMPARE(m_session->lastError().value_or(QString()),
                 localized(QStringLiteral("remote.session.connectionFailed"),
                           {localized(QStringLiteral("remote.diagnose.value.noAnswer"))}));
    }
    void howALoginAttemptEnds()
    {
        QFETCH(QString, serverCase);
        VncTestServer server({800, 600});
        server.setPassword(QByteArray("secret"));
        QString password = QStringLiteral("secret");
        // Both rows named refused… log in with a wrong password.
        if (serverCase.startsWith(QLatin1String("refused")))
            password = QStringLiteral("guess");
        if (serverCase == QLatin1String("refusedLong"))
            server.setLoginRefusalReason(QByteArray(5000, 'r'));
        if (serverCase == QLatin1String("hugeScreen"))
            server.setAfterLogin(VncTestServer::AfterLogin::hugeScreen);
        if (serverCase == QLatin1String("silence")) {
            server.setAfterLogin(VncTestServer::AfterLogin::silence);
            // Silence is only ended by a time-out, so this row shortens them.
            m_session->setTimeouts(2, 2);
        }
        if (serverCase == QLatin1String("connectionRefused"))
            server.setConnectionRefusal(QByteArray(5000, 'x'));
        if (serverCase == QLatin1String("connectionRefusedLines"))
            server.setConnectionRefusal(QByteArray("busy\n[VNCSession] forged"));
        if (serverCase == QLatin1String("garbage"))
            server.setGreeting(QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n"));
        m_session->start(QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ana"), password);
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state().kind(), RemoteSessionState::Kind::error, 30000);
        // QTEST compares against the refusedLogin column of the current row.
        QTEST(m_session->lastFailureWasAuth(), "refusedLogin");
        QFETCH(QString, shown);
        const QString text = m_session->lastError().value_or(QString());
        // A prefix check, because the silence row lists only the shared opening and the session
        // adds its own reason after it.
        QVERIFY2(text.startsWith(shown), qPrintable(text));
        // A server that says nothing gets "no answer"; any other told what it sent.
        QVERIFY2(serverCase == QLatin1String("silence") || !text.contains(QLatin1String("no answer")), qPrintable(text));
        // However long the server's text was, the shown reason stays under 300 characters.
        QVERIFY2(text.size() < 300, qPrintable(text));
        // While the server checked the login the session said so.
        if (server.passwordAttempts() > 0) {
            QList<RemoteSessionState> seen;
            for (const QList<QVariant> &change : std::as_const(*m_states))
                seen.append(change.at(0).value<RemoteSessionState>());
            QVERIFY(seen.contains(RemoteSessionState::authenticating()));
            // When a password was checked, authenticating must be the second state, straight after
            // connecting.
            QCOMPARE(seen.indexOf(RemoteSessionState::authenticating()), 1);
        }
    }

    void theServersTextsCannotForgeLogLines()
    {
        VncTestServer server;
        // The name holds a newline and an escape sequence that would forge a log line or clear the
        // terminal if written raw.
        server.setDesktopName(QByteArray("Desk\n[App] forged line\x1b[2J"));
        FdCapture capture(STDERR_FILENO);
        m_session->start(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), server.port(), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_session->state().kind() == RemoteSessionState::Kind::connected, waitMs);
        m_session->stop();
        const QString text = capture.text();
        // Control bytes appear as \xNN escapes, so the newline and the escape stay inside one log
        // line.
        QVERIFY2(text.contains(QLatin1String("Desk\\x0A[App] forged line\\x1B[2J")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1Char('\x1b')));
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith(QLatin1Char('[')) && !line.startsWith(QLatin1String("[App] forged")), qPrintable(line));
    }

    void aHostThatIsNoHostIsNeverDialled()
    {
        VncTestServer server;
        // Dialled as the text before the NUL, it would reach this server.
        m_session->start(QStringLiteral("Lab"), QStringLiteral("127.0.0.1\u0000.evil.example"), server.port(), QString(), QString());
        // The host is rejected inside start(), so the error is set before it returns and no wait
        // is needed.
        QCOMPARE(m_session->state().kind(), RemoteSessionState::Kind::error);
        QVERIFY(!m_session->lastFailureWasAuth());
        QVERIFY2(m_session->lastError()->contains(QLatin1String("control character")), qPrintable(*m_session->lastError()));
        // Gives any dial time to reach the server, then checks that none did.
        QTest::qWait(300);
        QCOMPARE(server.greetings(), 0);
    }

    void failuresThatAreNotLogins()
    {
        // Nobody listens on the port: an error, not a refused login.
        quint16 closedPort = 0;
        {
            VncTestServer gone;
            closedPort = gone.port();
        }
        m_session->start(QStringLiteral("Gone"), QStringLiteral("127.0.0.1"), closedPort, QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state().kind(), RemoteSessionState::Kind::error, waitMs);
        QVERIFY(!m_session->lastFailureWasAuth());

        // A server offering only a login the client has no answer for.
        VncTestServer certificatesOnly;
        certificatesOnly.setSecurityTypes({19});
        m_session->start(QStringLiteral("Certs"), QStringLiteral("127.0.0.1"), certificatesOnly.port(), QString(), QString());
        // Reaching error again also shows that a session already in error can be started anew.
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state().kind(), RemoteSessionState::Kind::error, waitMs);
    }

    void silentHostEndsInError()
    {
        // Accepts the connection and never greets: the read time-out ends it.
        VncTestServer silent;
        silent.setSilent(true);
        // Short time-outs keep the silent case quick.
        m_session->setTimeouts(1, 1);
        m_session->start(QStringLiteral("Mute"), QStringLiteral("127.0.0.1"), silent.port(), QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state().kind(), RemoteSessionState::Kind::error, waitMs);

        // An address nothing answers on: the connect time-out ends it.
        const QString why = TestNetwork::enter();
        // enter() and addLink() each return an empty text when ready; any other text is the reason
        // the test is skipped.
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString link = TestNetwork::addLink();
        if (!link.isEmpty())
            QSKIP(qPrintable(link));
        m_session->start(QStringLiteral("Away"), QStringLiteral("192.0.2.99"), 5900, QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state().kind(), RemoteSessionState::Kind::error, waitMs);
        // Only the connect time-out can end this attempt, and it must not count as a refused
        // login.
        QVERIFY(!m_session->lastFailureWasAuth());
    }

    // A peer that hangs keeps no thread: stopping or ending the session cuts
    // off the dial, the handshake or the wait for the server's answer, and
    // the thread is gone long before the (here very long) time-outs.
    void noConnectionThreadOutlivesItsSession_data()
    {
        QTest::addColumn<QString>("hang");
        QTest::addColumn<bool>("destroy");
        // Each hang is tried once with stop() and once with the session destroyed.
        for (const bool destroy : {false, true}) {
            const char *how = destroy ? "session ended" : "stopped";
            QTest::addRow("accepts and never speaks, %s", how) << "greeting" << destroy;
            QTest::addRow("silent after the login, %s", how) << "afterLogin" << destroy;
            QTest::addRow("no answer to the dial, %s", how) << "dial" << destroy;
        }
    }
    void noConnectionThreadOutlivesItsSession()
    {
        QFETCH(QString, hang);
        QFETCH(bool, destroy);
        // No connection thread may linger from an earlier test.
        QCOMPARE(connectionThreads(), 0);
        // Very long time-outs, so only stopping or destroying the session can end the thread
        // within the wait below.
        m_session->setTimeouts(600, 600);
        // All three peers are declared up front, so whichever case runs, its peer outlives the
        // session.
        QTcpServer mute;
        VncTestServer server;
        FullListener full;
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        if (hang == QLatin1String("greeting")) {
            // Listens, so the kernel completes the connection; never accepts it.
            QVERIFY(mute.listen(QHostAddress::LocalHost));
            port = mute.serverPort();
        } else if (hang == QLatin1String("afterLogin")) {
            server.setPassword(QByteArray("secret"));
            server.setAfterLogin(VncTestServer::AfterLogin::silence);
            port = server.port();
        } else {
            // open() fails the test if the queue never fills.
            QVERIFY(full.open());
            port = full.port;
        }
        m_session->start(QStringLiteral("Hung"), host, port, QStringLiteral("ana"), QStringLiteral("secret"));
        // Each case waits for its own hang point: a thread stuck dialling, an authenticating state
        // once the TCP connection is up, or one password sent to the silent server.
        if (hang == QLatin1String("dial")) {
            // The dial blocks inside the thread, so the state stays connecting.
            QTRY_COMPARE_WITH_TIMEOUT(connectionThreads(), 1, waitMs);
            QCOMPARE(m_session->state(), RemoteSessionState::connecting());
        }
        else if (hang == QLatin1String("greeting"))
            QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), RemoteSessionState::authenticating(), waitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(server.passwordAttempts(), 1, waitMs);
        // Exactly one connection thread exists, the one about to be cut off.
        QCOMPARE(connectionThreads(), 1);
        if (destroy)
            m_session.reset();
        else
            m_session->stop();
        // The thread must go within this wait, well before the very long time-outs could end it.
        QTRY_COMPARE_WITH_TIMEOUT(connectionThreads(), 0, 30000);
        // After stop() the session is idle; after reset there is no session left to ask.
        if (!destroy)
            QCOMPARE(m_session->state(), RemoteSessionState::idle());
    }

    void serverEndsTheSession()
    {
        VncTestServer server;
        m_session->start(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), server.port(), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_session->state().kind() == RemoteSessionState::Kind::connected, waitMs);
        // Closes the session from the server's side, which the client must report as disconnected.
        server.endSessions();
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), RemoteSessionState::disconnected(QStringLiteral("session ended")), waitMs);
        QCOMPARE(m_session->snapshot(), std::nullopt);
    }

    void resizeKeepsTheConnectionTime()
    {
        VncTestServer server({1920, 1080});
        m_session->start(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), server.port(), QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), RemoteSessionState::connected(1920, 1080), waitMs);
        // A resize must keep the connection time, resize the framebuffer and not call the ready
        // callback again.
        const auto since = m_session->connectedAt();
        server.resize({2560, 1440});
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), RemoteSessionState::connected(2560, 1440), waitMs);
        QCOMPARE(m_session->connectedAt(), since);
        QCOMPARE(m_session->framebuffer()->size(), QSize(2560, 1440));
        // Not a new picture: the viewer is not opened again.
        QCOMPARE(m_ready.size(), 1);
    }

    void reportsOfAReplacedConnectionAreDropped()
    {
        VncTestServer first({1024, 768});
        VncTestServer second({1280, 800});
        m_session->start(QStringLiteral("A"), QStringLiteral("127.0.0.1"), first.port(), QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), RemoteSessionState::connected(1024, 768), waitMs);
        // generation() identifies the current connection; events tagged with an older one belong
        // to the replaced connection.
        const quint64 old = m_session->generation();
        m_session->start(QStringLiteral("B"), QStringLiteral("127.0.0.1"), second.port(), QString(), QString());
        // Starting again replaces the live connection at once, before the new one is up.
        QCOMPARE(m_session->state(), RemoteSessionState::connecting());
        // The old connection is gone from the server's side.
        QTRY_COMPARE_WITH_TIMEOUT(first.connectedClients(), 0, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state(), RemoteSessionState::connected(1280, 800), waitMs);

        // Stale resize, end and create events, each carrying a size and an error text that would
        // show up if it were applied.
        for (VNCConnectionEvent::Kind kind : {VNCConnectionEvent::Kind::framebufferResized, VNCConnectionEvent::Kind::ended,
                                              VNCConnectionEvent::Kind::framebufferCreated}) {
            VNCConnectionEvent late;
            late.kind = kind;
            late.generation = old;
            late.width = 640;
            late.height = 480;
            late.error = QStringLiteral("late");
            m_session->handleEvent(late);
        }
        // None of them changed the state, the width or the ready count; the 2 is one call per
        // connection.
        QCOMPARE(m_session->state(), RemoteSessionState::connected(1280, 800));
        QCOMPARE(m_session->framebufferWidth(), 1280);
        QCOMPARE(m_ready.size(), 2);
    }

    void stopResetsTheConnectionButNotTheLastError()
    {
        VncTestServer server;
        server.setPassword(QByteArray("secret"));
        // A wrong password against a server that checks one, to reach an error state.
        m_session->start(QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), server.port(), QString(), QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session->state().kind(), RemoteSessionState::Kind::error, waitMs);
        const auto error = m_session->lastError();
        m_session->stop();
        QCOMPARE(m_session->state(), RemoteSessionState::idle());
        // stop() clears the connection data but keeps lastError and the peer name.
        QCOMPARE(m_session->lastError(), error);
        QCOMPARE(m_session->framebufferWidth(), 0);
        QCOMPARE(m_session->connectedAt(), std::nullopt);
        QCOMPARE(m_session->currentPeerName(), QStringLiteral("Lab"));
    }

    void inputReachesTheServer()
    {
        VncTestServer server;
        m_session->start(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), server.port(), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_session->state().kind() == RemoteSessionState::Kind::connected, waitMs);
        m_session->sendPointer(10, 20, 1);
        m_session->sendKey(0xffe3, true);
        m_session->sendKey(0x63, true);
        QVERIFY(m_session->sendClipboardText(QStringLiteral("Grüße")));
        // Beyond Latin-1 the protocol cannot carry it: dropped.
        QVERIFY(!m_session->sendClipboardText(QStringLiteral("€ and ✓")));
        // Both key presses arrive, in the order sent.
        QTRY_COMPARE_WITH_TIMEOUT(server.keys().size(), 2, waitMs);
        QCOMPARE(server.keys().at(0).keysym, quint32(0xffe3));
        QCOMPARE(server.keys().at(1).down, true);
        QTRY_VERIFY_WITH_TIMEOUT(!server.pointers().isEmpty(), waitMs);
        QCOMPARE(server.pointers().first().x, 10);
        QCOMPARE(server.pointers().first().buttons, 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.cutTexts().size(), 1, waitMs);
        // The clipboard text arrives as Latin-1 bytes.
        QCOMPARE(server.cutTexts().first(), QStringLiteral("Grüße").toLatin1());
    }

    void viewOnlySendsNoInput()
    {
        // Mode 0 is viewOnly, as the settings test shows.
        AppSettings::setValue(Preferences::vncInputMode, 0);
        VncTestServer server;
        m_session->start(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), server.port(), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_session->state().kind() == RemoteSessionState::Kind::connected, waitMs);
        m_session->sendPointer(1, 1, 1);
        m_session->sendKey(0x61, true);
        // No signal marks dropped input, so the test waits a while and then checks that nothing
        // arrived.
        QTest::qWait(300);
        QVERIFY(server.pointers().isEmpty());
        QVERIFY(server.keys().isEmpty());
    }

    void serverPointerShapeAndCutText()
    {
        VncTestServer server;
        QSignalSpy cursors(m_session.get(), &VNCSession::cursorChanged);
        QSignalSpy texts(m_session.get(), &VNCSession::serverClipboardChanged);
        m_session->start(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), server.port(), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_session->state().kind() == RemoteSessionState::Kind::connected, waitMs);
        // An 8x8 cursor with its hot spot at (2, 3), filled with red.
        server.sendCursor({8, 8}, {2, 3}, VncTestServer::Rgb{0xff, 0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(cursors.size(), 1, waitMs);
        const VNCCursor cursor = m_session->cursor().value();
        QCOMPARE(QList<int>({cursor.width, cursor.height, cursor.hotX, cursor.hotY}), QList<int>({8, 8, 2, 3}));
        // The cursor's pixels are 32-bit ARGB, so full alpha and red give 0xffff0000 for the first
        // one.
        QCOMPARE(reinterpret_cast<const quint32 *>(cursor.argb.constData())[0], quint32(0xffff0000));
        // The server's clipboard bytes are Latin-1, so 0xe9 decodes to é.
        server.sendCutText(QByteArray("caf\xe9"));
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 1, waitMs);
        QCOMPARE(texts.first().first().toString(), QStringLiteral("café"));
    }

private:
    // This process's threads named as connection threads.
    static int connectionThreads()
    {
        int count = 0;
        // Each thread of the process has a directory under /proc/self/task whose comm file holds
        // its name, so this count works on Linux only.
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            // comm ends with a newline, hence trimmed().
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "zorla-vnc")
                ++count;
        }
        return count;
    }

    static quint32 firstPixel(const VNCFramebuffer &framebuffer)
    {
        quint32 value = 0;
        framebuffer.read([&](const VNCFramebuffer::View &view) {
            // With no pixels yet, value stays 0, which the callers treat as not drawn.
            if (!view.bits)
                return;
            // For rgb32 the top byte is masked out of the comparison; 16-bit pixels are read
            // whole.
            if (view.format == VNCFramebuffer::Format::rgb32)
                value = reinterpret_cast<const quint32 *>(view.bits)[0] & 0xffffff;
            else
                value = reinterpret_cast<const quint16 *>(view.bits)[0];
        });
        return value;
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<VNCSession> m_session;
    std::unique_ptr<QSignalSpy> m_states;
    // Sizes passed to the framebuffer-ready callback, one per announced picture.
    QList<QSize> m_ready;
};

ZORLA_TEST(TestVNCSession)
#include "tst_VNCSession.moc"
