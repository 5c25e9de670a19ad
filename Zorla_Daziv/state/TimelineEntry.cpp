#include "state/TimelineEntry.h"

QString TimelineEntry::timeText(const QDateTime &time)
{
    // Fixed pattern, not the locale's format: rows line up whatever the language.
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}
