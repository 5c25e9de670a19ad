/*
 * Runs one capped GET. The constructor starts the request and an overall deadline timer.
 * readAvailable counts every arriving piece against the cap and passes pieces of a 200 answer to
 * the sink. finish checks the status and drains what is left. Every ending goes through cancel,
 * which detaches and aborts the reply, so `done` is taken and called at most once, whether by
 * finish or by fail.
 */
#include "support/CappedFetch.h"

#include "support/Deployment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

constexpr int transferTimeoutMs = 60 * 1000;

} // namespace

CappedFetch::CappedFetch(QNetworkAccessManager *network, const QUrl &url, qint64 maxBytes,
                         std::chrono::milliseconds timeLimit, Sink sink, Done done, QObject *parent)
    : QObject(parent), m_maxBytes(maxBytes), m_sink(std::move(sink)), m_done(std::move(done))
{
    m_deadline.setSingleShot(true);
    // The message shows the limit in seconds; for example, 1500 ms reads "no complete answer
    // within 1.5 s".
    connect(&m_deadline, &QTimer::timeout, this, [this, timeLimit] {
        fail(QStringLiteral("no complete answer within %1 s").arg(QString::number(double(timeLimit.count()) / 1000.0)));
    });
    m_deadline.start(timeLimit);
    QNetworkRequest request(url);
    // With this policy Qt waits at each redirect until redirectAllowed is emitted. A refused
    // target goes through fail, which aborts the reply instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // This only ends a transfer that stalls for a minute with no bytes moving; the deadline timer
    // bounds the whole fetch.
    request.setTransferTimeout(transferTimeoutMs);
    m_reply = network->get(request);
    m_reply->setReadBufferSize(readBufferBytes);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        if (Deployment::isAcceptedAddress(target))
            Q_EMIT m_reply->redirectAllowed();
        else
            fail(QStringLiteral("redirect refused to ") + target.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    });
    connect(m_reply, &QIODevice::readyRead, this, &CappedFetch::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &CappedFetch::finish);
}

CappedFetch::~CappedFetch()
{
    cancel();
}

void CappedFetch::cancel()
{
    m_done = nullptr;
    m_deadline.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // Disconnecting before abort keeps the finished signal that abort raises from reaching
        // finish for a reply already given up.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void CappedFetch::readAvailable()
{
    if (!m_reply)
        return;
    // The body of a refusal is counted against the cap too, then dropped.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray piece = m_reply->readAll();
    m_received += piece.size();
    if (m_received > m_maxBytes) {
        fail(QStringLiteral("more than %1 bytes").arg(m_maxBytes));
        return;
    }
    if (status == 200 && !piece.isEmpty() && !m_sink(piece))
        fail(QStringLiteral("the data could not be kept"));
}

void CappedFetch::finish()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A real HTTP code other than 200 is reported as, for example, "HTTP 404". Status 0 means no
    // HTTP answer came, and is left to the errorString below.
    if (status != 0 && status != 200) {
        fail(QStringLiteral("HTTP %1").arg(status));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError || status != 200) {
        fail(m_reply->errorString());
        return;
    }
    // Bytes still buffered at the end are counted and handed on here. If that fails, fail has
    // already cleared m_reply.
    readAvailable();
    if (!m_reply)
        return;
    // Taken before cancel, because cancel clears m_done.
    Done done = std::move(m_done);
    cancel();
    if (done)
        done(QString());
}

void CappedFetch::fail(const QString &reason)
{
    Done done = std::move(m_done);
    cancel();
    if (done)
        done(reason);
}
