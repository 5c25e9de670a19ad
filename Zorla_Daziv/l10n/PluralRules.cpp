/*
 * Decides the plural category of a whole number in a given language. categoryOf holds every rule:
 * category() names its result, categories() samples 0 to 999 to collect the categories besides
 * other, and isSingleNumber() counts how many of those numbers take a given name.
 */
#include "l10n/PluralRules.h"

#include <initializer_list>

namespace PluralRules {

namespace {

// Order matters: categories() indexes an array by these values, lists them in this order, and uses
// other as the array size, so other is never listed.
enum class Category { zero, one, two, few, many, other };

const char *name(Category category)
{
    switch (category) {
    case Category::zero:
        return "zero";
    case Category::one:
        return "one";
    case Category::two:
        return "two";
    case Category::few:
        return "few";
    case Category::many:
        return "many";
    case Category::other:
        return "other";
    }
    // Reached only for a value outside the six enumerators.
    return "other";
}

// Exact match of the already lowercased primary subtag against each code.
bool among(const QString &language, std::initializer_list<const char *> codes)
{
    for (const char *code : codes) {
        if (language == QLatin1String(code))
            return true;
    }
    return false;
}

Category categoryOf(const QString &languageCode, qint64 n)
{
    if (n < 0)
        return Category::other;
    // Only the part before the first hyphen counts, lowercased: "zh-Hans" reads as "zh", "PT-br"
    // as "pt".
    const QString lang = languageCode.section(QLatin1Char('-'), 0, 0).toLower();
    const qint64 m10 = n % 10;
    const qint64 m100 = n % 100;
    // Endings 12 to 14 keep 12, 112 or 213 out of few in the Slavic rules below.
    const bool teen = m100 >= 12 && m100 <= 14;
    if (among(lang, {"ja", "ko", "zh", "th", "vi", "id", "ms"}))
        return Category::other;
    if (among(lang, {"fr", "pt", "hi"}))
        return n <= 1 ? Category::one : Category::other;
    if (lang == QLatin1String("ar")) {
        // 0, 1 and 2 are zero, one and two; 103 is few and 111 many; 100 and 102 are other, since
        // their last two digits are below 3.
        if (n <= 2)
            return n == 0 ? Category::zero : n == 1 ? Category::one : Category::two;
        if (m100 >= 3 && m100 <= 10)
            return Category::few;
        return m100 >= 11 ? Category::many : Category::other;
    }
    if (lang == QLatin1String("he"))
        return n == 1 ? Category::one : n == 2 ? Category::two : Category::other;
    if (among(lang, {"ru", "uk"})) {
        // 21 is one, 11 many, 22 few, 12 many, 25 many.
        if (m10 == 1 && m100 != 11)
            return Category::one;
        return m10 >= 2 && m10 <= 4 && !teen ? Category::few : Category::many;
    }
    if (lang == QLatin1String("pl")) {
        if (n == 1)
            return Category::one;
        return m10 >= 2 && m10 <= 4 && !teen ? Category::few : Category::many;
    }
    if (among(lang, {"cs", "sk"}))
        return n == 1 ? Category::one : n >= 2 && n <= 4 ? Category::few : Category::other;
    if (lang == QLatin1String("hr")) {
        if (m10 == 1 && m100 != 11)
            return Category::one;
        return m10 >= 2 && m10 <= 4 && !teen ? Category::few : Category::other;
    }
    if (lang == QLatin1String("lt")) {
        // Last two digits 11 to 19 are other; 21 is one, 22 few, 10 other.
        if (m100 >= 11 && m100 <= 19)
            return Category::other;
        return m10 == 1 ? Category::one : m10 >= 2 ? Category::few : Category::other;
    }
    if (lang == QLatin1String("lv")) {
        // Zero covers every multiple of ten and the endings 11 to 19 (0, 10, 15, 110); 21 is one.
        if (m10 == 0 || (m100 >= 11 && m100 <= 19))
            return Category::zero;
        return m10 == 1 ? Category::one : Category::other;
    }
    if (lang == QLatin1String("sl")) {
        if (m100 == 1)
            return Category::one;
        if (m100 == 2)
            return Category::two;
        return m100 == 3 || m100 == 4 ? Category::few : Category::other;
    }
    if (lang == QLatin1String("ro")) {
        if (n == 1)
            return Category::one;
        // 0, 2 and 101 are few; 120 is other.
        return n == 0 || (m100 >= 1 && m100 <= 19) ? Category::few : Category::other;
    }
    if (lang == QLatin1String("ga")) {
        if (n == 1 || n == 2)
            return n == 1 ? Category::one : Category::two;
        if (n >= 3 && n <= 6)
            return Category::few;
        return n >= 7 && n <= 10 ? Category::many : Category::other;
    }
    if (lang == QLatin1String("mt")) {
        if (n == 1 || n == 2)
            return n == 1 ? Category::one : Category::two;
        if (n == 0 || (m100 >= 3 && m100 <= 10))
            return Category::few;
        return m100 >= 11 && m100 <= 19 ? Category::many : Category::other;
    }
    // en de nl sv da nb no fi et el bg hu tr es it ca, and any other.
    return n == 1 ? Category::one : Category::other;
}

// Every rule repeats within the first thousand numbers.
constexpr qint64 sampleEnd = 1000;

} // namespace

QString category(const QString &languageCode, qint64 count)
{
    return QLatin1String(name(categoryOf(languageCode, count)));
}

QStringList categories(const QString &languageCode)
{
    // One flag per category below other, set by any number up to 999 that reaches it. Russian
    // gives one, few, many; English only one.
    bool reached[int(Category::other)] = {};
    for (qint64 n = 0; n < sampleEnd; ++n) {
        const Category c = categoryOf(languageCode, n);
        if (c != Category::other)
            reached[int(c)] = true;
    }
    QStringList list;
    for (int c = 0; c < int(Category::other); ++c) {
        if (reached[c])
            list.append(QLatin1String(name(Category(c))));
    }
    return list;
}

bool isSingleNumber(const QString &languageCode, const QString &category)
{
    int numbers = 0;
    // Stops at the second match, so true means exactly one number below 1000 takes the category.
    // Arabic two (only 2) is single, while Russian one (1, 21, ...) is not. A name no rule returns
    // matches nothing and gives false.
    for (qint64 n = 0; n < sampleEnd && numbers < 2; ++n) {
        if (PluralRules::category(languageCode, n) == category)
            ++numbers;
    }
    return numbers == 1;
}

} // namespace PluralRules
