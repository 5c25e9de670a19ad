/*
 * Fills printf-style templates. fill() copies the text up to each '%' and turns "%%" into one '%'.
 * It parses a placeholder into its position, kind, precision and grouping, then writes the
 * matching value. A placeholder without a value stays as written, and a '%' that starts no
 * placeholder stays a plain '%'. placeholders() runs the same parser to list each position and
 * kind once. Both share a `sequential` counter that numbers only the placeholders written without
 * an explicit position.
 */
#include "l10n/TextTemplate.h"

#include "l10n/NumberTexts.h"

#include <QSet>

#include <algorithm>

namespace {

enum class Kind { Text, Integer, Decimal };

struct Placeholder {
    qsizetype length = 0; // characters taken from the text, '%' included
    int index = 0;        // 1-based value position
    Kind kind = Kind::Text;
    // -1 means none was given; decimals then get six digits.
    int precision = -1;
    // The conversion letter; the short form "%1" records '@'.
    QChar conversion;
    bool grouped = false; // the "'" flag: thousands grouped
};

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads the placeholder at text[start] == '%'. `sequential` counts the
// placeholders without an explicit position. Returns false for a lone '%'.
bool parse(const QString &text, qsizetype start, int &sequential, Placeholder &out)
{
    qsizetype i = start + 1;
    const qsizetype n = text.size();
    qsizetype digitsEnd = i;
    while (digitsEnd < n && isDigit(text.at(digitsEnd)))
        ++digitsEnd;
    int index = 0;
    // Digits right after '%' are a position: "%2$d" goes on past the '$', while "%12 items" is the
    // short form with index 12 and length 3. A zero, or more digits than an int holds, make the
    // '%' a lone one.
    if (digitsEnd > i) {
        bool ok = false;
        index = text.mid(i, digitsEnd - i).toInt(&ok);
        if (!ok || index <= 0)
            return false;
        if (digitsEnd >= n || text.at(digitsEnd) != QLatin1Char('$')) {
            out = {digitsEnd - start, index, Kind::Text, -1, QLatin1Char('@')};
            return true;
        }
        i = digitsEnd + 1;
    }
    bool grouped = false;
    if (i < n && text.at(i) == QLatin1Char('\'')) {
        grouped = true;
        ++i;
    }
    int precision = -1;
    // A '.' needs at least one digit after it, so "%.f" is a lone '%'.
    if (i < n && text.at(i) == QLatin1Char('.')) {
        qsizetype p = i + 1;
        while (p < n && isDigit(text.at(p)))
            ++p;
        if (p == i + 1)
            return false;
        precision = text.mid(i + 1, p - i - 1).toInt();
        i = p;
    }
    // Length modifiers are skipped: "%lld" ends on 'd'.
    while (i < n && QStringLiteral("hlqzjtL").contains(text.at(i)))
        ++i;
    if (i >= n)
        return false;
    const QChar c = text.at(i);
    Kind kind;
    if (c == QLatin1Char('@') || c == QLatin1Char('s'))
        kind = Kind::Text;
    else if (c == QLatin1Char('d') || c == QLatin1Char('i') || c == QLatin1Char('u'))
        kind = Kind::Integer;
    else if (c == QLatin1Char('f') || c == QLatin1Char('F') || c == QLatin1Char('g') || c == QLatin1Char('e'))
        kind = Kind::Decimal;
    else
        return false;
    // Only placeholders without a position advance the count: "%2$@ %@" gives indexes 2 and 1.
    if (index == 0)
        index = ++sequential;
    // The length runs from '%' through the conversion letter: "%1$.1f" takes 6 characters.
    out = {i + 1 - start, index, kind, precision, c, grouped};
    return true;
}

// A value that does not convert to the placeholder's number kind is written as text.
QString render(const Placeholder &p, const QVariant &value, const QLocale &numbers)
{
    switch (p.kind) {
    case Kind::Text:
        return value.toString();
    case Kind::Integer: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // Without the flag a number is written as is: ports, process ids and
        // exit statuses are never grouped.
        if (!ok)
            return value.toString();
        return p.grouped ? NumberTexts::integer(numbers, number) : QString::number(number);
    }
    case Kind::Decimal: {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok)
            return value.toString();
        // 'F' is written as 'f'.
        const char format = p.conversion == QLatin1Char('e') ? 'e' : p.conversion == QLatin1Char('g') ? 'g' : 'f';
        return NumberTexts::decimal(numbers, number, format, p.precision < 0 ? 6 : p.precision, p.grouped);
    }
    }
    return value.toString();
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::Integer:
        return QStringLiteral("integer");
    case Kind::Decimal:
        return QStringLiteral("decimal");
    }
    return {};
}

} // namespace

QString TextTemplate::fill(const QString &text, const QList<QVariant> &args, const QLocale &numbers)
{
    QString result;
    // Room for the text plus about 16 characters per value; this estimate only saves
    // reallocations.
    result.reserve(text.size() + 16 * args.size());
    int sequential = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype percent = text.indexOf(QLatin1Char('%'), i);
        if (percent < 0) {
            result.append(QStringView(text).mid(i));
            break;
        }
        result.append(QStringView(text).mid(i, percent - i));
        if (percent + 1 < text.size() && text.at(percent + 1) == QLatin1Char('%')) {
            result.append(QLatin1Char('%'));
            i = percent + 2;
            continue;
        }
        Placeholder p;
        // A failed parse writes the '%' and resumes right after it, so what followed is copied as
        // text.
        if (!parse(text, percent, sequential, p)) {
            result.append(QLatin1Char('%'));
            i = percent + 1;
            continue;
        }
        // parse() gives indexes of at least 1; "%3$@" with two values stays as "%3$@".
        if (p.index <= args.size())
            result.append(render(p, args.at(p.index - 1), numbers));
        else
            result.append(QStringView(text).mid(percent, p.length));
        i = percent + p.length;
    }
    return result;
}

QStringList TextTemplate::placeholders(const QString &text)
{
    // A set, so a value used twice is listed once; sorting is by string, so "10:text" comes before
    // "2:text".
    QSet<QString> found;
    int sequential = 0;
    qsizetype i = 0;
    while ((i = text.indexOf(QLatin1Char('%'), i)) >= 0) {
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
            i += 2;
            continue;
        }
        Placeholder p;
        if (parse(text, i, sequential, p)) {
            found.insert(QString::number(p.index) + QLatin1Char(':') + kindName(p.kind));
            i += p.length;
        } else {
            // A lone '%' is stepped over by itself.
            ++i;
        }
    }
    QStringList list(found.begin(), found.end());
    std::sort(list.begin(), list.end());
    return list;
}
