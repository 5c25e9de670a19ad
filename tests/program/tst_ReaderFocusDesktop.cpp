#include "AtspiClient.h"
#include "AtspiEvents.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace ReaderSteps;

// Where the keyboard's focus goes after an action, and what a screen reader
// hears of it, on a real display: the focus stays on the row or control
// acted on and in view, only named controls take it, and what is told is
// the user's own result, once.
class TestReaderFocusDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { m_f = std::make_unique<ReaderFixture>(); }
    void cleanup() { m_f.reset(); }
    void moveKeepsTheFocusOnTheRow_data();
    void moveKeepsTheFocusOnTheRow();
    void deleteKeepsTheFocusInThePane_data();
    void deleteKeepsTheFocusInThePane();
    void savedFilterTakesTheFocus();
    void savedServiceTakesTheFocus_data();
    void savedServiceTakesTheFocus();
    void templateRuleOpensInView_data();
    void templateRuleOpensInView();
    void onlyNamedControlsTakeTheFocus();
    void diagnoseFromConnectTellsTheVerdict();
    void ruleSwitchTellsItsNewStateOnce();
    void sandboxTellsOnlyWhatWasSent();
    void sandboxKeepsTheUsersRowsAndTheFocus();
    void refusedStartSaysWhyOnStart();
    void servicePageTakesTheFocus();
    void bulkButtonKeepsItsNameQuiet();
    void profileSwitchIsTold();
    void apiTestIsTold();
    void pickerClosesOnEscape();

private:
    std::unique_ptr<ReaderFixture> m_f;
};

void TestReaderFocusDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

// A service that sleeps, named `name`, at `order`.
QJsonObject sleeper(const QString &name, qint64 order)
{
    const quint16 port = TestPorts::freePort();
    QJsonObject record = webServiceRecord(QStringLiteral("exec sleep 600"), port);
    record.insert(QStringLiteral("name"), name);
    record.insert(QStringLiteral("order"), order);
    return record;
}

QJsonObject profile(const QString &name, const QJsonArray &serviceIds, qint64 order)
{
    return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {"name", name},
            {"serviceIds", serviceIds},
            {"autoStartOnLogin", false},
            {"order", order}};
}

// The services "web" and "api", each in a profile of its own ("Front",
// "Back"), which are written for the program; empty when they could not be.
QJsonArray webAndApiInProfiles(const DesktopProgram &run)
{
    const QJsonObject web = sleeper(QStringLiteral("web"), 0);
    const QJsonObject api = sleeper(QStringLiteral("api"), 1);
    if (!run.writeConfig(QStringLiteral("profiles.json"), {profile(QStringLiteral("Front"), {web.value("id")}, 0),
                                                            profile(QStringLiteral("Back"), {api.value("id")}, 1)}))
        return {};
    return {web, api};
}

// The first showing button of this name that can act now.
std::optional<Node> enabledButton(const AtspiClient &reader, const Node &root, const QString &name)
{
    std::optional<Node> found;
    holdsWithin([&] {
        found = reader.first(root, [&](const Node &node) {
            if (reader.role(node) == button && reader.name(node) == name && reader.hasState(node, AtspiClient::enabled))
                return AtspiClient::Look::take;
            return reader.role(node) == QLatin1String("list") ? AtspiClient::Look::pass : AtspiClient::Look::enter;
        });
        return found.has_value();
    });
    return found;
}

// Whether the last focus event went to a showing, focused control of
// this role and name ("push button:Edit api").
bool focusReached(const AtspiClient &reader, const AtspiEvents &events, const QString &roleAndName)
{
    return holdsWithin([&] {
        const Node focused = events.focused();
        return !focused.path.isEmpty() && focusedOne(reader, events) == roleAndName
            && reader.hasState(focused, AtspiClient::focused) && reader.hasState(focused, AtspiClient::showing);
    });
}

// Whether the focused object is a named control, not a container: what a
// Tab reached.
QString namedStop(const AtspiClient &reader, const Node &focused)
{
    static const QStringList containers{QStringLiteral("filler"), QStringLiteral("panel"), QStringLiteral("scroll pane"),
                                        QStringLiteral("viewport"), QStringLiteral("split pane")};
    const QString role = reader.role(focused);
    if (focused.path.isEmpty() || reader.name(focused).isEmpty() || containers.contains(role))
        return QStringLiteral("an unnamed %1").arg(role);
    return {};
}

// The focus events since the last clear that went elsewhere than `node`,
// as "role:name" (empty for an object that is gone): none when the focus
// went straight there.
QStringList strayFocus(const AtspiClient &reader, const AtspiEvents &events, const Node &node)
{
    QStringList stray;
    for (const AtspiEvents::Event &event : events.events()) {
        if (event.detail == QLatin1String("focused") && event.detail1 == 1 && !(event.source == node))
            stray << reader.role(event.source) + QLatin1Char(':') + reader.name(event.source);
    }
    return stray;
}

