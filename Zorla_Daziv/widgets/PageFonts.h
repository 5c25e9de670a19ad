#pragma once

#include <QFont>

class QWidget;

// The fonts of the popover pages, in logical pixels.
namespace PageFonts {

// The widget's own font at a pixel size and weight.
QFont sized(const QWidget *widget, int pixelSize, QFont::Weight weight = QFont::Normal);
// The system's fixed-width font at a pixel size and weight.
QFont mono(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace PageFonts
