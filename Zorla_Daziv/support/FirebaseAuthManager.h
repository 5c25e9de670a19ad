#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AnonymousUserStore;
class QNetworkAccessManager;
struct Deployment;

// The ID token that the support function wants as bearer token, got without
// asking the user anything, over the hosted sign-in service's REST calls:
//   sign-up  POST {authBaseURL}/v1/accounts:signUp?key=<apiKey>
//   refresh  POST {tokenBaseURL}/v1/token?key=<apiKey>
// With no signed-in user it signs up anonymously; with one (its refresh
// token kept by AnonymousUserStore) it refreshes. The token is kept in
// memory and handed out again while its expiry lies more than 300 seconds
// ahead. A refresh token the service refuses or calls expired is forgotten,
// so the next call signs up anew. Tokens and the key never reach a log line;
// redirects are not followed.
//
// One object, made by the program's composition; main thread only.
class FirebaseAuthManager : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using TokenCallback = std::function<void(const std::optional<QString> &token)>;

    static constexpr int refreshMarginSeconds = 300;

    // `network` and `users` must outlive the manager.
    FirebaseAuthManager(QNetworkAccessManager *network, const Deployment &deployment, AnonymousUserStore *users,
                        Clock now, QObject *parent = nullptr);
    ~FirebaseAuthManager() override;

    // The ID token, or none when signing in or fetching failed (logged).
    // `done` is called exactly once, later, on this object's thread, unless
    // `context` is destroyed first.
    void getIDToken(QObject *context, TokenCallback done);

    // The support function refused the cached token: the next call fetches
    // a new one.
    void forgetIDToken();

    const std::optional<QString> &cachedToken() const { return m_cachedToken; }
    const std::optional<QDateTime> &tokenExpiration() const { return m_tokenExpiration; }

private:
    using Answer = std::function<void(std::optional<QString>)>;

    void signUp(const Answer &answer);
    void refresh(const QString &refreshToken, const Answer &answer);
    void store(const QString &token, const QDateTime &expiration);

    QNetworkAccessManager *m_network;
    AnonymousUserStore *m_users;
    Clock m_now;
    QString m_apiKey;
    QUrl m_signUpURL;
    QUrl m_refreshURL;
    std::optional<QString> m_cachedToken;
    std::optional<QDateTime> m_tokenExpiration;
};