// The focus events since the last clear that went to an object that does
// not show now, a control hidden or gone, as "role:name" (empty for one
// that is gone).
QStringList focusOnUnshown(const AtspiClient &reader, const AtspiEvents &events)
{
    QStringList unshown;
    for (const AtspiEvents::Event &event : events.events()) {
        if (event.detail == QLatin1String("focused") && event.detail1 == 1
            && !reader.hasState(event.source, AtspiClient::showing))
            unshown << reader.role(event.source) + QLatin1Char(':') + reader.name(event.source);
    }
    return unshown;
}

// A text without the isolates that set a name apart in it.
QString withoutIsolates(QString text)
{
    text.remove(QChar(0x2068));
    text.remove(QChar(0x2069));
    return text;
}

// The showing, enabled "Delete …" buttons under `root`, in the order shown.
QList<Node> deleteButtons(const AtspiClient &reader, const Node &root)
{
    QList<Node> found;
    reader.walk(root, [&](const Node &node) {
        if (reader.role(node) == button && reader.name(node).startsWith(QLatin1String("Delete "))
            && reader.hasState(node, AtspiClient::enabled))
            found.append(node);
    });
    return found;
}

QJsonObject filterRecord(const QString &name, qint64 order)
{
    return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {"name", name},
            {"filterType", "pathContains"},
            {"pattern", name.toLower()},
            {"enabled", true},
            {"isDefault", false},
            {"order", order}};
}

QJsonObject commandRecord(const QString &name, qint64 order)
{
    return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {"name", name},
            {"command", QStringLiteral("echo ") + name},
            {"order", order}};
}

} // namespace

void TestReaderFocusDesktop::moveKeepsTheFocusOnTheRow_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("service to the end") << "Services" << "Move Down: web" << "Move Up: web";
    QTest::newRow("service to the top") << "Services" << "Move Up: api" << "Move Down: api";
    QTest::newRow("profile to the end") << "Profiles" << "Move Down: Front" << "Move Up: Front";
    QTest::newRow("profile to the top") << "Profiles" << "Move Up: Back" << "Move Down: Back";
    QTest::newRow("rule to the top") << "Stream Rules" << "Move Up: Slow response" << "Move Down: Slow response";
    QTest::newRow("rule to the end") << "Stream Rules" << "Move Down: Process crashed" << "Move Up: Process crashed";
}

// Space on a row's arrow that moves it to either end of a list of two or
// more leaves the focus on the row's other arrow, the only one it can
// still take: the pressed one turns off there.
void TestReaderFocusDesktop::moveKeepsTheFocusOnTheRow()
{
    QFETCH(QString, pane);
    QFETCH(QString, pressed);
    QFETCH(QString, focusAfter);
    const QJsonArray services = webAndApiInProfiles(m_f->run());
    QVERIFY(!services.isEmpty());
    const QString failed = m_f->start(services);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openPane(reader, m_f->app(), pane);
    QVERIFY(window);

    const std::optional<Node> arrow = enabledButton(reader, *window, pressed);
    QVERIFY(arrow);
    QVERIFY(focus(reader, *arrow));
    QVERIFY(holdsWithin([&] { return events.focused() == *arrow; }));
    events.clear();
    m_f->run().desktop().key(QStringLiteral("space"));
    QVERIFY2(focusReached(reader, events, button + QLatin1Char(':') + focusAfter),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    QVERIFY(reader.hasState(events.focused(), AtspiClient::enabled));
    // Straight there: no word of the arrow of the row's earlier build.
    QCOMPARE(strayFocus(reader, events, events.focused()).join(QStringLiteral(", ")), QString());
}

void TestReaderFocusDesktop::deleteKeepsTheFocusInThePane_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<int>("deleted"); // which of the rows' Delete buttons
    QTest::addColumn<int>("heir");    // the one that has the focus then
    QTest::newRow("service, middle") << "Services" << 1 << 2;
    QTest::newRow("service, last") << "Services" << 2 << 1;
    QTest::newRow("profile") << "Profiles" << 0 << 1;
    QTest::newRow("last profile") << "Profiles" << 1 << 0;
    QTest::newRow("stream rule") << "Stream Rules" << 0 << 1;
    QTest::newRow("process filter") << "Process Filters" << 1 << 0;
    QTest::newRow("command") << "Commands" << 0 << 1;
}

