#pragma once

#include <QLocale>
#include <QString>

// Numbers and units as the chosen language writes them: its decimal sign and
// digit grouping (QLocale of the table's language, always with Western
// digits), and its unit words from the tables ("unit.seconds", ...). Every
// view that shows a measured or counted value goes through here, so no
// language is left with "1.5 KB" or "8ms".
namespace NumberTexts {

// The number conventions of a table's language ("de" → 1.234,5).
QLocale localeOf(const QString &tableCode);
// Those of the table installed now.
QLocale current();

// A whole number; `grouped` puts in the language's thousands separator.
QString integer(const QLocale &locale, qint64 value, bool grouped = true);
// A decimal number with the language's decimal sign; `format` and
// `precision` as QString::number.
QString decimal(const QLocale &locale, double value, char format = 'f', int precision = 1, bool grouped = false);

// Texts of the current language:
QString seconds(qint64 value);      // "30s", "30 s", "30秒"
QString milliseconds(qint64 value); // "8ms"
QString minutes(qint64 value);      // "5 min"
// How long something has run: "15m 3s" under an hour, "1h 5m" under 25 hours,
// else "2d 3h"; negative counts as 0.
QString duration(qint64 seconds);
// The same duration in whole minutes, for a text read aloud as it runs:
// "12 min" below an hour, then as duration() writes it. It changes once a
// minute at most, where duration() changes every second.
QString durationInMinutes(qint64 seconds);
// A size in bytes, in steps of 1024: "512 B", "1.5 KB", "2.0 MB".
QString bytes(qint64 value);
// How often something happened: "5x".
QString occurrences(qint64 count);

} // namespace NumberTexts
