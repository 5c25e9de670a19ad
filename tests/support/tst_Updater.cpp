/*
 * Exercises UpdateManager end to end against a FakeBackend that serves an RSS feed and a signed
 * release file, plus an EndlessServer for a download that never stops. init writes a shell script
 * that records its arguments in installed.txt and makes it the install command, so a hand-off is
 * seen as that file's content. makeManager gives each manager a clock that reads m_now, which
 * tests move by hand to land inside or past the check throttle. Tests judge the outcome by emitted
 * signals, request counts, the download folder's contents and permission bits, stored settings and
 * lines captured from stderr. The helpers in the anonymous namespace let a test snapshot a folder
 * and its mode before the manager runs and compare afterwards.
 */
#include "common/FdCapture.h"
#include "common/RealRoot.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "support/EndlessServer.h"
#include "support/FakeBackend.h"
#include "support/SigningKey.h"
#include "support/UpdateManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// 13 bytes repeated 300 times gives 3900 bytes, the length and signed content every default feed
// declares.
const QByteArray releaseBytes = QByteArray("release file\n").repeated(300);

// Builds an RSS 2.0 feed with a single item; for version "58" the short version becomes "1.58",
// which the log-line test expects. Length and signature are passed separately from the served
// bytes, so a test can declare a length or signature that disagrees with what is actually served.
QByteArray feedWith(const QByteArray &version, const QString &fileUrl, qint64 length, const QByteArray &signature)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:zv=\"urn:zorla-varuv:updates\"><channel><item>"
           "<zv:version>" + version + "</zv:version><zv:shortVersionString>1." + version
        + "</zv:shortVersionString><zv:releaseNotesLink>https://example.org/n</zv:releaseNotesLink>"
          "<enclosure url=\"" + fileUrl.toUtf8() + "\" length=\"" + QByteArray::number(length)
        + "\" type=\"application/octet-stream\" zv:edSignature=\"" + signature.toBase64() + "\"/></item></channel></rss>";
}

// Every name in a folder (FIFOs and hidden files too) with its size.
QStringList contentsOf(const QString &folder)
{
    QStringList found;
    // Sorting by name makes two snapshots of the same folder compare equal; including each size
    // also catches a file whose contents changed.
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        found.append(entry.fileName() + QLatin1Char(' ') + QString::number(entry.size()));
    return found;
}

// A failed QVERIFY or QCOMPARE here returns only from this helper; the failure is still recorded
// against the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    // Keeps the permission bits together with setuid, setgid and sticky; a path that cannot be
    // stat'ed yields 0, so it never matches an expected mode such as 0700. stat follows links, so
    // a linked folder reports its target's mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void signedUpdateIsHandedToTheInstallCommand();
    void badDownloadsAreRefusedAndDeleted_data();
    void badDownloadsAreRefusedAndDeleted();
    void startupAndThrottledChecks();
    void userChecksReportEveryOutcome_data();
    void userChecksReportEveryOutcome();
    void settingsAtStart_data();
    void settingsAtStart();
    void skippedVersionIsNotOfferedAgain();
    void slowServersAreCutOffAndTheNextCheckRuns();
    void aPackageAboveTheBoundIsNotFetched();
    void anEndlessDownloadStopsAtItsLengthAndReadsLittleAhead();
    void keptFileIsCheckedAgainBeforeEachHandOver();
    void logLinesTellWhatWasFound();
    void withoutAFeedNothingLooksAndNothingFails();
    void whatEarlierRunsLeftIsRemovedAtStart_data();
    void whatEarlierRunsLeftIsRemovedAtStart();
    void nothingIsTouchedThroughALink_data();
    void nothingIsTouchedThroughALink();
    void anotherUsersFolderIsLeftAlone();

private:
    // Defaults are current build "57", older than the feed's 58, and a one-minute limit for both
    // checking and downloading.
    std::unique_ptr<UpdateManager> makeManager(const QString &currentBuild = QStringLiteral("57"),
                                               std::chrono::milliseconds timeLimit = std::chrono::minutes(1));
    // Starts the manager and installs what it offers; why the install
    // failed, empty when it did not fail.
    static QString failedInstall(UpdateManager &manager);
    // As on a fresh account: no cache folder yet.
    QString downloadFolder() const { return m_env->root() + QStringLiteral("/.cache/ZorlaDaziv/updates"); }
    // The file the install script writes its arguments into, one argument per line, overwritten on
    // each run.
    QString installRecord() const { return m_env->root() + QStringLiteral("/installed.txt"); }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<SigningKey> m_key;
    QNetworkAccessManager m_network;
    // The only clock the managers from makeManager see; it stays put until a test moves it, so
    // throttle arithmetic is exact.
    QDateTime m_now;
    Deployment m_deployment;
};

