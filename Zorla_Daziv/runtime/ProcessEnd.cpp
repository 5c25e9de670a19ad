#include "runtime/ProcessEnd.h"

#include "l10n/TextLookup.h"

#include <cstring>

std::optional<qint32> ProcessEnd::exitCode() const
{
    switch (kind) {
    case Kind::exited:
        return number;
    case Kind::signalled:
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
    case Kind::signalled: {
        // "SIGSEGV"; a number the C library has no name for stays a number.
        const char *abbreviation = ::sigabbrev_np(number);
        const QString name = abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation)
                                          : QString::number(number);
        return localized(QStringLiteral("processEnd.signalled"), {QVariant::fromValue<qint64>(number), name});
    }
    case Kind::unknown:
        break;
    }
    return localized(QStringLiteral("processEnd.unknown"));
}
