/*
 * Checks what the notification service sends to a recording notification server on a private
 * session bus, and what it writes to standard output: the texts of each kind, replacement numbers,
 * the order of posts while answers are held back, clearing while a post is still on its way,
 * reading direction, markup escaping, posts from another thread, and console lines. Each test
 * builds a Desktop, creates the service on a new connection to its bus, posts, and then polls with
 * QTRY until the server's recorded list reaches the expected size. The numbers the server gave are
 * kept per identifier in the static DesktopNotifications::serverId table, which outlives any one
 * service instance. Most tests therefore end with settle, so that no late answer from one test
 * lands in the next.
 */
#include "common/FakeNotificationServer.h"
#include "common/FdCapture.h"
#include "common/PrivateSessionBus.h"
#include "common/TestMain.h"
#include "runtime/DazivNotificationService.h"
#include "l10n/LanguageManager.h"
#include "l10n/ReadingDirection.h"
#include "l10n/TextLookup.h"
#include "platform/DesktopNotifications.h"

#include <QScopeGuard>
#include <QTest>

#include <thread>

class TestNotifications : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kindsCarryTheirTextsAndIdentifiers();
    void sameIdentifierReplacesAcrossInstances();
    void quickPostsOfOneIdentifierWaitForTheServer();
    void clearWhileAPostIsOnItsWayLeavesNothingOpen();
    void textsBeginInTheLanguagesDirection_data();
    void textsBeginInTheLanguagesDirection();
    void markupIsEscaped_data();
    void markupIsEscaped();
    void postsFromAnotherThreadArrive();
    void consoleLines_data();
    void consoleLines();
    void withoutABusEveryQuestionIsAnswered();
};

// A private bus, with the recording server on it when asked.
struct Desktop {
    // Declared before server, so the bus exists when server's initializer asks it for a
    // connection, and the server is destroyed before the bus.
    PrivateSessionBus bus;
    FakeNotificationServer server{bus.connect()};
    // ready(false) leaves the server off the bus, so a service created afterwards finds no server
    // answering.
    bool ready(bool withServer = true) { return bus.isValid() && (!withServer || server.registerOnBus()); }
};

// Sends a query after everything else the service asked and waits for its
// answer: the bus answers in order, so earlier answers are in by then.
static bool settle(DazivNotificationService &service)
{
    bool done = false;
    // The callback only flips a flag; the server state it reports is ignored here.
    service.recheckServer([&done](DazivNotificationService::Server) { done = true; });
    // Returns false if no answer came within 30 seconds, which fails the caller's QVERIFY.
    return QTest::qWaitFor([&] { return done; }, 30000);
}