void TestUpdater::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_backend = std::make_unique<FakeBackend>();
    m_key = std::make_unique<SigningKey>();
    QVERIFY(m_key->isValid());
    // A fixed instant, so elapsed times such as 55 s or 400 s come purely from the test's own
    // additions.
    m_now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    // A stand-in install command that writes down its arguments.
    const QString stub = m_env->root() + QStringLiteral("/install-stub");
    QFile script(stub);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // printf prints each argument on its own line into installRecord, so a hand-off with arguments
    // A and B leaves "A\nB\n".
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + installRecord().toUtf8() + "'\n");
    script.close();
    // Only the owner may read, write or run the script.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    m_deployment = Deployment();
    m_deployment.updateFeedURL = QUrl(m_backend->url(QStringLiteral("/feed.xml")));
    m_deployment.updatePublicKey = m_key->publicKey();
    m_deployment.updateMode = Deployment::UpdateMode::package;
    // The manager appends the downloaded file's path after these arguments, which is why the
    // record is expected to read "--from-updater" followed by the path.
    m_deployment.installCommand = {stub, QStringLiteral("--from-updater")};
    // The default feed offers version 58 with the true length of 3900 and a valid signature over
    // releaseBytes.
    m_backend->setReply("/feed.xml", {200, feedWith("58", m_backend->url(QStringLiteral("/z-58.deb")),
                                                    releaseBytes.size(), m_key->sign(releaseBytes)), {}});
    m_backend->setReply("/z-58.deb", {200, releaseBytes, {}});
}

void TestUpdater::cleanup()
{
    // Managers live in each test's local variables, so only the backend and the environment need
    // releasing here.
    m_backend.reset();
    m_env.reset();
}

std::unique_ptr<UpdateManager> TestUpdater::makeManager(const QString &currentBuild,
                                                      std::chrono::milliseconds timeLimit)
{
    // A zero start-up delay lets start() run its check at once instead of after the production
    // delay.
    UpdateManager::Timing timing;
    timing.startupDelay = std::chrono::milliseconds(0);
    timing.checkTimeLimit = timeLimit;
    timing.downloadTimeLimit = timeLimit;
    return std::make_unique<UpdateManager>(&m_network, m_deployment, currentBuild, downloadFolder(), timing,
                                           [this] { return m_now; });
}

// Returns an empty string both when nothing was offered within 30 s and when the install did not
// fail within 30 s; otherwise it returns the first argument of installFailed, the failure reason.
QString TestUpdater::failedInstall(UpdateManager &manager)
{
    QSignalSpy offered(&manager, &UpdateManager::updateAvailable);
    QSignalSpy failed(&manager, &UpdateManager::installFailed);
    manager.start();
    if (!QTest::qWaitFor([&] { return offered.size() == 1; }, 30000))
        return {};
    manager.install(offered.first().first().value<UpdateItem>());
    return QTest::qWaitFor([&] { return failed.size() == 1; }, 30000) ? failed.first().first().toString() : QString();
}

void TestUpdater::signedUpdateIsHandedToTheInstallCommand()
{
    auto manager = makeManager();
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy handedOff(manager.get(), &UpdateManager::installHandedOff);
    QSignalSpy progress(manager.get(), &UpdateManager::downloadProgress);
    // The cache tree does not exist yet, so every folder checked below was created by the manager.
    QVERIFY(!QFileInfo::exists(m_env->root() + QStringLiteral("/.cache")));
    manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 1, 30000);
    const auto item = offered.first().first().value<UpdateItem>();
    QCOMPARE(item.version, QStringLiteral("58"));
    // The second argument of updateAvailable is false for the background start-up check; for a
    // user's check it is true.
    QCOMPARE(offered.first().at(1).toBool(), false);
    // Nothing is fetched before the user says Install.
    QCOMPARE(m_backend->count("/z-58.deb"), 0);

    manager->install(item);
    QTRY_COMPARE_WITH_TIMEOUT(handedOff.size(), 1, 30000);
    const QString path = handedOff.first().first().toString();
    // The file lands directly in the download folder, not in a subfolder.
    QCOMPARE(QFileInfo(path).absolutePath(), downloadFolder());
    // Every folder made on the way is private.
    QCOMPARE(modeOf(m_env->root() + QStringLiteral("/.cache")), mode_t(0700));
    QCOMPARE(modeOf(m_env->root() + QStringLiteral("/.cache/ZorlaDaziv")), mode_t(0700));
    QCOMPARE(modeOf(downloadFolder()), mode_t(0700));
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(!progress.isEmpty());
    // The last progress report carries received and total, both equal to 3900 once the download is
    // complete.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(releaseBytes.size()));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(releaseBytes.size()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), releaseBytes);
    // The script runs after the hand-off signal, so the test waits for the record to appear.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installRecord()).size() > 0, 30000);
    QFile record(installRecord());
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), "--from-updater\n" + path.toUtf8() + "\n");
    // The feed and the file were plain GETs.
    for (const FakeBackend::Request &request : m_backend->requests())
        QCOMPARE(request.method, QByteArray("GET"));
}

