#pragma once

#include "state/OverallState.h"

#include <QIcon>
#include <QImage>
#include <QList>

// The status item's icon. A tray shows no text beside an icon, so the mixed
// state's "◐" is painted into the icon as a corner badge. Trays cannot tint
// a template image, and the panel's shade is not the program's appearance:
// a dark glyph is drawn for a light appearance and a light glyph for a dark
// one, each with a halo of the other shade, so it reads on any panel.
namespace StatusIconRenderer {

// The pixel sizes trays ask for.
const QList<int> &sizes();

// One frame at one size; `opacity` is 1 or the pulse's dim frame.
QImage render(OverallState state, bool dark, qreal opacity, int size);

// Every size of one frame.
QIcon icon(OverallState state, bool dark, qreal opacity);

} // namespace StatusIconRenderer
