#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Templates of the language tables, printf-style with positional values:
//   "%1$@" or "%1$s"        the first value as text
//   "%2$lld" or "%2$d"      the second value as a whole number
//   "%3$.1f"                the third value as a decimal number
//   "%@", "%lld", ...       the next value in order
//   "%1"                    the first value as text (short form)
//   "%%"                    a percent sign
// A placeholder whose value is missing stays as written, so a short argument
// list shows up in the text instead of crashing; surplus values are ignored.
// A text looked up without values is returned as written, "%%" included.
class TextTemplate
{
public:
    static QString fill(const QString &text, const QList<QVariant> &args);

    // The placeholders of a text as sorted "index:kind" entries (kind is
    // "text", "integer" or "decimal"), for checking translations against English.
    static QStringList placeholders(const QString &text);
};
