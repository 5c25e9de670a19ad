#pragma once

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QString>
#include <QWidget>

// Text drawn black on white in a face the tests load themselves, so that its
// strokes are told from the background by their grey alone.
namespace BlackOnWhite {

// A frame for the widgets under test, white, in `direction`.
inline void makeFrame(QWidget &frame, Qt::LayoutDirection direction = Qt::LeftToRight)
{
    frame.setAutoFillBackground(true);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, Qt::white);
    frame.setPalette(palette);
    frame.setLayoutDirection(direction);
}

// The family of the face the tests draw with, loaded from its file: DejaVu
// Sans (fonts-dejavu-core, which scripts/setup.sh installs) has Latin, Hebrew
// and Arabic letters and its own digits. Empty when it could not be loaded.
inline QString family()
{
    static const QString loaded = QFontDatabase::applicationFontFamilies(
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))).value(0);
    return loaded;
}

// That face alone, with no other face filling in for it: two drawings of a
// text compare the same whichever fonts the machine has for its scripts.
inline QFont font(int pixelSize)
{
    QFont font(family());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

inline QColor black(const QWidget *)
{
    return Qt::black;
}

inline bool isInk(QRgb pixel)
{
    return qGray(pixel) < 128;
}

} // namespace BlackOnWhite
