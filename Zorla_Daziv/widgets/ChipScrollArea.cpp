/*
 * A borderless row that scrolls only sideways, with hidden scroll bars, and paints fades over its
 * edges. The horizontal scroll bar is the shared state. Wheel turns move it, its changes repaint
 * the overlay, and moreBefore and moreAfter read it to pick the edges that fade.
 */
#include "widgets/ChipScrollArea.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr int fadeWidth = 24;

// Drawn over the chips: the row's background fading in at each edge that
// has more chips beyond it.
class EdgeFades : public QWidget
{
public:
    explicit EdgeFades(ChipScrollArea *area)
        : QWidget(area)
        , m_area(area)
    {
        // The overlay lies over the chips, so it lets clicks and focus through to them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor solid = palette().color(QPalette::Window);
        QColor clear = solid;
        clear.setAlpha(0);
        const auto fade = [&](int from, int to) {
            QLinearGradient gradient(from, 0, to, 0);
            gradient.setColorAt(0, solid);
            gradient.setColorAt(1, clear);
            // Both fades fill a fadeWidth strip from the smaller x, and the gradient's direction
            // picks the solid side. Width 300: the right strip spans 276 to 300.
            painter.fillRect(QRect(std::min(from, to), 0, fadeWidth, height()), gradient);
        };
        if (m_area->moreBefore())
            fade(0, fadeWidth);
        if (m_area->moreAfter())
            fade(width(), width() - fadeWidth);
    }

private:
    ChipScrollArea *m_area;
};

} // namespace

ChipScrollArea::ChipScrollArea(QWidget *parent)
    : QScrollArea(parent)
    , m_fades(new EdgeFades(this))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_fades, qOverload<>(&QWidget::update));
    // A range change (chips added, row resized) can change which edges fade.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, m_fades, qOverload<>(&QWidget::update));
}

bool ChipScrollArea::moreBefore() const
{
    return horizontalScrollBar()->value() > horizontalScrollBar()->minimum();
}

bool ChipScrollArea::moreAfter() const
{
    return horizontalScrollBar()->value() < horizontalScrollBar()->maximum();
}

void ChipScrollArea::wheelEvent(QWheelEvent *event)
{
    // A mouse wheel gives no pixel delta; one notch of 120 becomes 60 pixels.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
    // Sideways first; a vertical turn scrolls sideways too, as the row only scrolls that way.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar *bar = horizontalScrollBar();
    // Ignoring passes the event to the parent, so the page still scrolls where the row cannot.
    if (step == 0 || bar->maximum() == bar->minimum()) {
        event->ignore();
        return;
    }
    // A positive delta moves toward the start.
    bar->setValue(bar->value() - step);
    event->accept();
}

void ChipScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Each resize moves the viewport, so the overlay is set over it again and raised above it.
    m_fades->setGeometry(viewport()->geometry());
    m_fades->raise();
}
