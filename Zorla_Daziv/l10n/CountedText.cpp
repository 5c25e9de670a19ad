/*
 * Picks the plural form of a counted template and fills it. The selected table is tried first,
 * then English, each using its own language's plural rules. The chosen text gets the count as its
 * first value, with the extra values after it.
 */
#include "l10n/CountedText.h"

#include "l10n/LocalizationTable.h"
#include "l10n/PluralRules.h"
#include "l10n/ReadingDirection.h"
#include "l10n/TextLookup.h"

namespace Localization {

QString resolveCount(const LocalizationTable *selected, const LocalizationTable *english, const QString &key, qint64 count)
{
    // A null table, or one without the base key, is skipped; a plural variant alone never makes a
    // table the source.
    for (const LocalizationTable *table : {selected, english}) {
        if (!table || !table->text(key))
            continue;
        // Each table's own language decides the form: Russian 21 reads ".one",
        // Japanese has no ".one" at all.
        const QString category = PluralRules::category(table->code(), count);
        // For "other" the base key is the form, so no ".other" key is read.
        if (category != QLatin1String("other")) {
            if (std::optional<QString> text = table->text(key + QLatin1Char('.') + category))
                return *text;
        }
        return *table->text(key);
    }
    return key;
}

} // namespace Localization

QString localizedCount(const QString &key, qint64 count, const QList<QVariant> &moreArgs)
{
    const std::shared_ptr<const LocalizationTable> selected = Localization::currentTable();
    const std::shared_ptr<const LocalizationTable> english = LocalizationTable::english();
    QList<QVariant> args{count};
    args.append(moreArgs);
    // Numbers are formatted with the selected table's locale, or English when no table is
    // installed.
    return ReadingDirection::filled(Localization::resolveCount(selected.get(), english.get(), key, count), args,
                                   selected ? selected->numberLocale() : QLocale(QLocale::English));
}
