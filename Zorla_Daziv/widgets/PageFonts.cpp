#include "widgets/PageFonts.h"

#include <QFontDatabase>
#include <QWidget>

namespace PageFonts {

QFont sized(const QWidget *widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget ? widget->font() : QFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont mono(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace PageFonts
