#include "popover/StatusIconRenderer.h"

#include <QPainter>
#include <QSvgRenderer>

namespace StatusIconRenderer {

namespace {

QString glyphPath(bool dark)
{
    return dark ? QStringLiteral(":/icons/status-item-light-glyph.svg") : QStringLiteral(":/icons/status-item-dark-glyph.svg");
}

QColor glyphColor(bool dark)
{
    return dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x2b, 0x2b, 0x2b);
}

// "◐": a ring with its left half filled, in the bottom-right corner, with a
// clear margin cut out of the glyph so it reads at 16 px.
void paintMixedBadge(QPainter &painter, int size, const QColor &color)
{
    const qreal diameter = size * 0.5;
    const QRectF badge(size - diameter, size - diameter, diameter, diameter);
    const qreal margin = qMax(1.0, size / 16.0);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(badge.adjusted(-margin, -margin, margin, margin));
    painter.restore();

    const qreal stroke = qMax(1.0, size / 14.0);
    const QRectF ring = badge.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(color, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPie(ring, 90 * 16, 180 * 16); // the left half
}

// One pixel up to 24 px, more on the larger sizes.
int haloWidth(int size)
{
    return qMax(1, size / 20);
}

} // namespace

const QList<int> &sizes()
{
    static const QList<int> list{16, 22, 24, 32, 48};
    return list;
}

QImage render(OverallState state, bool dark, qreal opacity, int size)
{
    // The glyph and its badge first, inset by the halo's width.
    const int halo = haloWidth(size);
    const int inner = size - 2 * halo;
    QImage glyphLayer(size, size, QImage::Format_ARGB32_Premultiplied);
    glyphLayer.fill(Qt::transparent);
    {
        QPainter painter(&glyphLayer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(halo, halo);
        QSvgRenderer glyph(glyphPath(dark));
        const bool badge = state == OverallState::mixed;
        // With a badge the glyph moves up and left a little to leave it room.
        const qreal glyphSize = badge ? inner * 0.86 : inner;
        glyph.render(&painter, QRectF(0, 0, glyphSize, glyphSize));
        if (badge)
            paintMixedBadge(painter, inner, glyphColor(dark));
    }

    // The halo: the glyph's shape widened, in the other shade, so the icon
    // reads on a panel of either shade whatever the program's appearance.
    QImage shape = glyphLayer;
    {
        QPainter painter(&shape);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shape.rect(), glyphColor(!dark));
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int dy = -halo; dy <= halo; ++dy) {
        for (int dx = -halo; dx <= halo; ++dx) {
            if (dx * dx + dy * dy <= halo * halo + 1)
                painter.drawImage(dx, dy, shape);
        }
    }
    painter.drawImage(0, 0, glyphLayer);
    if (opacity < 1.0) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(image.rect(), QColor(0, 0, 0, qRound(255 * opacity)));
    }
    painter.end();
    return image;
}

QIcon icon(OverallState state, bool dark, qreal opacity)
{
    QIcon result;
    for (const int size : sizes())
        result.addPixmap(QPixmap::fromImage(render(state, dark, opacity, size)));
    return result;
}

} // namespace StatusIconRenderer
