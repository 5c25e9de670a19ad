#include "support/HostedPost.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace HostedPost {

namespace {

// Qt puts the whole address into some of its error texts; the query may hold a key.
QString withoutQuery(QString text, const QUrl &url)
{
    if (!url.hasQuery())
        return text;
    for (const QString &query : {url.query(QUrl::FullyEncoded), url.query(QUrl::FullyDecoded)})
        if (!query.isEmpty())
            text.replace(query, QStringLiteral("…"));
    return text;
}

} // namespace

void send(QNetworkAccessManager *network, const QUrl &url, const Headers &headers, const QByteArray &body,
          int timeoutMs, QObject *context, std::function<void(const Reply &)> done)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network->post(request, body);
    reply->setParent(context); // gone with the asker, which aborts it
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
        if (received > maxReplyBytes && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, url, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        Reply answer;
        if (*tooLarge) {
            answer.transportError = QStringLiteral("the reply is larger than %1 bytes").arg(maxReplyBytes);
            done(answer);
            return;
        }
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (answer.status == 0) {
            answer.transportError = withoutQuery(reply->errorString(), url);
            done(answer);
            return;
        }
        answer.body = reply->readAll();
        done(answer);
    });
}

} // namespace HostedPost
