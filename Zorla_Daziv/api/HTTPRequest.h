#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One parsed request of the local HTTP API.
struct HTTPRequest {
    QString method;                   // first word of the request line, as received
    QString path;                     // target before the first "?", as sent (escapes kept), slashes not doubled
    QString version;                  // third word of the request line ("HTTP/1.1"); empty when there is none
    QMap<QString, QString> query;     // decoded pairs of the query string
    QMap<QString, QString> headers;   // names lower-case, values trimmed
    QByteArray body;

    // Parses a complete request (header block and body); nothing when malformed.
    static std::optional<HTTPRequest> parse(const QByteArray &text);
    static QMap<QString, QString> parseQuery(const QString &text);
    // Nothing when a "%" lacks two hexadecimal digits or the bytes are not UTF-8.
    static std::optional<QString> percentDecoded(const QString &text);
    // Every run of "/" made one, so the access guard and the routers read
    // the same pieces ("/v1/remote//session" is "/v1/remote/session").
    static QString normalisedPath(const QString &path);
    // The path's pieces between its slashes, each decoded on its own: an
    // encoded "/" ("%2F") stays within its piece. A piece that is not valid
    // percent-encoding stays as written.
    static QStringList pathPieces(const QString &path);
};