void TestUpdater::badDownloadsAreRefusedAndDeleted_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QString>("reason");
    QByteArray changed = releaseBytes;
    // Flipping the lowest bit of byte 100 keeps the length at 3900, so only the signature check
    // can catch it.
    changed[100] = changed.at(100) ^ 1;
    QTest::newRow("one changed byte") << changed << "signature";
    // 3901 and 3899 bytes against a declared 3900 both fail with a reason naming "bytes".
    QTest::newRow("longer than declared") << (releaseBytes + "x") << "bytes";
    QTest::newRow("shorter than declared") << releaseBytes.chopped(1) << "bytes";
    // An empty body stands for this row, which the test turns into a 404 reply.
    QTest::newRow("refused by the server") << QByteArray() << "HTTP 404";
}

void TestUpdater::badDownloadsAreRefusedAndDeleted()
{
    QFETCH(QByteArray, served);
    QFETCH(QString, reason);
    if (served.isEmpty())
        m_backend->setReply("/z-58.deb", {404, "gone", {}});
    else
        m_backend->setReply("/z-58.deb", {200, served, {}});
    auto manager = makeManager();
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy failed(manager.get(), &UpdateManager::installFailed);
    QSignalSpy handedOff(manager.get(), &UpdateManager::installHandedOff);
    manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 1, 30000);
    manager->install(offered.first().first().value<UpdateItem>());
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QVERIFY2(failed.first().first().toString().contains(reason), qPrintable(failed.first().first().toString()));
    QCOMPARE(handedOff.size(), 0);
    // A refused download leaves no file of any kind in the folder, and the install script never
    // ran.
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QVERIFY(!QFileInfo::exists(installRecord()));
}

void TestUpdater::startupAndThrottledChecks()
{
    auto manager = makeManager();
    // Each check changes canCheckForUpdates twice, once when it starts and once when it ends, so
    // counts 2, 4 and 6 mark the first, second and third completed check.
    QSignalSpy ability(manager.get(), &UpdateManager::canCheckForUpdatesChanged);
    const QDateTime launch = m_now;
    manager->start();
    manager->start(); // a second start schedules nothing more
    QTRY_COMPARE_WITH_TIMEOUT(ability.size(), 2, 30000); // the start-up check ran and ended
    QCOMPARE(m_backend->count("/feed.xml"), 1);
    // The start-up check counts as a background check and records the clock's value at launch.
    QCOMPARE(manager->lastBackgroundCheckAt(), launch);

    // 55 s after the last background check is inside the 300 s throttle, so the interactive
    // trigger is skipped and says so on stderr.
    m_now = launch.addSecs(55);
    FdCapture err(STDERR_FILENO);
    manager->triggerInteractiveBackgroundCheck(QStringLiteral("popover-open"));
    QVERIFY(manager->canCheckForUpdates()); // no check started
    QVERIFY2(err.text().contains(
                 QStringLiteral("[Updater] skip interactive check (popover-open) \u2014 last was 55s ago, throttle 300s")),
             "the skip line");
    QCOMPARE(manager->lastBackgroundCheckAt(), launch);

    // A user's check does not move the throttle.
    manager->checkForUpdatesByUser();
    QTRY_COMPARE_WITH_TIMEOUT(ability.size(), 4, 30000);
    QCOMPARE(manager->lastBackgroundCheckAt(), launch);

    // 400 s is past the throttle: the feed is fetched a third time (start-up, user, this one) and
    // the throttle moves to the current clock.
    m_now = launch.addSecs(400);
    manager->triggerInteractiveBackgroundCheck(QStringLiteral("popover-open"));
    QVERIFY(!manager->canCheckForUpdates());
    QTRY_COMPARE_WITH_TIMEOUT(ability.size(), 6, 30000);
    QCOMPARE(m_backend->count("/feed.xml"), 3);
    QCOMPARE(manager->lastBackgroundCheckAt(), m_now);
}

