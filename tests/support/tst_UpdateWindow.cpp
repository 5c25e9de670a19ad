/*
 * Drives UpdateWindow through its buttons and keyboard, checking both what the window shows and
 * what its UpdateManager and the FakeBackend see in response. init serves a signed 700-byte
 * package (a 14-byte line repeated 50 times) and builds an UpdateItem for version 58 that points
 * at it. open then makes an UpdateManager whose current build is "57" and shows the window for
 * that item against version "1.3.0". Tests observe the manager's signals through QSignalSpy and
 * count requests for "/z.deb". cleanup deletes the window before the manager, backend and
 * environment it was built on.
 */
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "support/FakeBackend.h"
#include "support/SigningKey.h"
#include "support/UpdateManager.h"
#include "support/window/UpdateWindow.h"

#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The window a newer release is offered in, driven as a user would.
class TestUpdateWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void installHandsOffAndCloses();
    void failedInstallIsShownAndCanBeRetried();
    void downloadProgressIsShown();
    void skipAndLater_data();
    void skipAndLater();
    void announceOnlyWithoutInstallCommand();

private:
    // Replaces any earlier manager and shows a fresh window for m_item; every test calls it once,
    // after init has set up the backend reply it needs.
    UpdateWindow *open(Deployment deployment);
    template <typename T>
    T *child(const char *name) const
    {
        // Returns nullptr both when the window has already gone and when no child carries that
        // object name, so a finished window can be probed without touching a dangling pointer.
        return m_window ? m_window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<SigningKey> m_key;
    std::unique_ptr<UpdateManager> m_manager;
    QNetworkAccessManager m_network;
    // QPointer clears itself when the window deletes itself after closing, which is what the waits
    // on !m_window observe.
    QPointer<UpdateWindow> m_window;
    UpdateItem m_item;
    // 14 bytes repeated 50 times gives 700 bytes; m_item's length and signature are derived from
    // exactly these bytes.
    const QByteArray m_bytes = QByteArray("package bytes\n").repeated(50);
};

void TestUpdateWindow::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_backend = std::make_unique<FakeBackend>();
    m_key = std::make_unique<SigningKey>();
    QVERIFY(m_key->isValid());
    // Reply fields are status, body and extra headers; this one is served at once, with no
    // per-byte delay.
    m_backend->setReply("/z.deb", {200, m_bytes, {}});
    // Version 58 is newer than the current build "57" passed in open, so the manager treats the
    // item as an update; shortVersionString is the text the window shows.
    m_item.version = QStringLiteral("58");
    m_item.shortVersionString = QStringLiteral("1.4.0");
    m_item.releaseNotesLink = QUrl(QStringLiteral("https://example.org/notes"));
    m_item.fileUrl = QUrl(m_backend->url(QStringLiteral("/z.deb")));
    // Length and signature both match the served bytes, so a download verifies unless a test swaps
    // in a different reply.
    m_item.length = m_bytes.size();
    m_item.signature = m_key->sign(m_bytes);
}

void TestUpdateWindow::cleanup()
{
    // The window is deleted first because it was given the raw manager pointer; deleting a null
    // QPointer does nothing when the window has already closed itself.
    delete m_window;
    m_manager.reset();
    m_backend.reset();
    m_env.reset();
}

UpdateWindow *TestUpdateWindow::open(Deployment deployment)
{
    // The clock lambda reads the real UTC time, and the default Timing applies, so the throttle
    // and limits here are the production ones.
    m_manager = std::make_unique<UpdateManager>(&m_network, std::move(deployment), QStringLiteral("57"),
                                                m_env->path("cache") + QStringLiteral("/updates"),
                                                UpdateManager::Timing{}, [] { return QDateTime::currentDateTimeUtc(); });
    m_window = UpdateWindow::show(m_manager.get(), m_item, QStringLiteral("1.3.0"));
    return m_window;
}

// Package mode with a single-word install command; the tests pass "true", a command that exits
// with success, so the hand-off succeeds without installing anything.
static Deployment installing(const QString &command, const QByteArray &key)
{
    Deployment deployment;
    deployment.updatePublicKey = key;
    deployment.updateMode = Deployment::UpdateMode::package;
    deployment.installCommand = {command};
    return deployment;
}

