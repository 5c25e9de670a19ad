#pragma once

#include <QString>

// Texts that leave the program's windows (a desktop notification) are laid
// out by someone else, who takes a paragraph's direction from its first
// strong letter: an Arabic sentence that begins with a service name ("api
// تعمل.") would be drawn left to right, its full stop before its first word.
namespace ReadingDirection {

// `text` begun in the direction of `languageCode`'s script: a right-to-left
// language's text starts with a right-to-left mark; other texts are returned
// as they are.
QString ledBy(const QString &languageCode, const QString &text);
// The same for the language of the chosen table.
QString led(const QString &text);

} // namespace ReadingDirection
