#pragma once

#include <QList>
#include <QString>

// The user's choice of appearance, stored by its raw text.
enum class AppearanceMode { system, light, dark };

namespace AppearanceModes {

// In picker order.
const QList<AppearanceMode> &allCases();
QString rawValue(AppearanceMode mode);
// Anything that is not one of the three raw values reads as system.
AppearanceMode fromRawValue(const QString &raw);
// The picker's label in the selected language.
QString displayName(AppearanceMode mode);

} // namespace AppearanceModes
