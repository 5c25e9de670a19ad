#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class AvahiConnection;

// Resolves one mDNS service instance (name, type, domain) to an address and
// port on the Avahi daemon, on its own connection and poll thread. Answers
// once, on the thread that made it: resolved() or failed(). Destroying it
// ends the look-up; nothing is answered after that.
class AvahiResolver : public QObject
{
    Q_OBJECT
public:
    enum class Family { ipv4, any };

    struct Result {
        QHostAddress address;  // with the interface as scope for link-local IPv6
        QString hostText;      // IPv4 text, or IPv6 text with "%<interface>" when link-local
        quint16 port = 0;
    };

    explicit AvahiResolver(QObject *parent = nullptr);
    ~AvahiResolver() override;

    // ipv4 asks for an A record over IPv4; any asks for that and for an AAAA
    // record over IPv6 at the same time, and takes the first answer.
    void start(const QString &name, const QString &type, const QString &domain, Family family);

    // The text of an address, with the zone of a link-local IPv6 one.
    static QString hostText(const QHostAddress &address, const QString &interfaceName);

    // Made by the poll thread, read on the owner's thread.
    struct Lookup;

Q_SIGNALS:
    void resolved(const AvahiResolver::Result &result);
    void failed();

private:
    void answer(std::optional<Result> result);

    std::unique_ptr<AvahiConnection> m_connection;
    std::unique_ptr<Lookup> m_lookup;
    bool m_answered = false;
};
