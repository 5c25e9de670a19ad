/*
 * Gets a Firebase ID token for an anonymous user. getIDToken answers from the cached token while
 * it is far enough from expiry. Otherwise it asks the AnonymousUserStore for a refresh token, then
 * either refreshes with it or signs up anew. Both requests go through HostedPost and their replies
 * are read into a ServiceAnswer. On success the new ID token and its expiry are cached and a new
 * refresh token is saved. Every answer reaches the caller queued on this object's thread, and is
 * dropped once the caller's context object is gone.
 */
#include "support/FirebaseAuthManager.h"

#include "platform/Diagnostics.h"
#include "support/AnonymousUserStore.h"
#include "support/Deployment.h"
#include "support/HostedPost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace {

constexpr char16_t authComponent[] = u"Auth";
constexpr int timeoutMs = 30 * 1000;

// The sign-in service's answers that mean the refresh token is no good.
const QStringList refusals{QStringLiteral("TOKEN_EXPIRED"),         QStringLiteral("USER_DISABLED"),
                           QStringLiteral("USER_NOT_FOUND"),        QStringLiteral("INVALID_REFRESH_TOKEN"),
                           QStringLiteral("INVALID_GRANT_TYPE"),    QStringLiteral("MISSING_REFRESH_TOKEN")};

QUrl withPath(QUrl base, const QString &path, const QString &apiKey)
{
    // Only https, or http to this machine; anything else counts as missing.
    if (!Deployment::isAcceptedAddress(base) || apiKey.isEmpty())
        return {};
    QString basePath = base.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    base.setPath(basePath + path);
    // setQuery replaces any query the base already had. Percent-encoding keeps characters in the
    // key from splitting the query.
    base.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(apiKey)), QUrl::StrictMode);
    return base;
}

// What went wrong, for a log line: the status and the service's own code,
// never the address (its query holds the key) nor a token.
struct ServiceAnswer {
    QJsonObject object;
    QString problem; // empty on success
    QString code;    // the service's error code, such as TOKEN_EXPIRED
    int status = 0;
};

ServiceAnswer read(const HostedPost::Reply &reply, const QString &apiKey)
{
    ServiceAnswer answer;
    answer.status = reply.status;
    if (reply.status == 0) {
        answer.problem = reply.transportError;
    } else {
        // A body that is not JSON leaves the object empty. For a 200, the callers then find no
        // token and fail.
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        answer.object = document.object();
        if (reply.status != 200) {
            const QJsonValue error = answer.object.value(QStringLiteral("error"));
            // {"error": {"message": "TOKEN_EXPIRED"}} or {"error": "invalid_grant"}
            answer.code = error.isObject() ? error.toObject().value(QStringLiteral("message")).toString()
                                           : error.toString();
            // For example, a 400 with message TOKEN_EXPIRED gives the problem "HTTP 400
            // TOKEN_EXPIRED". The code is cut to 200 characters only in the problem text;
            // answer.code keeps it whole for matching.
            answer.problem = QStringLiteral("HTTP %1").arg(reply.status)
                             + (answer.code.isEmpty() ? QString() : u' ' + answer.code.left(200));
        }
    }
    // Any copy of the key in the problem text, such as one echoed back in an error message,
    // becomes "…" before the text reaches a log line.
    if (!apiKey.isEmpty())
        answer.problem.replace(apiKey, QStringLiteral("…"));
    return answer;
}

// Seconds as the service writes them: a decimal text, sometimes a number.
std::optional<qint64> seconds(const QJsonValue &value)
{
    bool ok = false;
    // For example, "3600" and 3600 both give 3600. "abc", "0", a negative number or an absent key
    // (read as the default -1) give none.
    const qint64 number = value.isString() ? value.toString().toLongLong(&ok) : qint64(value.toDouble(-1));
    if (value.isString() ? !ok || number <= 0 : number <= 0)
        return std::nullopt;
    return number;
}

} // namespace

// Both addresses are built once here. A deployment without an accepted address or an API key
// leaves them empty for this object's whole life.
FirebaseAuthManager::FirebaseAuthManager(QNetworkAccessManager *network, const Deployment &deployment,
                                         AnonymousUserStore *users, Clock now, QObject *parent)
    : QObject(parent), m_network(network), m_users(users), m_now(std::move(now)), m_apiKey(deployment.apiKey),
      m_signUpURL(withPath(deployment.authBaseURL, QStringLiteral("/v1/accounts:signUp"), deployment.apiKey)),
      m_refreshURL(withPath(deployment.tokenBaseURL, QStringLiteral("/v1/token"), deployment.apiKey))
{
}

FirebaseAuthManager::~FirebaseAuthManager() = default;

void FirebaseAuthManager::forgetIDToken()
{
    // Clearing the token and its expiry makes the next getIDToken go to the stored refresh token
    // or to a new sign-up.
    m_cachedToken.reset();
    m_tokenExpiration.reset();
}

void FirebaseAuthManager::store(const QString &token, const QDateTime &expiration)
{
    m_cachedToken = token;
    m_tokenExpiration = expiration;
    // For example, a lifetime of 3600 s logs "expires in 3600s". The token itself is never written
    // to the log.
    Diagnostics::log(authComponent, QStringLiteral("Got Firebase ID token (expires in %1s)")
                                    .arg(qint64(double(m_now().msecsTo(expiration)) / 1000.0)));
}

