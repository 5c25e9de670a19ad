#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class LocalizationTable;

// A template about `count` things: `count` is its first value. The table that
// holds `key` reads "<key>.<category>" for the plural category of `count` in
// its language ("%lld line" for English 1, ".few" for Russian 3; see
// PluralRules) where it has that form, else `key` itself (the "other" form).
QString localizedCount(const QString &key, qint64 count, const QList<QVariant> &moreArgs = {});

namespace Localization {

// The lookup chain of localizedCount on explicit tables: selected, then
// English, then the key.
QString resolveCount(const LocalizationTable *selected, const LocalizationTable *english, const QString &key, qint64 count);

} // namespace Localization
