#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

// One release in the update feed: RSS 2.0 whose items carry, in the namespace
// "urn:zorla-varuv:updates", `version` (the build number), `shortVersionString`
// (the version shown) and `releaseNotesLink`, and an enclosure with url,
// length, type and `edSignature` (Ed25519 over the file's bytes, base64).
struct UpdateItem {
    QString version;
    QString shortVersionString;
    QUrl releaseNotesLink;
    QUrl fileUrl;
    qint64 length = 0;
    QString type;
    QByteArray signature; // raw 64 bytes
};
Q_DECLARE_METATYPE(UpdateItem)

namespace UpdateFeed {

inline constexpr qint64 maxFeedSize = 1024 * 1024;
// No release of this program comes near it: a package declared larger is
// refused before anything is fetched.
inline constexpr qint64 maxPackageSize = 512LL * 1024 * 1024;

// The feed's usable items, in feed order; none when it is not well-formed
// XML. An item without a numeric version, an accepted file address, a
// positive length or a 64-byte signature is left out; `itemsInFeed`, when
// given, gets the number of items the feed holds, left out ones included.
std::optional<QList<UpdateItem>> parse(const QByteArray &xml, qsizetype *itemsInFeed = nullptr);

// Dot-separated numbers compared part by part, a missing part counting as 0:
// negative, zero or positive like a three-way comparison. A part that is not
// a number makes the version unusable (nullopt).
std::optional<int> compareVersions(const QString &a, const QString &b);

// The newest item whose version is above `currentBuild` and is not
// `skippedVersion`; none when there is no such item.
std::optional<UpdateItem> newestOffer(const QList<UpdateItem> &items, const QString &currentBuild,
                                      const QString &skippedVersion);

} // namespace UpdateFeed