void TestNotifications::kindsCarryTheirTextsAndIdentifiers()
{
    Desktop desktop;
    QVERIFY(desktop.ready());
    auto &server = desktop.server;
    // Created after ready() has registered the server, so the check the service makes at creation
    // finds it.
    DazivNotificationService service(desktop.bus.connect());

    service.notifyServiceStarted(QStringLiteral("kinds"));
    service.notifyServiceCrashed(QStringLiteral("kinds"));
    service.notifyDiagnosis(QStringLiteral("kinds"), QStringLiteral("Port 3000 in use"));
    // Posting is asynchronous, so the test polls until all three posts are recorded, which also
    // keeps their order.
    QTRY_COMPARE(server.posted().size(), 3);

    const auto posted = server.posted();
    QCOMPARE(posted[0].summary, localized(QStringLiteral("notification.serviceStarted")));
    QCOMPARE(posted[0].body, localized(QStringLiteral("notification.serviceStartedBody"), {QStringLiteral("kinds")}));
    QCOMPARE(posted[1].summary, localized(QStringLiteral("notification.serviceCrashed")));
    QCOMPARE(posted[1].body, localized(QStringLiteral("notification.serviceCrashedBody"), {QStringLiteral("kinds")}));
    QCOMPARE(posted[2].summary, localized(QStringLiteral("notification.diagnosisTitle"), {QStringLiteral("kinds")}));
    QCOMPARE(posted[2].body, QStringLiteral("Port 3000 in use"));
    for (const auto &p : posted) {
        QCOMPARE(p.appName, QStringLiteral("Zorla Varuv"));
        // Each post uses a different identifier (started-, crashed-, diagnosis- plus the name), so
        // none has an earlier number to replace, and replacesId stays 0.
        QCOMPARE(p.replacesId, 0u); // three identifiers, none replaces another
        // Under the desktop notifications spec, -1 leaves the expiry to the server's default.
        QCOMPARE(p.expireTimeout, -1);
        QCOMPARE(p.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    }
    // The server records a post before its answer, which carries the id,
    // reaches us.
    QTRY_COMPARE(DesktopNotifications::serverId(QStringLiteral("started-kinds")), posted[0].id);
    QTRY_COMPARE(DesktopNotifications::serverId(QStringLiteral("crashed-kinds")), posted[1].id);
    QTRY_COMPARE(DesktopNotifications::serverId(QStringLiteral("diagnosis-kinds")), posted[2].id);
    // Every answer to this test's questions is in before the next test listens.
    QVERIFY(settle(service));
}

void TestNotifications::sameIdentifierReplacesAcrossInstances()
{
    Desktop desktop;
    QVERIFY(desktop.ready());
    auto &server = desktop.server;
    const QDBusConnection client = desktop.bus.connect();

    // Both instances share one connection and, through the static serverId table, one set of
    // identifiers.
    DazivNotificationService manager(client);
    manager.notifyServiceStarted(QStringLiteral("shared"));
    QTRY_COMPARE(server.posted().size(), 1);
    {
        // Another poster on the same bus: the identifiers are the process's.
        DazivNotificationService other(client);
        other.notifyServiceStarted(QStringLiteral("shared"));
        QTRY_COMPARE(server.posted().size(), 2);
    }
    // Made after the other instance was destroyed, yet it still finds the number: the table is not
    // tied to an instance.
    manager.notifyServiceStarted(QStringLiteral("shared"));
    QTRY_COMPARE(server.posted().size(), 3);

    const auto posted = server.posted();
    QCOMPARE(posted[0].replacesId, 0u);
    QCOMPARE(posted[1].replacesId, posted[0].id);
    // The second post replaced posted[0].id and the stored number stayed the same, so the third
    // post replaces that number too.
    QCOMPARE(posted[2].replacesId, posted[0].id);
    // Every answer to this test's questions is in before the next test listens.
    QVERIFY(settle(manager));
}

void TestNotifications::quickPostsOfOneIdentifierWaitForTheServer()
{
    Desktop desktop;
    QVERIFY(desktop.ready());
    auto &server = desktop.server;
    DazivNotificationService service(desktop.bus.connect());

    // From here the server records each post but holds back its answer, which carries the number.
    server.deferReplies(true);
    service.notifyDiagnosis(QStringLiteral("quick"), QStringLiteral("one"));
    service.notifyDiagnosis(QStringLiteral("quick"), QStringLiteral("two"));
    service.notifyDiagnosis(QStringLiteral("other-quick"), QStringLiteral("independent"));
    // "one" and "independent" arrive, but "two" cannot be sent until it knows the number of "one"
    // to replace.
    QTRY_COMPARE(server.posted().size(), 2);
    // Waiting 200 ms shows that "two" is held back, not merely slow.
    QTest::qWait(200);
    QCOMPARE(server.posted().size(), 2); // "two" waits for the number of "one"
    server.deferReplies(false);
    QTRY_COMPARE(server.posted().size(), 3);

    const auto posted = server.posted();
    QCOMPARE(posted[0].body, QStringLiteral("one"));
    QCOMPARE(posted[1].body, QStringLiteral("independent"));
    QCOMPARE(posted[2].body, QStringLiteral("two"));
    // Once the answers flow, "two" is sent last and replaces the number that "one" got.
    QCOMPARE(posted[2].replacesId, posted[0].id);
    // Every answer to this test's questions is in before the next test listens.
    QVERIFY(settle(service));
}

void TestNotifications::clearWhileAPostIsOnItsWayLeavesNothingOpen()
{
    Desktop desktop;
    QVERIFY(desktop.ready());
    auto &server = desktop.server;
    // Uses DesktopNotifications directly, whose post callback receives an error string: empty
    // means the server answered.
    DesktopNotifications notifications(desktop.bus.connect());
    const QString identifier = QStringLiteral("clear-in-flight");
    bool answered = false;
    // answered stays false on an error, so the QTRY_VERIFY below times out instead of passing.
    const auto answer = [&answered](const QString &error) { answered = error.isEmpty(); };
    notifications.post(QStringLiteral("one"), QString(), identifier, answer);
    QTRY_VERIFY(answered);
    const std::optional<quint32> first = DesktopNotifications::serverId(identifier);
    QVERIFY(first);

    // The second post reaches the server before the close does, and its
    // answer comes after: the number it answers is the one just closed.
    server.deferReplies(true);
    answered = false;
    notifications.post(QStringLiteral("two"), QString(), identifier, answer);
    QTRY_COMPARE(server.posted().size(), 2);
    QList<quint32> closed;
    // The check right after relies on the callback having run by the time closeAllPosted returns.
    notifications.closeAllPosted([&closed](const QList<quint32> &ids) { closed = ids; });
    QVERIFY(closed.contains(*first));
    server.deferReplies(false);
    QTRY_VERIFY(answered);
    // The second post went out as a replacement of the first number, which the close has already
    // ended.
    QCOMPARE(server.posted().at(1).replacesId, *first);
    // Because the close came between the post and its late answer, the number that answer carries
    // is not kept for the identifier.
    QCOMPARE(DesktopNotifications::serverId(identifier), std::nullopt);
}

void TestNotifications::textsBeginInTheLanguagesDirection_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("name");
    // isolated says whether the name should appear wrapped in directional isolates, which happens
    // only when its direction differs from the language's.
    QTest::addColumn<bool>("isolated");
    QTest::newRow("ar") << QStringLiteral("ar") << Qt::RightToLeft << QStringLiteral("api") << true;
    QTest::newRow("he") << QStringLiteral("he") << Qt::RightToLeft << QStringLiteral("worker") << true;
    QTest::newRow("en") << QStringLiteral("en") << Qt::LeftToRight << QStringLiteral("api") << false;
    // A right-to-left name in a left-to-right language, and in its own.
    QTest::newRow("en, Hebrew name") << QStringLiteral("en") << Qt::LeftToRight << QStringLiteral("שרת-ראשי") << true;
    QTest::newRow("de, Hebrew name") << QStringLiteral("de") << Qt::LeftToRight << QStringLiteral("יומן") << true;
    // Hebrew name in Hebrew: same direction, so the row expects it bare.
    QTest::newRow("he, Hebrew name") << QStringLiteral("he") << Qt::RightToLeft << QStringLiteral("יומן") << false;
}

