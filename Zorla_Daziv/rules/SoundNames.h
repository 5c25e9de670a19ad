#pragma once

#include <QString>

#include <optional>

// Rules store sound names of another desktop ("Glass", "Basso", …); each has
// a freedesktop sound-theme name standing for it here.
namespace SoundNames {

std::optional<QString> themeName(const QString &storedName);

} // namespace SoundNames
