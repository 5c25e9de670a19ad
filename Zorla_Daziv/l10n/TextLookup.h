#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class LocalizationTable;

// Every user-visible text is a dotted key resolved in the selected language's
// table, then in the English table, else shown as the key itself. Texts with
// values are templates filled with the positional arguments (see TextTemplate
// for the placeholder forms). Callable from any thread.
QString localized(const QString &key, const QList<QVariant> &args = {});

namespace Localization {

// The table that lookups read first. It starts as the system's choice and is
// replaced by LanguageManager; the lock guards only this reference.
std::shared_ptr<const LocalizationTable> currentTable();
void installTable(std::shared_ptr<const LocalizationTable> table);
// How many tables were installed so far: a reader that keeps texts of the
// current table knows, without the lock, that they are still current.
quint64 tableInstalls();

// The lookup chain on explicit tables: selected, then English, then the key.
QString resolve(const LocalizationTable *selected, const LocalizationTable *english, const QString &key);

} // namespace Localization