void TestNotifications::textsBeginInTheLanguagesDirection()
{
    QFETCH(QString, code);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, name);
    QFETCH(bool, isolated);
    // Installs the row's language table, which every text from localized() and the service reads
    // from.
    Localization::installTable(LanguageManager::bundle(code));
    // The guard puts the English table back at any exit, including a failed check, so later tests
    // compare against English texts.
    const auto english = qScopeGuard([] { Localization::installTable(LanguageManager::bundle(QStringLiteral("en"))); });
    Desktop desktop;
    QVERIFY(desktop.ready());
    auto &server = desktop.server;
    DazivNotificationService service(desktop.bus.connect());

    // Service names and a rule's own texts in Latin letters lead their texts.
    service.notifyServiceStarted(name);
    service.notifyServiceCrashed(name);
    service.notifyDiagnosis(name, QStringLiteral("Port 3000 in use"));
    // send takes a summary, a body and an identifier; the summary here begins with Latin letters.
    service.send(QStringLiteral("deploy: failed"), QStringLiteral("api"), QStringLiteral("rule-direction"));
    service.send(localized(QStringLiteral("notification.testTitle")), localized(QStringLiteral("notification.testBody")),
                 QStringLiteral("test-direction"));
    QTRY_COMPARE(server.posted().size(), 5);
    QVERIFY(settle(service));
    for (const auto &posted : server.posted()) {
        // Read from the first letter outside isolates, and from the first
        // letter at all, as a server that does not skip isolates reads it.
        for (const QString &text : {posted.summary, posted.body}) {
            QVERIFY2(ReadingDirection::paragraphDirection(text) == direction, qPrintable(code + QStringLiteral(": ") + text));
            // The second check holds for servers that read the direction from the first strong
            // character without skipping isolates.
            QVERIFY2(ReadingDirection::firstLetterDirection(text) == direction, qPrintable(code + QStringLiteral(": ") + text));
        }
    }
    // The name of the other direction is one isolated piece, in its own order.
    const QString piece = QChar(0x2068) + name + QChar(0x2069);
    const auto &posted = server.posted();
    // Posts 0 and 1 carry the name in their bodies, post 2 in its summary, matching the order of
    // the calls above.
    for (const QString &text : {posted.at(0).body, posted.at(1).body, posted.at(2).summary})
        QVERIFY2(text.contains(piece) == isolated && text.contains(name), qPrintable(code + QStringLiteral(": ") + text));
}

