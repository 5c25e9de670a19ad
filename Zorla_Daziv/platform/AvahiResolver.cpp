/*
 * Resolves one service instance to an address and port through its own Avahi connection, and emits
 * resolved or failed at most once. start() creates one service resolver per protocol (IPv4, plus
 * IPv6 for Family::any) and counts them in Lookup::pending. The poll thread's callback frees its
 * own resolver and posts a found address at once. It posts a failure only when the last resolver
 * still out fails. answer() ignores every call after the first, and posted events check a
 * QPointer, so nothing reaches a destroyed resolver.
 */
#include "platform/AvahiResolver.h"

#include "platform/AvahiConnection.h"

#include <QPointer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <net/if.h>

struct AvahiResolver::Lookup {
    AvahiResolver *owner;
    // With two resolvers: a failure takes 2 to 1 and is kept quiet, and a second failure takes 1
    // to 0 and is posted. A success is posted without changing the count.
    int pending = 0; // resolvers still out; touched on the poll thread only
};

namespace {

void post(AvahiResolver *owner, std::function<void()> event)
{
    QMetaObject::invokeMethod(owner, std::move(event), Qt::QueuedConnection);
}

} // namespace

AvahiResolver::AvahiResolver(QObject *parent) : QObject(parent) {}

AvahiResolver::~AvahiResolver()
{
    m_connection.reset(); // joins the poll thread before the lookup goes
}

QString AvahiResolver::hostText(const QHostAddress &address, const QString &interfaceName)
{
    QHostAddress plain = address;
    plain.setScopeId(QString());
    const QString text = plain.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal() && !interfaceName.isEmpty())
        return text + QLatin1Char('%') + interfaceName;
    return text;
}

void AvahiResolver::answer(std::optional<Result> result)
{
    // A second resolver's answer or a late connection failure lands here and is ignored.
    if (m_answered)
        return;
    m_answered = true;
    if (result)
        Q_EMIT resolved(*result);
    else
        Q_EMIT failed();
}

void AvahiResolver::start(const QString &name, const QString &type, const QString &domain, Family family)
{
    m_lookup = std::make_unique<Lookup>(Lookup{this, 0});
    m_connection = std::make_unique<AvahiConnection>();
    QPointer<AvahiResolver> self(this);
    const auto fail = [self] {
        if (self)
            self->answer(std::nullopt);
    };
    QString error;
    // The handler runs on the poll thread and only queues fail, which checks that the resolver
    // still exists.
    if (!m_connection->open([this, fail](const QString &) { post(this, fail); }, &error)) {
        post(this, fail);
        return;
    }
    const AvahiServiceResolverCallback callback =
        [](AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event, const char *,
           const char *, const char *, const char *, const AvahiAddress *a, uint16_t port, AvahiStringList *,
           AvahiLookupResultFlags, void *userdata) {
            auto *lookup = static_cast<Lookup *>(userdata);
            AvahiResolver *owner = lookup->owner;
            std::optional<Result> result;
            if (event == AVAHI_RESOLVER_FOUND && a) {
                char text[AVAHI_ADDRESS_STR_MAX] = {};
                avahi_address_snprint(text, sizeof text, a);
                char ifname[IF_NAMESIZE] = {};
                const QString interfaceName = interface >= 0 && if_indextoname(unsigned(interface), ifname)
                                                  ? QString::fromLocal8Bit(ifname)
                                                  : QString();
                // The scope is set from the callback's interface index, so a link-local IPv6
                // address can be used on that interface.
                QHostAddress address(QString::fromLatin1(text));
                if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal())
                    address.setScopeId(interfaceName);
                result = Result{address, hostText(address, interfaceName), port};
            }
            avahi_service_resolver_free(resolver);
            // The first answer wins; a failure counts only when no resolver is left.
            if (!result && --lookup->pending > 0)
                return;
            QPointer<AvahiResolver> guard(owner);
            post(owner, [guard, result] {
                if (guard)
                    guard->answer(result);
            });
        };
    QList<AvahiProtocol> protocols{AVAHI_PROTO_INET};
    if (family == Family::any)
        protocols.append(AVAHI_PROTO_INET6);
    for (const AvahiProtocol protocol : protocols) {
        // The protocol is passed twice. The second is the address family asked for, so the IPv4
        // resolver returns only IPv4 addresses.
        if (avahi_service_resolver_new(m_connection->client(), AVAHI_IF_UNSPEC, protocol, name.toUtf8().constData(),
                                       type.toUtf8().constData(), domain.toUtf8().constData(), protocol,
                                       AvahiLookupFlags(0), callback, m_lookup.get()))
            ++m_lookup->pending;
    }
    // With no resolver made, or no poll thread running, no callback will answer, so the failure is
    // posted here.
    if (m_lookup->pending == 0 || !m_connection->start())
        post(this, fail);
}
