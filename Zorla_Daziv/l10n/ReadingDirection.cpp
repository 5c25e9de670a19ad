#include "l10n/ReadingDirection.h"

#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"
#include "l10n/TextTemplate.h"

#include <QLocale>

#include <optional>

namespace ReadingDirection {

namespace {

constexpr QChar leftToRightMark(0x200E);
constexpr QChar rightToLeftMark(0x200F);
constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar rightToLeftIsolate(0x2067);
constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popDirectionalIsolate(0x2069);

enum class Isolates { skipped, read };

// The direction of `c` when it is a strong letter; counts in `isolates` the
// isolates it opens and closes.
std::optional<Qt::LayoutDirection> letterOf(QChar c, int &isolates)
{
    // Most letters of log lines and names are ASCII, whose only strong
    // letters are the Latin ones: no look-up in the character tables.
    if (c.unicode() < 0x80) {
        if (char16_t(char16_t(c.unicode() | 0x20) - u'a') < 26)
            return Qt::LeftToRight;
        return std::nullopt;
    }
    switch (c.direction()) {
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
        ++isolates;
        return std::nullopt;
    case QChar::DirPDI:
        isolates = std::max(0, isolates - 1);
        return std::nullopt;
    case QChar::DirL:
        return Qt::LeftToRight;
    case QChar::DirR:
    case QChar::DirAL:
        return Qt::RightToLeft;
    default:
        return std::nullopt;
    }
}

// Whether every code unit of `text` lies below the first right-to-left
// script (U+0590): then none of its letters is right to left, and none of
// them opens an isolate. True of nearly every log line. The units are joined
// without a branch each, in a form the compiler makes vector code of; the
// join is at least the largest of them (and may be larger: then false).
bool belowRightToLeftScripts(QStringView text)
{
    const char16_t *units = text.utf16();
    char16_t all = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        all |= units[i];
    return all < 0x0590;
}

// The direction of a text's first strong letter, outside the isolates it
// holds or among them.
std::optional<Qt::LayoutDirection> firstLetter(QStringView text, Isolates isolated)
{
    int isolates = 0;
    for (const QChar c : text) {
        const std::optional<Qt::LayoutDirection> letter = letterOf(c, isolates);
        if (letter && (isolates == 0 || isolated == Isolates::read))
            return letter;
    }
    return std::nullopt;
}

} // namespace

QString ledBy(const QString &languageCode, const QString &text)
{
    if (text.isEmpty())
        return text;
    if (QLocale(languageCode).textDirection() == Qt::RightToLeft)
        return text.startsWith(rightToLeftMark) ? text : rightToLeftMark + text;
    // A text that begins with a left-to-right mark has that as its first letter.
    return firstLetterDirection(text) == Qt::RightToLeft ? leftToRightMark + text : text;
}

QString led(const QString &text)
{
    const std::shared_ptr<const LocalizationTable> table = Localization::currentTable();
    return table ? ledBy(table->code(), text) : text;
}

Qt::LayoutDirection paragraphDirection(QStringView text)
{
    return firstLetter(text, Isolates::skipped).value_or(Qt::LayoutDirectionAuto);
}

Qt::LayoutDirection firstLetterDirection(QStringView text)
{
    return firstLetter(text, Isolates::read).value_or(Qt::LayoutDirectionAuto);
}

QString setApart(const QString &value, Qt::LayoutDirection sentence)
{
    const QChar start = isolateOpening(value, sentence);
    return start.isNull() ? value : start + value + popDirectionalIsolate;
}

QChar isolateOpening(QStringView value, Qt::LayoutDirection sentence)
{
    return isolateOpening(value, sentence, belowRightToLeftScripts(value));
}

bool withoutRightToLeft(QStringView text)
{
    return belowRightToLeftScripts(text);
}

QChar isolateOpening(QStringView value, Qt::LayoutDirection sentence, bool valueWithoutRightToLeft)
{
    // Read only as far as it takes: a log line's preview goes through here,
    // for every line the rules see. Most have no letter that could be right
    // to left: in a left-to-right sentence they stay as they are, in another
    // one they are isolated as soon as they have a letter at all.
    if (valueWithoutRightToLeft) {
        if (sentence == Qt::LeftToRight)
            return {};
        return firstLetter(value, Isolates::read) ? firstStrongIsolate : QChar();
    }
    std::optional<Qt::LayoutDirection> first;
    int isolates = 0;
    for (const QChar c : value) {
        const std::optional<Qt::LayoutDirection> letter = letterOf(c, isolates);
        if (!letter || isolates > 0)
            continue;
        if (!first) {
            if (*letter == sentence)
                return {};
            first = letter;
        } else if (*letter == sentence) {
            return sentence == Qt::RightToLeft ? rightToLeftIsolate : leftToRightIsolate;
        }
    }
    return first ? firstStrongIsolate : QChar();
}

QChar closingIsolate()
{
    return popDirectionalIsolate;
}

QList<QVariant> valuesSetApart(const QList<QVariant> &values, Qt::LayoutDirection sentence)
{
    QList<QVariant> result = values;
    for (QVariant &value : result) {
        if (value.typeId() == QMetaType::QString)
            value = setApart(value.toString(), sentence);
    }
    return result;
}

QString filled(const QString &text, const QList<QVariant> &values, const QLocale &language)
{
    return TextTemplate::fill(text, valuesSetApart(values, language.textDirection()), language);
}

} // namespace ReadingDirection
