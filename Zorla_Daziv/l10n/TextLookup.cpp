/*
 * Keeps the table that lookups read first in one process-wide slot, guarded by a mutex and counted
 * on each install, and resolves a key through that table, then the English table, then the key
 * itself. localized() takes both table references, resolves the key, and fills the result with its
 * values in the selected table's number locale.
 */
#include "l10n/TextLookup.h"

#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/ReadingDirection.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

struct CurrentTable {
    QMutex lock;
    std::shared_ptr<const LocalizationTable> table;
    std::atomic<quint64> installs{0};
};

// Made once, thread-safely; the first reader installs the system's choice.
CurrentTable &current()
{
    static CurrentTable state{{}, LanguageManager::bundle(QStringLiteral("system")), {}};
    return state;
}

} // namespace

namespace Localization {

std::shared_ptr<const LocalizationTable> currentTable()
{
    CurrentTable &state = current();
    QMutexLocker locker(&state.lock);
    return state.table;
}

void installTable(std::shared_ptr<const LocalizationTable> table)
{
    CurrentTable &state = current();
    QMutexLocker locker(&state.lock);
    state.table = std::move(table);
    // Raised after the reference is replaced, so a changed count tells a reader that keeps texts
    // that they may be out of date.
    state.installs.fetch_add(1, std::memory_order_release);
}

quint64 tableInstalls()
{
    return current().installs.load(std::memory_order_acquire);
}

QString resolve(const LocalizationTable *selected, const LocalizationTable *english, const QString &key)
{
    if (selected) {
        if (std::optional<QString> text = selected->text(key))
            return *text;
    }
    if (english) {
        if (std::optional<QString> text = english->text(key))
            return *text;
    }
    // Reached when neither table has the key or both are null; the key itself is then shown.
    return key;
}

} // namespace Localization

QString localized(const QString &key, const QList<QVariant> &args)
{
    // Only the reference is read under the lock; tables never change once made.
    const std::shared_ptr<const LocalizationTable> selected = Localization::currentTable();
    const std::shared_ptr<const LocalizationTable> english = LocalizationTable::english();
    const QString text = Localization::resolve(selected.get(), english.get(), key);
    if (args.isEmpty())
        return text;
    // Without a selected table, numbers follow the English locale.
    return ReadingDirection::filled(text, args, selected ? selected->numberLocale() : QLocale(QLocale::English));
}
