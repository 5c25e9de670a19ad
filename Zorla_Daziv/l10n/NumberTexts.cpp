/*
 * Turns numbers and unit counts into the current language's text. Plain numbers are formatted by a
 * copy of a QLocale with grouping switched on or off, then mapped back to Western digits and ASCII
 * separators. Unit texts are looked up by key in the current table through localized() and
 * localizedCount(), with the number passed in as a value.
 */
#include "l10n/NumberTexts.h"

#include "l10n/CountedText.h"
#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"

#include <algorithm>

namespace NumberTexts {

namespace {

// A language whose own digits are not Western (Arabic) writes Western digits
// with "," and ".", as its Latin-digit form does; so the program's numbers
// read alike next to ports and log text, which are always Western.
QString westernDigits(const QLocale &locale, QString text)
{
    // A locale that already writes '0' is left alone, and so is one whose zero digit takes two
    // UTF-16 units; only a single-unit zero lets each digit be mapped by subtracting one code
    // unit.
    const QString zero = locale.zeroDigit();
    if (zero == QLatin1String("0") || zero.size() != 1)
        return text;
    const QString group = locale.groupSeparator();
    const QString point = locale.decimalPoint();
    QString out;
    out.reserve(text.size());
    const char16_t first = zero.at(0).unicode();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Digits are taken as contiguous from the zero, so the unit zero+7 becomes '7'. Separators
        // are matched as whole strings, and the index then skips the rest of their units.
        if (c >= first && c <= first + 9)
            out.append(QChar(u'0' + (c - first)));
        else if (text.mid(i, group.size()) == group && !group.isEmpty()) {
            out.append(QLatin1Char(','));
            i += group.size() - 1;
        } else if (text.mid(i, point.size()) == point && !point.isEmpty()) {
            out.append(QLatin1Char('.'));
            i += point.size() - 1;
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

// Takes the locale by value so the caller's copy keeps its options. setNumberOptions replaces the
// whole option set, so any other number option the locale carried is dropped here.
QLocale withGrouping(QLocale locale, bool grouped)
{
    locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

QLocale localeOf(const QString &tableCode)
{
    // Table codes are BCP 47 tags ("zh-Hans"); QLocale picks the usual region.
    // A table keeps its own (LocalizationTable::numberLocale).
    return QLocale(tableCode);
}

QLocale current()
{
    const std::shared_ptr<const LocalizationTable> table = Localization::currentTable();
    // With no table installed, numbers follow English conventions.
    return table ? table->numberLocale() : QLocale(QLocale::English);
}

QString integer(const QLocale &locale, qint64 value, bool grouped)
{
    return westernDigits(locale, withGrouping(locale, grouped).toString(value));
}

QString decimal(const QLocale &locale, double value, char format, int precision, bool grouped)
{
    return westernDigits(locale, withGrouping(locale, grouped).toString(value, format, precision));
}

QString seconds(qint64 value)
{
    return localized(QStringLiteral("unit.seconds"), {value});
}

QString milliseconds(qint64 value)
{
    return localized(QStringLiteral("unit.milliseconds"), {value});
}

QString minutes(qint64 value)
{
    return localized(QStringLiteral("unit.minutes"), {value});
}

QString duration(qint64 seconds)
{
    // Negative input counts as 0. 903 s gives 15 and 3; 3900 s gives 1 and 5; 183600 s is 51
    // hours, so 2 days and 3 hours.
    const qint64 t = std::max<qint64>(0, seconds);
    if (t < 3600)
        return localized(QStringLiteral("unit.durationMinutesSeconds"), {t / 60, t % 60});
    if (t < 90000)
        return localized(QStringLiteral("unit.durationHoursMinutes"), {t / 3600, (t % 3600) / 60});
    return localized(QStringLiteral("unit.durationDaysHours"), {(t / 3600) / 24, (t / 3600) % 24});
}

QString durationInMinutes(qint64 seconds)
{
    const qint64 t = std::max<qint64>(0, seconds);
    // 754 s gives 12 minutes; from an hour on, duration() gets the already clamped value.
    return t < 3600 ? localized(QStringLiteral("unit.minutes"), {t / 60}) : duration(t);
}

QString bytes(qint64 value)
{
    // Negative sizes also land here and are shown as bytes. 1536 passes 1.5 to the kilobyte text,
    // and 3145728 passes 3.0 to the megabyte one.
    if (value < 1024)
        return localized(QStringLiteral("unit.bytes"), {value});
    if (value < 1024 * 1024)
        return localized(QStringLiteral("unit.kilobytes"), {double(value) / 1024.0});
    return localized(QStringLiteral("unit.megabytes"), {double(value) / (1024.0 * 1024.0)});
}

QString occurrences(qint64 count)
{
    // The count goes to localizedCount instead of a value list, unlike the unit texts above.
    return localizedCount(QStringLiteral("unit.occurrences"), count);
}

} // namespace NumberTexts
