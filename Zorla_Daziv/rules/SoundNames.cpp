/*
 * Looks a rule's stored sound name up in a fixed table, built once on the first call, and returns
 * the sound-theme name standing for it. A name missing from the table yields an empty optional,
 * which the caller must handle.
 */
#include "rules/SoundNames.h"

#include <QHash>

namespace SoundNames {

std::optional<QString> themeName(const QString &storedName)
{
    // Keys are matched exactly and with case, so "glass" or " Glass" finds nothing.
    static const QHash<QString, QString> names = {
        {QStringLiteral("Basso"), QStringLiteral("dialog-error")},
        {QStringLiteral("Blow"), QStringLiteral("window-attention")},
        {QStringLiteral("Bottle"), QStringLiteral("message")},
        {QStringLiteral("Frog"), QStringLiteral("window-question")},
        {QStringLiteral("Funk"), QStringLiteral("suspend-error")},
        {QStringLiteral("Glass"), QStringLiteral("complete")},
        {QStringLiteral("Hero"), QStringLiteral("service-login")},
        {QStringLiteral("Morse"), QStringLiteral("phone-outgoing-busy")},
        {QStringLiteral("Ping"), QStringLiteral("message-new-instant")},
        {QStringLiteral("Pop"), QStringLiteral("device-added")},
        {QStringLiteral("Purr"), QStringLiteral("dialog-information")},
        {QStringLiteral("Sosumi"), QStringLiteral("dialog-warning")},
        {QStringLiteral("Submarine"), QStringLiteral("alarm-clock-elapsed")},
        {QStringLiteral("Tink"), QStringLiteral("bell")},
    };
    // One hash lookup: a hit returns the table's QString, a miss returns nullopt.
    const auto it = names.constFind(storedName);
    return it == names.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

} // namespace SoundNames
