#include "AtspiClient.h"
#include "AtspiEvents.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace ReaderSteps;

// A start that fails, a Retry, a new Start and a Restart, on a service's
// card and on its page, on a real display and heard through the screen
// reader's bus: where the focus goes, and that what is told there is the
// news, once.
class TestFailureFocusDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { m_f = std::make_unique<ReaderFixture>(); }
    void cleanup() { m_f.reset(); }
    void failureBannerByKeys();
    void bannerButtonHandsTheFocusToTheCard_data();
    void bannerButtonHandsTheFocusToTheCard();
    void newStartIsToldWhereTheFocusLands_data();
    void newStartIsToldWhereTheFocusLands();
    void pageRestartKeepsTheFocusOnRestart();
    void pageRestartEndIsToldOnce_data();
    void pageRestartEndIsToldOnce();
    void crashOnThePageIsToldOnTheWayBack();

private:
    std::unique_ptr<ReaderFixture> m_f;
};

void TestFailureFocusDesktop::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

const QString kaboom = QStringLiteral("kaboom");

QString webServer(quint16 port)
{
    return QStringLiteral("python3 -m http.server %1 --bind 127.0.0.1").arg(port);
}

// "web", whose first start prints a line and ends with status 3; every
// later one serves on `port`.
QJsonObject failsOnce(quint16 port)
{
    const QString marker = QDir::homePath() + QStringLiteral("/started-once");
    return webServiceRecord(QStringLiteral("if [ -e '%1' ]; then exec %2; fi; touch '%1'; echo %3; exit 3")
                                .arg(marker, webServer(port), kaboom),
                            port);
}

// Starts "web" through its card's Start and waits for the banner of its
// failure: the toggle of its log lines.
std::optional<Node> failedStart(const AtspiClient &reader, const Node &app)
{
    const std::optional<Node> start = await(reader, app, button, QStringLiteral("Start web"));
    if (!start || !reader.doAction(*start, QStringLiteral("Press")).isEmpty())
        return std::nullopt;
    std::optional<Node> toggle;
    holdsWithin([&] {
        toggle = reader.first(app, [&](const Node &node) {
            if (reader.role(node) == button && reader.name(node).contains(QLatin1String("recent log line")))
                return AtspiClient::Look::take;
            return AtspiClient::Look::enter;
        });
        return toggle.has_value();
    });
    return toggle;
}

// Whether the last focus event went to a showing, focused control of this
// role and name ("push button:web").
bool focusReached(const AtspiClient &reader, const AtspiEvents &events, const QString &roleAndName)
{
    return holdsWithin([&] {
        const Node focused = events.focused();
        return !focused.path.isEmpty() && focusedOne(reader, events) == roleAndName
            && reader.hasState(focused, AtspiClient::focused) && reader.hasState(focused, AtspiClient::showing);
    });
}

// The focus events since the last clear that went elsewhere than `node`.
QStringList strayFocus(const AtspiClient &reader, const AtspiEvents &events, const Node &node)
{
    QStringList stray;
    for (const AtspiEvents::Event &event : events.events()) {
        if (event.detail == QLatin1String("focused") && event.detail1 == 1 && !(event.source == node))
            stray << reader.role(event.source) + QLatin1Char(':') + reader.name(event.source);
    }
    return stray;
}

// Opens web's page from its card and waits for its way back.
bool openPage(const AtspiClient &reader, const Node &app)
{
    const std::optional<Node> card = await(reader, app, button, QStringLiteral("web"));
    return card && reader.doAction(*card, QStringLiteral("Press")).isEmpty()
        && await(reader, app, button, QStringLiteral("Services")).has_value();
}

} // namespace

