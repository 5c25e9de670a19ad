/*
 * Turns a recorded end into a shell-style code and into localized words, choosing the text key by
 * kind and passing the number, plus the signal's name when signalled.
 */
#include "runtime/ProcessEnd.h"

#include "l10n/TextLookup.h"

#include <cstring>

QString ProcessEnd::signalName(int number)
{
    // Gives the name without its "SIG" prefix, or null for a number it has no name for: 11 becomes
    // "SIGSEGV", an unnamed number stays its digits.
    const char *abbreviation = ::sigabbrev_np(number);
    return abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(number);
}

std::optional<qint32> ProcessEnd::exitCode() const
{
    switch (kind) {
    case Kind::exited:
        return number;
    case Kind::signalled:
        // Signal 9 gives 137, as a shell shows it.
        return 128 + number;
    case Kind::unknown:
        break;
    }
    return std::nullopt;
}

QString ProcessEnd::description() const
{
    switch (kind) {
    case Kind::exited:
        return localized(QStringLiteral("processEnd.exited"), {QVariant::fromValue<qint64>(number)});
    case Kind::signalled:
        return localized(QStringLiteral("processEnd.signalled"), {QVariant::fromValue<qint64>(number), signalName(number)});
    case Kind::unknown:
        break;
    }
    // Reached for the unknown kind, with no number passed, since nothing about the status is
    // known.
    return localized(QStringLiteral("processEnd.unknown"));
}

QString ProcessEnd::sentence() const
{
    switch (kind) {
    case Kind::exited:
        return localized(QStringLiteral("processEnd.sentence.exited"), {QVariant::fromValue<qint64>(number)});
    case Kind::signalled:
        return localized(QStringLiteral("processEnd.sentence.signalled"),
                         {QVariant::fromValue<qint64>(number), signalName(number)});
    case Kind::unknown:
        break;
    }
    return localized(QStringLiteral("processEnd.sentence.unknown"));
}

