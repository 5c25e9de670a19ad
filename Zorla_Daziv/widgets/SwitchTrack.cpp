/*
 * Draws a switch's track as a capsule, filled with the accent when checked or a faint primary
 * colour when not. A white knob sits inset from its edges, and while focused an accent ring
 * surrounds the track, spread out by the same inset.
 */
#include "widgets/SwitchTrack.h"

#include "widgets/InertControl.h"
#include "widgets/Palette.h"

#include <QAbstractButton>
#include <QPainter>

namespace SwitchTrack {

void paint(QPainter &painter, const QRectF &track, const Look &look, const QAbstractButton &button, bool mirrored)
{
    const QPalette &palette = button.palette();
    QColor off = SystemColors::primary(palette);
    off.setAlphaF(float(look.offAlpha));
    QColor on = SystemColors::accent(palette);
    // For a button that looks inert, these alphas replace the look's offAlpha and the accent's own
    // alpha.
    if (!InertControl::looksEnabled(&button)) {
        on.setAlphaF(0.4f);
        off.setAlphaF(0.1f);
    }
    const qreal radius = track.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(button.isChecked() ? on : off);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 2 * look.inset;
    // The knob sits right when checked or when mirrored, but not both, so a checked switch in a
    // right-to-left layout has its knob on the left.
    const qreal x = button.isChecked() != mirrored ? track.right() - knob - look.inset : track.left() + look.inset;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + look.inset, knob, knob));
    if (button.hasFocus()) {
        painter.setPen(QPen(SystemColors::accent(palette), 1.5));
        painter.setBrush(Qt::NoBrush);
        const qreal spread = look.inset;
        painter.drawRoundedRect(track.adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
    }
}

} // namespace SwitchTrack