void TestNotifications::markupIsEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    QTest::newRow("tags") << QStringLiteral("<b>bold</b>") << QStringLiteral("&lt;b&gt;bold&lt;/b&gt;");
    // An existing entity is escaped again: its & becomes &amp;, giving &amp;amp;.
    QTest::newRow("entity") << QStringLiteral("a &amp; b") << QStringLiteral("a &amp;amp; b");
    QTest::newRow("link") << QStringLiteral("<a href=\"x\">y</a>") << QStringLiteral("&lt;a href=\"x\"&gt;y&lt;/a&gt;");
    // Quotes and characters beyond ASCII pass through unchanged; only &, < and > are replaced.
    QTest::newRow("plain") << QStringLiteral("Ünïcode ✓ 'quoted'") << QStringLiteral("Ünïcode ✓ 'quoted'");
}

void TestNotifications::markupIsEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    Desktop desktop;
    QVERIFY(desktop.ready());
    auto &server = desktop.server;
    DazivNotificationService service(desktop.bus.connect());

    // Captures standard output from here until out is read, so the delivery line of the post below
    // is included.
    FdCapture out(STDOUT_FILENO);
    // The data tag makes each row's identifier distinct, so no row replaces the notification of an
    // earlier one.
    service.send(text, text, QStringLiteral("markup-") + QLatin1String(QTest::currentDataTag()));
    QTRY_COMPARE(server.posted().size(), 1);
    QVERIFY(settle(service));
    QCOMPARE(server.posted()[0].summary, sent);
    QCOMPARE(server.posted()[0].body, sent);
    // The log shows the text as given.
    QVERIFY(out.text().contains(QStringLiteral("[Notifications] ✅ delivered \"%1\" — \"%1\"\n").arg(text)));
}

void TestNotifications::postsFromAnotherThreadArrive()
{
    Desktop desktop;
    QVERIFY(desktop.ready());
    auto &server = desktop.server;
    DazivNotificationService service(desktop.bus.connect());

    // The post is made from a thread without a Qt event loop, and joined before waiting, so only
    // delivery remains to be awaited.
    std::thread worker([&service] { service.notifyDiagnosis(QStringLiteral("threaded"), QStringLiteral("from a worker")); });
    worker.join();
    QTRY_COMPARE(server.posted().size(), 1);
    QCOMPARE(server.posted()[0].body, QStringLiteral("from a worker"));
    // Every answer to this test's questions is in before the next test listens.
    QVERIFY(settle(service));
}

