#include "popover/logs/StatsFormat.h"

namespace StatsFormat {

QString count(qint64 value)
{
    if (value < 10000)
        return QString::number(value);
    return QString::asprintf("%.1fk", double(value) / 1000.0);
}

double share(qint64 count, qint64 total)
{
    return total >= 1 ? double(count) / double(total) : 0.0;
}

QString percent(double share)
{
    return QString::asprintf("%.0f%%", share * 100.0);
}

QString rate(double perSecond)
{
    return QString::asprintf("%.1f/s", perSecond);
}

} // namespace StatsFormat
