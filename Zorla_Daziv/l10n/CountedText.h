#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class LocalizationTable;

// A template about `count` things: `count` is its first value, and a count of
// one reads "<key>.one" ("%lld line") where the table that holds `key` has it.
// A language whose table has the key but no ".one" form keeps its own text.
QString localizedCount(const QString &key, qint64 count, const QList<QVariant> &moreArgs = {});

namespace Localization {

// The lookup chain of localizedCount on explicit tables: selected, then
// English, then the key.
QString resolveCount(const LocalizationTable *selected, const LocalizationTable *english, const QString &key, qint64 count);

} // namespace Localization
