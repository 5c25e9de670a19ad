#pragma once

#include <QRectF>

class QAbstractButton;
class QPainter;

// The one way an on/off switch is drawn (SwitchToggle, MiniSwitch): a
// rounded track, in the accent colour when on and a faint primary when off,
// both paler while disabled; a white knob, at the end of the reading
// direction when on; an accent ring around the track while it has the focus.
namespace SwitchTrack {

struct Look {
    qreal inset;    // between the track's edge and the knob; also how far the focus ring stands out
    qreal offAlpha; // the opacity of the primary colour on an off track
};

// Draws `button`'s state in `track` (already placed for the reading
// direction); `mirrored` puts "on" at the left.
void paint(QPainter &painter, const QRectF &track, const Look &look, const QAbstractButton &button, bool mirrored = false);

} // namespace SwitchTrack
