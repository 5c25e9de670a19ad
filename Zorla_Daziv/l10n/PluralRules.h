#pragma once

#include <QString>
#include <QStringList>

// The plural category a whole number takes in a language (CLDR rules for
// integers, for the languages the program offers): "zero", "one", "two",
// "few", "many" or "other". A counted text's base key is its "other" form;
// "<key>.<category>" holds the others. A language not listed counts like
// English (one for 1); a negative count is "other".
namespace PluralRules {

QString category(const QString &languageCode, qint64 count);

// The categories besides "other" that whole numbers reach in a language, in
// the order zero, one, two, few, many: the forms its tables must hold.
QStringList categories(const QString &languageCode);

// Whether a category holds one number only (Arabic "two" is 2), so its text
// may write the number out instead of showing the count.
bool isSingleNumber(const QString &languageCode, const QString &category);

} // namespace PluralRules
