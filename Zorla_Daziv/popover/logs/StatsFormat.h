#pragma once

#include <QString>

// How the statistics panel writes its figures, in the chosen language's
// form (decimal sign, unit words).
namespace StatsFormat {

// Up to 9999 the plain digits; from 10000 on thousands with one decimal
// and a "k" (12345 → "12.3k", German "12,3k").
QString count(qint64 value);
// count / total, or 0 without a total.
double share(qint64 count, qint64 total);
// A share as a whole percentage ("42%", French "42 %").
QString percent(double share);
// Lines per second with one decimal ("3.5/s").
QString rate(double perSecond);

} // namespace StatsFormat
