/*
 * These tests check the remote desktop viewer window against a VNC test server on loopback: its
 * size and title, its drawn picture, how input reaches the server, and closing from either side.
 * init builds a fresh environment, session manager and viewer host for each test, and cleanup
 * tears them down. Each session test connects with connectDirect and then polls until the host's
 * window is visible before inspecting it.
 */
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "remote/ManagerParts.h"
#include "remote/VncTestServer.h"
#include "remote/viewer/DesktopViewerHost.h"
#include "remote/viewer/FramebufferView.h"
#include "remote/viewer/RemoteViewerWindow.h"

#include <QImage>
#include <QTest>

#include <memory>

namespace {

// Upper bound for every polled wait, since connecting and drawing happen asynchronously.
constexpr int waitMs = 10000;

} // namespace

// The viewer window and its picture, on a session connected to a real
// server on loopback.
class TestRemoteViewerWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_manager = std::make_unique<RemoteSessionManager>(
            managerParts([](const QString &, QObject *, ResolveConnect::ResolveHandler) {}));
        m_host = std::make_unique<DesktopViewerHost>();
        m_manager->setViewerHost(m_host.get());
    }
    void cleanup()
    {
        // The manager holds the host's raw pointer from setViewerHost, so the manager is destroyed
        // before the host.
        m_manager.reset();
        m_host.reset();
        m_env.reset();
    }

    // Maps a framebuffer size to the window's content size; not every row is half the framebuffer,
    // since 1024x768 expects 640x400 rather than 512x384.
    void contentSize_data()
    {
        QTest::addColumn<QSize>("framebuffer");
        QTest::addColumn<QSizeF>("content");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSizeF(960, 540);
        QTest::newRow("1024x768") << QSize(1024, 768) << QSizeF(640, 400);
        QTest::newRow("5120x2880") << QSize(5120, 2880) << QSizeF(2560, 1440);
        // An odd framebuffer gives 640.5 by 400.5, showing the result is not rounded to whole
        // pixels.
        QTest::newRow("1281x801") << QSize(1281, 801) << QSizeF(640.5, 400.5);
    }
    void contentSize()
    {
        QFETCH(QSize, framebuffer);
        QFETCH(QSizeF, content);
        QCOMPARE(RemoteViewerWindow::contentSize(framebuffer.width(), framebuffer.height()), content);
    }

    void opensOnTheFirstPictureAndShowsIt()
    {
        VncTestServer server({1920, 1080});
        server.setColour({0xd0, 0x40, 0x10});
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), server.port(), QString(), QString(), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->window() && m_host->window()->isVisible(), waitMs);
        RemoteViewerWindow *window = m_host->window();
        QCOMPARE(window->size(), QSize(960, 540));
        QCOMPARE(window->windowTitle(), localized(QStringLiteral("remote.viewerWindowTitle"),
                                                  {QStringLiteral("127.0.0.1:%1").arg(server.port())}));
        QCOMPARE(window->minimumSize(), QSize(480, 320));
        // Asking for 100x100 must leave the window at no less than its 480x320 minimum; it is then
        // put back to 960x540 before the picture is checked.
        window->resize(100, 100);
        QVERIFY(window->width() >= 480 && window->height() >= 320);
        window->resize(960, 540);

        // The picture fills the view at half size, in the server's colour.
        QTRY_COMPARE_WITH_TIMEOUT(window->view()->grab().toImage().pixelColor(480, 270), QColor(0xd0, 0x40, 0x10), waitMs);
        QCOMPARE(window->view()->pictureRect(), QRectF(0, 0, 960, 540));
    }

    void pointerLandsOnTheRemotePixel()
    {
        VncTestServer server({1920, 1080});
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), server.port(), QString(), QString(), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->window() && m_host->window()->isVisible(), waitMs);
        FramebufferView *view = m_host->window()->view();
        QTRY_COMPARE_WITH_TIMEOUT(view->size(), QSize(960, 540), waitMs);
        // With the 1920x1080 picture shown at half size, the click at 480,270 should reach the
        // server doubled, as 960,540.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(480, 270));
        // A click is a press then a release, so the server gets at least two pointer events, with
        // button mask 1 and then 0.
        QTRY_VERIFY_WITH_TIMEOUT(server.pointers().size() >= 2, waitMs);
        QCOMPARE(server.pointers().at(0).x, 960);
        QCOMPARE(server.pointers().at(0).y, 540);
        QCOMPARE(server.pointers().at(0).buttons, 1);
        QCOMPARE(server.pointers().at(1).buttons, 0);
        QTest::keyClick(view, Qt::Key_Tab);
        // A key click likewise sends a press and a release; 0xff09 is the X keysym for Tab, which
        // VNC uses.
        QTRY_COMPARE_WITH_TIMEOUT(server.keys().size(), 2, waitMs);
        QCOMPARE(server.keys().at(0).keysym, quint32(0xff09));
    }

    void closingByTheUserDisconnectsOnce()
    {
        VncTestServer server;
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), server.port(), QString(), QString(), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->window() && m_host->window()->isVisible(), waitMs);
        m_host->window()->close();
        // The session is already idle right after close returns, while the window and the server's
        // connection go away later and are polled.
        QCOMPARE(m_manager->session().state(), RemoteSessionState::idle());
        QTRY_VERIFY_WITH_TIMEOUT(!m_host->window(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.connectedClients(), 0, waitMs);
    }

    void theSessionsEndClosesTheWindow()
    {
        VncTestServer server;
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), server.port(), QString(), QString(), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->window() && m_host->window()->isVisible(), waitMs);
        // Here the server ends the session, and the host drops its window in response.
        server.endSessions();
        QTRY_VERIFY_WITH_TIMEOUT(!m_host->window(), waitMs);
    }

    void withoutScalingThePictureScrolls()
    {
        // With scaling off, the view takes the full framebuffer size and view points map one to
        // one onto remote pixels.
        AppSettings::setValue(Preferences::vncScalingEnabled, false);
        VncTestServer server({1920, 1080});
        m_manager->connectDirect(QStringLiteral("127.0.0.1"), server.port(), QString(), QString(), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_host->window() && m_host->window()->isVisible(), waitMs);
        FramebufferView *view = m_host->window()->view();
        QCOMPARE(view->size(), QSize(1920, 1080));
        QCOMPARE(view->remotePoint(QPointF(1000, 700)), QPoint(1000, 700));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<RemoteSessionManager> m_manager;
    std::unique_ptr<DesktopViewerHost> m_host;
};

ZORLA_TEST(TestRemoteViewerWindow)
#include "tst_RemoteViewerWindow.moc"
