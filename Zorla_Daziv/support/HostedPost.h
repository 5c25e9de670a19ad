#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QObject;

// One POST to a hosted service. Redirects are not followed (a 3xx is
// answered like any other status), so a token or key never travels to a
// host we did not name; the reply is capped in size and the transfer in
// time. `done` is called once, on the thread of `context`, unless that
// object is destroyed first, which also aborts the request.
namespace HostedPost {

struct Reply {
    int status = 0;          // 0 when no HTTP reply came
    QByteArray body;
    QString transportError;  // set when no HTTP reply came; never holds the address's query
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

constexpr qint64 maxReplyBytes = 1024 * 1024;

void send(QNetworkAccessManager *network, const QUrl &url, const Headers &headers, const QByteArray &body,
          int timeoutMs, QObject *context, std::function<void(const Reply &)> done);

} // namespace HostedPost