void TestUpdater::userChecksReportEveryOutcome_data()
{
    QTest::addColumn<QString>("currentBuild");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("extraHeaders");
    QTest::addColumn<QString>("outcome"); // offer, none or the error's start
    // Build 57 is older than the feed's 58, so it is offered; build 58 is not, so nothing is
    // found.
    QTest::newRow("newer build") << "57" << 200 << QByteArray() << "offer";
    QTest::newRow("already newest") << "58" << 200 << QByteArray() << "none";
    QTest::newRow("feed missing") << "57" << 404 << QByteArray() << "HTTP 404";
    // A 302 to plain http on another host must be refused rather than followed.
    QTest::newRow("redirect to plain http elsewhere")
        << "57" << 302 << QByteArray("Location: http://example.org/feed.xml\r\n") << "redirect refused";
}

void TestUpdater::userChecksReportEveryOutcome()
{
    QFETCH(QString, currentBuild);
    QFETCH(int, status);
    QFETCH(QByteArray, extraHeaders);
    QFETCH(QString, outcome);
    // Only failing rows replace the feed, with an empty body and the row's extra headers.
    if (status != 200)
        m_backend->setReply("/feed.xml", {status, {}, extraHeaders});
    auto manager = makeManager(currentBuild);
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy none(manager.get(), &UpdateManager::noUpdateFound);
    QSignalSpy failed(manager.get(), &UpdateManager::checkFailed);
    manager->checkForUpdatesByUser();
    // The check has already begun when checkForUpdatesByUser returns, since checking is disabled
    // straight away.
    QVERIFY(!manager->canCheckForUpdates());
    // Exactly one outcome signal is expected, whichever it is.
    QTRY_COMPARE_WITH_TIMEOUT(offered.size() + none.size() + failed.size(), 1, 30000);
    if (outcome == QLatin1String("offer"))
        QCOMPARE(offered.first().at(1).toBool(), true);
    else if (outcome == QLatin1String("none"))
        QCOMPARE(none.size(), 1);
    else
        QVERIFY2(failed.size() == 1 && failed.first().first().toString().startsWith(outcome),
                 qPrintable(failed.value(0).value(0).toString()));
    QVERIFY(manager->canCheckForUpdates());
}

void TestUpdater::settingsAtStart_data()
{
    QTest::addColumn<QVariant>("storedChecks");
    QTest::addColumn<QVariant>("storedDownloads");
    QTest::addColumn<bool>("checks");
    QTest::addColumn<bool>("downloads");
    // With nothing stored, automatic checks default to on and automatic downloads to off.
    QTest::newRow("nothing stored") << QVariant() << QVariant() << true << false;
    QTest::newRow("checks off stay off") << QVariant(false) << QVariant() << false << false;
    QTest::newRow("downloads on stay on") << QVariant() << QVariant(true) << true << true;
}

void TestUpdater::settingsAtStart()
{
    QFETCH(QVariant, storedChecks);
    QFETCH(QVariant, storedDownloads);
    QFETCH(bool, checks);
    QFETCH(bool, downloads);
    // An invalid QVariant means the row leaves that setting absent from storage.
    if (storedChecks.isValid())
        AppSettings::setValue(Preferences::automaticUpdateChecks, storedChecks.toBool());
    if (storedDownloads.isValid())
        AppSettings::setValue(Preferences::automaticUpdateDownloads, storedDownloads.toBool());
    auto manager = makeManager();
    QSignalSpy ability(manager.get(), &UpdateManager::canCheckForUpdatesChanged);
    manager->start();
    // Both are stored from the start, so a later default cannot change them.
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateChecks).value_or(QString()), PreferenceText<bool>::write(checks));
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateDownloads).value_or(QString()), PreferenceText<bool>::write(downloads));
    QCOMPARE(manager->automaticChecks(), checks);
    // The start-up check runs whatever the setting says.
    QTRY_COMPARE_WITH_TIMEOUT(ability.size(), 2, 30000);
    QCOMPARE(m_backend->count("/feed.xml"), 1);
}

