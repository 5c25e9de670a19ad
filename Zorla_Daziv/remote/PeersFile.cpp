/*
 * Turns the peers file's contents into compact JSON and back. encode writes a fixed version 3 with
 * the favourites and the pinned ids in list order. decode parses the bytes, requires a top-level
 * object and lets JsonCodec::Reader collect the fields, so one bad field fails the whole file.
 */
#include "remote/PeersFile.h"

#include "state/JsonCodec.h"

#include <QJsonDocument>

namespace PeersFile {

QByteArray encode(const Contents &contents)
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), 3);
    o.insert(QStringLiteral("favorites"), JsonCodec::recordArray(contents.favorites));
    o.insert(QStringLiteral("pinnedIds"), JsonCodec::uuidArray(contents.pinnedIds));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Contents> decode(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    JsonCodec::Reader r(document.object());
    Contents contents;
    // The version is read only so that a value of the wrong type fails the decode; the number
    // itself is discarded and never compared.
    r.int64(QStringLiteral("version"));
    contents.favorites = r.records<RemotePeer>(QStringLiteral("favorites"), &RemotePeer::fromJson);
    contents.pinnedIds = r.optionalUuidList(QStringLiteral("pinnedIds")).value_or(QList<QUuid>());
    return r.result(std::move(contents), error);
}

} // namespace PeersFile
