#pragma once

#include "l10n/LeftToRightText.h"

#include <QString>

class QFontMetrics;
class QPainter;
class QWidget;

// What the user must read exactly as written — commands, paths, addresses,
// patterns, log lines — stays left to right in every language, and is cut at
// its own end (its right) where it does not fit. Laid out as part of a
// right-to-left line, such text would have its slashes, brackets, dots and
// dashes moved to the other side.
namespace LeftToRight {

// The texts made one left-to-right piece (`isolated`, `variablesIsolated`)
// are in l10n/LeftToRightText.h, for code without widgets too.

// `text` on one line, cut at its right end to fit `width`, then isolated.
QString elided(const QString &text, const QFontMetrics &metrics, int width);
// A widget that shows only such text (a field, a block of code, a list of
// log lines): laid out and aligned left to right, whatever the language.
void keep(QWidget *widget);
// A painter that draws only such text: lays each text out left to right.
// (A widget's painter follows the application's direction, not the widget's.)
void keep(QPainter *painter);

} // namespace LeftToRight
