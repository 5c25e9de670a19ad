#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <optional>

// The VNC logins the user chose to save, one Secret Service item per peer
// and user name (service "com.zorlaquib.ZorlaDaziv.VNC", account
// "<peer id>:<user name>", plus the peer's id and exact name). A login is
// only ever handed out for the peer whose id and name both match, because
// ids are a fold of the name and two machines can share one.
//
// Every call runs on the store's own worker thread, one after the other in
// the order made (a keyring unlock prompt can block), and answers on the
// thread of `context`, unless that object is gone by then. Nothing is stored
// anywhere else, and no password is ever logged, only its length.
class VNCCredentialStore
{
public:
    struct Login {
        QString username;
        QString password;
        friend bool operator==(const Login &, const Login &) = default;
    };

    VNCCredentialStore();
    ~VNCCredentialStore(); // waits for calls in flight

    VNCCredentialStore(const VNCCredentialStore &) = delete;
    VNCCredentialStore &operator=(const VNCCredentialStore &) = delete;

    // Replaces the login of this peer and user name; `done` gets whether it
    // was stored. A failed save keeps the old login; an empty password is
    // never stored.
    void save(const QUuid &peerId, const QString &peerName, const QString &username, const QString &password,
              QObject *context = nullptr, std::function<void(bool)> done = {});
    void read(const QUuid &peerId, const QString &peerName, const QString &username, QObject *context,
              std::function<void(std::optional<QString>)> done);
    // The first stored login of the peer whose password reads.
    void anyStoredAccount(const QUuid &peerId, const QString &peerName, QObject *context,
                          std::function<void(std::optional<Login>)> done);
    // Whether a login of the peer is stored, from the items' attributes only:
    // no password is read and nothing is unlocked. False when the service
    // cannot be asked.
    void hasStoredLogin(const QUuid &peerId, const QString &peerName, QObject *context, std::function<void(bool)> done);
    // Forgets the login of this peer and user name only.
    void remove(const QUuid &peerId, const QString &peerName, const QString &username, QObject *context = nullptr,
                std::function<void()> done = {});
    // Forgets every user name stored for this peer (id and name).
    void deleteAll(const QUuid &peerId, const QString &peerName, QObject *context = nullptr,
                   std::function<void()> done = {});

    // The same operations on the calling thread, blocking; the worker runs these.
    static bool saveNow(const QUuid &peerId, const QString &peerName, const QString &username, const QString &password);
    static std::optional<QString> readNow(const QUuid &peerId, const QString &peerName, const QString &username);
    static std::optional<Login> anyStoredAccountNow(const QUuid &peerId, const QString &peerName);
    static bool hasStoredLoginNow(const QUuid &peerId, const QString &peerName);
    static void removeNow(const QUuid &peerId, const QString &peerName, const QString &username);
    static void deleteAllNow(const QUuid &peerId, const QString &peerName);

private:
    template <typename T>
    void run(QObject *context, std::function<T()> work, std::function<void(T)> done);

    QThreadPool m_worker;
};
