/*
 * Turns counts, shares and rates into localized text: counts go through the number formatter or a
 * thousands unit, the rest through unit texts that receive the scaled value.
 */
#include "popover/logs/StatsFormat.h"

#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"

namespace StatsFormat {

QString count(qint64 value)
{
    if (value < 10000)
        return NumberTexts::integer(NumberTexts::current(), value, false);
    return localized(QStringLiteral("unit.thousands"), {double(value) / 1000.0});
}

double share(qint64 count, qint64 total)
{
    // A zero or negative total gives 0 and is never divided by.
    return total >= 1 ? double(count) / double(total) : 0.0;
}

QString percent(double share)
{
    return localized(QStringLiteral("unit.percent"), {share * 100.0});
}

QString rate(double perSecond)
{
    return localized(QStringLiteral("unit.perSecond"), {perSecond});
}

} // namespace StatsFormat