// Space on a row's Delete gives the focus to the Delete of the row that
// takes its place (of the row before at the end), and to nothing before it,
// and says there what was deleted; the keyboard goes on inside the pane.
void TestReaderFocusDesktop::deleteKeepsTheFocusInThePane()
{
    QFETCH(QString, pane);
    QFETCH(int, deleted);
    QFETCH(int, heir);
    QJsonArray services = webAndApiInProfiles(m_f->run());
    QVERIFY(!services.isEmpty());
    services.append(sleeper(QStringLiteral("db"), 2));
    QVERIFY(m_f->run().writeConfig(QStringLiteral("process-filter-rules.json"),
                                   {filterRecord(QStringLiteral("Tools"), 0), filterRecord(QStringLiteral("Games"), 1)}));
    QVERIFY(m_f->run().writeConfig(QStringLiteral("commands.json"),
                                   {commandRecord(QStringLiteral("greet"), 0), commandRecord(QStringLiteral("wave"), 1)}));
    const QString failed = m_f->start(services);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"),
                                QStringLiteral("object:property-change:accessible-description")});
    const std::optional<Node> window = openPane(reader, m_f->app(), pane);
    QVERIFY(window);
    QList<Node> deletes;
    QVERIFY(holdsWithin([&] { return (deletes = deleteButtons(reader, *window)).size() > std::max(deleted, heir); }));
    const QString gone = reader.name(deletes.at(deleted)).mid(7);
    const QString heirName = reader.name(deletes.at(heir));

    QVERIFY(focus(reader, deletes.at(deleted)));
    QVERIFY(holdsWithin([&] { return events.focused() == deletes.at(deleted); }));
    events.clear();
    m_f->run().desktop().key(QStringLiteral("space"));
    QVERIFY2(focusReached(reader, events, button + QLatin1Char(':') + heirName),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    const Node taker = events.focused();
    const QString saying = QStringLiteral("Deleted \u201C%1\u201D").arg(gone);
    QVERIFY2(holdsWithin([&] { return withoutIsolates(reader.description(taker)) == saying; }),
             qPrintable(reader.description(taker)));
    // The reader's event comes over the bus on its own, after the answer
    // above may have.
    QVERIFY(holdsWithin([&] {
        return told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), taker) >= 1;
    }));
    QCOMPARE(strayFocus(reader, events, taker).join(QStringLiteral(", ")), QString());
    // The row is gone, and the keyboard goes on from where it is.
    QVERIFY(!reader.find(*window, button, QStringLiteral("Delete ") + gone));
    m_f->run().desktop().key(QStringLiteral("shift+Tab"));
    QVERIFY(holdsWithin([&] { return !(events.focused() == taker); }));
    QTest::qWait(500);
    QVERIFY2(reader.role(events.focused()) != radio, qPrintable(focusedOne(reader, events)));
}