// The failure banner by keys alone: its log lines' toggle is heard as a
// button that unfolds something, folded; Space unfolds it and it is told
// again, unfolded; Tab goes on into the lines, one text nobody can change.
void TestFailureFocusDesktop::failureBannerByKeys()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({failsOnce(port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const std::optional<Node> toggle = failedStart(reader, m_f->app());
    QVERIFY(toggle);
    QVERIFY(reader.hasState(*toggle, AtspiClient::expandable));
    QVERIFY(reader.hasState(*toggle, AtspiClient::collapsed));
    QVERIFY(!reader.hasState(*toggle, AtspiClient::expanded));

    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    QVERIFY(focus(reader, *toggle));
    QVERIFY(holdsWithin([&] { return events.focused() == *toggle; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY(holdsWithin([&] { return reader.hasState(*toggle, AtspiClient::expanded); }));
    QVERIFY(!reader.hasState(*toggle, AtspiClient::collapsed));
    // Told again where the focus is, with its new state.
    QVERIFY(holdsWithin([&] { return events.focused() == *toggle; }));

    events.clear();
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY(holdsWithin([&] { return !events.focused().path.isEmpty(); }));
    const Node lines = events.focused();
    QCOMPARE(reader.role(lines), QStringLiteral("text"));
    QVERIFY2(reader.text(lines).contains(kaboom), qPrintable(reader.text(lines)));
    QVERIFY(reader.hasState(lines, AtspiClient::focused));
    QVERIFY(!reader.hasState(lines, AtspiClient::editable));
}

void TestFailureFocusDesktop::bannerButtonHandsTheFocusToTheCard_data()
{
    QTest::addColumn<QString>("pressed");
    QTest::newRow("Retry") << "Retry";
    QTest::newRow("Dismiss") << "Dismiss";
}

// Retry or Dismiss, by Space, takes the banner away with the button: the
// focus goes to the card and nowhere else, the card tells what the retry
// came to, and Tab goes on inside the card.
void TestFailureFocusDesktop::bannerButtonHandsTheFocusToTheCard()
{
    QFETCH(QString, pressed);
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({failsOnce(port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    QVERIFY(failedStart(reader, app));
    const std::optional<Node> control = await(reader, app, button, pressed);
    QVERIFY(control);
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"),
                                QStringLiteral("object:property-change:accessible-description")});
    QVERIFY(focus(reader, *control));
    QVERIFY(holdsWithin([&] { return events.focused() == *control; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY2(focusReached(reader, events, button + QStringLiteral(":web")),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    const Node card = events.focused();
    if (pressed == QLatin1String("Retry")) {
        // Up this time: told on the card, as it changes.
        QVERIFY2(holdsWithin([&] { return reader.description(card).startsWith(QLatin1String("Running. ")); }),
                 qPrintable(reader.description(card)));
        QVERIFY(holdsWithin([&] {
            return told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), card) >= 1;
        }));
    } else {
        QVERIFY2(holdsWithin([&] { return reader.description(card).startsWith(QLatin1String("Error. Port: ")); }),
                 qPrintable(reader.description(card)));
    }
    QTest::qWait(1000);
    QCOMPARE(strayFocus(reader, events, card).join(QStringLiteral(", ")), QString());
    QVERIFY(reader.hasState(card, AtspiClient::focused));
    // The keyboard goes on from the card, to its first control.
    events.clear();
    run.desktop().key(QStringLiteral("Tab"));
    const QString next = pressed == QLatin1String("Retry") ? QStringLiteral(":Stop web") : QStringLiteral(":Start web");
    QVERIFY2(focusReached(reader, events, button + next), qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
}

void TestFailureFocusDesktop::newStartIsToldWhereTheFocusLands_data()
{
    QTest::addColumn<bool>("page");
    QTest::newRow("card") << false;
    QTest::newRow("page") << true;
}

// Start by Space after a failed start: the pressed Start, about to hide,
// is told nothing new; the focus lands on Stop, which tells the new start's
// state and never the failure before it.
void TestFailureFocusDesktop::newStartIsToldWhereTheFocusLands()
{
    QFETCH(bool, page);
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({failsOnce(port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    QVERIFY(failedStart(reader, app));
    if (page)
        QVERIFY(openPage(reader, app));
    std::optional<Node> start;
    QVERIFY2(holdsWithin([&] {
        start = reader.find(app, button, QStringLiteral("Start web"));
        // The page, which shows no banner, tells the failure on Start, and
        // once: its title, then only why.
        const QLatin1String told = page ? QLatin1String("Error. Start Failed: The start command ended with status 3 "
                                                        "before the service was up. ")
                                        : QLatin1String("Error");
        return start && reader.description(*start).startsWith(told);
    }),
             qPrintable(start ? reader.description(*start) : QString()));
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"),
                                QStringLiteral("object:property-change:accessible-description")});
    QVERIFY(focus(reader, *start));
    QVERIFY(holdsWithin([&] { return events.focused() == *start; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY2(focusReached(reader, events, button + QStringLiteral(":Stop web")),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    const Node stop = events.focused();
    QVERIFY(holdsWithin([&] { return reader.description(stop) == QLatin1String("Running"); }));
    // Nothing told on Start while it had the focus: no event of it before
    // the focus moved (the bus keeps their order).
    qsizetype toldOnStart = 0;
    for (const AtspiEvents::Event &event : events.events()) {
        if (event.detail == QLatin1String("focused") && event.detail1 == 1 && event.source == stop)
            break;
        toldOnStart += event.signal == QLatin1String("PropertyChange") && event.source == *start ? 1 : 0;
    }
    QCOMPARE(toldOnStart, 0);
    QVERIFY(reader.hasState(stop, AtspiClient::focused));
}

// Restart by Space on a service's page keeps the focus on Restart: it says
// why it cannot act while the service passes through stopped, and acts and
// says the state again once it runs; nothing else is given the focus. The
// restart's stop lasts until the test lets it end: the stop command waits
// for a file the test writes.
void TestFailureFocusDesktop::pageRestartKeepsTheFocusOnRestart()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString release = QDir::homePath() + QStringLiteral("/stop-may-end");
    QJsonObject web = webServiceRecord(QStringLiteral("exec ") + webServer(port), port);
    web.insert(QStringLiteral("stopCommand"), QStringLiteral("while [ ! -e '%1' ]; do sleep 0.1; done").arg(release));
    const QString failed = m_f->start({web});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    QVERIFY(startWeb(reader, app));
    QVERIFY(holdsWithin([&] {
        const std::optional<Node> stop = reader.find(app, button, QStringLiteral("Stop web"));
        return stop && reader.description(*stop) == QLatin1String("Running") && TestPorts::accepts(port, 2000);
    }));
    QVERIFY(openPage(reader, app));
    const std::optional<Node> restart = await(reader, app, button, QStringLiteral("Restart web"));
    QVERIFY(restart);
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    QVERIFY(focus(reader, *restart));
    QVERIFY(holdsWithin([&] { return events.focused() == *restart; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    const QString underWay = QStringLiteral("A restart of this service is already in progress.");
    QVERIFY2(holdsWithin([&] { return reader.description(*restart) == underWay; }), qPrintable(reader.description(*restart)));
    QVERIFY(!reader.actions(*restart).contains(QStringLiteral("Press")));
    QVERIFY(reader.hasState(*restart, AtspiClient::focused));
    QVERIFY(!reader.find(app, button, QStringLiteral("Start web")));
    QFile released(release);
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();
    QVERIFY2(holdsWithin([&] {
        return reader.description(*restart) == QLatin1String("Running")
            && reader.actions(*restart).contains(QStringLiteral("Press"));
    }),
             qPrintable(reader.description(*restart)));
    QVERIFY(TestPorts::accepts(port, 30000));
    QTest::qWait(1000);
    QCOMPARE(strayFocus(reader, events, *restart).join(QStringLiteral(", ")), QString());
    QVERIFY(reader.hasState(*restart, AtspiClient::focused));
    QVERIFY(reader.hasState(*restart, AtspiClient::showing));
}

void TestFailureFocusDesktop::pageRestartEndIsToldOnce_data()
{
    QTest::addColumn<QString>("check"); // the health check: none, "passes", "fails after"
    QTest::addColumn<QString>("after"); // what Restart says once the restart ends
    QTest::newRow("no health check") << QString() << "Running";
    // The new process is checked at once: the restart ends with its answer,
    // not with "Checking" told a moment before it.
    QTest::newRow("a check that passes") << "passes" << "Running";
    // Passed before, fails for the new process: Restart says the new state
    // once, not the old one first.
    QTest::newRow("a check that fails after") << "fails after" << "Degraded";
}

// When a page's Restart ends, the focused Restart becomes pressable and
// says the state the service came back to: its availability changes (sent
// as the pair "enabled" and "sensitive", as every toolkit does) and its
// description changes once. What it was told is counted once a later focus
// event has come, which the program sent after them all.
void TestFailureFocusDesktop::pageRestartEndIsToldOnce()
{
    QFETCH(QString, check);
    QFETCH(QString, after);
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString home = QDir::homePath();
    const QString release = home + QStringLiteral("/stop-may-end");
    QJsonObject web = webServiceRecord(QStringLiteral("exec ") + webServer(port), port);
    web.insert(QStringLiteral("stopCommand"), QStringLiteral("while [ ! -e '%1' ]; do sleep 0.1; done").arg(release));
    if (!check.isEmpty()) {
        // The first start serves a folder with "ok", a later one a folder
        // without it.
        QVERIFY(QDir(home).mkpath(QStringLiteral("with")) && QDir(home).mkpath(QStringLiteral("without")));
        QFile ok(home + QStringLiteral("/with/ok"));
        QVERIFY(ok.open(QIODevice::WriteOnly) && ok.write("ok\n") == 3);
        ok.close();
        const QString marker = home + QStringLiteral("/started-once");
        const QString later = check == QLatin1String("passes") ? QStringLiteral("with") : QStringLiteral("without");
        web.insert(QStringLiteral("startCommand"),
                   QStringLiteral("if [ -e '%1' ]; then d='%2/%3'; else d='%2/with'; touch '%1'; fi; exec %4 --directory \"$d\"")
                       .arg(marker, home, later, webServer(port)));
        web.insert(QStringLiteral("healthCheckEnabled"), true);
        web.insert(QStringLiteral("healthCheckURL"), QStringLiteral("http://127.0.0.1:%1/ok").arg(port));
        // A failing new process counts as failing one interval after its
        // start; the regular checks come no sooner.
        web.insert(QStringLiteral("healthCheckInterval"), 3);
        web.insert(QStringLiteral("healthCheckFailThreshold"), 1000);
    }
    const QString failed = m_f->start({web});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed"), QStringLiteral("object:property-change")});
    QVERIFY(startWeb(reader, app));
    QVERIFY(openPage(reader, app));
    const std::optional<Node> restart = await(reader, app, button, QStringLiteral("Restart web"));
    const std::optional<Node> stop = await(reader, app, button, QStringLiteral("Stop web"));
    QVERIFY(restart && stop);
    QVERIFY2(holdsWithin([&] {
        return reader.description(*restart) == QLatin1String("Running") && TestPorts::accepts(port, 2000);
    }),
             qPrintable(reader.description(*restart)));
    QVERIFY(focus(reader, *restart));
    QVERIFY(holdsWithin([&] { return events.focused() == *restart; }));
    run.desktop().key(QStringLiteral("space"));
    const QString underWay = QStringLiteral("A restart of this service is already in progress.");
    QVERIFY2(holdsWithin([&] { return reader.description(*restart) == underWay; }), qPrintable(reader.description(*restart)));
    QVERIFY(holdsWithin([&] {
        return reader.hasState(*restart, AtspiClient::focused) && !reader.hasState(*restart, AtspiClient::enabled);
    }));
    // Whatever the held Restart told on its way came before the answer
    // above; from here on only the end is counted.
    QCoreApplication::processEvents();
    events.clear();
    QFile released(release);
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();
    QVERIFY2(holdsWithin([&] {
        return reader.description(*restart) == after && reader.actions(*restart).contains(QStringLiteral("Press"));
    }),
             qPrintable(reader.description(*restart)));
    QVERIFY(focus(reader, *stop));
    QVERIFY(holdsWithin([&] { return events.focused() == *stop; }));
    QStringList told;
    for (const AtspiEvents::Event &event : events.events()) {
        if (!(event.source == *restart) || event.detail == QLatin1String("focused"))
            continue;
        if (event.signal == QLatin1String("StateChanged"))
            told << event.detail + QLatin1Char(event.detail1 ? '+' : '-');
        else if (event.signal == QLatin1String("PropertyChange") && event.detail.startsWith(QLatin1String("accessible-")))
            told << event.detail;
    }
    const QStringList once{QStringLiteral("enabled+"), QStringLiteral("sensitive+"), QStringLiteral("accessible-description")};
    QCOMPARE(told.join(QStringLiteral(", ")), once.join(QStringLiteral(", ")));
    // Nothing changed it since: all that was counted was the end.
    QCOMPARE(reader.description(*restart), after);
    QVERIFY(reader.hasState(*restart, AtspiClient::enabled));
}

// A service that ends by itself while its page's Stop has the focus: the
// focus goes to the page's way back, which says why, not the state alone,
// and says it once: the title, then only how it ended.
void TestFailureFocusDesktop::crashOnThePageIsToldOnTheWayBack()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed = m_f->start({webServiceRecord(QStringLiteral("exec timeout 12 ") + webServer(port), port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    QVERIFY(startWeb(reader, app));
    QVERIFY(openPage(reader, app));
    std::optional<Node> stop;
    QVERIFY(holdsWithin([&] {
        stop = reader.find(app, button, QStringLiteral("Stop web"));
        return stop && reader.description(*stop) == QLatin1String("Running");
    }));
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    QVERIFY(focus(reader, *stop));
    QVERIFY(holdsWithin([&] { return events.focused() == *stop; }));
    events.clear();
    QVERIFY2(focusReached(reader, events, button + QStringLiteral(":Services")),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    const Node back = events.focused();
    QVERIFY2(holdsWithin([&] {
        const QString said = reader.description(back);
        return said.startsWith(QLatin1String("Error. Ended Unexpectedly: The process exited with status 124. "));
    }),
             qPrintable(reader.description(back)));
}

ZORLA_TEST(TestFailureFocusDesktop)
#include "tst_FailureFocusDesktop.moc"
