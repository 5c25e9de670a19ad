#include "l10n/ReadingDirection.h"

#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"

#include <QLocale>

namespace ReadingDirection {

namespace {
constexpr QChar rightToLeftMark(0x200F);
} // namespace

QString ledBy(const QString &languageCode, const QString &text)
{
    if (text.isEmpty() || text.startsWith(rightToLeftMark))
        return text;
    if (QLocale(languageCode).textDirection() != Qt::RightToLeft)
        return text;
    return rightToLeftMark + text;
}

QString led(const QString &text)
{
    const std::shared_ptr<const LocalizationTable> table = Localization::currentTable();
    return table ? ledBy(table->code(), text) : text;
}

} // namespace ReadingDirection