void TestUpdater::skippedVersionIsNotOfferedAgain()
{
    auto manager = makeManager();
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy ability(manager.get(), &UpdateManager::canCheckForUpdatesChanged);
    manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 1, 30000);
    // Skipping records version 58; the ability count of 2 then confirms the start-up check has
    // finished.
    manager->skip(offered.first().first().value<UpdateItem>());
    QTRY_COMPARE_WITH_TIMEOUT(ability.size(), 2, 30000);
    // 301 s is just past the 300 s throttle, so the interactive check does run (count 4) but does
    // not offer the skipped 58.
    m_now = m_now.addSecs(301);
    manager->triggerInteractiveBackgroundCheck(QStringLiteral("popover-open"));
    QTRY_COMPARE_WITH_TIMEOUT(ability.size(), 4, 30000);
    QCOMPARE(offered.size(), 1);
    // The user's own check still shows it.
    manager->checkForUpdatesByUser();
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 2, 30000);
}

void TestUpdater::slowServersAreCutOffAndTheNextCheckRuns()
{
    // One byte every 20 ms is never idle long enough for an idle limit.
    const FakeBackend::Reply feed = {200, feedWith("58", m_backend->url(QStringLiteral("/z-58.deb")),
                                                   releaseBytes.size(), m_key->sign(releaseBytes)), {}};
    // The feed body is several hundred bytes, so at 20 ms a byte it takes seconds, far past the
    // 600 ms overall check limit, though it is never idle for long.
    m_backend->setReply("/feed.xml", {feed.status, feed.body, {}, 20});
    auto manager = makeManager(QStringLiteral("57"), std::chrono::milliseconds(600));
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy failed(manager.get(), &UpdateManager::checkFailed);
    manager->checkForUpdatesByUser();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    // The check failure names the time limit it missed, matched by "within".
    QVERIFY2(failed.first().first().toString().contains(QLatin1String("within")),
             qPrintable(failed.first().first().toString()));
    QVERIFY(manager->canCheckForUpdates());

    // The next check is not held up by the one that timed out.
    m_backend->setReply("/feed.xml", feed);
    manager->checkForUpdatesByUser();
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 1, 20000);

    // The download has its own overall limit, and nothing of it is kept.
    m_backend->setReply("/z-58.deb", {200, releaseBytes, {}, 20});
    QSignalSpy installFailed(manager.get(), &UpdateManager::installFailed);
    QSignalSpy progress(manager.get(), &UpdateManager::downloadProgress);
    manager->install(offered.first().first().value<UpdateItem>());
    QTRY_COMPARE_WITH_TIMEOUT(installFailed.size(), 1, 20000);
    QVERIFY2(installFailed.first().first().toString().contains(QLatin1String("within")),
             qPrintable(installFailed.first().first().toString()));
    QVERIFY(!progress.isEmpty());
    // The last progress report stops short of 3900, so the download really was cut off mid-way.
    QVERIFY(progress.last().at(0).toLongLong() < releaseBytes.size());
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestUpdater::aPackageAboveTheBoundIsNotFetched()
{
    // Declaring one byte above UpdateFeed::maxPackageSize makes the install fail before any
    // request for the package is sent.
    m_backend->setReply("/feed.xml", {200, feedWith("58", m_backend->url(QStringLiteral("/z-58.deb")), UpdateFeed::maxPackageSize + 1,
                                                    m_key->sign(releaseBytes)), {}});
    auto manager = makeManager();
    const QString failure = failedInstall(*manager);
    QVERIFY2(failure.contains(QLatin1String("nothing was fetched")), qPrintable(failure));
    QCOMPARE(m_backend->count("/z-58.deb"), 0);
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// A server that sends without end, faster than the program writes: the
// program reads only a bounded amount ahead of what it has written, stops
// at the declared length and keeps nothing.
void TestUpdater::anEndlessDownloadStopsAtItsLengthAndReadsLittleAhead()
{
    // 64 MiB is the length the feed declares; the program may read at most 32 MiB beyond what it
    // has written.
    constexpr qint64 declared = 64 * 1024 * 1024;
    constexpr qint64 aheadBound = 32 * 1024 * 1024;
    // Its own header promises more than the feed did.
    EndlessServer endless(4 * declared);
    QVERIFY(endless.port() != 0);
    m_backend->setReply("/feed.xml", {200, feedWith("58", endless.url(QStringLiteral("/z-58.deb")), declared,
                                                    m_key->sign(releaseBytes)), {}});
    auto manager = makeManager();
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy failed(manager.get(), &UpdateManager::installFailed);
    manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 1, 30000);
    // At the first piece the program stands still, as behind a slow disk,
    // until the server can send no more or has sent far beyond the bound.
    qint64 ahead = -1;
    // On the first progress signal only, the handler blocks the manager's event loop, sleeping 1 s
    // per round while the server's sent count still grows and stays within 64 MiB of what was
    // received, then records how far the server got ahead.
    connect(manager.get(), &UpdateManager::downloadProgress, this, [&](qint64 received, qint64) {
        if (ahead >= 0)
            return;
        for (qint64 before = -1; endless.sent() != before && endless.sent() - received <= 2 * aheadBound;) {
            before = endless.sent();
            QThread::msleep(1000);
        }
        ahead = endless.sent() - received;
    });
    manager->install(offered.first().first().value<UpdateItem>());
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
    // ahead stays -1 if no progress ever arrived, so the check needs both a measurement and one
    // within 32 MiB.
    QVERIFY2(ahead >= 0 && ahead <= aheadBound, qPrintable(QString::number(ahead)));
    // 64 MiB is 67108864 bytes, the number the failure reason must state.
    QVERIFY2(failed.first().first().toString().contains(QStringLiteral("more than %1 bytes").arg(declared)),
             qPrintable(failed.first().first().toString()));
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestUpdater::keptFileIsCheckedAgainBeforeEachHandOver()
{
    auto manager = makeManager();
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy handedOff(manager.get(), &UpdateManager::installHandedOff);
    manager->checkForUpdatesByUser();
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 1, 30000);
    const auto item = offered.first().first().value<UpdateItem>();
    // The first install downloads once and keeps the verified file in the download folder.
    manager->install(item);
    QTRY_COMPARE_WITH_TIMEOUT(handedOff.size(), 1, 30000);
    const QString path = handedOff.first().first().toString();

    // Unchanged, the kept file goes again without a new download.
    manager->install(item);
    QTRY_COMPARE_WITH_TIMEOUT(handedOff.size(), 2, 30000);
    QCOMPARE(m_backend->count("/z-58.deb"), 1);

    // Changed in place (same length), it is fetched again before it goes.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(10));
    QCOMPARE(file.write("X"), qint64(1));
    file.close();
    manager->install(item);
    QTRY_COMPARE_WITH_TIMEOUT(handedOff.size(), 3, 30000);
    // The changed file was fetched again, making two requests, and now holds the signed bytes once
    // more.
    QCOMPARE(m_backend->count("/z-58.deb"), 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), releaseBytes);
}

