/*
 * Wraps text in Unicode left-to-right isolate marks: a single text, each value of a template, or
 * each $NAME inside a sentence.
 */
#include "l10n/LeftToRightText.h"

#include <QRegularExpression>

namespace LeftToRight {

namespace {
constexpr QChar isolateStart(0x2066); // LEFT-TO-RIGHT ISOLATE
constexpr QChar isolateEnd(0x2069);   // POP DIRECTIONAL ISOLATE
} // namespace

QString isolated(const QString &text)
{
    // Empty text stays empty, so no invisible marks are added around nothing.
    if (text.isEmpty())
        return text;
    return isolateStart + text + isolateEnd;
}

QList<QVariant> isolatedValues(const QStringList &texts)
{
    QList<QVariant> values;
    values.reserve(texts.size());
    for (const QString &text : texts)
        values.append(isolated(text));
    return values;
}

QString variablesIsolated(const QString &sentence)
{
    static const QRegularExpression variable(QStringLiteral("(\\$[A-Za-z_][A-Za-z0-9_]*)"));
    QString result = sentence;
    // "\\1" puts each matched name back between the marks, so in "set $PORT now" only "$PORT" is
    // enclosed.
    result.replace(variable, isolateStart + QStringLiteral("\\1") + isolateEnd);
    return result;
}

} // namespace LeftToRight
