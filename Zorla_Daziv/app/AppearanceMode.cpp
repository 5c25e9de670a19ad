/*
 * Maps AppearanceMode to and from its stored raw text, and to a localized label. fromRawValue
 * tries each case's raw text in turn, so rawValue is the only table.
 */
#include "app/AppearanceMode.h"

#include "l10n/TextLookup.h"

namespace AppearanceModes {

const QList<AppearanceMode> &allCases()
{
    static const QList<AppearanceMode> cases{AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark};
    return cases;
}

// Any value outside the switch also falls through to "system".
QString rawValue(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::light: return QStringLiteral("light");
    case AppearanceMode::dark: return QStringLiteral("dark");
    case AppearanceMode::system: break;
    }
    return QStringLiteral("system");
}

AppearanceMode fromRawValue(const QString &raw)
{
    // An empty or unmatched string matches no case and reads as system.
    for (const AppearanceMode mode : allCases()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return AppearanceMode::system;
}

QString displayName(AppearanceMode mode)
{
    // The key is the raw value appended, e.g. "settings.theme.dark".
    return localized(QStringLiteral("settings.theme.") + rawValue(mode));
}

} // namespace AppearanceModes
