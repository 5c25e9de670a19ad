#pragma once

#include "AtspiClient.h"
#include "AtspiEvents.h"
#include "DesktopProgram.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

// The steps a screen reader's user takes again and again: find an object
// (waiting for it), open the settings window, show a pane.
namespace ReaderSteps {

using Node = AtspiClient::Node;
inline const QString button = QStringLiteral("push button");
inline const QString radio = QStringLiteral("radio button");

// Finds an object of this role and name under `root`, waiting for it.
inline std::optional<Node> await(const AtspiClient &reader, const Node &root, const QString &role, const QString &name)
{
    std::optional<Node> node;
    holdsWithin([&] { return (node = reader.find(root, role, name)).has_value(); });
    return node;
}

// The first showing object with this name under `root`, whatever its role.
inline std::optional<Node> named(const AtspiClient &reader, const Node &root, const QString &name)
{
    return reader.first(root, [&](const Node &node) {
        return reader.name(node) == name ? AtspiClient::Look::take : AtspiClient::Look::enter;
    });
}

// The program's application object, waiting for it.
inline std::optional<Node> application(const AtspiClient &reader)
{
    std::optional<Node> app;
    holdsWithin([&] { return (app = reader.application(QStringLiteral("Zorla Varuv"))).has_value(); });
    return app;
}

// The program's window with this title, waiting for it to open.
inline std::optional<Node> awaitWindow(const AtspiClient &reader, const Node &app, const QString &title)
{
    std::optional<Node> window;
    holdsWithin([&] { return (window = reader.window(app, title)).has_value(); });
    return window;
}

// The settings window, opened by Press on the popover's Settings button.
inline std::optional<Node> openSettings(const AtspiClient &reader, const Node &app)
{
    const std::optional<Node> gear = await(reader, app, button, QStringLiteral("Settings"));
    if (!gear || !reader.doAction(*gear, QStringLiteral("Press")).isEmpty())
        return std::nullopt;
    return awaitWindow(reader, app, QStringLiteral("Settings"));
}

// Shows the pane through its sidebar entry's Toggle; whether that worked.
inline bool showPane(const AtspiClient &reader, const Node &window, const QString &name)
{
    const std::optional<Node> tab = await(reader, window, radio, name);
    return tab && reader.doAction(*tab, QStringLiteral("Toggle")).isEmpty();
}

// The settings window, opened as openSettings does, showing the pane
// `name`; empty when either did not come.
inline std::optional<Node> openPane(const AtspiClient &reader, const Node &app, const QString &name)
{
    const std::optional<Node> window = openSettings(reader, app);
    if (!window || !showPane(reader, *window, name))
        return std::nullopt;
    return window;
}

// The rule sandbox's window, opened from the settings window by Press on
// the Stream Rules pane's Test Sandbox.
inline std::optional<Node> openSandbox(const AtspiClient &reader, const Node &app, const Node &window)
{
    if (!showPane(reader, window, QStringLiteral("Stream Rules")))
        return std::nullopt;
    const std::optional<Node> open = await(reader, window, button, QStringLiteral("Test Sandbox"));
    if (!open || !reader.doAction(*open, QStringLiteral("Press")).isEmpty())
        return std::nullopt;
    return awaitWindow(reader, app, QStringLiteral("Rule Sandbox"));
}

// The sandbox's log line field once it holds `line`. A button pressed
// through its action clicks a moment later (Qt animates the click, as a
// click shown on screen), so a preset's line is in the field only then:
// whatever needs it waits here first.
inline std::optional<Node> logLineHolding(const AtspiClient &reader, const Node &sheet, const QString &line)
{
    const std::optional<Node> field = await(reader, sheet, QStringLiteral("text"), QStringLiteral("Inject log line"));
    if (!field || !holdsWithin([&] { return reader.text(*field).contains(line); }))
        return std::nullopt;
    return field;
}

// The sandbox's Send, once the EADDRINUSE sample chosen through its chip's
// action is in the log line field; empty when either did not come.
inline std::optional<Node> sampleLineToSend(const AtspiClient &reader, const Node &sheet)
{
    const std::optional<Node> preset = await(reader, sheet, button, QStringLiteral("EADDRINUSE"));
    if (!preset || !reader.doAction(*preset, QStringLiteral("Press")).isEmpty()
        || !logLineHolding(reader, sheet, QStringLiteral("EADDRINUSE")))
        return std::nullopt;
    return await(reader, sheet, button, QStringLiteral("Send"));
}

// Gives `node` the keyboard focus as a reader moving there does.
inline bool focus(const AtspiClient &reader, const Node &node)
{
    return holdsWithin([&] { return reader.grabFocus(node) && reader.hasState(node, AtspiClient::focused); });
}

// Moves the focus with Tab to `node`, as a keyboard user does, from where
// it is: a control a reader cannot give the focus to (a combo box has no
// such action) is reached from one before it. Each Tab is judged once the
// focus has moved, however long a busy machine takes: a Tab given before
// would pass over the control it reached. Whether it got there.
inline bool tabTo(DesktopProgram &run, const AtspiClient &reader, const Node &node, int most = 10)
{
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    for (int step = 0; step < most; ++step) {
        if (reader.hasState(node, AtspiClient::focused))
            return true;
        events.clear();
        run.desktop().key(QStringLiteral("Tab"));
        holdsWithin([&] { return !events.focused().path.isEmpty() || reader.hasState(node, AtspiClient::focused); });
    }
    return reader.hasState(node, AtspiClient::focused);
}

// The role and name of what the last focus event went to: "push button:Stop web".
inline QString focusedOne(const AtspiClient &reader, const AtspiEvents &events)
{
    const Node node = events.focused();
    return node.path.isEmpty() ? QString() : reader.role(node) + QLatin1Char(':') + reader.name(node);
}

// A service that writes a line every few milliseconds for two minutes.
inline QJsonObject chattyService(quint16 port)
{
    return webServiceRecord(QStringLiteral("timeout 120 sh -c 'while true; do echo tick; sleep 0.01; done'"), port);
}

// Starts the service "web" through its card's Start.
inline bool startWeb(const AtspiClient &reader, const Node &app)
{
    const std::optional<Node> start = await(reader, app, button, QStringLiteral("Start web"));
    return start && reader.doAction(*start, QStringLiteral("Press")).isEmpty()
        && await(reader, app, button, QStringLiteral("Stop web")).has_value();
}

// The focus events (a state "focused" turned on) that came, with the role
// and name of each object, for a failure's message.
inline QStringList focusEvents(const AtspiClient &reader, const AtspiEvents &events)
{
    QStringList told;
    for (const AtspiEvents::Event &event : events.events()) {
        if (event.signal == QLatin1String("StateChanged") && event.detail == QLatin1String("focused") && event.detail1 == 1)
            told << reader.role(event.source) + QLatin1Char(':') + reader.name(event.source).left(40);
    }
    return told;
}

// What the screen shows inside `box` now.
inline QImage shot(DesktopProgram &run, const QRect &box)
{
    return run.desktop().grab(QStringLiteral("root")).copy(box);
}

// Events of this signal and detail from `source`.
inline qsizetype told(const AtspiEvents &events, const QString &signal, const QString &detail, const Node &source)
{
    return events.count(signal, detail, source);
}

// A project folder the Services pane's discovery finds.
inline bool makeProject(const QString &name)
{
    const QString folder = QDir::homePath() + QStringLiteral("/Projects/github/") + name;
    QFile marker(folder + QStringLiteral("/go.mod"));
    return QDir().mkpath(folder) && marker.open(QIODevice::WriteOnly)
        && marker.write("module example.org/" + name.toUtf8() + "\n") > 0;
}

// The parent of `node`, as the reader asks for it.
inline std::optional<Node> parentOf(const AtspiClient &reader, const Node &node)
{
    QDBusMessage get = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Parent");
    const QDBusMessage reply = reader.bus().call(get, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QDBusArgument reference = reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
    Node parent;
    QDBusObjectPath path;
    reference.beginStructure();
    reference >> parent.service >> path;
    reference.endStructure();
    parent.path = path.path();
    return parent;
}

// Every showing radio button under `root` whose group has no name, as
// "name (group role)".
inline QStringList unnamedGroups(const AtspiClient &reader, const Node &root)
{
    QStringList unnamed;
    reader.walk(root, [&](const Node &node) {
        if (reader.role(node) != radio)
            return;
        const std::optional<Node> group = parentOf(reader, node);
        if (!group || reader.name(*group).isEmpty())
            unnamed << reader.name(node) + QStringLiteral(" (") + (group ? reader.role(*group) : QString()) + QLatin1Char(')');
    });
    return unnamed;
}

// What each case starts from: the program on its own desktop, its popover
// open, a reader on its accessibility bus and its application object. Its
// making sets the program's home, where a case may write before start().
class ReaderFixture
{
public:
    // Writes `services` (none when empty), starts the program, opens its
    // popover and finds the application; empty when all went, else the
    // step that did not.
    QString start(const QJsonArray &services = {})
    {
        if (!services.isEmpty() && !m_run.writeServices(services))
            return QStringLiteral("services not written");
        const QString failed = m_run.start();
        if (!failed.isEmpty())
            return failed;
        if (!m_run.openPopover())
            return QStringLiteral("no popover");
        m_reader.emplace(m_run.session());
        if (!m_reader->isConnected())
            return QStringLiteral("no accessibility bus");
        m_app = application(*m_reader);
        return m_app ? QString() : QStringLiteral("no application on the bus");
    }

    DesktopProgram &run() { return m_run; }
    const AtspiClient &reader() const { return *m_reader; }
    const Node &app() const { return *m_app; }

private:
    DesktopProgram m_run;
    std::optional<AtspiClient> m_reader;
    std::optional<Node> m_app;
};

// The rule sandbox beside `service` ("web") running: the program started
// with it, the service started from its card and the sandbox opened from
// the settings window; empty when a step did not come.
inline std::optional<Node> sandboxBesideRunningWeb(ReaderFixture &f, const QJsonObject &service)
{
    if (!f.start({service}).isEmpty() || !startWeb(f.reader(), f.app()))
        return std::nullopt;
    const std::optional<Node> window = openSettings(f.reader(), f.app());
    return window ? openSandbox(f.reader(), f.app(), *window) : std::nullopt;
}

} // namespace ReaderSteps
