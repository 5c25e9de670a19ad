#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Draws a bundled symbol (see platform/SymbolNames.h) in one colour.
namespace SymbolIcon {

// The symbol filling a square of `size` logical pixels, tinted with `color`,
// for a device pixel ratio. A null pixmap for an unknown symbol.
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio);

// A menu or button icon: the symbol in `color` at the usual small sizes.
QIcon icon(const QString &symbol, const QColor &color);

// The square a symbol takes beside text of `pixelSize`, as a font's glyph would.
int glyphSize(int pixelSize);

} // namespace SymbolIcon
