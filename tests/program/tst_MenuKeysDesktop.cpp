#include "AtspiClient.h"
#include "AtspiEvents.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>

using namespace ReaderSteps;

// The program's menu buttons as a keyboard and a screen reader meet them on
// a real display: a menu opened by a key tells its first item, a button
// says it opens something and whether that is open, and a button described
// by its help text tells a reader when that text changes.
class TestMenuKeysDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { m_f = std::make_unique<ReaderFixture>(); }
    void cleanup() { m_f.reset(); }
    void menuOpenedByKeysTellsItsFirstItem_data();
    void menuOpenedByKeysTellsItsFirstItem();
    void changedHelpTextIsTold();

private:
    std::unique_ptr<ReaderFixture> m_f;
};

void TestMenuKeysDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

const QString menuButton = QStringLiteral("button menu");

// The service "web", which sleeps, in the profile "Front".
QJsonArray webInProfile(const DesktopProgram &run)
{
    QJsonObject web = webServiceRecord(QStringLiteral("exec sleep 600"), TestPorts::freePort());
    const QJsonObject front{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                            {"name", "Front"},
                            {"serviceIds", QJsonArray{web.value("id")}},
                            {"autoStartOnLogin", false},
                            {"order", 0}};
    if (!run.writeConfig(QStringLiteral("profiles.json"), {front}))
        return {};
    return {web};
}

// The first showing menu button under `root` whose name is one of `names`.
std::optional<Node> menuButtonNamed(const AtspiClient &reader, const Node &root, const QStringList &names)
{
    std::optional<Node> found;
    holdsWithin([&] {
        found = reader.first(root, [&](const Node &node) {
            if (reader.role(node) == menuButton && names.contains(reader.name(node))
                && reader.hasState(node, AtspiClient::showing))
                return AtspiClient::Look::take;
            return reader.role(node) == QLatin1String("list") ? AtspiClient::Look::pass : AtspiClient::Look::enter;
        });
        return found.has_value();
    });
    return found;
}

} // namespace

void TestMenuKeysDesktop::menuOpenedByKeysTellsItsFirstItem_data()
{
    QTest::addColumn<QString>("pane"); // empty: the popover
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("firstItem");
    QTest::newRow("bulk") << QString() << QStringList{"0/1 — Start All Stopped"} << "Start All Stopped";
    QTest::newRow("profile") << QString() << QStringList{"No Profile", "All Services", "Front"} << "Front";
    QTest::newRow("more") << QString() << QStringList{"More"} << "Quit Zorla Varuv";
    QTest::newRow("services' add") << "Services" << QStringList{"Add"} << "Empty Service";
    QTest::newRow("stream rules' add") << "Stream Rules" << QStringList{"Add"} << "Blank Rule";
}

// Space on a menu button opens its menu with the first item current, which
// a reader hears as the focus going there, with nothing before it; the
// button says it opens something, and whether that is open now, and tells
// its opening and closing as they come.
void TestMenuKeysDesktop::menuOpenedByKeysTellsItsFirstItem()
{
    QFETCH(QString, pane);
    QFETCH(QStringList, buttons);
    QFETCH(QString, firstItem);
    const QJsonArray services = webInProfile(m_f->run());
    QVERIFY(!services.isEmpty());
    const QString failed = m_f->start(services);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    Node root = m_f->app();
    if (!pane.isEmpty()) {
        const std::optional<Node> window = openPane(reader, m_f->app(), pane);
        QVERIFY(window);
        root = *window;
    }
    const std::optional<Node> opener = menuButtonNamed(reader, root, buttons);
    QVERIFY(opener);
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"), QStringLiteral("object:state-changed:expanded")});
    // How often the button told its menu opened (1) or closed (0).
    const auto toldExpanded = [&](int open) {
        const QList<AtspiEvents::Event> &all = events.events();
        return std::count_if(all.begin(), all.end(), [&](const AtspiEvents::Event &event) {
            return event.signal == QLatin1String("StateChanged") && event.detail == QLatin1String("expanded")
                && event.detail1 == open && event.source == *opener;
        });
    };
    QVERIFY(focus(reader, *opener));
    QVERIFY(holdsWithin([&] { return events.focused() == *opener; }));
    events.clear();
    m_f->run().desktop().key(QStringLiteral("space"));
    QVERIFY2(holdsWithin([&] { return focusedOne(reader, events) == QStringLiteral("menu item:") + firstItem; }),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    QCOMPARE(focusEvents(reader, events), QStringList{QStringLiteral("menu item:") + firstItem});
    // The button tells its change as it comes, not only when asked again.
    QVERIFY(holdsWithin([&] { return toldExpanded(1) == 1; }));
    QCOMPARE(toldExpanded(0), 0);
    QVERIFY(reader.hasState(*opener, AtspiClient::expandable));
    QVERIFY(reader.hasState(*opener, AtspiClient::expanded));
    QVERIFY(!reader.hasState(*opener, AtspiClient::collapsed));

    // Escape closes it; the focus is back on the button, closed again.
    m_f->run().desktop().key(QStringLiteral("Escape"));
    QVERIFY2(holdsWithin([&] { return events.focused() == *opener; }),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    QVERIFY(holdsWithin([&] { return reader.hasState(*opener, AtspiClient::collapsed); }));
    QVERIFY(!reader.hasState(*opener, AtspiClient::expanded));
    QVERIFY(reader.hasState(*opener, AtspiClient::expandable));
    QVERIFY(holdsWithin([&] { return toldExpanded(0) == 1; }));
    QCOMPARE(toldExpanded(1), 1);
}

// The bulk button is described by its help text, which changes with what
// runs: a reader is told of the change, as of its name's, rather than keep
// the text it read first.
void TestMenuKeysDesktop::changedHelpTextIsTold()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const QString failed
        = m_f->start({webServiceRecord(QStringLiteral("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port), port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    const std::optional<Node> bulk = menuButtonNamed(reader, app, {QStringLiteral("0/1 — Start All Stopped")});
    QVERIFY(bulk);
    QCOMPARE(reader.description(*bulk), QStringLiteral("Start All Stopped"));
    AtspiEvents events(reader, {QStringLiteral("object:property-change:accessible-description")});
    QVERIFY(startWeb(reader, app));
    QVERIFY(holdsWithin([&] { return reader.name(*bulk) == QStringLiteral("1/1 — Stop All Running"); }));
    QVERIFY(holdsWithin([&] {
        return told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *bulk) >= 1;
    }));
    QCOMPARE(reader.description(*bulk), QStringLiteral("Stop All Running"));
}

ZORLA_TEST(TestMenuKeysDesktop)
#include "tst_MenuKeysDesktop.moc"