void TestUpdater::logLinesTellWhatWasFound()
{
    // Two items; the second names a plain-http file elsewhere and is never offered, but it is counted.
    QByteArray feed = feedWith("58", m_backend->url(QStringLiteral("/z-58.deb")), releaseBytes.size(),
                               m_key->sign(releaseBytes));
    // Item 59 declares 10 bytes on plain http with a signature over "x"; it is counted in the item
    // total but never offered.
    const QByteArray other = feedWith("59", QStringLiteral("http://example.org/z-59.deb"), 10, m_key->sign("x"));
    const qsizetype itemStart = other.indexOf("<item>");
    feed.insert(feed.indexOf("</channel>"), other.mid(itemStart, other.indexOf("</channel>") - itemStart));
    m_backend->setReply("/feed.xml", {200, feed, {}});

    auto manager = makeManager();
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy ability(manager.get(), &UpdateManager::canCheckForUpdatesChanged);
    {
        FdCapture err(STDERR_FILENO);
        manager->checkForUpdatesByUser();
        QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 1, 30000);
        const QString text = err.text();
        for (const QString &line :
             {QStringLiteral("[Updater] didFinishLoading appcast \u2014 items: 2\n"),
              QStringLiteral("[Updater] \u2705 didFindValidUpdate: 1.58 (build 58)\n"),
              QStringLiteral("[Updater] willHandleShowingUpdate v1.58 userInitiated=true\n")})
            QVERIFY2(text.contains(line), qPrintable(text));
    }
    // Build 59 is not older than 58, and item 59 is never offered, so this manager finds no
    // update.
    auto upToDate = makeManager(QStringLiteral("59"));
    QSignalSpy none(upToDate.get(), &UpdateManager::noUpdateFound);
    FdCapture err(STDERR_FILENO);
    upToDate->checkForUpdatesByUser();
    QTRY_COMPARE_WITH_TIMEOUT(none.size(), 1, 30000);
    const QString text = err.text();
    QVERIFY2(text.contains(QStringLiteral("[Updater] \u2139\uFE0F updaterDidNotFindUpdate \u2014 app is up to date\n")),
             qPrintable(text));
}

