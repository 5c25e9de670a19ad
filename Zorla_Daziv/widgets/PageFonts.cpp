#include "widgets/PageFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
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
    // What the fixed-width face lacks comes from the faces of the language
    // the program shows (LanguageFont), not from a fallback of the desktop's.
    QStringList families = font.families();
    for (const QString &family : QGuiApplication::font().families()) {
        if (!families.contains(family))
            families.append(family);
    }
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace PageFonts