void TestUpdateWindow::installHandsOffAndCloses()
{
    open(installing(QStringLiteral("true"), m_key->publicKey()));
    // The versions label formats the offered short version first and the running version second.
    QCOMPARE(child<QLabel>("update-versions")->text(), localized(QStringLiteral("updates.availableBody"),
                                                                  {QStringLiteral("1.4.0"), QStringLiteral("1.3.0")}));
    QVERIFY(child<QPushButton>("update-notes")->isVisible());
    auto *install = child<QPushButton>("update-install");
    QVERIFY(install->isVisible());
    // Install is the default button, so Enter starts an install.
    QVERIFY(install->isDefault());
    QSignalSpy handedOff(m_manager.get(), &UpdateManager::installHandedOff);
    QTest::mouseClick(install, Qt::LeftButton);
    // The button is checked to be disabled right after the click, while the download and the
    // hand-off are still running.
    QVERIFY(!install->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(handedOff.size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window, 30000);
    // Exactly one request shows the package was fetched once, not retried.
    QCOMPARE(m_backend->count("/z.deb"), 1);
}

void TestUpdateWindow::failedInstallIsShownAndCanBeRetried()
{
    QByteArray changed = m_bytes;
    // Changing one byte keeps the length at 700, so only the signature check can reject it, which
    // is why the status text is expected to mention "signature".
    changed[3] = 'X';
    m_backend->setReply("/z.deb", {200, changed, {}});
    open(installing(QStringLiteral("true"), m_key->publicKey()));
    QSignalSpy failed(m_manager.get(), &UpdateManager::installFailed);
    auto *install = child<QPushButton>("update-install");
    install->click();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    // After a failure the window stays open and Install is enabled again, so the user can retry
    // from the same window.
    QVERIFY(m_window);
    QVERIFY(install->isEnabled());
    QVERIFY(child<QLabel>("update-status")->isVisible());
    QVERIFY(child<QLabel>("update-status")->text().contains(QLatin1String("signature")));
    // The whole reason shows, on as many lines as it takes.
    auto *status = child<QLabel>("update-status");
    // The label must be at least as tall as its wrapped text needs at its current width, so no
    // line of the reason is clipped.
    QTRY_VERIFY(status->height() >= status->heightForWidth(status->width()));
    // Serving the correct bytes again makes the second click download, verify and hand off.
    m_backend->setReply("/z.deb", {200, m_bytes, {}});
    QSignalSpy handedOff(m_manager.get(), &UpdateManager::installHandedOff);
    install->click();
    QTRY_COMPARE_WITH_TIMEOUT(handedOff.size(), 1, 30000);
}

void TestUpdateWindow::downloadProgressIsShown()
{
    // A slow server: a byte every 2 ms, so the download is seen part way.
    m_backend->setReply("/z.deb", {200, m_bytes, {}, 2});
    open(installing(QStringLiteral("true"), m_key->publicKey()));
    auto *progress = child<QProgressBar>("update-progress");
    QVERIFY(progress);
    // The bar stays hidden until Install is pressed but already carries an accessible name.
    QVERIFY(!progress->isVisible());
    QVERIFY(!progress->accessibleName().isEmpty());
    QSignalSpy handedOff(m_manager.get(), &UpdateManager::installHandedOff);
    child<QPushButton>("update-install")->click();
    // At 2 ms a byte the 700 bytes take about 1.4 s, long enough for the bar to be seen above 0
    // and below its maximum.
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() > 0, 30000);
    QVERIFY(progress->value() < progress->maximum());
    QTRY_COMPARE_WITH_TIMEOUT(handedOff.size(), 1, 30000);
}

void TestUpdateWindow::skipAndLater_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("stored");
    // Skip stores the offered version "58" as skipped; Later stores nothing, so the stored value
    // reads back empty.
    QTest::newRow("skip") << "update-skip" << "58";
    QTest::newRow("later") << "update-later" << "";
}

void TestUpdateWindow::skipAndLater()
{
    QFETCH(QString, button);
    QFETCH(QString, stored);
    open(installing(QStringLiteral("true"), m_key->publicKey()));
    auto *pressed = m_window->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    // Pressed through the keyboard: focus, then space.
    pressed->setFocus();
    QTest::keyClick(pressed, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window, 30000);
    // Neither button may fetch the package, checked by the zero count below.
    QCOMPARE(AppSettings::value(Preferences::skippedUpdateVersion), stored);
    QCOMPARE(m_backend->count("/z.deb"), 0);
}

void TestUpdateWindow::announceOnlyWithoutInstallCommand()
{
    Deployment notify = installing(QStringLiteral("true"), m_key->publicKey());
    // Same deployment with notify mode: the install command is still set, but the window hides
    // Install, makes Later the default button and shows the localized install-with-packages text
    // instead.
    notify.updateMode = Deployment::UpdateMode::notify;
    open(notify);
    QVERIFY(!child<QPushButton>("update-install")->isVisible());
    QVERIFY(child<QPushButton>("update-later")->isDefault());
    QCOMPARE(child<QLabel>("update-status")->text(), localized(QStringLiteral("updates.installWithPackages")));
    QVERIFY(child<QLabel>("update-status")->isVisible());
}

ZORLA_TEST(TestUpdateWindow)
#include "tst_UpdateWindow.moc"
