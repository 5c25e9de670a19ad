/*
 * Finds this machine's name on the local network. It asks Avahi over the system bus for its fully
 * qualified name first. When that gives nothing, it cuts the kernel's host name to its first label
 * and adds ".local".
 */
#include "platform/LocalHostName.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <climits>
#include <unistd.h>

namespace LocalHostName {

namespace {

// Upper bound on the wait for Avahi's answer, in milliseconds; because the call below blocks,
// current() can stall this long when the daemon is slow.
constexpr int avahiAnswerMs = 500;

std::optional<QString> fromAvahi()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.Avahi.Server"),
                                                       QStringLiteral("GetHostNameFqdn"));
    // Without auto-start the bus does not launch Avahi just to answer; a daemon that is not
    // running gives an error reply, and the kernel name is used.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, avahiAnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QString name = reply.arguments().constFirst().toString().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace

std::optional<QString> fromKernelHostName(const QString &hostName)
{
    // Only the first label counts: "box.example.org" gives "box", so the result is "box.local"; a
    // name that starts with a dot gives an empty label and no result.
    const QString label = hostName.section(QLatin1Char('.'), 0, 0).trimmed();
    if (label.isEmpty())
        return std::nullopt;
    return label + QStringLiteral(".local");
}

std::optional<QString> current()
{
    if (auto name = fromAvahi())
        return name;
    // The buffer is one byte longer than the longest name and zeroed, and gethostname is given one
    // byte less, so the text stays terminated even when the name is cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    return fromKernelHostName(QString::fromLocal8Bit(buffer));
}

} // namespace LocalHostName
