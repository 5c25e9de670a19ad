#include "widgets/PageFonts.h"

#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"
#include "widgets/LanguageFont.h"

#include <QFontDatabase>
#include <QFontInfo>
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
    // The desktop names its fixed-width font by an alias ("monospace"). An
    // alias followed by real families is passed over for the characters the
    // next one has, so every character would come from there; and for those
    // it lacks, the alias would pick a face for the desktop's locale. So the
    // face it stands for goes first, and the alias not at all.
    QStringList families{QFontInfo(font).family()};
    const auto append = [&families](const QStringList &more) {
        for (const QString &family : more) {
            if (!families.contains(family))
                families.append(family);
        }
    };
    // What the fixed-width face lacks comes from a fixed-width face made for
    // the language the program shows, in half or whole cells rather than
    // proportional widths, then from the language's own faces
    // (LanguageFont), not from a fallback of the desktop's. Qt keeps one
    // fallback engine per first face, size and script for the whole run, so
    // after a switch between two CJK languages the Han characters of these
    // fonts keep the first one's forms until the program starts again.
    append(LanguageFont::monoFamiliesFor(Localization::currentTable()->code()));
    append(QGuiApplication::font().families());
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace PageFonts
