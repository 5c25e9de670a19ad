/*
 * Holds an anonymous refresh token for the session and, when asked to, mirrors it in the
 * platform's Secret Service through SecretStore. The in-memory copy in Shared, guarded by its
 * mutex, always answers first. The service is read once, lazily, on the first load. A
 * single-thread pool runs the service calls in the order they were asked, so a search, store or
 * clear never overtakes an earlier one. load reports back on the thread of a QObject context via a
 * queued call, and it reports nothing if that object is gone. save and forget change memory at
 * once and write to the service in the background.
 */
#include "support/AnonymousUserStore.h"

#include "platform/Diagnostics.h"
#include "platform/SecretStore.h"

#include <QMutex>
#include <QPointer>

namespace {

// Component name under which Diagnostics logs this store's failures.
constexpr char16_t userStoreComponent[] = u"Auth";
const QString service = QStringLiteral("com.zorlaquib.ZorlaDaziv.Support");
const QString account = QStringLiteral("anonymous");

const SecretStore::Schema &schema()
{
    // The schema, its attributes and their values are the same for search, store and clear, so
    // they all address one item.
    static const SecretStore::Schema s{service, {QStringLiteral("service"), QStringLiteral("account")}};
    return s;
}

SecretStore::Attributes attributes()
{
    return {{QStringLiteral("service"), service}, {QStringLiteral("account"), account}};
}

} // namespace

// The session's copy, which answers once the service has been read and
// stands in for the service when there is none.
struct AnonymousUserStore::Shared {
    // Without the service, known starts true, so load answers from memory at once and never
    // searches.
    explicit Shared(bool secretService) : useSecretService(secretService), known(!secretService) {}

    const bool useSecretService;
    QMutex mutex;
    bool known;
    std::optional<QString> token;
};

AnonymousUserStore::AnonymousUserStore(bool useSecretService)
    : m_shared(std::make_shared<Shared>(useSecretService))
{
    m_worker.setMaxThreadCount(1); // calls keep their order
    // A worker thread left idle for 30000 ms is released, so an idle store keeps no thread.
    m_worker.setExpiryTimeout(30000);
}

AnonymousUserStore::~AnonymousUserStore()
{
    // Lets queued store and clear calls finish before the pool goes away with the object.
    m_worker.waitForDone();
}

void AnonymousUserStore::load(QObject *context, std::function<void(std::optional<QString>)> done)
{
    QPointer<QObject> guard(context);
    // The guard is tested twice: once before posting and once when the call runs, because the
    // context can be deleted in between.
    auto answer = [guard, done](std::optional<QString> token) {
        if (!guard)
            return;
        // Queued even when the token is already known, so done is never called from inside load.
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, done, token] {
                if (guard)
                    done(token);
            },
            Qt::QueuedConnection);
    };
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->known) {
            answer(m_shared->token);
            return;
        }
    }
    // The task holds its own shared_ptr to Shared, so the state it writes is owned by the task as
    // well as by the store.
    m_worker.start([shared = m_shared, answer] {
        QString error;
        const std::optional<QList<SecretStore::Item>> items = SecretStore::search(schema(), attributes(), &error);
        // A failed search still marks the token as known below, so the service is not searched
        // again this session.
        if (!items)
            Diagnostics::log(userStoreComponent, QStringLiteral("Secret Service not usable, the sign-in is kept for this session only: ") + error);
        QMutexLocker lock(&shared->mutex);
        // A save or forget made meanwhile is newer than what the service held.
        if (!shared->known) {
            shared->known = true;
            // The first match's secret is decoded as UTF-8, and an empty result leaves no token.
            if (items && !items->isEmpty() && items->first().secret)
                shared->token = QString::fromUtf8(*items->first().secret);
        }
        const std::optional<QString> token = shared->token;
        // Unlocked before answering, so posting the reply does not hold the mutex.
        lock.unlock();
        answer(token);
    });
}

void AnonymousUserStore::save(const QString &refreshToken)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->known = true;
        // Memory is set before the background write, so a load right after sees the new token even
        // while the write is still pending.
        m_shared->token = refreshToken;
    }
    if (!m_shared->useSecretService)
        return;
    // Runs after any earlier search on the single worker thread, so that search cannot overwrite
    // this token in the service.
    m_worker.start([refreshToken] {
        QString error;
        if (!SecretStore::store(schema(), attributes(), QStringLiteral("Zorla Varuv support sign-in"),
                                refreshToken.toUtf8(), &error))
            Diagnostics::log(userStoreComponent, QStringLiteral("The sign-in is kept for this session only: ") + error);
    });
}

void AnonymousUserStore::forget()
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->known = true;
        // Cleared in memory first, as in save, so later loads answer with no token whatever the
        // service still holds.
        m_shared->token.reset();
    }
    if (!m_shared->useSecretService)
        return;
    m_worker.start([] {
        QString error;
        if (!SecretStore::clear(schema(), attributes(), &error))
            Diagnostics::log(userStoreComponent, QStringLiteral("The stored sign-in could not be removed: ") + error);
    });
}
