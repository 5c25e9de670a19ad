#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

// Text drawn black on white, so that its strokes are told from the
// background by their grey alone.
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

inline QFont font(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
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
