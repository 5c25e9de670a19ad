#include "l10n/ReadingDirection.h"

#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"
#include "l10n/TextTemplate.h"

#include <QLocale>

#include <optional>

namespace ReadingDirection {

namespace {

constexpr QChar rightToLeftMark(0x200F);
constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar rightToLeftIsolate(0x2067);
constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popDirectionalIsolate(0x2069);

// The strong letters of a text outside the isolates it holds, as a layout
// engine sees them.
struct Letters {
    std::optional<Qt::LayoutDirection> first;
    bool leftToRight = false;
    bool rightToLeft = false;
};

Letters lettersOf(QStringView text)
{
    Letters found;
    int isolates = 0;
    for (const QChar c : text) {
        std::optional<Qt::LayoutDirection> letter;
        switch (c.direction()) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            ++isolates;
            break;
        case QChar::DirPDI:
            isolates = std::max(0, isolates - 1);
            break;
        case QChar::DirL:
            letter = Qt::LeftToRight;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            letter = Qt::RightToLeft;
            break;
        default:
            break;
        }
        if (!letter || isolates > 0)
            continue;
        (*letter == Qt::LeftToRight ? found.leftToRight : found.rightToLeft) = true;
        if (!found.first)
            found.first = letter;
    }
    return found;
}

} // namespace

QString ledBy(const QString &languageCode, const QString &text)
{
    if (text.isEmpty() || text.startsWith(rightToLeftMark))
        return text;
    if (QLocale(languageCode).textDirection() != Qt::RightToLeft)
        return text;
    return rightToLeftMark + text;
}

QString led(const QString &text)
{
    const std::shared_ptr<const LocalizationTable> table = Localization::currentTable();
    return table ? ledBy(table->code(), text) : text;
}

Qt::LayoutDirection paragraphDirection(QStringView text)
{
    return lettersOf(text).first.value_or(Qt::LayoutDirectionAuto);
}

QString setApart(const QString &value, Qt::LayoutDirection sentence)
{
    const Letters letters = lettersOf(value);
    if (!letters.first || *letters.first == sentence)
        return value;
    const bool sentenceLettersToo = sentence == Qt::RightToLeft ? letters.rightToLeft : letters.leftToRight;
    const QChar start = !sentenceLettersToo                 ? firstStrongIsolate
                        : sentence == Qt::RightToLeft ? rightToLeftIsolate
                                                      : leftToRightIsolate;
    return start + value + popDirectionalIsolate;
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
