#pragma once

#include <QString>

// What runs on the remote Mac to change its display mode: two scripts for
// its Swift interpreter (read from standard input) and a shell command that
// quits moving-wallpaper applications. Texts only.
namespace RemoteDisplayScripts {

// Picks the one-to-one mode 1280–2200 wide at 50 Hz or more nearest to
// `width` (first listed on a tie), applies it for this login session, puts a
// plain desktop picture up and prints
// "res=WxH framebuffer=PWxPH wallpaper=true|false".
QString displayMode(int width);
// Applies the mode with the largest pixel area at 50 Hz or more and prints
// "restored=WxH framebuffer=PWxPH".
QString nativeMode();
// Five lines: four quits that may fail, then "true".
QString wallpaperCommand();

} // namespace RemoteDisplayScripts
