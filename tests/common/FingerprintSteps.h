#pragma once

#include <QRegularExpression>
#include <QString>

// The fingerprint's seven replacements written as regular expressions: the
// definition the hand-written scanner must agree with (tests) and the
// baseline it is measured against (benchmarks).
namespace FingerprintSteps {

struct Step {
    QRegularExpression pattern;
    QString replacement;
};

inline const Step (&all())[7]
{
    static const QRegularExpression::PatternOptions o = QRegularExpression::UseUnicodePropertiesOption;
    static const Step steps[7] = {
        {QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+"), o), QStringLiteral("*")},
        {QRegularExpression(
             QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"), o),
         QStringLiteral("*")},
        {QRegularExpression(QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}(:\\d+)?"), o), QStringLiteral("*")},
        {QRegularExpression(QStringLiteral("[a-zA-Z0-9.-]+:\\d{2,5}"), o), QStringLiteral("*")},
        {QRegularExpression(QStringLiteral("\\b\\d{4,}\\b"), o), QStringLiteral("*")},
        {QRegularExpression(QStringLiteral("\\[[0-9a-f]+:[0-9a-f]+\\]"), o), QStringLiteral("[*]")},
        {QRegularExpression(QStringLiteral("\\s+"), o), QStringLiteral(" ")},
    };
    return steps;
}

// Applies the seven replacements in order (without the length cut).
inline QString apply(QString text)
{
    for (const Step &step : all())
        text.replace(step.pattern, step.replacement);
    return text;
}

} // namespace FingerprintSteps