// Save of a process filter, by Space, gives the focus to the saved row's
// Edit, and to nothing before it.
void TestReaderFocusDesktop::savedFilterTakesTheFocus()
{
    QVERIFY(m_f->run().writeConfig(QStringLiteral("process-filter-rules.json"),
                                   {filterRecord(QStringLiteral("Tools"), 0), filterRecord(QStringLiteral("Games"), 1)}));
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openPane(reader, m_f->app(), QStringLiteral("Process Filters"));
    QVERIFY(window);
    const std::optional<Node> edit = await(reader, *window, button, QStringLiteral("Edit Tools"));
    QVERIFY(edit);
    QCOMPARE(reader.doAction(*edit, QStringLiteral("Press")), QString());
    const std::optional<Node> save = enabledButton(reader, *window, QStringLiteral("Save"));
    QVERIFY(save);
    QVERIFY(focus(reader, *save));
    QVERIFY(holdsWithin([&] { return events.focused() == *save; }));
    events.clear();
    m_f->run().desktop().key(QStringLiteral("space"));
    QVERIFY2(focusReached(reader, events, button + QStringLiteral(":Edit Tools")),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    QCOMPARE(strayFocus(reader, events, events.focused()).join(QStringLiteral(", ")), QString());
}

void TestReaderFocusDesktop::savedServiceTakesTheFocus_data()
{
    QTest::addColumn<bool>("creating");
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("edited, keyboard") << false << true;
    QTest::newRow("edited, reader") << false << false;
    QTest::newRow("new, keyboard") << true << true;
    QTest::newRow("new, reader") << true << false;
}

// Save of a service, by Space or through its action, gives the focus to
// the saved row's Edit, and to nothing before it.
void TestReaderFocusDesktop::savedServiceTakesTheFocus()
{
    QFETCH(bool, creating);
    QFETCH(bool, byKeyboard);
    const QString failed = m_f->start({sleeper(QStringLiteral("web"), 0), sleeper(QStringLiteral("api"), 1)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openPane(reader, app, QStringLiteral("Services"));
    QVERIFY(window);

    QString saved = QStringLiteral("api");
    if (creating) {
        saved = QStringLiteral("worker");
        const std::optional<Node> add = await(reader, *window, QStringLiteral("button menu"), QStringLiteral("Add"));
        QVERIFY(add);
        QCOMPARE(reader.doAction(*add, QStringLiteral("Press")), QString());
        const std::optional<Node> empty = await(reader, app, QStringLiteral("menu item"), QStringLiteral("Empty Service"));
        QVERIFY(empty);
        QCOMPARE(reader.doAction(*empty, reader.actions(*empty).constFirst()), QString());
        const std::optional<Node> name = await(reader, *window, QStringLiteral("text"), QStringLiteral("Name"));
        QVERIFY(name);
        QCOMPARE(reader.setText(*name, saved), QString());
        const std::optional<Node> command = await(reader, *window, QStringLiteral("text"), QStringLiteral("Command"));
        QVERIFY(command);
        QCOMPARE(reader.setText(*command, QStringLiteral("sleep 600")), QString());
    } else {
        const std::optional<Node> edit = await(reader, *window, button, QStringLiteral("Edit api"));
        QVERIFY(edit);
        QCOMPARE(reader.doAction(*edit, QStringLiteral("Press")), QString());
    }
    const std::optional<Node> save = await(reader, *window, button, QStringLiteral("Save"));
    QVERIFY(save);
    QVERIFY(holdsWithin([&] { return reader.hasState(*save, AtspiClient::enabled); }));
    if (byKeyboard) {
        QVERIFY(focus(reader, *save));
        QVERIFY(holdsWithin([&] { return events.focused() == *save; }));
    }
    // The editor opened with the focus in it, where a reader's press leaves it.
    QVERIFY(holdsWithin([&] { return !events.focused().path.isEmpty(); }));
    events.clear();
    if (byKeyboard)
        m_f->run().desktop().key(QStringLiteral("space"));
    else
        QCOMPARE(reader.doAction(*save, QStringLiteral("Press")), QString());
    QVERIFY2(focusReached(reader, events, button + QStringLiteral(":Edit ") + saved),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    // No focus news for another control on the way, nor for the editor's
    // Save that goes.
    QCOMPARE(strayFocus(reader, events, events.focused()).join(QStringLiteral(", ")), QString());
}

void TestReaderFocusDesktop::templateRuleOpensInView_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<bool>("fromEditor"); // another rule's editor open, with the focus
    QTest::newRow("keyboard") << true << false;
    QTest::newRow("reader") << false << false;
    QTest::newRow("reader, from another editor") << false << true;
}

// A rule made from a template, chosen by the keys or through the menu
// item's action, opens its editor with the focus in its name field, and
// the field shows on the screen; no control that goes is heard first.
void TestReaderFocusDesktop::templateRuleOpensInView()
{
    QFETCH(bool, byKeyboard);
    QFETCH(bool, fromEditor);
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openPane(reader, app, QStringLiteral("Stream Rules"));
    QVERIFY(window);
    if (fromEditor) {
        const std::optional<Node> edit = await(reader, *window, button, QStringLiteral("Edit Slow response"));
        QVERIFY(edit);
        QVERIFY(focus(reader, *edit));
        m_f->run().desktop().key(QStringLiteral("space"));
        QVERIFY(holdsWithin([&] {
            const Node focused = events.focused();
            return !focused.path.isEmpty() && reader.role(focused) == QLatin1String("text")
                && reader.hasState(focused, AtspiClient::focused);
        }));
    }
    const std::optional<Node> add = await(reader, *window, QStringLiteral("button menu"), QStringLiteral("Add"));
    QVERIFY(add);
    if (byKeyboard) {
        QVERIFY(focus(reader, *add));
        m_f->run().desktop().key(QStringLiteral("space"));
    } else {
        QCOMPARE(reader.doAction(*add, QStringLiteral("Press")), QString());
    }
    const std::optional<Node> marker = await(reader, app, QStringLiteral("menu item"), QStringLiteral("Debug marker"));
    QVERIFY(marker);
    events.clear();
    if (byKeyboard) {
        // The last item but one.
        m_f->run().desktop().key(QStringLiteral("End"));
        m_f->run().desktop().key(QStringLiteral("Up"));
        QTest::qWait(1000);
        events.clear();
        m_f->run().desktop().key(QStringLiteral("Return"));
    } else {
        QCOMPARE(reader.doAction(*marker, reader.actions(*marker).constFirst()), QString());
    }
    QVERIFY(holdsWithin([&] {
        const Node focused = events.focused();
        return !focused.path.isEmpty() && reader.role(focused) == QLatin1String("text")
            && reader.hasState(focused, AtspiClient::focused);
    }));
    const Node field = events.focused();
    // No word on the way of a control that is not there (the menu's item,
    // as the menu closes, may give the focus back to Add first).
    QCOMPARE(focusOnUnshown(reader, events).join(QStringLiteral(", ")), QString());
    const QRect shown = reader.extents(*window) & QRect(0, 0, DesktopSession::width, DesktopSession::height);
    QRect box;
    QVERIFY2(holdsWithin([&] { return shown.contains(box = reader.extents(field)); }, 10000),
             qPrintable(QStringLiteral("field at %1,%2 %3x%4, window at %5,%6 %7x%8")
                            .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                            .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
}

// Tab from the service page's back button and from the sandbox's close
// button reaches a named control, never the area that holds them.
void TestReaderFocusDesktop::onlyNamedControlsTakeTheFocus()
{
    const QString failed = m_f->start({sleeper(QStringLiteral("web"), 0)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});

    const std::optional<Node> card = await(reader, app, button, QStringLiteral("web"));
    QVERIFY(card);
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    const std::optional<Node> back = await(reader, app, button, QStringLiteral("Services"));
    QVERIFY(back);
    QVERIFY(focus(reader, *back));
    QVERIFY(holdsWithin([&] { return events.focused() == *back; }));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY(holdsWithin([&] { return !(events.focused() == *back); }));
    QTest::qWait(500);
    QCOMPARE(namedStop(reader, events.focused()), QString());

    const std::optional<Node> window = openSettings(reader, app);
    QVERIFY(window);
    const std::optional<Node> sheet = openSandbox(reader, app, *window);
    QVERIFY(sheet);
    const std::optional<Node> close = await(reader, *sheet, button, QStringLiteral("Close the sandbox"));
    QVERIFY(close);
    QVERIFY(focus(reader, *close));
    QVERIFY(holdsWithin([&] { return events.focused() == *close; }));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY(holdsWithin([&] { return !(events.focused() == *close); }));
    QTest::qWait(500);
    QCOMPARE(namedStop(reader, events.focused()), QString());
}

// Diagnose Network pressed by Space on Remote ▸ Connect shows the
// Diagnostics tab with the focus on its Diagnose button, never the
// sidebar, and that button says the verdict.
void TestReaderFocusDesktop::diagnoseFromConnectTellsTheVerdict()
{
    // Reachable, and never greets: a verdict with a warning.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    const std::optional<Node> window = openPane(reader, m_f->app(), QStringLiteral("Remote"));
    QVERIFY(window);
    const std::optional<Node> host = await(reader, *window, QStringLiteral("text"), QStringLiteral("Host"));
    QVERIFY(host);
    QCOMPARE(reader.setText(*host, QStringLiteral("127.0.0.1")), QString());
    const std::optional<Node> port = await(reader, *window, QStringLiteral("text"), QStringLiteral("Port"));
    QVERIFY(port);
    QCOMPARE(reader.setText(*port, QString::number(silent.serverPort())), QString());
    const std::optional<Node> pressed = enabledButton(reader, *window, QStringLiteral("Diagnose Network"));
    QVERIFY(pressed);
    QVERIFY(focus(reader, *pressed));
    QVERIFY(holdsWithin([&] { return events.focused() == *pressed; }));
    events.clear();
    m_f->run().desktop().key(QStringLiteral("space"));
    QVERIFY2(holdsWithin([&] { return !(events.focused() == *pressed) && !events.focused().path.isEmpty(); }),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    QVERIFY2(focusReached(reader, events, button + QStringLiteral(":Diagnose Network")),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    const Node diagnose = events.focused();
    QVERIFY(holdsWithin([&] { return !reader.hasState(diagnose, AtspiClient::busy); }));
    QVERIFY2(holdsWithin([&] { return reader.description(diagnose).startsWith(QLatin1String("The network ")); }),
             qPrintable(reader.description(diagnose)));
    QVERIFY(reader.hasState(diagnose, AtspiClient::focused));
    // Never the sidebar on the way, nor the pressed button as its page hides.
    QCOMPARE(strayFocus(reader, events, diagnose).join(QStringLiteral(", ")), QString());
}

// Space on a rule's switch tells the new state once, on that switch only:
// no state news of the other switches, no focus news.
void TestReaderFocusDesktop::ruleSwitchTellsItsNewStateOnce()
{
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"), QStringLiteral("object:state-changed:checked")});
    const std::optional<Node> window = openPane(reader, m_f->app(), QStringLiteral("Stream Rules"));
    QVERIFY(window);
    const std::optional<Node> toggle = await(reader, *window, QStringLiteral("check box"), QStringLiteral("Slow response"));
    QVERIFY(toggle);
    const bool before = reader.hasState(*toggle, AtspiClient::checked);
    QVERIFY(focus(reader, *toggle));
    QVERIFY(holdsWithin([&] { return events.focused() == *toggle; }));
    for (int press = 0; press < 2; ++press) {
        const bool now = press == 0 ? !before : before;
        QTest::qWait(500);
        events.clear();
        m_f->run().desktop().key(QStringLiteral("space"));
        QVERIFY(holdsWithin([&] { return reader.hasState(*toggle, AtspiClient::checked) == now; }));
        // Whatever a rebuild would send has come by then.
        QTest::qWait(2000);
        QStringList heard;
        for (const AtspiEvents::Event &event : events.events())
            heard << event.detail + QLatin1Char('=') + QString::number(event.detail1) + QLatin1Char(' ') + reader.role(event.source);
        const QStringList once{QStringLiteral("checked=") + QString::number(now ? 1 : 0) + QStringLiteral(" check box")};
        QVERIFY2(heard == once, qPrintable(heard.join(QStringLiteral(", "))));
        QVERIFY(events.events().constFirst().source == *toggle);
        QVERIFY(reader.hasState(*toggle, AtspiClient::focused));
    }
}

// With a running service whose lines keep matching a rule, the focused
// controls of the sandbox keep their own descriptions; a line sent from the
// sandbox is told once on Send, and stays told.
void TestReaderFocusDesktop::sandboxTellsOnlyWhatWasSent()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    // Matches "Any error" (every 2 s at most) as long as the test runs.
    const std::optional<Node> sheet = sandboxBesideRunningWeb(
        *m_f, webServiceRecord(QStringLiteral("timeout 300 sh -c 'while true; do echo \"Error: tick\"; sleep 1; done'"), port));
    QVERIFY(sheet);
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"),
                                QStringLiteral("object:property-change:accessible-description")});
    const std::optional<Node> list = await(reader, *sheet, QStringLiteral("list"), QStringLiteral("Engine Activity"));
    QVERIFY(list);
    // The service's matches come in.
    QVERIFY(holdsWithin([&] {
        for (const Node &row : reader.children(*list)) {
            if (reader.name(row).contains(QLatin1String("Matched, rule Any error, service web, at ")))
                return true;
        }
        return false;
    }));

    const std::optional<Node> field = await(reader, *sheet, QStringLiteral("text"), QStringLiteral("Inject log line"));
    QVERIFY(field);
    const QString own = reader.description(*field);
    QVERIFY(focus(reader, *field));
    QVERIFY(holdsWithin([&] { return events.focused() == *field; }));
    events.clear();
    QTest::qWait(8000);
    QCOMPARE(told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *field), 0);
    QCOMPARE(reader.description(*field), own);

    // A line of the user's own: told on Send once, and not talked over.
    const std::optional<Node> send = sampleLineToSend(reader, *sheet);
    QVERIFY(send);
    QVERIFY(focus(reader, *send));
    QVERIFY(holdsWithin([&] { return events.focused() == *send; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY2(holdsWithin([&] { return reader.description(*send).contains(QLatin1String("Port in use")); }),
             qPrintable(reader.description(*send)));
    const QString result = reader.description(*send);
    QTest::qWait(6000);
    QCOMPARE(told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *send), 1);
    QCOMPARE(reader.description(*send), result);
    QVERIFY(reader.hasState(*send, AtspiClient::focused));

    // By Return from the field: a line that matches, then one that matches
    // no rule; each result is told once and is the field's description
    // until the next line goes.
    QVERIFY(focus(reader, *field));
    QVERIFY(holdsWithin([&] { return events.focused() == *field; }));
    const auto sent = [&](const QString &line, const QString &heard) {
        QCOMPARE(reader.setText(*field, line), QString());
        QVERIFY(holdsWithin([&] { return reader.text(*field) == line; }));
        events.clear();
        run.desktop().key(QStringLiteral("Return"));
        QVERIFY2(holdsWithin([&] { return reader.description(*field).contains(heard); }),
                 qPrintable(reader.description(*field)));
        QTest::qWait(4000);
        QCOMPARE(told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *field), 1);
        QVERIFY(reader.description(*field).contains(heard));
    };
    sent(QStringLiteral("Error: listen EADDRINUSE: address already in use :::3000"), QStringLiteral("Port in use"));
    if (QTest::currentTestFailed())
        return;
    sent(QStringLiteral("all quiet here"), QStringLiteral("No rule matched"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reader.hasState(*field, AtspiClient::focused));
}

// Beside a service that writes a line every few milliseconds, the rows of
// a line the user sent stay in the activity list, and Run all tests,
// pressed by Space, keeps the focus while the suite runs and after.
void TestReaderFocusDesktop::sandboxKeepsTheUsersRowsAndTheFocus()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    const std::optional<Node> sheet = sandboxBesideRunningWeb(*m_f, chattyService(port));
    QVERIFY(sheet);
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"),
                                QStringLiteral("object:property-change:accessible-name")});
    const std::optional<Node> list = await(reader, *sheet, QStringLiteral("list"), QStringLiteral("Engine Activity"));
    QVERIFY(list);
    const std::optional<Node> send = sampleLineToSend(reader, *sheet);
    QVERIFY(send);
    QCOMPARE(reader.doAction(*send, QStringLiteral("Press")), QString());
    // The oldest row listed is the line's own, while the service's lines
    // fill the rest of the list many times over (rows come and go too fast
    // to read them all).
    const auto oldest = [&] {
        const QList<Node> rows = reader.children(*list);
        return rows.size() < 200 ? QString() : reader.name(rows.constFirst());
    };
    QVERIFY2(holdsWithin([&] { return oldest().contains(QLatin1String("EADDRINUSE")); }), qPrintable(oldest()));
    QTest::qWait(20000);
    QVERIFY2(holdsWithin([&] { return oldest().contains(QLatin1String("EADDRINUSE")); }), qPrintable(oldest()));

    const std::optional<Node> suite = enabledButton(reader, *sheet, QStringLiteral("Run all tests"));
    QVERIFY(suite);
    QVERIFY(focus(reader, *suite));
    QVERIFY(holdsWithin([&] { return events.focused() == *suite; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    // It says it runs, then that it is done: two changes of its name.
    QVERIFY(holdsWithin([&] { return told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-name"), *suite) >= 2; }));
    QVERIFY(holdsWithin([&] { return reader.name(*suite) == QLatin1String("Run all tests"); }));
    QTest::qWait(1000);
    QCOMPARE(strayFocus(reader, events, *suite).join(QStringLiteral(", ")), QString());
    QVERIFY(reader.hasState(*suite, AtspiClient::focused));
}

// A Start another service's process keeps from starting says why, on the
// card and on the service's page; Space on it leaves the focus there and
// says why again, and starts nothing.
void TestReaderFocusDesktop::refusedStartSaysWhyOnStart()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    QJsonObject api = webServiceRecord(QStringLiteral("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port), port);
    api.insert(QStringLiteral("name"), QStringLiteral("api"));
    api.insert(QStringLiteral("order"), 1);
    const QString failed = m_f->start({webServiceRecord(QStringLiteral("exec sleep 600"), port), api});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    const std::optional<Node> startApi = await(reader, app, button, QStringLiteral("Start api"));
    QVERIFY(startApi);
    QCOMPARE(reader.doAction(*startApi, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, app, button, QStringLiteral("Stop api")));

    const QString reason = QStringLiteral("Port %1 is in use by api, which Zorla Varuv runs: stop it to start this service.").arg(port);
    std::optional<Node> start;
    QVERIFY2(holdsWithin([&] {
        start = reader.find(app, button, QStringLiteral("Start web"));
        return start && reader.description(*start) == reason;
    }),
             qPrintable(start ? reader.description(*start) : QString()));
    QVERIFY(!reader.actions(*start).contains(QStringLiteral("Press")));
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"),
                                QStringLiteral("object:property-change:accessible-description")});
    QVERIFY(focus(reader, *start));
    QVERIFY(holdsWithin([&] { return events.focused() == *start; }));
    events.clear();
    run.desktop().key(QStringLiteral("space"));
    QVERIFY(holdsWithin([&] {
        return told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-description"), *start) > 0;
    }));
    QTest::qWait(3000);
    QCOMPARE(strayFocus(reader, events, *start).join(QStringLiteral(", ")), QString());
    QVERIFY(reader.hasState(*start, AtspiClient::focused));
    QCOMPARE(reader.description(*start), reason);
    QVERIFY(!reader.find(app, button, QStringLiteral("Stop web")));

    // The service's page: its Start says the same.
    const std::optional<Node> card = await(reader, app, button, QStringLiteral("web"));
    QVERIFY(card);
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, app, button, QStringLiteral("Services")));
    QVERIFY2(holdsWithin([&] {
        start = reader.find(app, button, QStringLiteral("Start web"));
        return start && reader.description(*start) == reason;
    }),
             qPrintable(start ? reader.description(*start) : QString()));
}

// A card pressed through its action, as a screen reader does, while it has
// the focus but not by the keyboard: the focus goes to its page's way back,
// and from there back to the card, with no focus event for a control that
// is going.
void TestReaderFocusDesktop::servicePageTakesTheFocus()
{
    const QString failed = m_f->start({sleeper(QStringLiteral("web"), 0), sleeper(QStringLiteral("api"), 1)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    const std::optional<Node> card = await(reader, app, button, QStringLiteral("api"));
    QVERIFY(card);
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    QVERIFY(focus(reader, *card));
    QVERIFY(holdsWithin([&] { return events.focused() == *card; }));
    events.clear();
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    QVERIFY2(focusReached(reader, events, QStringLiteral("push button:Services")),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    const Node back = events.focused();
    QTest::qWait(2000);
    QCOMPARE(strayFocus(reader, events, back).join(QStringLiteral(", ")), QString());
    QCOMPARE(focusOnUnshown(reader, events).join(QStringLiteral(", ")), QString());

    events.clear();
    QCOMPARE(reader.doAction(back, QStringLiteral("Press")), QString());
    QVERIFY2(focusReached(reader, events, QStringLiteral("push button:api")),
             qPrintable(focusEvents(reader, events).join(QStringLiteral(", "))));
    QTest::qWait(2000);
    QCOMPARE(strayFocus(reader, events, events.focused()).join(QStringLiteral(", ")), QString());
    QCOMPARE(focusOnUnshown(reader, events).join(QStringLiteral(", ")), QString());
}

// The focused bulk button sends no name change while its name stays, as
// the running service's health checks (every 5 s) refresh its state.
void TestReaderFocusDesktop::bulkButtonKeepsItsNameQuiet()
{
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    QJsonObject web = webServiceRecord(QStringLiteral("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port), port);
    web.insert(QStringLiteral("healthCheckEnabled"), true);
    web.insert(QStringLiteral("healthCheckURL"), QStringLiteral("http://127.0.0.1:%1/").arg(port));
    web.insert(QStringLiteral("healthCheckInterval"), 5);
    const QString failed = m_f->start({web});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    QVERIFY(startWeb(reader, app));
    const QString name = QStringLiteral("1/1 — Stop All Running");
    std::optional<Node> bulk;
    QVERIFY(holdsWithin([&] { return (bulk = named(reader, app, name)).has_value(); }));
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused"), QStringLiteral("object:property-change:accessible-name")});
    QVERIFY(focus(reader, *bulk));
    QTest::qWait(1000);
    events.clear();
    QTest::qWait(12000);
    QCOMPARE(told(events, QStringLiteral("PropertyChange"), QStringLiteral("accessible-name"), *bulk), 0);
    QCOMPARE(reader.name(*bulk), name);
}

// The services a profile switch stops, whose cards leave the list, are
// told where the focus is.
void TestReaderFocusDesktop::profileSwitchIsTold()
{
    const QJsonObject web = sleeper(QStringLiteral("web"), 0);
    QVERIFY(m_f->run().writeConfig(QStringLiteral("profiles.json"),
                                   {profile(QStringLiteral("Front"), {web.value("id")}, 0),
                                    profile(QStringLiteral("Back"), {}, 1)}));
    const QString failed = m_f->start({web});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    QVERIFY(startWeb(reader, app));

    // The profile switch, chosen by the keyboard in the profile menu.
    std::optional<Node> menu;
    QVERIFY(holdsWithin([&] {
        menu = reader.first(app, [&](const Node &node) {
            const QString role = reader.role(node);
            static const QStringList labels{QStringLiteral("No Profile"), QStringLiteral("All Services"),
                                            QStringLiteral("Front")};
            if (labels.contains(reader.name(node)) && reader.hasState(node, AtspiClient::focusable))
                return AtspiClient::Look::take;
            return role == QLatin1String("list") ? AtspiClient::Look::pass : AtspiClient::Look::enter;
        });
        return menu.has_value();
    }));
    QVERIFY(focus(reader, *menu));
    run.desktop().key(QStringLiteral("space"));
    const std::optional<Node> back = await(reader, app, QStringLiteral("menu item"), QStringLiteral("Back"));
    QVERIFY(back);
    QCOMPARE(reader.doAction(*back, reader.actions(*back).constFirst()), QString());
    QVERIFY2(holdsWithin([&] { return reader.description(*menu) == QLatin1String("Stopping: web"); }),
             qPrintable(reader.description(*menu)));
}

// The Developer APIs' Test, pressed by Space with the management API on,
// tells its result on the button.
void TestReaderFocusDesktop::apiTestIsTold()
{
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DesktopProgram &run = m_f->run();
    const AtspiClient &reader = m_f->reader();
    const std::optional<Node> window = openPane(reader, m_f->app(), QStringLiteral("Developer APIs"));
    QVERIFY(window);
    const std::optional<Node> api = await(reader, *window, QStringLiteral("check box"), QStringLiteral("Management API"));
    QVERIFY(api);
    if (!reader.hasState(*api, AtspiClient::checked))
        QCOMPARE(reader.doAction(*api, QStringLiteral("Toggle")), QString());
    const std::optional<Node> test = await(reader, *window, button, QStringLiteral("Test"));
    QVERIFY(test);
    QVERIFY(holdsWithin([&] { return reader.hasState(*test, AtspiClient::enabled); }));
    QVERIFY(focus(reader, *test));
    run.desktop().key(QStringLiteral("space"));
    QVERIFY2(holdsWithin([&] { return reader.description(*test).contains(QLatin1String("Reachable")); }),
             qPrintable(reader.description(*test)));
}

// Escape closes the process picker's window.
void TestReaderFocusDesktop::pickerClosesOnEscape()
{
    const QString failed = m_f->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = m_f->reader();
    const Node &app = m_f->app();
    const std::optional<Node> open = await(reader, app, button, QStringLiteral("Attach to Process"));
    QVERIFY(open);
    QCOMPARE(reader.doAction(*open, QStringLiteral("Press")), QString());
    const std::optional<Node> picker = awaitWindow(reader, app, QStringLiteral("Attach to Process"));
    QVERIFY(picker);
    // Its search field has the keyboard once the window is up.
    QVERIFY(holdsWithin([&] { return reader.hasState(*picker, AtspiClient::showing); }));
    QTest::qWait(1000);
    m_f->run().desktop().key(QStringLiteral("Escape"));
    QVERIFY(holdsWithin([&] { return !reader.window(app, QStringLiteral("Attach to Process")).has_value(); }));
}

ZORLA_TEST(TestReaderFocusDesktop)
#include "tst_ReaderFocusDesktop.moc"