void FirebaseAuthManager::getIDToken(QObject *context, TokenCallback done)
{
    QPointer<QObject> guard(context);
    // The result is posted through the event loop even on a cache hit, so `done` never runs inside
    // getIDToken itself. The guard drops the result if the context object has been destroyed
    // meanwhile.
    auto answer = [this, guard, done](std::optional<QString> token) {
        QMetaObject::invokeMethod(
            this,
            [guard, done, token = std::move(token)] {
                if (guard && done)
                    done(token);
            },
            Qt::QueuedConnection);
    };
    // The cached token is used only while it stays valid for more than refreshMarginSeconds beyond
    // now. Otherwise it is renewed early rather than handed out close to expiry.
    if (m_cachedToken && m_tokenExpiration && *m_tokenExpiration > m_now().addSecs(refreshMarginSeconds)) {
        answer(m_cachedToken);
        return;
    }
    // The store answers on this object's thread, because this object is passed as the context, so
    // refresh and signUp start here.
    m_users->load(this, [this, answer](const std::optional<QString> &refreshToken) {
        if (refreshToken)
            refresh(*refreshToken, answer);
        else
            signUp(answer);
    });
}

void FirebaseAuthManager::signUp(const std::function<void(std::optional<QString>)> &answer)
{
    Diagnostics::log(authComponent, QStringLiteral("No current user, signing in anonymously..."));
    if (m_signUpURL.isEmpty()) {
        Diagnostics::log(authComponent, QStringLiteral("Anonymous sign in failed: the deployment names no sign-in "
                                                   "address or API key"));
        answer(std::nullopt);
        return;
    }
    HostedPost::send(m_network, m_signUpURL, {{"Content-Type", "application/json"}}, R"({"returnSecureToken":true})",
                     timeoutMs, this, [this, answer](const HostedPost::Reply &reply) {
                         ServiceAnswer result = read(reply, m_apiKey);
                         const QString idToken = result.object.value(QStringLiteral("idToken")).toString();
                         const QString refreshToken = result.object.value(QStringLiteral("refreshToken")).toString();
                         const std::optional<qint64> lifetime = seconds(result.object.value(QStringLiteral("expiresIn")));
                         // A sign-up counts only when all three values are present: the ID token,
                         // the refresh token and a positive lifetime.
                         if (result.problem.isEmpty() && (idToken.isEmpty() || refreshToken.isEmpty() || !lifetime))
                             result.problem = QStringLiteral("the reply holds no token");
                         if (!result.problem.isEmpty()) {
                             Diagnostics::log(authComponent, QStringLiteral("Anonymous sign in failed: ") + result.problem);
                             answer(std::nullopt);
                             return;
                         }
                         Diagnostics::log(authComponent, QStringLiteral("Signed in anonymously"));
                         // The refresh token is saved before answering, so a later call refreshes
                         // with it instead of creating another anonymous user.
                         m_users->save(refreshToken);
                         store(idToken, m_now().addSecs(*lifetime));
                         answer(idToken);
                     });
}

void FirebaseAuthManager::refresh(const QString &refreshToken, const std::function<void(std::optional<QString>)> &answer)
{
    if (m_refreshURL.isEmpty()) {
        Diagnostics::log(authComponent, QStringLiteral("Failed to get ID token: the deployment names no token address "
                                                   "or API key"));
        answer(std::nullopt);
        return;
    }
    // The refresh token is percent-encoded, so characters such as & or = in it cannot split the
    // form.
    const QByteArray form = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken);
    HostedPost::send(
        m_network, m_refreshURL, {{"Content-Type", "application/x-www-form-urlencoded"}},
        form, timeoutMs, this,
        [this, refreshToken, answer](const HostedPost::Reply &reply) {
            ServiceAnswer result = read(reply, m_apiKey);
            const QString idToken = result.object.value(QStringLiteral("id_token")).toString();
            const QString newRefreshToken = result.object.value(QStringLiteral("refresh_token")).toString();
            const std::optional<qint64> lifetime = seconds(result.object.value(QStringLiteral("expires_in")));
            // Unlike sign-up, this reply does not need to carry a refresh token; without one, the
            // token just sent stays in use.
            if (result.problem.isEmpty() && (idToken.isEmpty() || !lifetime))
                result.problem = QStringLiteral("the reply holds no token");
            if (!result.problem.isEmpty()) {
                // Below, a 400 counts as a refusal when its code starts with one of the listed
                // codes, so a code followed by extra text still matches.
                Diagnostics::log(authComponent, QStringLiteral("Failed to get ID token: ") + result.problem);
                // A refused or expired sign-in is dropped, so the next call signs up anew.
                if (result.status == 401
                    || (result.status == 400
                        && std::any_of(refusals.begin(), refusals.end(),
                                       [&](const QString &code) { return result.code.startsWith(code); }))) {
                    Diagnostics::log(authComponent, QStringLiteral("The stored sign-in was refused and is forgotten"));
                    m_users->forget();
                }
                // Other failures, such as a transport error or a 500, keep the stored token, so
                // the next call tries refreshing again.
                answer(std::nullopt);
                return;
            }
            // The refresh token is saved only when the service sent a different one, so an
            // unchanged token causes no store write.
            if (!newRefreshToken.isEmpty() && newRefreshToken != refreshToken)
                m_users->save(newRefreshToken);
            store(idToken, m_now().addSecs(*lifetime));
            answer(idToken);
        });
}
