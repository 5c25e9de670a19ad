/*
 * Joins items with the current language's list separators, after setting each one apart by that
 * language's direction; English rules apply when no table is installed.
 */
#include "l10n/ListText.h"

#include "l10n/LocalizationTable.h"
#include "l10n/ReadingDirection.h"
#include "l10n/TextLookup.h"

QString localizedList(const QStringList &items)
{
    const std::shared_ptr<const LocalizationTable> table = Localization::currentTable();
    const QLocale language = table ? table->numberLocale() : QLocale(QLocale::English);
    QStringList setApart;
    setApart.reserve(items.size());
    for (const QString &item : items)
        setApart.append(ReadingDirection::setApart(item, language.textDirection()));
    return language.createSeparatedList(setApart);
}
