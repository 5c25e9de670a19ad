#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Named event sounds of the freedesktop sound theme, found as files so that
// whether a sound exists is known without a sound server.
namespace SoundTheme {

// The file of a sound of the "freedesktop" theme ("sounds/freedesktop/stereo/
// <name>.oga|.ogg|.wav" under the XDG data folders), or nothing.
std::optional<QString> findFile(const QString &soundName);

// Plays the file with paplay, else canberra-gtk-play, without waiting; with
// neither present nothing is heard. The player ends when `context` goes.
void play(const QString &file, QObject *context);

} // namespace SoundTheme