// A build without a deployed feed gets its updates elsewhere: its start is
// no failure, nothing is scheduled or stored, and no check goes out.
void TestUpdater::withoutAFeedNothingLooksAndNothingFails()
{
    // An empty URL means no feed, which hasFeed reports before start.
    m_deployment.updateFeedURL = QUrl();
    auto manager = makeManager();
    QVERIFY(!manager->hasFeed());
    QSignalSpy ability(manager.get(), &UpdateManager::canCheckForUpdatesChanged);
    FdCapture err(STDERR_FILENO);
    manager->start();
    manager->triggerInteractiveBackgroundCheck(QStringLiteral("popover-open"));
    // With a zero start-up delay, 200 ms is enough for a start-up check to have shown up had one
    // been scheduled.
    QTest::qWait(200); // the start-up check would have come by now
    const QString text = err.text();
    QVERIFY2(!text.contains(QStringLiteral("failed")) && !text.contains(QStringLiteral("Triggering")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("[Updater] \u2139\uFE0F No update feed is deployed")), qPrintable(text));
    // Neither automatic setting is written without a feed, unlike the with-feed case in
    // settingsAtStart.
    QVERIFY(!AppSettings::contains(Preferences::automaticUpdateChecks));
    QVERIFY(!AppSettings::contains(Preferences::automaticUpdateDownloads));
    QCOMPARE(ability.size(), 0);
    // No ability change was ever emitted and checking stays disabled.
    QVERIFY(!manager->canCheckForUpdates());
}

void TestUpdater::whatEarlierRunsLeftIsRemovedAtStart_data()
{
    QTest::addColumn<bool>("feed");
    QTest::newRow("with a feed") << true;
    QTest::newRow("without a feed") << false;
}

// A download cut short by a kill leaves its part in the folder; the next run
// removes it (and whatever else is there) before it downloads anything.
void TestUpdater::whatEarlierRunsLeftIsRemovedAtStart()
{
    QFETCH(bool, feed);
    // A default Deployment has no feed, yet the sweep must still run.
    if (!feed)
        m_deployment = Deployment();
    QVERIFY(QDir().mkpath(downloadFolder()));
    // The leftover has the same name the run's own download later gets, so the final size check
    // proves the file was replaced, not resumed.
    const QString partial = downloadFolder() + QStringLiteral("/58-z-58.deb");
    QFile part(partial);
    QVERIFY(part.open(QIODevice::WriteOnly));
    // 1000 bytes is a partial file, shorter than the 3900 a full download holds.
    QVERIFY(part.write(releaseBytes.left(1000)) == 1000);
    part.close();
    QFile hidden(downloadFolder() + QStringLiteral("/.left"));
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    // A link goes, what it points to stays.
    const QString outside = m_env->root() + QStringLiteral("/outside");
    QFile target(outside);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();
    // A symbolic link inside the folder must itself be removed while its target stays.
    QVERIFY(QFile::link(outside, downloadFolder() + QStringLiteral("/link.deb")));

    auto manager = makeManager();
    QSignalSpy offered(manager.get(), &UpdateManager::updateAvailable);
    QSignalSpy handedOff(manager.get(), &UpdateManager::installHandedOff);
    // Lists files, hidden files, system entries and links to files in the folder, skipping . and
    // ..
    const auto left = [this] {
        return QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(left(), QStringList(), 30000);
    QVERIFY(QFileInfo::exists(outside));
    if (!feed)
        return;
    // The run's own download is left alone.
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 1, 30000);
    manager->install(offered.first().first().value<UpdateItem>());
    QTRY_COMPARE_WITH_TIMEOUT(handedOff.size(), 1, 30000);
    // After the sweep only the run's own download remains, complete at 3900 bytes.
    QCOMPARE(left(), QStringList{QStringLiteral("58-z-58.deb")});
    QCOMPARE(QFileInfo(partial).size(), qint64(releaseBytes.size()));
}

void TestUpdater::nothingIsTouchedThroughALink_data()
{
    QTest::addColumn<QString>("linked");
    // Either the download folder itself or the program's folder above it is replaced by a link to
    // the user's folder.
    QTest::newRow("download folder") << "ZorlaDaziv/updates";
    QTest::newRow("the program's cache folder") << "ZorlaDaziv";
}

