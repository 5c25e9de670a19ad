#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "remote/TestKeyring.h"
#include "support/AnonymousUserStore.h"
#include "support/Deployment.h"
#include "support/FakeBackend.h"
#include "support/FirebaseAuthManager.h"

#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>

namespace {

const QByteArray signUpPath = "/v1/accounts:signUp";
const QByteArray refreshPath = "/v1/token";

} // namespace

// The anonymous user's refresh token across restarts of the program: kept
// in the Secret Service (a real keyring on a private bus), in memory when the
// service is gone, and never in a file of ours.
class TestAnonymousUser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void signInSurvivesARestartUntilRefused();
    void withoutSecretServiceTheSessionKeepsIt();

private:
    // The program's parts as a fresh start makes them.
    void restart();
    std::optional<QString> token();
    bool anyFileHolds(const QByteArray &secret) const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestKeyring> m_keyring;
    std::unique_ptr<FakeBackend> m_backend;
    QNetworkAccessManager m_network;
    QDateTime m_now;
    Deployment m_deployment;
    std::unique_ptr<AnonymousUserStore> m_users;
    std::unique_ptr<FirebaseAuthManager> m_auth;
};

void TestAnonymousUser::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_keyring = std::make_unique<TestKeyring>(m_env->path("bus"));
    if (!m_keyring->why().isEmpty())
        QFAIL(qPrintable(m_keyring->why()));
    m_backend = std::make_unique<FakeBackend>();
    m_now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    m_deployment = Deployment();
    m_deployment.apiKey = QStringLiteral("test-key");
    m_deployment.authBaseURL = QUrl(m_backend->url(QString()));
    m_deployment.tokenBaseURL = QUrl(m_backend->url(QString()));
    m_backend->setReply(signUpPath, {200, R"({"idToken":"id-token-ONE","refreshToken":"refresh-ONE","expiresIn":"3600"})", {}});
    m_backend->setReply(refreshPath, {200, R"({"id_token":"id-token-TWO","refresh_token":"refresh-ONE","expires_in":"3600"})", {}});
}

void TestAnonymousUser::cleanup()
{
    m_auth.reset();
    m_users.reset();
    m_backend.reset();
    m_keyring.reset();
    m_env.reset();
}

void TestAnonymousUser::restart()
{
    m_auth.reset();
    m_users.reset(); // waits for the keyring calls in flight
    m_users = std::make_unique<AnonymousUserStore>();
    m_auth = std::make_unique<FirebaseAuthManager>(&m_network, m_deployment, m_users.get(), [this] { return m_now; });
}

std::optional<QString> TestAnonymousUser::token()
{
    QObject context;
    std::optional<std::optional<QString>> answer;
    m_auth->getIDToken(&context, [&](const std::optional<QString> &t) { answer = t; });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000))
        return QStringLiteral("no answer");
    return *answer;
}

bool TestAnonymousUser::anyFileHolds(const QByteArray &secret) const
{
    QDirIterator files(m_env->root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            return true;
    }
    return false;
}

void TestAnonymousUser::signInSurvivesARestartUntilRefused()
{
    restart();
    QCOMPARE(token(), QStringLiteral("id-token-ONE"));
    QCOMPARE(m_backend->count(signUpPath), 1);

    restart();
    QCOMPARE(token(), QStringLiteral("id-token-TWO"));
    QCOMPARE(m_backend->count(signUpPath), 1);
    QCOMPARE(m_backend->requests().last().body, QByteArray("grant_type=refresh_token&refresh_token=refresh-ONE"));
    QVERIFY(!anyFileHolds("refresh-ONE"));

    // Refused: the stored user is removed, so the next start signs up anew.
    m_now = m_now.addSecs(3600);
    m_backend->setReply(refreshPath, {400, R"({"error":{"code":400,"message":"TOKEN_EXPIRED"}})", {}});
    QCOMPARE(token(), std::nullopt);
    restart();
    QCOMPARE(token(), QStringLiteral("id-token-ONE"));
    QCOMPARE(m_backend->count(signUpPath), 2);
    QCOMPARE(m_backend->count(refreshPath), 2);
}

void TestAnonymousUser::withoutSecretServiceTheSessionKeepsIt()
{
    m_keyring->stop();
    restart();
    QCOMPARE(token(), QStringLiteral("id-token-ONE"));
    m_now = m_now.addSecs(3600);
    QCOMPARE(token(), QStringLiteral("id-token-TWO")); // refreshed: the session still knows the user
    QCOMPARE(m_backend->count(signUpPath), 1);
    QVERIFY(!anyFileHolds("refresh-ONE"));

    // Nothing outlives the session.
    restart();
    QCOMPARE(token(), QStringLiteral("id-token-ONE"));
    QCOMPARE(m_backend->count(signUpPath), 2);
}

ZORLA_TEST(TestAnonymousUser)
#include "tst_AnonymousUser.moc"
