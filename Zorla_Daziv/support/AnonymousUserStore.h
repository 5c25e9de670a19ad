#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

// The refresh token of the anonymous support user: in the desktop's Secret
// Service (one item, service "com.zorlaquib.ZorlaDaziv.Support"), or in
// memory for this session when there is no service. Never in a file or the
// settings, never logged.
//
// Secret Service calls can block (an unlock prompt), so they run on the
// store's own worker thread one after the other, and the answers come on the
// thread of `context`, unless that object is gone by then.
class AnonymousUserStore
{
public:
    // `useSecretService` false keeps the token in memory only.
    explicit AnonymousUserStore(bool useSecretService = true);
    ~AnonymousUserStore(); // waits for calls in flight

    AnonymousUserStore(const AnonymousUserStore &) = delete;
    AnonymousUserStore &operator=(const AnonymousUserStore &) = delete;

    // The stored refresh token, or none when nobody is signed in.
    void load(QObject *context, std::function<void(std::optional<QString>)> done);
    void save(const QString &refreshToken);
    void forget();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    QThreadPool m_worker;
};