void TestNotifications::consoleLines_data()
{
    QTest::addColumn<bool>("withServer");
    QTest::addColumn<QStringList>("lines");
    // The server state the service is expected to settle on after it asks at creation.
    QTest::addColumn<DazivNotificationService::Server>("server");
    QTest::newRow("server answers")
        << true << QStringList{QStringLiteral("[Notifications] ✅ delivered \"Title\" — \"Body\"")}
        << DazivNotificationService::Server::answers;
    // Without a server, the absence line is written once, and each failed post writes its own
    // line; the error text after the colon is not compared.
    QTest::newRow("no server")
        << false
        << QStringList{QStringLiteral("[Notifications] no notification server answers, none will be shown: "),
                       QStringLiteral("[Notifications] ❌ failed to deliver \"Title\": ")}
        << DazivNotificationService::Server::absent;
}

// The server is asked once, at creation, and only its absence is written.
void TestNotifications::consoleLines()
{
    QFETCH(bool, withServer);
    QFETCH(QStringList, lines);
    QFETCH(DazivNotificationService::Server, server);
    Desktop desktop;
    QVERIFY(desktop.ready(withServer));

    // Started before the service exists, so the line written by the check at creation is captured.
    FdCapture out(STDOUT_FILENO);
    DazivNotificationService service(desktop.bus.connect());
    // The answer to the check at creation arrives asynchronously, so the test polls for it.
    QTRY_COMPARE(service.server(), server);
    // Posting asks nothing more.
    service.send(QStringLiteral("Title"), QStringLiteral("Body"), QStringLiteral("console-lines"));
    service.notifyServiceStarted(QStringLiteral("console-lines"));
    QTRY_COMPARE(desktop.server.posted().size(), withServer ? 2 : 0);
    // The fake server is asked for its capabilities exactly once; without registration it counts
    // none.
    QCOMPARE(desktop.server.capabilityQuestions(), withServer ? 1 : 0);
    // Every answer to this test's questions is in before the capture ends.
    QVERIFY(settle(service));
    const QString text = out.text();
    for (const QString &line : std::as_const(lines))
        QVERIFY2(text.contains(line), qPrintable(text));
    // Each of the two posts writes one line, and the absence line adds one more: 2 with a server,
    // 3 without. The started notification's line is the one not listed.
    QCOMPARE(text.count(QStringLiteral("[Notifications] ")), lines.size() + 1);
}

void TestNotifications::withoutABusEveryQuestionIsAnswered()
{
    // A bus address whose socket does not exist, under the connection name "no-bus".
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("no-bus"));
    QVERIFY(!none.isConnected());
    FdCapture out(STDOUT_FILENO);
    {
        DazivNotificationService service(none);
        // Even with no connection, the check at creation answers absent instead of leaving
        // server() unset.
        QTRY_COMPARE(service.server(), DazivNotificationService::Server::absent);
        std::optional<DazivNotificationService::Server> answer;
        service.recheckServer([&](DazivNotificationService::Server server) { answer = server; });
        // recheckServer must still call back, within 5 seconds.
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
        QCOMPARE(*answer, DazivNotificationService::Server::absent);
    }
    // Lets any line queued during destruction reach standard output before the capture is read.
    QTest::qWait(50);
    const QString text = out.text();
    // One line says it all; the recheck writes nothing.
    QCOMPARE(text.count(QStringLiteral("[Notifications] ")), 1);
    QVERIFY2(text.contains(QStringLiteral("[Notifications] no notification server answers, none will be shown: ")),
             qPrintable(text));
    // Removes the named connection so that the name is free if the test runs again.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

ZORLA_TEST(TestNotifications)
#include "tst_Notifications.moc"
