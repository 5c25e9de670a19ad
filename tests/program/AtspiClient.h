#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QRect>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

// What a screen reader sees: the accessibility bus, found through the
// session bus, and the accessible objects of the programs on it. Every call
// goes over D-Bus to the program, as it does for a screen reader.
class AtspiClient
{
public:
    struct Node {
        QString service;
        QString path;
        bool operator==(const Node &) const = default;
    };

    // The states this test reads (bit numbers of the state set).
    enum State {
        busy = 3,
        checked = 4,
        collapsed = 5,
        editable = 7,
        enabled = 8,
        expandable = 9,
        expanded = 10,
        focusable = 11,
        focused = 12,
        selectable = 22,
        selected = 23,
        showing = 25
    };

    // Turns the screen reader flag on, as a screen reader does when it
    // starts; programs started afterwards expose their accessible objects.
    static bool enableScreenReader(const QDBusConnection &session)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled") << QVariant::fromValue(QDBusVariant(true));
        return session.call(set, QDBus::Block, 30000).type() == QDBusMessage::ReplyMessage;
    }

    explicit AtspiClient(const QDBusConnection &session)
        : m_name(QStringLiteral("atspi-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_bus(connect(session, m_name))
    {
    }
    ~AtspiClient() { QDBusConnection::disconnectFromBus(m_name); }
    AtspiClient(const AtspiClient &) = delete;
    AtspiClient &operator=(const AtspiClient &) = delete;

    bool isConnected() const { return m_bus.isConnected(); }

    QList<Node> applications() const
    {
        return children({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")});
    }

    QList<Node> children(const Node &node) const
    {
        QList<Node> result;
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return result;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Node child;
            QDBusObjectPath path;
            list.beginStructure();
            list >> child.service >> path;
            list.endStructure();
            child.path = path.path();
            result.append(child);
        }
        list.endArray();
        return result;
    }

    QString name(const Node &node) const { return property(node, QStringLiteral("Name")).toString(); }
    QString description(const Node &node) const { return property(node, QStringLiteral("Description")).toString(); }

    QString role(const Node &node) const
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    }

    bool hasState(const Node &node, State state) const
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        QList<uint> words;
        reply.arguments().constFirst().value<QDBusArgument>() >> words;
        const int bit = int(state);
        return words.size() > bit / 32 && (words.at(bit / 32) & (1u << (bit % 32)));
    }

    QStringList actions(const Node &node) const
    {
        QStringList names;
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return names;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString actionName, description, keys;
            list.beginStructure();
            list >> actionName >> description >> keys;
            list.endStructure();
            names.append(actionName);
        }
        list.endArray();
        return names;
    }

    // Runs the named action; empty when it ran, else the error or refusal.
    QString doAction(const Node &node, const QString &actionName) const
    {
        const qsizetype index = actions(node).indexOf(actionName);
        if (index < 0)
            return QStringLiteral("no action %1 on %2").arg(actionName, name(node));
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {QVariant(int(index))});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return reply.errorMessage();
        return reply.arguments().value(0).toBool() ? QString() : QStringLiteral("refused");
    }

    // The whole text of an object with text (a field's contents).
    QString text(const Node &node) const
    {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {QVariant(0), QVariant(-1)});
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
    }

    // Replaces the text of an editable object, as a screen reader's user
    // typing it would; empty when it took, else the error or refusal.
    QString setText(const Node &node, const QString &text) const
    {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {text});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return reply.errorMessage();
        return reply.arguments().value(0).toBool() ? QString() : QStringLiteral("refused");
    }

    // Asks the object for the keyboard focus, as a screen reader moving its
    // focus there does; whether it took it.
    bool grabFocus(const Node &node) const
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"));
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    // Where the object is on the screen; empty when it does not say.
    QRect extents(const Node &node) const
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                        {QVariant::fromValue(uint(0))}); // screen coordinates
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        int x = 0, y = 0, width = 0, height = 0;
        const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
        box.beginStructure();
        box >> x >> y >> width >> height;
        box.endStructure();
        return QRect(x, y, width, height);
    }

    // The object's relations of this kind (AT-SPI relation number).
    QList<Node> relations(const Node &node, uint kind) const
    {
        QList<Node> targets;
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRelationSet"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return targets;
        const QDBusArgument set = reply.arguments().constFirst().value<QDBusArgument>();
        set.beginArray();
        while (!set.atEnd()) {
            uint type = 0;
            set.beginStructure();
            set >> type;
            set.beginArray();
            while (!set.atEnd()) {
                Node target;
                QDBusObjectPath path;
                set.beginStructure();
                set >> target.service >> path;
                set.endStructure();
                target.path = path.path();
                if (type == kind)
                    targets.append(target);
            }
            set.endArray();
            set.endStructure();
        }
        set.endArray();
        return targets;
    }

    QDBusConnection bus() const { return m_bus; }

    // Depth first from `root`, through showing objects only.
    void walk(const Node &root, const std::function<void(const Node &)> &visit, int depth = 0) const
    {
        if (depth > 40)
            return;
        for (const Node &child : children(root)) {
            if (!hasState(child, showing))
                continue;
            visit(child);
            walk(child, visit, depth + 1);
        }
    }

    // What a search does with an object it meets: takes it, looks into its
    // children, or passes over it and its children.
    enum class Look { take, enter, pass };

    // The first showing object under `root`, depth first, that `look`
    // takes. It ends there, and never asks for the children of an object
    // passed over: every question is a call into the program, and a long
    // list of rows holds many objects.
    std::optional<Node> first(const Node &root, const std::function<Look(const Node &)> &look, int depth = 0) const
    {
        if (depth > 40)
            return std::nullopt;
        for (const Node &child : children(root)) {
            if (!hasState(child, showing))
                continue;
            switch (look(child)) {
            case Look::take:
                return child;
            case Look::pass:
                break;
            case Look::enter:
                if (std::optional<Node> found = first(child, look, depth + 1))
                    return found;
                break;
            }
        }
        return std::nullopt;
    }

    // The first showing object of this role and name under `root`. The
    // rows of a list are passed over unless an item is sought.
    std::optional<Node> find(const Node &root, const QString &roleName, const QString &accessibleName) const
    {
        static const QStringList lists{QStringLiteral("list"), QStringLiteral("list box"), QStringLiteral("table"),
                                       QStringLiteral("tree"), QStringLiteral("tree table")};
        static const QStringList items{QStringLiteral("list item"), QStringLiteral("table cell"), QStringLiteral("tree item")};
        const bool itemSought = items.contains(roleName);
        return first(root, [&](const Node &node) {
            const QString nodeRole = role(node);
            if (nodeRole == roleName && name(node) == accessibleName)
                return Look::take;
            return lists.contains(nodeRole) && !itemSought ? Look::pass : Look::enter;
        });
    }

    // The program's showing window with this title: only the application's
    // own children are asked.
    std::optional<Node> window(const Node &application, const QString &title) const
    {
        return first(application, [&](const Node &node) { return name(node) == title ? Look::take : Look::pass; });
    }

    std::optional<Node> application(const QString &accessibleName) const
    {
        for (const Node &app : applications()) {
            if (name(app) == accessibleName)
                return app;
        }
        return std::nullopt;
    }

private:
    static QDBusConnection connect(const QDBusConnection &session, const QString &name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = session.call(get, QDBus::Block, 30000);
        if (!address.isValid())
            return QDBusConnection(name);
        return QDBusConnection::connectToBus(address.value(), name);
    }

    QDBusMessage call(const Node &node, const QString &interface, const QString &method, const QVariantList &args = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(args);
        return m_bus.call(message, QDBus::Block, 30000);
    }

    QVariant property(const Node &node, const QString &key) const
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), key});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    QString m_name;
    QDBusConnection m_bus;
};
