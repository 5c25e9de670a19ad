/*
 * Turns a bundled symbol name into a tinted pixmap. The name is resolved to an SVG resource, drawn
 * at device pixels into a transparent image, mirrored in right-to-left layouts when the symbol is
 * directional, and then recoloured. Results go into the shared pixmap cache, keyed by name,
 * device-pixel size, colour and mirroring, so repeated paints of the same glyph skip the SVG
 * rendering.
 */
#include "widgets/SymbolIcon.h"

#include "platform/Diagnostics.h"
#include "platform/SymbolNames.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QtMath>

namespace SymbolIcon {

namespace {

// Symbols that point along the reading direction: mirrored when the program
// is laid out right to left (a back chevron points right there).
bool pointsAlongText(const QString &symbol)
{
    static const QStringList directional{QStringLiteral("chevron.left"), QStringLiteral("chevron.right"),
                                         QStringLiteral("rectangle.righthalf.inset.filled.arrow.right")};
    return directional.contains(symbol);
}

} // namespace

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    const QString path = SymbolNames::resourcePath(symbol);
    if (path.isEmpty() || size <= 0) {
        Diagnostics::log(u"Symbols", QStringLiteral("No symbol named %1").arg(symbol));
        return {};
    }
    // Rounded up so a fractional ratio never gives too small an image: size 15 at ratio 1.5 is
    // 22.5, so 23 pixels.
    const int pixels = qCeil(size * devicePixelRatio);
    const bool mirrored = pointsAlongText(symbol) && QGuiApplication::layoutDirection() == Qt::RightToLeft;
    // The colour goes in as hex including alpha, so a dimmed tint never shares an entry with the
    // opaque one.
    const QString key = QStringLiteral("symbol:%1:%2:%3:%4").arg(symbol).arg(pixels).arg(color.rgba(), 8, 16).arg(int(mirrored));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        // The key holds device pixels, not the ratio, so two ratios that round to the same pixels
        // share one entry; the ratio is set on the copy that is returned.
        cached.setDevicePixelRatio(devicePixelRatio);
        return cached;
    }
    QSvgRenderer renderer(path);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (mirrored)
            painter.setTransform(QTransform(-1, 0, 0, 1, pixels, 0));
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // The SVGs are drawn in black; keep their shape, take the colour.
        painter.resetTransform();
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    QPixmapCache::insert(key, result);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(const QString &symbol, const QColor &color)
{
    QIcon result;
    // Three fixed sizes at ratio 1; an unknown symbol is logged once for each.
    for (const int size : {16, 24, 32})
        result.addPixmap(pixmap(symbol, size, color, 1.0));
    return result;
}

int glyphSize(int pixelSize)
{
    // A symbol is a quarter larger than the text's pixel size: 12 gives 15, and 13 gives 16 (16.25
    // rounded).
    return qRound(pixelSize * 1.25);
}

} // namespace SymbolIcon