// The user's own folder linked in place of the download folder, or of the
// program's folder above it: neither the sweep at start nor a download
// removes, writes or changes anything there.
void TestUpdater::nothingIsTouchedThroughALink()
{
    QFETCH(QString, linked);
    const QString theirs = m_env->path("documents");
    QVERIFY(QDir().mkpath(theirs + QStringLiteral("/updates")));
    // Each of the two folders gets a regular file, a hidden file and a FIFO, so the check covers
    // several kinds of entry.
    for (const QString &folder : {theirs, theirs + QStringLiteral("/updates")}) {
        writeFile(folder + QStringLiteral("/a.txt"), "the user's\n");
        writeFile(folder + QStringLiteral("/.hidden"), "also the user's\n");
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo")).constData(), 0644), 0);
    }
    // Snapshots of contents and modes taken before the manager exists, compared after it has
    // failed.
    const QStringList before = contentsOf(theirs), beforeInside = contentsOf(theirs + QStringLiteral("/updates"));
    const mode_t mode = modeOf(theirs), modeInside = modeOf(theirs + QStringLiteral("/updates"));
    const QString cache = m_env->root() + QStringLiteral("/.cache/");
    QVERIFY(QDir().mkpath(cache));
    // In the program's-folder case the link stands in for the folder above updates; otherwise the
    // program's folder is real and only updates is a link.
    if (linked == QLatin1String("ZorlaDaziv")) {
        QVERIFY(QFile::link(theirs, cache + linked));
    } else {
        QVERIFY(QDir().mkpath(cache + QStringLiteral("ZorlaDaziv")));
        QVERIFY(QFile::link(theirs + QStringLiteral("/updates"), cache + linked));
    }

    FdCapture err(STDERR_FILENO);
    auto manager = makeManager();
    // A download waits for the sweep: once it has failed, both are done.
    const QString failure = failedInstall(*manager);
    const QString text = err.text();
    QCOMPARE(contentsOf(theirs), before);
    QCOMPARE(contentsOf(theirs + QStringLiteral("/updates")), beforeInside);
    QCOMPARE(modeOf(theirs), mode);
    QCOMPARE(modeOf(theirs + QStringLiteral("/updates")), modeInside);
    // The download is refused because of the link, and the sweep reports why it did not run
    // instead of claiming it removed anything.
    QVERIFY2(failure.contains(QStringLiteral("symbolic link")), qPrintable(failure));
    QVERIFY2(text.contains(QStringLiteral("[Updater] \u26A0\uFE0F the download folder was not swept: ")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("removed what earlier runs left")), qPrintable(text));
}

// A download folder that is another user's is neither swept nor used.
// Only the machine's root can give a folder away; another user's folder
// this user could not change anyway stands in for it otherwise.
void TestUpdater::anotherUsersFolderIsLeftAlone()
{
    // Without real root, /var/cache serves as a folder this user neither owns nor could change.
    QString folder = QStringLiteral("/var/cache");
    QStringList before;
    // Under real root the folder is made, a file placed in it, and the file, folder and parent
    // handed to uid and gid 65534, which are not root's.
    if (TestPrivileges::isRealRoot()) {
        folder = downloadFolder();
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/a.txt"), "theirs\n");
        for (const QString &path : {folder + QStringLiteral("/a.txt"), folder, QFileInfo(folder).path()})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        before = contentsOf(folder);
    }
    UpdateManager::Timing timing;
    timing.startupDelay = std::chrono::milliseconds(0);
    FdCapture err(STDERR_FILENO);
    // Built directly, not through makeManager, so the chosen folder can be passed; limits keep
    // their defaults while the clock still reads m_now.
    UpdateManager manager(&m_network, m_deployment, QStringLiteral("57"), folder, timing, [this] { return m_now; });
    const QString failure = failedInstall(manager);
    const QString text = err.text();
    // Contents are compared only when the test itself made and populated the folder.
    if (!before.isEmpty())
        QCOMPARE(contentsOf(folder), before);
    // The install is refused for the folder's owner, and the sweep logs the same reason.
    QVERIFY2(failure.contains(QStringLiteral("belongs to another user")), qPrintable(failure));
    QVERIFY2(text.contains(QStringLiteral("the download folder was not swept: ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("belongs to another user")), qPrintable(text));
}

ZORLA_TEST(TestUpdater)
#include "tst_Updater.moc"
