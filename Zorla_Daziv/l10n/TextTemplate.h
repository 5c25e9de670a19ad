#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

// Templates of the language tables, printf-style with positional values:
//   "%1$@" or "%1$s"        the first value as text
//   "%2$lld" or "%2$d"      the second value as a whole number
//   "%3$.1f"                the third value as a decimal number
//   "%1$'lld", "%'.1f"      grouped in thousands ("12,345")
//   "%@", "%lld", ...       the next value in order
//   "%1"                    the first value as text (short form)
//   "%%"                    a percent sign
// A placeholder whose value is missing stays as written, so a short argument
// list shows up in the text instead of crashing; surplus values are ignored.
// A text looked up without values is returned as written, "%%" included.
// Numbers take the decimal sign and grouping of `numbers` (Western digits);
// a whole number without the "'" flag is written plainly, as ports and
// process ids must be.
class TextTemplate
{
public:
    static QString fill(const QString &text, const QList<QVariant> &args, const QLocale &numbers = QLocale::c());

    // The placeholders of a text as sorted "index:kind" entries (kind is
    // "text", "integer" or "decimal"), for checking translations against English.
    static QStringList placeholders(const QString &text);
};
